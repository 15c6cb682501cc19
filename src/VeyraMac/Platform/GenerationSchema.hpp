#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VeyraMac/Platform/GeneratedContent.hpp"

namespace veyra {

// The shape a language model's guided generation must fill: a named structure with a description and properties
// in order, each with a description, a type and guides that narrow its values.
struct GenerationSchema {
    // A narrowing of one property's values.
    struct Guide {
        enum class Kind { anyOf, range, maximumCount };
        Kind kind = Kind::anyOf;
        std::vector<std::string> choices{};  // anyOf: the allowed texts
        int64_t lowerBound = 0;              // range: the smallest and largest whole number allowed
        int64_t upperBound = 0;
        int64_t count = 0;                   // maximumCount: a list's largest length

        static Guide anyOf(std::vector<std::string> choices) {
            return {.kind = Kind::anyOf, .choices = std::move(choices)};
        }
        static Guide range(int64_t lower, int64_t upper) {
            return {.kind = Kind::range, .lowerBound = lower, .upperBound = upper};
        }
        static Guide maximumCount(int64_t count) { return {.kind = Kind::maximumCount, .count = count}; }

        friend bool operator==(const Guide&, const Guide&) = default;
    };

    // The type of a property: text, a whole number, a list of one element type, or a structure of its own schema.
    class Type {
    public:
        enum class Kind { text, integer, list, structure };

        static Type text() { return Type(Kind::text); }
        static Type integer() { return Type(Kind::integer); }
        static Type list(Type element);
        static Type structure(GenerationSchema schema);

        Kind kind() const { return kind_; }
        const Type* element() const { return element_.get(); }            // of a list
        const GenerationSchema* schema() const { return schema_.get(); }  // of a structure

        friend bool operator==(const Type& a, const Type& b);

    private:
        explicit Type(Kind kind) : kind_(kind) {}

        Kind kind_;
        std::shared_ptr<const Type> element_{};
        std::shared_ptr<const GenerationSchema> schema_{};
    };

    struct Property {
        std::string name;
        std::string description;
        Type type;
        std::vector<Guide> guides{};

        friend bool operator==(const Property&, const Property&) = default;
    };

    std::string type;         // the structure's name
    std::string description;  // what it is, as the model is told
    std::vector<Property> properties{};

    // Why the content does not satisfy this schema (a missing or ill-typed property, a text outside its choices, a
    // number outside its range, a list too long), or nothing when it does. Properties the schema does not name are
    // ignored.
    std::optional<std::string> violation(const GeneratedContent& content) const;

    friend bool operator==(const GenerationSchema&, const GenerationSchema&) = default;
};

}  // namespace veyra
