/*
 * Derives a publisher's name from the leaf certificate's summary text.
 */
#include "VeyraMac/Platform/SignatureInfo.hpp"

#include "VeyraCore/Support/UnicodeText.hpp"

namespace veyra {

std::optional<std::string> SignatureInfo::publisherName() const {
    if (!leafSummary) return std::nullopt;
    const auto colon = leafSummary->find(':');
    if (colon == std::string::npos) return *leafSummary;
    auto name = trimmingWhitespace(std::string_view(*leafSummary).substr(colon + 1));
    // Only a group that closes the name is cut, from its last "(": for "Dev: A (B) Inc" nothing is
    // cut.
    if (name.find('(') != std::string::npos && name.ends_with(')')) {
        name = trimmingWhitespace(std::string_view(name).substr(0, name.rfind('(')));
    }
    return name;
}

}  // namespace veyra
