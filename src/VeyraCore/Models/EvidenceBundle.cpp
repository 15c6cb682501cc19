#include "VeyraCore/Models/EvidenceBundle.hpp"

#include <algorithm>
#include <functional>
#include <type_traits>

#include "VeyraCore/Models/Fact.hpp"
#include "VeyraCore/Support/Graphemes.hpp"
#include "VeyraCore/Support/JSONValue.hpp"
#include "VeyraCore/Support/Joined.hpp"
#include "VeyraCore/Support/PathText.hpp"
#include "VeyraCore/Support/UTF8Decoding.hpp"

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

// The bytes the JSON printer writes for a text, quotes left out.
std::size_t printedSize(std::string_view text) {
    std::string out;
    appendJSONString(out, text);
    return out.size() - 2;
}

// One of the program's texts in the analyst's copy, as it is cut to a number of printed bytes. A list (head, entries
// joined by a separator, tail) keeps its first entries whole and says how many more there were; a plain text is a
// list of one entry and is cut between two UTF-8 sequences, ending in the cut mark.
class CuttableText {
public:
    explicit CuttableText(std::string& text) : CuttableText(text, {}, {text}, {}, {}) {}
    CuttableText(std::string& text, std::string head, std::vector<std::string> entries, std::string separator,
                 std::string tail)
        : text_(&text),
          head_(std::move(head)),
          entries_(std::move(entries)),
          separator_(std::move(separator)),
          tail_(std::move(tail)) {
        size_ = printedSize(*text_);
        fixedSize_ = printedSize(head_) + printedSize(tail_);
        for (const auto& entry : entries_) entrySizes_.push_back(printedSize(entry));
        const std::string_view first = entries_.front();
        std::size_t printed = 0;
        for (std::size_t at = 0; at < first.size();) {
            bool valid = false;
            const auto length = utf8SequenceLength(first, at, valid);
            printed += printedSize(first.substr(at, length));
            at += length;
            steps_.push_back({at, printed});
        }
    }

    std::size_t size() const { return size_; }

    // The text's printed size once cut to `level` (its own size when cutting would not make it shorter).
    std::size_t sizeAt(std::size_t level) const { return std::min(plan(level).size, size_); }

    void cutTo(std::size_t level) {
        const auto cut = plan(level);
        if (cut.size >= size_) return;
        const auto count = entries_.size();
        std::string result = head_;
        if (cut.kept > 0) {
            for (std::size_t index = 0; index < cut.kept; ++index) (result += index ? separator_ : "") += entries_[index];
        } else {
            (result += std::string_view(entries_.front()).substr(0, cut.prefixBytes)) += EvidenceBundle::cutMark;
        }
        if (count > 1) result += EvidenceBundle::moreMark(count - std::max<std::size_t>(cut.kept, 1));
        *text_ = std::move(result += tail_);
    }

private:
    struct Step {
        std::size_t bytes;    // the end of a UTF-8 sequence of the first entry
        std::size_t printed;  // the printed size of the entry up to there
    };
    struct Cut {
        std::size_t kept;         // whole entries kept; 0 when the first one is cut
        std::size_t prefixBytes;  // the bytes kept of the first entry when it is cut
        std::size_t size;
    };

    Cut plan(std::size_t level) const {
        const auto count = entries_.size();
        if (size_ <= level) return {count, 0, size_};
        std::size_t used = fixedSize_;
        Cut best{0, 0, 0};
        for (std::size_t kept = 1; kept < count; ++kept) {
            used += entrySizes_[kept - 1] + (kept > 1 ? printedSize(separator_) : 0);
            const auto total = used + printedSize(EvidenceBundle::moreMark(count - kept));
            if (total > level) break;
            best = {kept, 0, total};
        }
        if (best.kept > 0) return best;
        const auto fixed = fixedSize_ + printedSize(EvidenceBundle::cutMark) +
                           (count > 1 ? printedSize(EvidenceBundle::moreMark(count - 1)) : 0);
        const auto room = level > fixed ? level - fixed : 0;
        const auto after = std::upper_bound(steps_.begin(), steps_.end(), room,
                                            [](std::size_t bound, const Step& step) { return bound < step.printed; });
        if (after == steps_.begin()) return {0, 0, fixed};
        return {0, std::prev(after)->bytes, fixed + std::prev(after)->printed};
    }

    std::string* text_;
    std::string head_;
    std::vector<std::string> entries_;
    std::string separator_;
    std::string tail_;
    std::size_t size_ = 0;
    std::size_t fixedSize_ = 0;
    std::vector<std::size_t> entrySizes_;
    std::vector<Step> steps_;
};

// The persistence item's summary names its hits, which its raw output lists one a line, joined by ", ": as a list
// it keeps its first hits whole. Any other summary, or one whose hits cannot be told apart, is a plain text.
CuttableText summaryText(EvidenceItem& item, const EvidenceItem& original, std::string_view homeDirectory) {
    if (item.key == EvidenceKey::persistence && original.raw) {
        std::vector<std::string> hits;
        std::string_view rest = *original.raw;
        for (auto newline = rest.find('\n');; newline = rest.find('\n')) {
            hits.push_back(abbreviatingHome(std::string(rest.substr(0, newline)), homeDirectory));
            if (newline == std::string_view::npos) break;
            rest.remove_prefix(newline + 1);
        }
        const auto list = joined(hits, ", ");
        if (const auto at = item.summary.find(list); hits.size() > 1 && at != std::string::npos) {
            return CuttableText(item.summary, item.summary.substr(0, at), std::move(hits), ", ",
                                item.summary.substr(at + list.size()));
        }
    }
    return CuttableText(item.summary);
}

// Every text of the analyst's copy that comes from the program's files, names or attributes.
std::vector<CuttableText> programTexts(EvidenceBundle& copy, const EvidenceBundle& original,
                                       std::string_view homeDirectory) {
    std::vector<CuttableText> texts;
    const auto add = [&texts](auto& text) {
        if constexpr (std::is_same_v<std::decay_t<decltype(text)>, std::string>) {
            if (!text.empty()) texts.emplace_back(text);
        } else if (text && !text->empty()) {
            texts.emplace_back(*text);
        }
    };
    add(copy.prompt.title);
    add(copy.prompt.body);
    add(copy.prompt.requesterName);
    add(copy.prompt.requestPhrase);
    add(copy.prompt.target);
    if (auto& subject = copy.subject) {
        add(subject->displayName);
        add(subject->bundleID);
        add(subject->version);
        add(subject->path);
        add(subject->bundlePath);
    }
    for (auto& candidate : copy.candidates) add(candidate.path);
    for (std::size_t index = 0; index < copy.evidence.size(); ++index) {
        auto& item = copy.evidence[index];
        if (!item.summary.empty()) texts.push_back(summaryText(item, original.evidence[index], homeDirectory));
        for (auto& [name, value] : item.facts) add(value);
    }
    for (auto& reason : copy.hardScore.reasons)
        for (auto& [name, value] : reason.params) add(value);
    for (auto& [key, value] : copy.claims) add(value);
    if (copy.history) add(copy.history->publisherName);
    return texts;
}

bool fitsForModel(const EvidenceBundle& bundle) {
    return bundle.printedForModel().size() <= EvidenceBundle::modelCopyByteLimit;
}

// Cuts the program's texts, longest first, to one level: the highest at which the copy fits.
void cutToPrintedLimit(EvidenceBundle& copy, const EvidenceBundle& original, std::string_view homeDirectory) {
    const auto printed = copy.printedForModel().size();
    if (printed <= EvidenceBundle::modelCopyByteLimit) return;
    const auto excess = printed - EvidenceBundle::modelCopyByteLimit;
    auto texts = programTexts(copy, original, homeDirectory);
    const auto saved = [&texts](std::size_t level) {
        std::size_t bytes = 0;
        for (const auto& text : texts)
            if (text.size() > level) bytes += text.size() - text.sizeAt(level);
        return bytes;
    };
    std::size_t low = 0;  // fits, unless nothing does
    std::size_t high = 0;
    for (const auto& text : texts) high = std::max(high, text.size());
    while (high - low > 1) {
        const auto middle = low + (high - low) / 2;
        (saved(middle) >= excess ? low : high) = middle;
    }
    for (auto& text : texts) text.cutTo(low);
}

// Candidates are the one list of records whose length the program chooses (by planting programs of its name). Keeps
// the first ones, as many as `fits` allows, at least one; the last one kept says how many more there were.
void keepFirstCandidates(EvidenceBundle& copy, const std::function<bool(const EvidenceBundle&)>& fits) {
    if (copy.candidates.size() < 2 || fits(copy)) return;
    const auto all = std::move(copy.candidates);
    const auto keep = [&copy, &all](std::size_t count) {
        copy.candidates.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count));
        copy.candidates.back().path += EvidenceBundle::moreMark(all.size() - count);
    };
    std::size_t low = 1;
    std::size_t high = all.size();  // does not fit
    while (high - low > 1) {
        const auto middle = low + (high - low) / 2;
        keep(middle);
        (fits(copy) ? low : high) = middle;
    }
    keep(low);
}

// Fits the copy within the printed limit: the candidates first keep at most a quarter of it, so that cutting the
// texts can make room; then the texts are cut; the candidates give way further only if that was not enough.
void fitPrintedLimit(EvidenceBundle& copy, const EvidenceBundle& original, std::string_view homeDirectory) {
    if (fitsForModel(copy)) return;
    auto alone = copy;
    alone.candidates.clear();
    const auto withoutCandidates = alone.printedForModel().size();
    keepFirstCandidates(copy, [withoutCandidates](const EvidenceBundle& bundle) {
        return bundle.printedForModel().size() <= withoutCandidates + EvidenceBundle::modelCopyByteLimit / 4;
    });
    cutToPrintedLimit(copy, original, homeDirectory);
    keepFirstCandidates(copy, fitsForModel);
}

}  // namespace

std::string EvidenceBundle::moreMark(std::size_t count) { return ", and " + std::to_string(count) + " more"; }

std::string EvidenceBundle::printedForModel() const {
    JSONValue encoded;
    try {
        encoded = toJSON(CodingOptions{.dates = DateForm::referenceSeconds});
    } catch (...) {
        return "{}";
    }
    try {
        return decodingUTF8Lossy(encoded.data(true));
    } catch (...) {
        return "null";
    }
}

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
        "evidence[key=info_plist].summary", "evidence[key=info_plist].facts",
        "evidence[key=quarantine].summary", "evidence[key=quarantine].facts",
        "evidence[key=location].summary", "evidence[key=location].facts",
        "evidence[key=persistence].summary", "evidence[key=persistence].facts",
        "evidence[key=parent_chain].summary", "evidence[key=parent_chain].facts",
        "hardScore.reasons.params", "claims"};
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
    fitPrintedLimit(copy, *this, homeDirectory);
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
