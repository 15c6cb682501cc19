#include "VeyraCore/PropertyList/PropertyListValue.hpp"

#include <algorithm>
#include <limits>

#include "VeyraCore/PropertyList/PropertyListForms.hpp"

namespace veyra {

namespace {

using propertylist::ReadLimits;
using Refusal = PropertyListValue::Bounded::Refusal;

// The forms in CoreFoundation's order: binary, then, wherever CoreFoundation refuses the bytes as binary, XML, then
// the old text form. A form that refuses the bytes for a limit ends the search: what they hold is not known, and no
// other form may give a reading of them that the first would not.
PropertyListValue::Bounded readAnyForm(std::string_view bytes, const ReadLimits& limits) {
    using Form = PropertyListValue::Bounded::Form;
    const auto inForm = [](PropertyListValue::Bounded read, Form form) {
        if (read.value) read.form = form;
        return read;
    };
    if (bytes.empty()) return propertylist::refused(Refusal::notAList);
    auto binary = propertylist::readBinary(bytes, limits);
    if (binary && binary->refusal != Refusal::notAList) return inForm(std::move(*binary), Form::binary);
    auto xml = propertylist::readXML(bytes, limits);
    if (xml.refusal != Refusal::notAList) return inForm(std::move(xml), Form::xml);
    return inForm(propertylist::readText(bytes, limits), Form::openStep);
}

// A caller's limits, within the reader's own.
ReadLimits callersLimits(const PropertyListValue::Limits& limits) {
    return ReadLimits{.maxValues = std::min<std::size_t>(limits.values, propertylist::kMaxValues),
                      .maxTextBytes = std::min<uint64_t>(limits.textBytes, propertylist::kMaxTextBytes)};
}

}  // namespace

std::optional<PropertyListValue> PropertyListValue::parse(std::string_view bytes) { return parseBounded(bytes).value; }

PropertyListValue::Bounded PropertyListValue::parseBounded(std::string_view bytes) {
    return readAnyForm(bytes, ReadLimits{.valuesPerByte = true});
}

PropertyListValue::Bounded PropertyListValue::parseWithin(std::string_view bytes, const Limits& limits) {
    return readAnyForm(bytes, callersLimits(limits));
}

std::optional<PropertyListValue::Dictionary> PropertyListValue::topLevelEntries(
    std::string_view bytes, const std::function<bool(std::string_view)>& wanted, std::size_t maxText) {
    auto read = readAnyForm(bytes, ReadLimits{.topLevelKeys = &wanted, .maxEntryText = maxText});
    if (!read.value) return std::nullopt;
    auto* entries = std::get_if<Dictionary>(&read.value->storage_);
    if (entries == nullptr) return std::nullopt;
    return std::move(*entries);
}
std::optional<PropertyListValue> PropertyListValue::readFile(const std::filesystem::path& path, std::size_t cap) {
    std::string bytes;
    try {
        readBoundedFile(path, cap, bytes);
    } catch (const FileError&) {
        return std::nullopt;
    }
    return parse(bytes);
}

std::optional<bool> PropertyListValue::boolValue() const {
    if (const auto* value = std::get_if<bool>(&storage_)) return *value;
    return std::nullopt;
}

std::optional<uint64_t> PropertyListValue::integerValue() const {
    if (const auto* value = std::get_if<Integer>(&storage_)) return value->bits;
    return std::nullopt;
}

std::optional<double> PropertyListValue::realValue() const {
    if (const auto* value = std::get_if<double>(&storage_)) return *value;
    return std::nullopt;
}

std::optional<std::string> PropertyListValue::stringValue() const {
    if (const auto* value = ifString()) return *value;
    return std::nullopt;
}

std::optional<Date> PropertyListValue::dateValue() const {
    if (const auto* value = std::get_if<Date>(&storage_)) return *value;
    return std::nullopt;
}

const PropertyListValue* PropertyListValue::operator[](std::string_view key) const {
    const auto* members = ifDictionary();
    if (members == nullptr) return nullptr;
    const auto found = members->find(key);
    return found == members->end() ? nullptr : &found->second;
}

std::vector<PropertyListValue::Bounded> PropertyListValue::readingsWithin(std::string_view bytes,
                                                                          const Limits& limits) {
    using Form = Bounded::Form;
    std::vector<Bounded> readings{parseWithin(bytes, limits)};
    if (bytes.empty()) return readings;
    const ReadLimits within = callersLimits(limits);
    const auto alone = [&](Form form) {
        std::optional<Bounded> read;
        if (form == Form::binary) {
            read = propertylist::readBinary(bytes, within);
        } else {
            read = form == Form::xml ? propertylist::readXML(bytes, within) : propertylist::readText(bytes, within);
        }
        if (!read) return;
        read->form = form;
        readings.push_back(std::move(*read));
    };
    // Binary unless that order read in it: a binary list it went past, its header and trailer sound, is told. Then the
    // forms after the one it read in, or all when it refused the bytes.
    const Form read = readings.front().value ? readings.front().form : Form::none;
    if (read != Form::binary) alone(Form::binary);
    for (const Form form : {Form::xml, Form::openStep}) {
        if (form > read) alone(form);
    }
    return readings;
}

}  // namespace veyra
