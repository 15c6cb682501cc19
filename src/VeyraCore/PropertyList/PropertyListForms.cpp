#include "VeyraCore/PropertyList/PropertyListForms.hpp"

namespace veyra::propertylist {

PropertyListValue textValue(std::string text) {
    const auto nul = text.find('\0');
    if (nul == std::string::npos) return PropertyListValue(std::move(text));
    const bool onlyNULsAfter = text.find_first_not_of('\0', nul) == std::string::npos;
    text.resize(nul);
    return PropertyListValue(PropertyListValue::Other{.textBeforeNUL = std::move(text), .onlyNULsAfter = onlyNULsAfter});
}

}  // namespace veyra::propertylist
