#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VeyraCore/Models/Verdict.hpp"
#include "VeyraMac/Analyst/ReasonDraft.hpp"
#include "VeyraMac/Platform/GeneratedContent.hpp"
#include "VeyraMac/Platform/GenerationSchema.hpp"

namespace veyra {

// The verdict as the on-device model drafts it by guided generation: the text-typed mirror of Verdict, its
// property names the camel-case field names.
struct VerdictDraft {
    std::string verdict;
    int64_t confidence = 0;
    std::string headline;
    std::string whatItIs;
    std::string whyItAsks;
    std::string fit;
    std::string recommendation;
    std::vector<ReasonDraft> reasons{};
    std::string ifDenied;
    std::vector<std::string> suggestedQuestions{};
    std::string technicalNotes;

    // "The verdict on a permission request": the eleven fields in order, with their descriptions and guides.
    static const GenerationSchema& generationSchema();
    // One property per field, in field order.
    GeneratedContent generatedContent() const;
    // Reads each property by name; a missing or ill-typed one throws DecodingError.
    static VerdictDraft fromContent(const GeneratedContent& content);
    GeneratedContent promptRepresentation() const { return generatedContent(); }
    GeneratedContent instructionsRepresentation() const { return generatedContent(); }

    // The Verdict of the draft: texts outside the known values fall back to unknown, unusual and investigate; an
    // "evidence" reason without a ref becomes an inference.
    Verdict verdictValue() const;

    // The draft while it is streamed: the generation identifier and whatever fields have arrived.
    struct PartiallyGenerated {
        std::optional<std::string> id{};
        std::optional<std::string> verdict{};
        std::optional<int64_t> confidence{};
        std::optional<std::string> headline{};
        std::optional<std::string> whatItIs{};
        std::optional<std::string> whyItAsks{};
        std::optional<std::string> fit{};
        std::optional<std::string> recommendation{};
        std::optional<std::vector<ReasonDraft::PartiallyGenerated>> reasons{};
        std::optional<std::string> ifDenied{};
        std::optional<std::vector<std::string>> suggestedQuestions{};
        std::optional<std::string> technicalNotes{};

        // A missing property stays absent; an ill-typed one throws DecodingError.
        static PartiallyGenerated fromContent(const GeneratedContent& content);
        friend bool operator==(const PartiallyGenerated&, const PartiallyGenerated&) = default;
    };

    friend bool operator==(const VerdictDraft&, const VerdictDraft&) = default;
};

}  // namespace veyra
