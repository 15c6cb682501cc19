#include "VeyraMac/Platform/GeneratedContent.hpp"

#include "VeyraCore/Support/Error.hpp"

namespace veyra {

GeneratedContent GeneratedContent::text(std::string text) { return {Value(std::move(text)), std::nullopt}; }

GeneratedContent GeneratedContent::integer(int64_t number) { return {Value(number), std::nullopt}; }

GeneratedContent GeneratedContent::list(Elements elements) { return {Value(std::move(elements)), std::nullopt}; }

GeneratedContent GeneratedContent::structure(Properties properties, std::optional<std::string> id) {
    return {Value(std::move(properties)), std::move(id)};
}

const GeneratedContent* GeneratedContent::property(std::string_view name) const {
    const auto* properties = ifStructure();
    if (properties == nullptr) return nullptr;
    for (const auto& [key, content] : *properties) {
        if (key == name) return &content;
    }
    return nullptr;
}

const GeneratedContent& GeneratedContent::value(std::string_view name) const {
    const auto* found = property(name);
    if (found == nullptr) throw DecodingError("generated content has no property \"" + std::string(name) + "\"");
    return *found;
}

const std::string& GeneratedContent::textProperty(std::string_view name) const {
    const auto* text = value(name).ifText();
    if (text == nullptr) throw DecodingError("generated property \"" + std::string(name) + "\" is not text");
    return *text;
}

int64_t GeneratedContent::integerProperty(std::string_view name) const {
    const auto* number = value(name).ifInteger();
    if (number == nullptr) {
        throw DecodingError("generated property \"" + std::string(name) + "\" is not a whole number");
    }
    return *number;
}

const GeneratedContent::Elements& GeneratedContent::listProperty(std::string_view name) const {
    const auto* elements = value(name).ifList();
    if (elements == nullptr) throw DecodingError("generated property \"" + std::string(name) + "\" is not a list");
    return *elements;
}

GeneratedContent GeneratedContent::fromJSON(const JSONValue& value) {
    if (const auto* text = value.ifString()) return GeneratedContent::text(*text);
    if (const auto* elements = value.ifArray()) {
        Elements list;
        for (const auto& element : *elements) list.push_back(fromJSON(element));
        return GeneratedContent::list(std::move(list));
    }
    if (const auto* members = value.ifObject()) {
        Properties properties;
        for (const auto& [key, member] : *members) properties.emplace_back(key, fromJSON(member));
        return structure(std::move(properties));
    }
    if (value.kind() == JSONValue::Kind::number) {
        if (auto number = value.exactInteger()) return integer(*number);
    }
    throw DecodingError("generated content holds only texts, whole numbers, lists and structures");
}

JSONValue GeneratedContent::toJSON() const {
    if (const auto* text = ifText()) return JSONValue(*text);
    if (const auto* number = ifInteger()) return JSONValue(static_cast<long long>(*number));
    if (const auto* elements = ifList()) {
        JSONValue::Array array;
        for (const auto& element : *elements) array.push_back(element.toJSON());
        return JSONValue(std::move(array));
    }
    JSONValue::Object object;
    for (const auto& [key, content] : *ifStructure()) object.emplace(key, content.toJSON());
    return JSONValue(std::move(object));
}

}  // namespace veyra
