#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "VeyraCore/Support/JSONValue.hpp"

namespace veyra {

// What a language model generates under a schema: a text, a whole number, a list, or a structure of named
// properties kept in their order, with the generation identifier of streamed output where there is one.
class GeneratedContent {
public:
    using Elements = std::vector<GeneratedContent>;
    using Properties = std::vector<std::pair<std::string, GeneratedContent>>;

    static GeneratedContent text(std::string text);
    static GeneratedContent integer(int64_t number);
    static GeneratedContent list(Elements elements);
    static GeneratedContent structure(Properties properties, std::optional<std::string> id = std::nullopt);

    // The value when it is of that kind, else nullptr.
    const std::string* ifText() const { return std::get_if<std::string>(&value_); }
    const int64_t* ifInteger() const { return std::get_if<int64_t>(&value_); }
    const Elements* ifList() const { return std::get_if<Elements>(&value_); }
    const Properties* ifStructure() const { return std::get_if<Properties>(&value_); }
    const std::optional<std::string>& id() const { return id_; }

    // The first property of that name; nullptr when there is none or this is no structure.
    const GeneratedContent* property(std::string_view name) const;
    // The same, but a missing property throws DecodingError.
    const GeneratedContent& value(std::string_view name) const;
    // A property of one kind; throws DecodingError when it is missing or of another kind.
    const std::string& textProperty(std::string_view name) const;
    int64_t integerProperty(std::string_view name) const;
    const Elements& listProperty(std::string_view name) const;

    // Texts, whole numbers, arrays and objects (properties in key order). Any other JSON throws DecodingError.
    static GeneratedContent fromJSON(const JSONValue& value);
    JSONValue toJSON() const;

    friend bool operator==(const GeneratedContent&, const GeneratedContent&) = default;

private:
    using Value = std::variant<std::string, int64_t, Elements, Properties>;
    GeneratedContent(Value value, std::optional<std::string> id) : value_(std::move(value)), id_(std::move(id)) {}

    Value value_;
    std::optional<std::string> id_;
};

}  // namespace veyra
