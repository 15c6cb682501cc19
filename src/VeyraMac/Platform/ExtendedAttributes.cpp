#include "VeyraMac/Platform/ExtendedAttributes.hpp"

#include "VeyraCore/Support/UTF8Decoding.hpp"
#include "VeyraMac/Platform/Platform.hpp"

namespace veyra {

std::optional<std::string> ExtendedAttributes::text(const std::string& name, const std::string& path) const {
    const auto length = size(path, name);
    if (!length || *length == 0) return std::nullopt;
    const auto value = bytes(path, name, *length);
    if (!value || value->empty()) return std::nullopt;
    return decodingUTF8Lossy(value->substr(0, *length));
}

std::optional<std::string> ExtendedAttributes::read(const std::string& name, const std::string& path) {
    return Platform::shared()->attributes->text(name, path);
}

}  // namespace veyra
