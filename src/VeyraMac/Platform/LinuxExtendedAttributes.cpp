#include "VeyraMac/Platform/LinuxExtendedAttributes.hpp"

#include <sys/xattr.h>

namespace veyra {

namespace {

bool holdsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

}  // namespace

std::string LinuxExtendedAttributes::linuxName(const std::string& name) {
    return name.starts_with("com.apple.") ? "user." + name : name;
}

std::optional<std::size_t> LinuxExtendedAttributes::size(const std::string& path, const std::string& name) const {
    if (holdsNul(path) || holdsNul(name)) return std::nullopt;
    const ssize_t length = ::getxattr(path.c_str(), linuxName(name).c_str(), nullptr, 0);
    if (length < 0) return std::nullopt;
    return static_cast<std::size_t>(length);
}

std::optional<std::string> LinuxExtendedAttributes::bytes(const std::string& path, const std::string& name,
                                                          std::size_t capacity) const {
    if (holdsNul(path) || holdsNul(name)) return std::nullopt;
    std::string buffer(capacity, '\0');
    const ssize_t length = ::getxattr(path.c_str(), linuxName(name).c_str(), buffer.data(), buffer.size());
    if (length < 0) return std::nullopt;
    buffer.resize(static_cast<std::size_t>(length));
    return buffer;
}

}  // namespace veyra
