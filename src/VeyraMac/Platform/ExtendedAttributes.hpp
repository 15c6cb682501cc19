#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace veyra {

// The extended attributes of files, read by name ("com.apple.quarantine"). Symbolic links are followed. A path or
// name holding a NUL names no file and no attribute.
class ExtendedAttributes {
public:
    virtual ~ExtendedAttributes() = default;

    // The size of the named attribute in bytes (0 for an empty one), or nothing when the file or the attribute is
    // missing or cannot be read.
    virtual std::optional<std::size_t> size(const std::string& path, const std::string& name) const = 0;
    // At most `capacity` bytes of the named attribute; nothing when it cannot be read (one grown past `capacity`
    // since its size was asked included).
    virtual std::optional<std::string> bytes(const std::string& path, const std::string& name,
                                             std::size_t capacity) const = 0;

    // The attribute as text: its size is asked first, and an attribute of one byte or more is read into a buffer
    // of that size and decoded as UTF-8 with invalid bytes replaced. A missing, empty or unreadable attribute, or
    // a read that gives no byte, is nothing.
    std::optional<std::string> text(const std::string& name, const std::string& path) const;
    // Whether the file carries the attribute at all, even empty.
    bool has(const std::string& name, const std::string& path) const { return size(path, name).has_value(); }

    // `text` through the process-wide platform object.
    static std::optional<std::string> read(const std::string& name, const std::string& path);
};

}  // namespace veyra
