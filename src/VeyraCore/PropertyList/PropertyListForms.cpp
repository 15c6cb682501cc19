#include "VeyraCore/PropertyList/PropertyListForms.hpp"

namespace veyra::propertylist {

PropertyListValue textValue(std::string text) {
    const auto nul = text.find('\0');
    if (nul == std::string::npos) return PropertyListValue(std::move(text));
    const bool onlyNULsAfter = text.find_first_not_of('\0', nul) == std::string::npos;
    text.resize(nul);
    return PropertyListValue(PropertyListValue::Other{.textBeforeNUL = std::move(text), .onlyNULsAfter = onlyNULsAfter});
}

Counts entryCounts(std::string_view key, const PropertyListValue& value) {
    Counts counts = countsOf(value);
    counts.values += 1;
    counts.textBytes += key.size();
    return counts;
}

Counts countsOf(const PropertyListValue& value) {
    Counts counts{.values = 1};
    if (const auto* text = value.ifString()) {
        counts.textBytes = text->size();
    } else if (const auto* before = value.ifTextBeforeNUL()) {
        counts.textBytes = before->size();
    } else if (const auto* data = value.ifData()) {
        counts.textBytes = data->bytes.size();
    } else if (const auto* elements = value.ifArray()) {
        counts.containers = 1;
        for (const auto& element : *elements) {
            const Counts of = countsOf(element);
            counts.values += of.values;
            counts.textBytes += of.textBytes;
            counts.containers += of.containers;
        }
    } else if (const auto* members = value.ifDictionary()) {
        counts.containers = 1;
        for (const auto& [key, member] : *members) {
            const Counts of = entryCounts(key, member);
            counts.values += of.values;
            counts.textBytes += of.textBytes;
            counts.containers += of.containers;
        }
    }
    return counts;
}

}  // namespace veyra::propertylist
