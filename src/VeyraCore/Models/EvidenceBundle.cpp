#include "VeyraCore/Models/EvidenceBundle.hpp"

#include <algorithm>

#include "VeyraCore/Models/Fact.hpp"
#include "VeyraCore/Support/Graphemes.hpp"
#include "VeyraCore/Support/PathText.hpp"

namespace veyra {

namespace {

// The facts that become claims and leave the evidence items in the analyst's copy.
bool isClaimFact(const std::string& name) { return name == Fact::usageDescription || name == Fact::usageDescriptions; }

const std::map<std::string, std::string>& declarationFacts(const std::vector<EvidenceItem>& evidence) {
    static const std::map<std::string, std::string> none;
    for (const auto& item : evidence)
        if (item.key == EvidenceKey::declarations) return item.facts;
    return none;
}

void copyFact(std::map<std::string, std::string>& claims, const char* claim,
              const std::map<std::string, std::string>& facts, const char* fact) {
    if (auto it = facts.find(fact); it != facts.end()) claims[claim] = it->second;
}

// What is left of the budget for the program's own texts, spent text by text.
class SubjectTextBudget {
public:
    // Keeps at most the per-text limit and what is left of the budget; a text cut short ends in the mark.
    void cap(std::string& text) {
        if (text.empty()) return;
        const auto kept = prefixScalars(text, std::min(EvidenceBundle::subjectTextLimit, left_));
        left_ -= scalarCount(kept);
        if (kept.size() == text.size()) return;
        text.resize(kept.size());
        text += EvidenceBundle::cutMark;
    }

    // A list of texts, one a line: each line is capped as one text; once the budget is spent, one mark stands for
    // the lines left.
    void capLines(std::string& text) {
        std::string result;
        std::string_view rest = text;
        for (;;) {
            const auto newline = rest.find('\n');
            std::string line(rest.substr(0, newline));
            cap(line);
            result += line;
            if (newline == std::string_view::npos) break;
            rest.remove_prefix(newline + 1);
            if (left_ == 0) {
                const bool more = rest.find_first_not_of('\n') != std::string_view::npos;
                if (more && !result.ends_with(EvidenceBundle::cutMark)) (result += '\n') += EvidenceBundle::cutMark;
                break;
            }
            result += '\n';
            --left_;  // the line feed is the program's text too
        }
        text = std::move(result);
    }

    void cap(std::optional<std::string>& text) {
        if (text) cap(*text);
    }

private:
    std::size_t left_ = EvidenceBundle::subjectTextBudget;
};

// The program's own texts in the analyst's copy, in the order in which they spend the budget.
void capSubjectTexts(EvidenceBundle& bundle) {
    SubjectTextBudget budget;
    budget.cap(bundle.prompt.title);
    budget.cap(bundle.prompt.requesterName);
    budget.cap(bundle.prompt.body);
    if (auto& subject = bundle.subject) {
        budget.cap(subject->displayName);
        budget.cap(subject->bundleID);
        budget.cap(subject->version);
        budget.cap(subject->path);
        budget.cap(subject->bundlePath);
    }
    for (auto& [key, value] : bundle.claims) {
        if (key == "usage_descriptions")
            budget.capLines(value);
        else
            budget.cap(value);
    }
    for (auto& item : bundle.evidence) {
        if (item.key != EvidenceKey::declarations) continue;
        budget.cap(item.summary);
        for (auto& [name, value] : item.facts) budget.cap(value);
    }
    for (auto& item : bundle.evidence) {
        if (item.key == EvidenceKey::declarations) continue;
        for (const char* name : {Fact::bundleID, Fact::version})
            if (const auto found = item.facts.find(name); found != item.facts.end()) budget.cap(found->second);
    }
    for (auto& candidate : bundle.candidates) budget.cap(candidate.path);
}

}  // namespace

EvidenceBundle EvidenceBundle::make(Fields fields) {
    auto claims = fields.claims ? std::move(*fields.claims) : claimsFor(fields.prompt, fields.subject, fields.evidence);
    return EvidenceBundle{
        .prompt = std::move(fields.prompt),
        .subject = std::move(fields.subject),
        .candidates = std::move(fields.candidates),
        .evidence = std::move(fields.evidence),
        .hardScore = std::move(fields.hardScore),
        .claims = std::move(claims),
        .hostileFields = std::move(fields.hostileFields),
        .history = std::move(fields.history),
        .answerLanguage = std::move(fields.answerLanguage),
    };
}

std::map<std::string, std::string> EvidenceBundle::claimsFor(const PermissionPrompt& prompt,
                                                             const std::optional<Subject>& subject,
                                                             const std::vector<EvidenceItem>& evidence) {
    std::map<std::string, std::string> claims{{"requester_name", prompt.requesterName}};
    const auto& facts = declarationFacts(evidence);
    if (subject) claims["display_name"] = subject->displayName;
    if (subject && subject->bundleID)
        claims["bundle_id"] = *subject->bundleID;
    else
        copyFact(claims, "bundle_id", facts, Fact::bundleID);
    if (subject && subject->version)
        claims["version"] = *subject->version;
    else
        copyFact(claims, "version", facts, Fact::version);
    copyFact(claims, "usage_description", facts, Fact::usageDescription);
    copyFact(claims, "usage_descriptions", facts, Fact::usageDescriptions);
    return claims;
}

const std::vector<std::string>& EvidenceBundle::defaultHostileFields() {
    static const std::vector<std::string> fields = {
        "prompt.title",       "prompt.body",       "prompt.requesterName",
        "subject.displayName", "subject.bundleID", "subject.version",
        "subject.path",       "subject.bundlePath", "candidates",
        "evidence[key=info_plist].summary", "evidence[key=info_plist].facts", "claims"};
    return fields;
}

EvidenceBundle EvidenceBundle::redactedForModel(std::string_view homeDirectory) const {
    const auto home = HomeFolder::resolving(std::string(homeDirectory));
    const auto redact = [&](std::string& text) { text = abbreviatingHome(text, home); };
    EvidenceBundle copy = *this;
    redact(copy.prompt.title);
    if (copy.prompt.body) redact(*copy.prompt.body);
    if (copy.subject) {
        redact(copy.subject->path);
        if (copy.subject->bundlePath) redact(*copy.subject->bundlePath);
    }
    for (auto& candidate : copy.candidates) redact(candidate.path);
    for (auto& item : copy.evidence) {
        redact(item.summary);
        item.raw.reset();
        std::erase_if(item.facts, [](const auto& fact) { return isClaimFact(fact.first); });
        for (auto& [name, value] : item.facts) redact(value);
    }
    for (auto& [name, value] : copy.claims) redact(value);
    for (auto& reason : copy.hardScore.reasons)
        for (auto& [name, value] : reason.params) redact(value);
    capSubjectTexts(copy);
    return copy;
}

std::size_t EvidenceBundle::hash() const {
    return hashFields(prompt, subject, candidates, evidence, hardScore, claims, hostileFields, history, answerLanguage);
}

JSONValue EvidenceBundle::toJSON(const CodingOptions& options) const {
    ObjectWriter writer(options);
    writer.setRecord("prompt", prompt)
        .setOptionalRecord("subject", subject)
        .setRecords("candidates", candidates)
        .setRecords("evidence", evidence)
        .setRecord("hardScore", hardScore)
        .set("claims", claims)
        .set("hostileFields", hostileFields)
        .setOptionalRecord("history", history)
        .set("answerLanguage", answerLanguage);
    return writer.build();
}

EvidenceBundle EvidenceBundle::fromJSON(const JSONValue& value, const CodingOptions& options) {
    ObjectReader reader(value, "EvidenceBundle", options);
    return EvidenceBundle{
        .prompt = reader.record<PermissionPrompt>("prompt"),
        .subject = reader.optionalRecord<Subject>("subject"),
        .candidates = reader.records<SubjectCandidate>("candidates"),
        .evidence = reader.records<EvidenceItem>("evidence"),
        .hardScore = reader.record<HardScoreResult>("hardScore"),
        .claims = reader.stringMap("claims"),
        .hostileFields = reader.strings("hostileFields"),
        .history = reader.optionalRecord<HistorySummary>("history"),
        .answerLanguage = reader.string("answerLanguage"),
    };
}

}  // namespace veyra
