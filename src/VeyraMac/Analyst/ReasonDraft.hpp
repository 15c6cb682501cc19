#pragma once

#include <optional>
#include <string>

#include "VeyraMac/Platform/GeneratedContent.hpp"
#include "VeyraMac/Platform/GenerationSchema.hpp"

namespace veyra {

// One reason of a verdict as the on-device model drafts it: every field text.
struct ReasonDraft {
    std::string kind;  // "evidence" or "inference"
    std::string ref;   // the evidence key cited, or empty
    std::string text;

    // "One reason for the verdict": kind, ref, text.
    static const GenerationSchema& generationSchema();
    // One property per field, in field order.
    GeneratedContent generatedContent() const;
    // Reads each property by name; a missing or ill-typed one throws DecodingError.
    static ReasonDraft fromContent(const GeneratedContent& content);
    GeneratedContent promptRepresentation() const { return generatedContent(); }
    GeneratedContent instructionsRepresentation() const { return generatedContent(); }

    // The draft while it is streamed: the generation identifier and whatever fields have arrived.
    struct PartiallyGenerated {
        std::optional<std::string> id{};
        std::optional<std::string> kind{};
        std::optional<std::string> ref{};
        std::optional<std::string> text{};

        // A missing property stays absent; an ill-typed one throws DecodingError.
        static PartiallyGenerated fromContent(const GeneratedContent& content);
        friend bool operator==(const PartiallyGenerated&, const PartiallyGenerated&) = default;
    };

    friend bool operator==(const ReasonDraft&, const ReasonDraft&) = default;
};

}  // namespace veyra
