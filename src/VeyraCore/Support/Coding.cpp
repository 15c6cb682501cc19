#include "VeyraCore/Support/Coding.hpp"

#include <cmath>

#include "VeyraCore/Support/QuotedStart.hpp"

namespace veyra {

JSONValue encodeDate(Date date, const CodingOptions& options) {
    if (options.dates == DateForm::iso8601) return JSONValue(iso8601(date));
    return JSONValue(secondsSinceReferenceDate(date));
}

Date decodeDate(const JSONValue& value, const CodingOptions& options, std::string_view key) {
    if (options.dates == DateForm::iso8601) {
        if (const auto* text = value.ifString()) {
            if (auto date = parseISO8601(*text)) return *date;
            throw DecodingError("Expected date string to be ISO8601-formatted for key \"" + std::string(key) + "\"");
        }
        throw DecodingError("Expected an ISO8601 date string for key \"" + std::string(key) + "\"");
    }
    if (auto seconds = value.doubleValue()) {
        if (auto date = representableDate(*seconds + kReferenceDateOffset)) return *date;
        throw DecodingError("The date under key \"" + std::string(key) + "\" lies outside the range of dates");
    }
    throw DecodingError("Expected a number of seconds for the date under key \"" + std::string(key) + "\"");
}

ObjectReader::ObjectReader(const JSONValue& value, std::string_view recordName, const CodingOptions& options)
    : object_(value.ifObject()), recordName_(recordName), options_(options) {
    if (object_ == nullptr) throw DecodingError(recordName_ + ": expected a JSON object");
}

ObjectReader::ObjectReader(JSONValue&& value, std::string_view recordName, const CodingOptions& options)
    : ObjectReader(static_cast<const JSONValue&>(value), recordName, options) {
    consuming_ = true;
}

std::string invalidRawValue(std::string_view text) {
    return "cannot initialize from invalid raw value \"" + quotedStart(text, "\"");
}

void ObjectReader::fail(std::string_view key, const std::string& problem) const {
    throw DecodingError(recordName_ + "." + std::string(key) + ": " + problem);
}

bool ObjectReader::has(std::string_view key) const { return optionalValue(key) != nullptr; }

const JSONValue& ObjectReader::value(std::string_view key) const {
    auto it = object_->find(key);
    if (it == object_->end()) fail(key, "required key is missing");
    return it->second;
}

const JSONValue* ObjectReader::optionalValue(std::string_view key) const {
    auto it = object_->find(key);
    if (it == object_->end() || it->second.isNull()) return nullptr;
    return &it->second;
}

JSONValue ObjectReader::takeValue(std::string_view key) const {
    const JSONValue& member = value(key);
    if (JSONValue* owned = takeable(member)) return std::move(*owned);
    return member;
}

std::string ObjectReader::string(std::string_view key) const {
    const auto* text = value(key).ifString();
    if (text == nullptr) fail(key, "expected a string");
    if (consuming_) return std::move(*const_cast<std::string*>(text));
    return *text;
}

std::optional<std::string> ObjectReader::optionalString(std::string_view key) const {
    if (!has(key)) return std::nullopt;
    return string(key);
}

bool ObjectReader::boolean(std::string_view key) const {
    auto flag = value(key).boolValue();
    if (!flag) fail(key, "expected a boolean");
    return *flag;
}

std::optional<bool> ObjectReader::optionalBoolean(std::string_view key) const {
    if (!has(key)) return std::nullopt;
    return boolean(key);
}

int64_t ObjectReader::integer(std::string_view key) const {
    auto number = value(key).exactInteger();
    if (!number) fail(key, "expected an integer");
    return *number;
}

std::optional<int64_t> ObjectReader::optionalInteger(std::string_view key) const {
    if (!has(key)) return std::nullopt;
    return integer(key);
}

double ObjectReader::number(std::string_view key) const {
    auto number = value(key).doubleValue();
    if (!number) fail(key, "expected a number");
    return *number;
}

std::optional<double> ObjectReader::optionalNumber(std::string_view key) const {
    if (!has(key)) return std::nullopt;
    return number(key);
}

Date ObjectReader::date(std::string_view key) const {
    try {
        return decodeDate(value(key), options_, key);
    } catch (const DecodingError& error) {
        throw DecodingError(recordName_ + ": " + error.description());
    }
}

std::optional<Date> ObjectReader::optionalDate(std::string_view key) const {
    if (!has(key)) return std::nullopt;
    return date(key);
}

std::vector<std::string> ObjectReader::strings(std::string_view key) const {
    const auto* array = value(key).ifArray();
    if (array == nullptr) fail(key, "expected an array of strings");
    std::vector<std::string> result;
    result.reserve(array->size());
    for (const auto& element : *array) {
        const auto* text = element.ifString();
        if (text == nullptr) fail(key, "expected an array of strings");
        if (consuming_)
            result.push_back(std::move(*const_cast<std::string*>(text)));
        else
            result.push_back(*text);
    }
    return result;
}

std::optional<std::vector<std::string>> ObjectReader::optionalStrings(std::string_view key) const {
    if (!has(key)) return std::nullopt;
    return strings(key);
}

std::map<std::string, std::string> ObjectReader::stringMap(std::string_view key) const {
    const JSONValue& member = value(key);
    const auto* object = member.ifObject();
    if (object == nullptr) fail(key, "expected an object of strings");
    std::map<std::string, std::string> result;
    if (consuming_) {
        // Keys and texts both move: each member leaves the value as it is read.
        auto& members = *takeable(member)->ifObject();
        while (!members.empty()) {
            auto node = members.extract(members.begin());
            auto* text = node.mapped().ifString();
            if (text == nullptr) fail(key, "expected an object of strings");
            result.emplace_hint(result.end(), std::move(node.key()), std::move(*text));
        }
        return result;
    }
    for (const auto& [name, member] : *object) {
        const auto* text = member.ifString();
        if (text == nullptr) fail(key, "expected an object of strings");
        result.emplace_hint(result.end(), name, *text);
    }
    return result;
}

std::optional<std::map<std::string, std::string>> ObjectReader::optionalStringMap(std::string_view key) const {
    if (!has(key)) return std::nullopt;
    return stringMap(key);
}

}  // namespace veyra
