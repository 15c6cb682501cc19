#pragma once

#include "VeyraMac/Platform/ExtendedAttributes.hpp"

namespace veyra {

// Extended attributes through getxattr(2). Linux keeps attributes of other systems in its "user" namespace, so an
// attribute "com.apple.X" is stored and read as "user.com.apple.X"; other names are used as given.
class LinuxExtendedAttributes final : public ExtendedAttributes {
public:
    std::optional<std::size_t> size(const std::string& path, const std::string& name) const override;
    std::optional<std::string> bytes(const std::string& path, const std::string& name,
                                     std::size_t capacity) const override;

    // The name under which Linux stores the attribute.
    static std::string linuxName(const std::string& name);
};

}  // namespace veyra
