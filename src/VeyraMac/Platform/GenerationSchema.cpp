#include "VeyraMac/Platform/GenerationSchema.hpp"

#include <algorithm>

namespace veyra {

namespace {

std::optional<std::string> typeViolation(const GenerationSchema::Type& type, const GeneratedContent& content,
                                         const std::string& where) {
    using Kind = GenerationSchema::Type::Kind;
    switch (type.kind()) {
        case Kind::text:
            if (content.ifText() == nullptr) return where + " is not text";
            return std::nullopt;
        case Kind::integer:
            if (content.ifInteger() == nullptr) return where + " is not a whole number";
            return std::nullopt;
        case Kind::list: {
            const auto* elements = content.ifList();
            if (elements == nullptr) return where + " is not a list";
            for (std::size_t index = 0; index < elements->size(); ++index) {
                const auto place = where + "[" + std::to_string(index) + "]";
                if (auto found = typeViolation(*type.element(), (*elements)[index], place)) return found;
            }
            return std::nullopt;
        }
        case Kind::structure:
            if (content.ifStructure() == nullptr) return where + " is not a structure";
            if (auto found = type.schema()->violation(content)) return where + "." + *found;
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> guideViolation(const GenerationSchema::Guide& guide, const GeneratedContent& content,
                                          const std::string& where) {
    using Kind = GenerationSchema::Guide::Kind;
    switch (guide.kind) {
        case Kind::anyOf: {
            const auto* text = content.ifText();
            if (text != nullptr &&
                std::find(guide.choices.begin(), guide.choices.end(), *text) == guide.choices.end()) {
                return where + " is none of its choices";
            }
            return std::nullopt;
        }
        case Kind::range: {
            const auto* number = content.ifInteger();
            if (number != nullptr && (*number < guide.lowerBound || *number > guide.upperBound)) {
                return where + " is out of its range";
            }
            return std::nullopt;
        }
        case Kind::maximumCount: {
            const auto* elements = content.ifList();
            if (elements != nullptr && static_cast<int64_t>(elements->size()) > guide.count) {
                return where + " has more than " + std::to_string(guide.count) + " elements";
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

GenerationSchema::Type GenerationSchema::Type::list(Type element) {
    Type type(Kind::list);
    type.element_ = std::make_shared<const Type>(std::move(element));
    return type;
}

GenerationSchema::Type GenerationSchema::Type::structure(GenerationSchema schema) {
    Type type(Kind::structure);
    type.schema_ = std::make_shared<const GenerationSchema>(std::move(schema));
    return type;
}

bool operator==(const GenerationSchema::Type& a, const GenerationSchema::Type& b) {
    if (a.kind_ != b.kind_) return false;
    if ((a.element_ == nullptr) != (b.element_ == nullptr) || (a.schema_ == nullptr) != (b.schema_ == nullptr)) {
        return false;
    }
    return (a.element_ == nullptr || *a.element_ == *b.element_) && (a.schema_ == nullptr || *a.schema_ == *b.schema_);
}

std::optional<std::string> GenerationSchema::violation(const GeneratedContent& content) const {
    if (content.ifStructure() == nullptr) return type + " is not a structure";
    for (const auto& property : properties) {
        const auto* value = content.property(property.name);
        if (value == nullptr) return property.name + " is missing";
        if (auto found = typeViolation(property.type, *value, property.name)) return found;
        for (const auto& guide : property.guides) {
            if (auto found = guideViolation(guide, *value, property.name)) return found;
        }
    }
    return std::nullopt;
}

}  // namespace veyra
