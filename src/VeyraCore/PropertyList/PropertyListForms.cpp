#include "VeyraCore/PropertyList/PropertyListForms.hpp"

namespace veyra::propertylist {

PropertyListValue textValue(std::string text) {
    const auto nul = text.find('\0');
    if (nul == std::string::npos) return PropertyListValue(std::move(text));
    text.resize(nul);
    return PropertyListValue(PropertyListValue::Other{.textBeforeNUL = std::move(text)});
}

}  // namespace veyra::propertylist
