#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "VeyraCore/Support/Date.hpp"

namespace veyra {

// An object the Security framework hands out: a static or running code object, a requirement, a certificate.
// Callers only pass it back to the implementation that made it, which knows what it holds.
class SecurityObject {
public:
    virtual ~SecurityObject() = default;
};

// One property-list value as the Security framework returns it (the signing information and what it holds):
// boolean, integer, real number, text, bytes, date, array, dictionary with text keys, or a framework object such
// as a certificate.
class SecurityValue {
public:
    struct Data {
        std::vector<unsigned char> bytes;
        friend bool operator==(const Data&, const Data&) = default;
    };
    using Array = std::vector<SecurityValue>;
    using Dictionary = std::map<std::string, SecurityValue, std::less<>>;
    using Object = std::shared_ptr<const SecurityObject>;

    SecurityValue() : storage_(false) {}
    SecurityValue(bool value) : storage_(value) {}
    SecurityValue(int value) : storage_(static_cast<int64_t>(value)) {}
    SecurityValue(long value) : storage_(static_cast<int64_t>(value)) {}
    SecurityValue(long long value) : storage_(static_cast<int64_t>(value)) {}
    SecurityValue(double value) : storage_(value) {}
    SecurityValue(const char* text) : storage_(std::string(text)) {}
    SecurityValue(std::string text) : storage_(std::move(text)) {}
    SecurityValue(Data data) : storage_(std::move(data)) {}
    SecurityValue(Date date) : storage_(date) {}
    SecurityValue(Array elements) : storage_(std::move(elements)) {}
    SecurityValue(Dictionary members) : storage_(std::move(members)) {}
    SecurityValue(Object object) : storage_(std::move(object)) {}

    const bool* ifBool() const { return std::get_if<bool>(&storage_); }
    const int64_t* ifInteger() const { return std::get_if<int64_t>(&storage_); }
    const double* ifReal() const { return std::get_if<double>(&storage_); }
    const std::string* ifString() const { return std::get_if<std::string>(&storage_); }
    const Data* ifData() const { return std::get_if<Data>(&storage_); }
    const Date* ifDate() const { return std::get_if<Date>(&storage_); }
    const Array* ifArray() const { return std::get_if<Array>(&storage_); }
    const Dictionary* ifDictionary() const { return std::get_if<Dictionary>(&storage_); }
    const Object* ifObject() const { return std::get_if<Object>(&storage_); }

    // A number (integer or real, not a boolean) as a double.
    std::optional<double> number() const;
    // A number that is a whole value within the range of int64; nothing for anything else.
    std::optional<int64_t> exactInteger() const;

    // The member under `key` of a dictionary; nullptr when absent or this is no dictionary.
    const SecurityValue* member(std::string_view key) const;

private:
    std::variant<bool, int64_t, double, std::string, Data, Date, Array, Dictionary, Object> storage_;
};

}  // namespace veyra
