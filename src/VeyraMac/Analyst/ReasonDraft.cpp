/*
 * Maps one verdict reason between its three text fields and the model's generated content. A fixed
 * schema guides generation, the draft is written out as a structure, and readers take back
 * complete or partially streamed content.
 */
#include "VeyraMac/Analyst/ReasonDraft.hpp"

namespace veyra {

const GenerationSchema& ReasonDraft::generationSchema() {
    using Guide = GenerationSchema::Guide;
    using Type = GenerationSchema::Type;
    static const GenerationSchema schema{
        .type = "ReasonDraft",
        .description = "One reason for the verdict",
        .properties = {
            {"kind", "evidence or inference", Type::text(), {Guide::anyOf({"evidence", "inference"})}},
            {"ref", "The evidence key this cites, or empty", Type::text()},
            {"text", "The reason in one sentence", Type::text()},
        }};
    return schema;
}

GeneratedContent ReasonDraft::generatedContent() const {
    return GeneratedContent::structure({{"kind", GeneratedContent::text(kind)},
                                        {"ref", GeneratedContent::text(ref)},
                                        {"text", GeneratedContent::text(text)}});
}

ReasonDraft ReasonDraft::fromContent(const GeneratedContent& content) {
    return {.kind = content.textProperty("kind"), .ref = content.textProperty("ref"),
            .text = content.textProperty("text")};
}

ReasonDraft::PartiallyGenerated ReasonDraft::PartiallyGenerated::fromContent(const GeneratedContent& content) {
    // A property that has not arrived stays nullopt, while one that is present but not text still
    // throws through textProperty.
    const auto optionalText = [&content](std::string_view name) -> std::optional<std::string> {
        if (content.property(name) == nullptr) return std::nullopt;
        return content.textProperty(name);
    };
    return {.id = content.id(), .kind = optionalText("kind"), .ref = optionalText("ref"),
            .text = optionalText("text")};
}

}  // namespace veyra
