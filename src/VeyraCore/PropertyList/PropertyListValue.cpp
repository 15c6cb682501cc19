#include "VeyraCore/PropertyList/PropertyListValue.hpp"

#include <algorithm>
#include <limits>

#include "VeyraCore/PropertyList/PropertyListForms.hpp"

namespace veyra {

namespace {

using propertylist::ReadLimits;
using Refusal = PropertyListValue::Bounded::Refusal;

// The refusals of each form that a reading in CoreFoundation's order met on its way (a binary one absent where the
// bytes are no binary list at all), so that `readingsWithin` does not read them again.
struct Refusals {
    std::optional<std::optional<PropertyListValue::Bounded>> binary;
    std::optional<PropertyListValue::Bounded> xml, openStep;
};

// The forms in CoreFoundation's order: binary, then, wherever CoreFoundation refuses the bytes as binary, XML, then
// the old text form. A form that refuses the bytes for a limit ends the search: what they hold is not known, and no
// other form may give a reading of them that the first would not.
PropertyListValue::Bounded readAnyForm(std::string_view bytes, const ReadLimits& limits, Refusals* met = nullptr) {
    using Form = PropertyListValue::Bounded::Form;
    const auto inForm = [](PropertyListValue::Bounded read, Form form) {
        if (read.value) read.form = form;
        return read;
    };
    if (bytes.empty()) return propertylist::refused(Refusal::notAList);
    auto binary = propertylist::readBinary(bytes, limits);
    if (met != nullptr && (!binary || !binary->value)) met->binary = binary;
    if (binary && binary->refusal != Refusal::notAList) return inForm(std::move(*binary), Form::binary);
    auto xml = propertylist::readXML(bytes, limits);
    if (met != nullptr && !xml.value) met->xml = xml;
    if (xml.refusal != Refusal::notAList) return inForm(std::move(xml), Form::xml);
    auto text = propertylist::readText(bytes, limits);
    if (met != nullptr && !text.value) met->openStep = text;
    return inForm(std::move(text), Form::openStep);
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

// A value is no larger than a string and the kind beside it: lists of many small values cost their memory.
static_assert(sizeof(PropertyListValue) <= sizeof(std::string) + 8);

PropertyListValue::Bounded PropertyListValue::parseWithin(std::string_view bytes, const Limits& limits) {
    return readAnyForm(bytes, callersLimits(limits));
}

std::optional<PropertyListValue::Dictionary> PropertyListValue::topLevelEntries(
    std::string_view bytes, const std::function<bool(std::string_view)>& wanted, std::size_t maxText) {
    auto read = readAnyForm(bytes, ReadLimits{.topLevelKeys = &wanted, .maxEntryText = maxText});
    if (!read.value) return std::nullopt;
    auto* boxed = std::get_if<Boxed<Dictionary>>(&read.value->storage_);
    Dictionary* entries = boxed != nullptr ? boxed->get() : nullptr;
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
    const ReadLimits within = callersLimits(limits);
    Refusals met;
    std::vector<Bounded> readings{readAnyForm(bytes, within, &met)};
    if (bytes.empty()) return readings;
    // A form's reading alone is the one that order made of it, where it made one (a refusal, each time the same).
    const auto alone = [&](Form form) {
        std::optional<Bounded> read;
        if (form == Form::binary) {
            read = met.binary ? *met.binary : propertylist::readBinary(bytes, within);
        } else if (form == Form::xml) {
            read = met.xml ? *met.xml : propertylist::readXML(bytes, within);
        } else {
            read = met.openStep ? *met.openStep : propertylist::readText(bytes, within);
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
