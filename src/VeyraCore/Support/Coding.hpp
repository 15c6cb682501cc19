#pragma once

// Records' own JSON coding: each record has
//     JSONValue toJSON(const CodingOptions& options = {}) const;
//     static Record fromJSON(const JSONValue& value, const CodingOptions& options = {});
// and, for records read in bulk, an overload taking JSONValue&& that moves texts out of the value instead of copying
// them;
// and is written to or read from text with encodeRecord / decodeRecord below. Reading is strict: a missing
// required key, a value of the wrong type or an enumeration text that is not exactly a raw value throws
// DecodingError naming the key; unknown keys are ignored; optional members are left out when absent and read as
// absent when missing or null.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeyraCore/Support/JSONValue.hpp"
#include "VeyraCore/Support/Date.hpp"
#include "VeyraCore/Support/Error.hpp"

namespace veyra {

enum class DateForm {
    iso8601,           // "2026-12-14T15:39:00Z", whole seconds: stored files and printed records
    referenceSeconds,  // seconds since 2001-01-01 00:00:00 UTC as a number: documents sent to analysts
};

struct CodingOptions {
    DateForm dates = DateForm::iso8601;
};

struct TextOptions {
    bool pretty = false;
    bool escapeSlashes = false;
};

JSONValue encodeDate(Date date, const CodingOptions& options);
Date decodeDate(const JSONValue& value, const CodingOptions& options, std::string_view key);

// Builds the object of one record.
class ObjectWriter {
public:
    explicit ObjectWriter(const CodingOptions& options = {}) : options_(options) {}

    ObjectWriter& set(std::string_view key, JSONValue value) {
        members_.insert_or_assign(std::string(key), std::move(value));
        return *this;
    }
    ObjectWriter& set(std::string_view key, const std::string& text) { return set(key, JSONValue(text)); }
    ObjectWriter& set(std::string_view key, const char* text) { return set(key, JSONValue(text)); }
    ObjectWriter& set(std::string_view key, bool flag) { return set(key, JSONValue(flag)); }
    ObjectWriter& set(std::string_view key, int number) { return set(key, JSONValue(number)); }
    ObjectWriter& set(std::string_view key, int64_t number) { return set(key, JSONValue(static_cast<long long>(number))); }
    ObjectWriter& set(std::string_view key, double number) { return set(key, JSONValue(number)); }
    ObjectWriter& set(std::string_view key, Date date) { return set(key, encodeDate(date, options_)); }
    ObjectWriter& set(std::string_view key, const std::vector<std::string>& texts) {
        JSONValue::Array array;
        array.reserve(texts.size());
        for (const auto& text : texts) array.emplace_back(text);
        return set(key, JSONValue(std::move(array)));
    }
    ObjectWriter& set(std::string_view key, const std::map<std::string, std::string>& texts) {
        JSONValue::Object object;
        for (const auto& [name, text] : texts) object.emplace(name, JSONValue(text));
        return set(key, JSONValue(std::move(object)));
    }
    // A list of records.
    template <class Record>
    ObjectWriter& setRecords(std::string_view key, const std::vector<Record>& records) {
        JSONValue::Array array;
        array.reserve(records.size());
        for (const auto& record : records) array.push_back(record.toJSON(options_));
        return set(key, JSONValue(std::move(array)));
    }
    template <class Record>
    ObjectWriter& setRecord(std::string_view key, const Record& record) {
        return set(key, record.toJSON(options_));
    }
    // Optional members are left out when absent.
    template <class T>
    ObjectWriter& setOptional(std::string_view key, const std::optional<T>& value) {
        if (value) set(key, *value);
        return *this;
    }
    template <class Record>
    ObjectWriter& setOptionalRecord(std::string_view key, const std::optional<Record>& record) {
        if (record) set(key, record->toJSON(options_));
        return *this;
    }

    const CodingOptions& options() const { return options_; }
    JSONValue build() { return JSONValue(std::move(members_)); }

private:
    CodingOptions options_;
    JSONValue::Object members_;
};

// The problem said of a text that is no raw value of the enumeration read, the text quoted by `quotedStart`
// (QuotedStart.hpp, which also holds `quotedValueLimit`): whole up to that many Unicode scalars, a longer one by its
// start with the cut marked and its size given, so that a megabyte of text in a file makes one short line of a
// warning.
std::string invalidRawValue(std::string_view text);

// Reads the members of one record; every failure names the record and the key.
class ObjectReader {
public:
    ObjectReader(const JSONValue& value, std::string_view recordName, const CodingOptions& options = {});
    // Reads a value the caller gives up: texts, lists and records are moved out of it rather than copied, so each
    // member can be read once.
    ObjectReader(JSONValue&& value, std::string_view recordName, const CodingOptions& options = {});

    const CodingOptions& options() const { return options_; }
    bool has(std::string_view key) const;  // present and not null
    const JSONValue& value(std::string_view key) const;  // required, any kind (null included)
    const JSONValue* optionalValue(std::string_view key) const;  // nullptr when missing or null
    JSONValue takeValue(std::string_view key) const;  // as value(), moved out when the reader may take from it

    std::string string(std::string_view key) const;
    std::optional<std::string> optionalString(std::string_view key) const;
    bool boolean(std::string_view key) const;
    std::optional<bool> optionalBoolean(std::string_view key) const;
    int64_t integer(std::string_view key) const;
    std::optional<int64_t> optionalInteger(std::string_view key) const;
    double number(std::string_view key) const;
    std::optional<double> optionalNumber(std::string_view key) const;
    Date date(std::string_view key) const;
    std::optional<Date> optionalDate(std::string_view key) const;
    std::vector<std::string> strings(std::string_view key) const;
    std::optional<std::vector<std::string>> optionalStrings(std::string_view key) const;
    std::map<std::string, std::string> stringMap(std::string_view key) const;
    std::optional<std::map<std::string, std::string>> optionalStringMap(std::string_view key) const;

    // An enumeration read by its raw value through parse (text -> std::optional<E>).
    template <class E, class Parse>
    E enumeration(std::string_view key, Parse parse) const {
        const auto text = string(key);
        if (auto result = parse(text)) return *result;
        fail(key, invalidRawValue(text));
    }
    template <class E, class Parse>
    std::optional<E> optionalEnumeration(std::string_view key, Parse parse) const {
        if (!has(key)) return std::nullopt;
        return enumeration<E>(key, parse);
    }

    template <class Record>
    Record record(std::string_view key) const {
        return decodeMember<Record>(value(key));
    }
    template <class Record>
    std::optional<Record> optionalRecord(std::string_view key) const {
        const JSONValue* member = optionalValue(key);
        if (member == nullptr) return std::nullopt;
        return decodeMember<Record>(*member);
    }
    template <class Record>
    std::vector<Record> records(std::string_view key) const {
        const JSONValue& member = value(key);
        const auto* array = member.ifArray();
        if (array == nullptr) fail(key, "expected an array");
        std::vector<Record> result;
        result.reserve(array->size());
        for (const auto& element : *array) result.push_back(decodeMember<Record>(element));
        return result;
    }

    [[noreturn]] void fail(std::string_view key, const std::string& problem) const;

private:
    // A member of the value, writable when the reader may take from it; nullptr otherwise.
    JSONValue* takeable(const JSONValue& member) const { return consuming_ ? const_cast<JSONValue*>(&member) : nullptr; }

    template <class Record>
    Record decodeMember(const JSONValue& member) const {
        if (JSONValue* owned = takeable(member)) return Record::fromJSON(std::move(*owned), options_);
        return Record::fromJSON(member, options_);
    }

    const JSONValue::Object* object_;
    std::string recordName_;
    CodingOptions options_;
    bool consuming_ = false;
};

// Text of a record through its JSON form: sorted keys, the chosen layout and slash escaping, exact integers.
template <class Record>
std::string encodeRecord(const Record& record, const TextOptions& text = {}, const CodingOptions& coding = {}) {
    return record.toJSON(coding).write(
        JSONWriteOptions{.pretty = text.pretty, .escapeSlashes = text.escapeSlashes, .exactIntegers = true});
}

template <class Record>
Record decodeRecord(std::string_view text, const CodingOptions& coding = {}) {
    return Record::fromJSON(JSONValue::parse(text), coding);
}

// A record as a JSON document with its dates as seconds since 2001, the form of the analyst's evidence bundle.
template <class Record>
JSONValue jsonValueEncoding(const Record& record) {
    return record.toJSON(CodingOptions{.dates = DateForm::referenceSeconds});
}

}  // namespace veyra
