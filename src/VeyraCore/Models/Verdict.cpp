#include "VeyraCore/Models/Verdict.hpp"

#include "VeyraCore/Support/RawValues.hpp"

namespace veyra {

namespace {

constexpr RawValueTable<VerdictCodingKey, 11> kKeys = {{
    {VerdictCodingKey::verdict, "verdict"},
    {VerdictCodingKey::confidence, "confidence"},
    {VerdictCodingKey::headline, "headline"},
    {VerdictCodingKey::whatItIs, "what_it_is"},
    {VerdictCodingKey::whyItAsks, "why_it_asks"},
    {VerdictCodingKey::fit, "fit"},
    {VerdictCodingKey::recommendation, "recommendation"},
    {VerdictCodingKey::reasons, "reasons"},
    {VerdictCodingKey::ifDenied, "if_denied"},
    {VerdictCodingKey::suggestedQuestions, "suggested_questions"},
    {VerdictCodingKey::technicalNotes, "technical_notes"},
}};

}  // namespace

std::string rawValue(VerdictCodingKey key) { return rawValueIn(kKeys, key); }
std::optional<VerdictCodingKey> parseVerdictCodingKey(std::string_view text) { return parseRawValueIn(kKeys, text); }

const std::array<VerdictCodingKey, 11>& allVerdictCodingKeys() {
    static constexpr auto all = casesIn(kKeys);
    return all;
}

std::size_t Verdict::hash() const {
    return hashFields(verdict, confidence, headline, whatItIs, whyItAsks, fit, recommendation, reasons, ifDenied,
                      suggestedQuestions, technicalNotes);
}

JSONValue Verdict::toJSON(const CodingOptions& options) const {
    ObjectWriter writer(options);
    writer.set("verdict", rawValue(verdict))
        .set("confidence", confidence)
        .set("headline", headline)
        .set("what_it_is", whatItIs)
        .set("why_it_asks", whyItAsks)
        .set("fit", rawValue(fit))
        .set("recommendation", rawValue(recommendation))
        .setRecords("reasons", reasons)
        .set("if_denied", ifDenied)
        .set("suggested_questions", suggestedQuestions)
        .set("technical_notes", technicalNotes);
    return writer.build();
}

namespace {

Verdict readVerdict(const ObjectReader& reader) {
    return Verdict{
        .verdict = reader.enumeration<VerdictKind>("verdict", parseVerdictKind),
        .confidence = reader.integer("confidence"),
        .headline = reader.string("headline"),
        .whatItIs = reader.string("what_it_is"),
        .whyItAsks = reader.string("why_it_asks"),
        .fit = reader.enumeration<Fit>("fit", parseFit),
        .recommendation = reader.enumeration<Recommendation>("recommendation", parseRecommendation),
        .reasons = reader.records<VerdictReason>("reasons"),
        .ifDenied = reader.string("if_denied"),
        .suggestedQuestions = reader.strings("suggested_questions"),
        .technicalNotes = reader.string("technical_notes"),
    };
}

}  // namespace

Verdict Verdict::fromJSON(const JSONValue& value, const CodingOptions& options) {
    return readVerdict(ObjectReader(value, "Verdict", options));
}

Verdict Verdict::fromJSON(JSONValue&& value, const CodingOptions& options) {
    return readVerdict(ObjectReader(std::move(value), "Verdict", options));
}

}  // namespace veyra
