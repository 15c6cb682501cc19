/*
 * Converts the on-device model's verdict between the schema that constrains generation,
 * GeneratedContent, the text-typed draft and the app's Verdict. fromContent reads a complete
 * generation. PartiallyGenerated::fromContent reads a streamed one, leaving properties that have
 * not arrived empty. verdictValue maps the draft's texts onto enum values with fallbacks. Reasons
 * nest through ReasonDraft in every direction.
 */
#include "VeyraMac/Analyst/VerdictDraft.hpp"

#include "VeyraCore/Support/Error.hpp"

namespace veyra {

namespace {

// Every element must be text. The first that is not throws DecodingError naming the property, so
// the whole read fails instead of dropping that element.
std::vector<std::string> texts(const GeneratedContent::Elements& elements, std::string_view name) {
    std::vector<std::string> result;
    for (const auto& element : elements) {
        const auto* text = element.ifText();
        if (text == nullptr) throw DecodingError("generated property \"" + std::string(name) + "\" holds a non-text");
        result.push_back(*text);
    }
    return result;
}

}  // namespace

const GenerationSchema& VerdictDraft::generationSchema() {
    using Guide = GenerationSchema::Guide;
    using Type = GenerationSchema::Type;
    // Property order matches the struct and generatedContent. The guides cap reasons at four and
    // questions at three but set no minimum, so empty lists pass. The anyOf values must stay in
    // step with the strings verdictValue compares.
    static const GenerationSchema schema{
        .type = "VerdictDraft",
        .description = "The verdict on a permission request",
        .properties = {
            {"verdict", "legitimate, probably_legitimate, suspicious, malicious or unknown", Type::text(),
             {Guide::anyOf({"legitimate", "probably_legitimate", "suspicious", "malicious", "unknown"})}},
            {"confidence", "Confidence from 0 to 100", Type::integer(), {Guide::range(0, 100)}},
            {"headline", "One short sentence for the user", Type::text()},
            {"whatItIs", "What this program is, in plain words", Type::text()},
            {"whyItAsks", "Why it plausibly needs this permission right now", Type::text()},
            {"fit", "Whether the permission fits the program: matches, unusual or mismatch", Type::text(),
             {Guide::anyOf({"matches", "unusual", "mismatch"})}},
            {"recommendation", "allow, deny or investigate", Type::text(),
             {Guide::anyOf({"allow", "deny", "investigate"})}},
            {"reasons",
             "Two to four reasons; cite an evidence key in ref for evidence, leave ref empty for inference",
             Type::list(Type::structure(ReasonDraft::generationSchema())), {Guide::maximumCount(4)}},
            {"ifDenied", "What stops working if the user denies", Type::text()},
            {"suggestedQuestions", "Three short questions the user might ask next", Type::list(Type::text()),
             {Guide::maximumCount(3)}},
            {"technicalNotes", "Technical details, one or two sentences", Type::text()},
        }};
    return schema;
}

GeneratedContent VerdictDraft::generatedContent() const {
    GeneratedContent::Elements reasonContents;
    for (const auto& reason : reasons) reasonContents.push_back(reason.generatedContent());
    GeneratedContent::Elements questions;
    for (const auto& question : suggestedQuestions) questions.push_back(GeneratedContent::text(question));
    return GeneratedContent::structure({
        {"verdict", GeneratedContent::text(verdict)},
        {"confidence", GeneratedContent::integer(confidence)},
        {"headline", GeneratedContent::text(headline)},
        {"whatItIs", GeneratedContent::text(whatItIs)},
        {"whyItAsks", GeneratedContent::text(whyItAsks)},
        {"fit", GeneratedContent::text(fit)},
        {"recommendation", GeneratedContent::text(recommendation)},
        {"reasons", GeneratedContent::list(std::move(reasonContents))},
        {"ifDenied", GeneratedContent::text(ifDenied)},
        {"suggestedQuestions", GeneratedContent::list(std::move(questions))},
        {"technicalNotes", GeneratedContent::text(technicalNotes)},
    });
}

VerdictDraft VerdictDraft::fromContent(const GeneratedContent& content) {
    VerdictDraft draft;
    draft.verdict = content.textProperty("verdict");
    // Read as int64 with no clamping; the schema's 0–100 range guide is its only bound.
    draft.confidence = content.integerProperty("confidence");
    draft.headline = content.textProperty("headline");
    draft.whatItIs = content.textProperty("whatItIs");
    draft.whyItAsks = content.textProperty("whyItAsks");
    draft.fit = content.textProperty("fit");
    draft.recommendation = content.textProperty("recommendation");
    // Reasons are decoded in order, and one bad reason throws and aborts the whole draft.
    for (const auto& reason : content.listProperty("reasons")) {
        draft.reasons.push_back(ReasonDraft::fromContent(reason));
    }
    draft.ifDenied = content.textProperty("ifDenied");
    draft.suggestedQuestions = texts(content.listProperty("suggestedQuestions"), "suggestedQuestions");
    draft.technicalNotes = content.textProperty("technicalNotes");
    return draft;
}

Verdict VerdictDraft::verdictValue() const {
    // Unrecognised verdict text becomes VerdictKind::unknown; for example, "benign" maps to
    // unknown.
    Verdict value{
        .verdict = parseVerdictKind(verdict).value_or(VerdictKind::unknown),
        .confidence = confidence,
        .headline = headline,
        .whatItIs = whatItIs,
        .whyItAsks = whyItAsks,
        .fit = fit == "matches" ? Fit::matches : fit == "mismatch" ? Fit::mismatch : Fit::unusual,
        .recommendation = recommendation == "allow"  ? Recommendation::allow
                          : recommendation == "deny" ? Recommendation::deny
                                                     : Recommendation::investigate,
        .reasons = {},
        .ifDenied = ifDenied,
        .suggestedQuestions = suggestedQuestions,
        .technicalNotes = technicalNotes,
    };
    for (const auto& reason : reasons) {
        value.reasons.push_back(VerdictReason{
            .kind = reason.kind == "evidence" && !reason.ref.empty() ? ReasonKind::evidence : ReasonKind::inference,
            .ref = reason.ref.empty() ? std::nullopt : std::optional<std::string>(reason.ref),
            .text = reason.text,
        });
    }
    return value;
}

VerdictDraft::PartiallyGenerated VerdictDraft::PartiallyGenerated::fromContent(const GeneratedContent& content) {
    const auto has = [&content](std::string_view name) { return content.property(name) != nullptr; };
    const auto optionalText = [&](std::string_view name) -> std::optional<std::string> {
        if (!has(name)) return std::nullopt;
        return content.textProperty(name);
    };
    // Each field is set only once its property has arrived; a present but ill-typed property
    // throws.
    PartiallyGenerated partial{.id = content.id()};
    partial.verdict = optionalText("verdict");
    if (has("confidence")) partial.confidence = content.integerProperty("confidence");
    partial.headline = optionalText("headline");
    partial.whatItIs = optionalText("whatItIs");
    partial.whyItAsks = optionalText("whyItAsks");
    partial.fit = optionalText("fit");
    partial.recommendation = optionalText("recommendation");
    if (has("reasons")) {
        // An arrived but empty reasons list gives an engaged empty vector, which differs from
        // nullopt (not yet arrived).
        partial.reasons.emplace();
        for (const auto& reason : content.listProperty("reasons")) {
            partial.reasons->push_back(ReasonDraft::PartiallyGenerated::fromContent(reason));
        }
    }
    partial.ifDenied = optionalText("ifDenied");
    if (has("suggestedQuestions")) {
        // Questions are read whole, and any non-text element throws.
        partial.suggestedQuestions = texts(content.listProperty("suggestedQuestions"), "suggestedQuestions");
    }
    partial.technicalNotes = optionalText("technicalNotes");
    return partial;
}

}  // namespace veyra
