#include "VeyraCore/Store/ScanRecordReader.hpp"

#include <cmath>
#include <iterator>
#include <memory>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "VeyraCore/Support/Error.hpp"
#include "VeyraCore/Support/JSONReader.hpp"
#include "VeyraCore/Support/JSONValue.hpp"

namespace veyra {

namespace {

// A value that is not what the record holds there (of the wrong kind, missing a member, a text no record holds),
// found before anything of it was read or after all of it was: a member of an object that holds such a value
// fails, unless a later member of the same key replaces it, as the last value of a repeated key is the one that
// counts. Text that is not JSON fails with the JSON reader's own error, which nothing forgives.
class NotARecord : public DecodingError {
public:
    using DecodingError::DecodingError;
};

[[noreturn]] void giveUp(const char* what) { throw NotARecord(std::string("not a scan record: ") + what); }

// An analyst session's payload that could not be built: more values than a value holds, or (found by reading the
// text again without it) text that is not JSON. Not a DecodingError, so that no member is refused for it: the
// record is read again with its session left out.
struct SessionNotBuilt {};

// 2^63 as a double: the first magnitude outside the signed 64-bit range.
constexpr double kInt64Bound = 9223372036854775808.0;

}  // namespace

// The reader and the lists that elements gather in before each list is made at its size: kept from record to
// record, so that reading a record allocates only what the record keeps.
struct ScanRecordReader::Buffers {
    explicit Buffers(int allowedDepth) : reader({}, allowedDepth) {}

    template <class Record>
    std::vector<Record>& staging();

    void clear() {
        candidates.clear();
        evidence.clear();
        scoreReasons.clear();
        verdictReasons.clear();
        messages.clear();
        texts.clear();
    }

    JSONReader reader;
    std::vector<SubjectCandidate> candidates;
    std::vector<EvidenceItem> evidence;
    std::vector<ScoreReason> scoreReasons;
    std::vector<VerdictReason> verdictReasons;
    std::vector<ChatMessage> messages;
    std::vector<std::string> texts;
};

template <>
std::vector<SubjectCandidate>& ScanRecordReader::Buffers::staging() { return candidates; }
template <>
std::vector<EvidenceItem>& ScanRecordReader::Buffers::staging() { return evidence; }
template <>
std::vector<ScoreReason>& ScanRecordReader::Buffers::staging() { return scoreReasons; }
template <>
std::vector<VerdictReason>& ScanRecordReader::Buffers::staging() { return verdictReasons; }
template <>
std::vector<ChatMessage>& ScanRecordReader::Buffers::staging() { return messages; }
template <>
std::vector<std::string>& ScanRecordReader::Buffers::staging() { return texts; }

namespace {

// Moves the elements gathered since `base` into a list of their own, made at its size.
template <class Element>
std::vector<Element> takeFrom(std::vector<Element>& staging, std::size_t base) {
    std::vector<Element> result;
    result.reserve(staging.size() - base);
    const auto first = staging.begin() + static_cast<std::ptrdiff_t>(base);
    result.insert(result.end(), std::make_move_iterator(first), std::make_move_iterator(staging.end()));
    staging.erase(first, staging.end());
    return result;
}

// Typed reading of the values of a record, with the coding rules of ObjectReader.
class Decoder {
public:
    // `leavingOutSessions`: analyst sessions are checked, but none is kept.
    Decoder(ScanRecordReader::Buffers& buffers, std::string_view text, bool leavingOutSessions)
        : buffers_(buffers), r_(buffers.reader), text_(text), leavingOutSessions_(leavingOutSessions) {}

    bool leavingOutSessions() const { return leavingOutSessions_; }

    // Calls `onMember(key)` for every member of the object at the reader; the callback reads or skips the value.
    // The key is a view that the next string read replaces. A member whose value is not what the record holds
    // there is skipped, and the object fails at its end unless a later member of the same key read well.
    template <class OnMember>
    void object(OnMember&& onMember) {
        if (r_.next() != '{') giveUp("expected an object");
        r_.beginObject();
        std::string_view key;
        std::vector<std::string> refused;  // keys whose last member so far was refused
        std::string escapedKey;
        while (r_.nextMember(key)) {
            // The key as the value's own reading leaves it: a key with escapes lies in the reader's buffer, which the
            // value's strings replace.
            std::string_view lasting = key;
            if (!within(key)) lasting = escapedKey = key;
            const std::size_t start = valueStart();
            try {
                onMember(key);
                if (!refused.empty()) std::erase(refused, lasting);
            } catch (const NotARecord&) {
                finishValue(start);
                refused.emplace_back(lasting);
            }
        }
        if (!refused.empty()) giveUp("a member holds a value of the wrong kind");
    }

    template <class Record, class Read>
    std::vector<Record> records(Read&& read) {
        if (r_.next() != '[') giveUp("expected an array");
        r_.beginArray();
        auto& staging = buffers_.staging<Record>();
        const std::size_t base = staging.size();
        while (r_.nextElement()) {
            const std::size_t start = valueStart();
            try {
                staging.push_back(read(*this));
            } catch (const NotARecord&) {
                staging.erase(staging.begin() + static_cast<std::ptrdiff_t>(base), staging.end());
                refuseRest(start);
            }
        }
        return takeFrom(staging, base);
    }

    // A member that is absent or null.
    bool null() {
        if (r_.next() != 'n') return false;
        r_.null();
        return true;
    }

    std::string_view view() {
        if (r_.next() != '"') giveUp("expected a string");
        return r_.string();
    }
    // Made at its size: assigned into a short string's own room, a text would be given twice that room.
    void text(std::string& out) { out = std::string(view()); }
    void optionalText(std::optional<std::string>& out) {
        if (null())
            out.reset();
        else
            out.emplace(view());
    }

    std::vector<std::string> texts() {
        if (r_.next() != '[') giveUp("expected an array");
        r_.beginArray();
        auto& staging = buffers_.texts;
        const std::size_t base = staging.size();
        while (r_.nextElement()) {
            const std::size_t start = valueStart();
            try {
                staging.emplace_back(view());
            } catch (const NotARecord&) {
                staging.erase(staging.begin() + static_cast<std::ptrdiff_t>(base), staging.end());
                refuseRest(start);
            }
        }
        return takeFrom(staging, base);
    }

    std::map<std::string, std::string> textMap() {
        std::map<std::string, std::string> result;
        object([&](std::string_view key) {
            std::string name(key);  // the value's own string replaces the view
            // Written maps keep their keys sorted: those go at the end without a search. A repeated key keeps its
            // last value.
            if (result.empty() || result.rbegin()->first < name) {
                result.emplace_hint(result.end(), std::move(name), view());
            } else {
                result.insert_or_assign(std::move(name), std::string(view()));
            }
        });
        return result;
    }

    bool boolean() {
        const char c = r_.next();
        if (c != 't' && c != 'f') giveUp("expected a boolean");
        return r_.boolean();
    }

    JSONReader::Number number() {
        switch (r_.next()) {
            case '{':
            case '[':
            case '"':
            case 't':
            case 'f':
            case 'n': giveUp("expected a number");
            default: return r_.number();
        }
    }

    // As JSONValue::exactInteger: the integer as written, or a whole number within range.
    int64_t integer() {
        const auto n = number();
        if (n.exact) return n.integer;
        if (!std::isfinite(n.value) || std::trunc(n.value) != n.value) giveUp("expected an integer");
        if (n.value >= kInt64Bound || n.value < -kInt64Bound) giveUp("expected an integer");
        return static_cast<int64_t>(n.value);
    }

    std::optional<int32_t> optionalPID() {
        if (null()) return std::nullopt;
        const int64_t number = integer();
        if (number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max())
            giveUp("a process identifier out of range");
        return static_cast<int32_t>(number);
    }

    Date date() {
        const auto parsed = parseISO8601(view());
        if (!parsed) giveUp("expected an ISO 8601 date");
        return *parsed;
    }

    UUID uuid() {
        const auto parsed = UUID::parse(view());
        if (!parsed) giveUp("expected a UUID");
        return *parsed;
    }

    template <class E, class Parse>
    E enumeration(Parse parse) {
        const auto parsed = parse(view());
        if (!parsed) giveUp("expected a raw value");
        return *parsed;
    }

    // A session's payload, built whole: throws SessionNotBuilt when it cannot be.
    JSONValue payload() {
        try {
            return JSONValue::read(r_);
        } catch (const DecodingError&) {
            throw SessionNotBuilt();
        }
    }
    void skip() { r_.skipValue(); }

private:
    bool within(std::string_view part) const {
        return part.data() >= text_.data() && part.data() + part.size() <= text_.data() + text_.size();
    }

    // The offset of the next value's first byte.
    std::size_t valueStart() {
        r_.next();
        return r_.offset();
    }

    // After a value starting at `start` was refused: skips it when nothing of it was read (a refused value was
    // either not read at all or read to its end).
    void finishValue(std::size_t start) {
        if (r_.offset() == start) r_.skipValue();
    }

    // After an element starting at `start` was refused: checks the rest of the array, and refuses the array.
    [[noreturn]] void refuseRest(std::size_t start) {
        finishValue(start);
        while (r_.nextElement()) r_.skipValue();
        giveUp("an element holds a value of the wrong kind");
    }

    ScanRecordReader::Buffers& buffers_;
    JSONReader& r_;
    std::string_view text_;
    bool leavingOutSessions_;
};

// The required members seen so far, one bit each.
class Required {
public:
    explicit Required(unsigned count) : all_((1u << count) - 1) {}
    void saw(unsigned index) { seen_ |= 1u << index; }
    void check() const {
        if (seen_ != all_) giveUp("a required member is missing");
    }

private:
    unsigned all_;
    unsigned seen_ = 0;
};

PermissionPrompt readPrompt(Decoder& d) {
    PermissionPrompt prompt;
    Required required(6);
    d.object([&](std::string_view key) {
        if (key == "title") {
            d.text(prompt.title);
            required.saw(0);
        } else if (key == "body") {
            d.optionalText(prompt.body);
        } else if (key == "requesterName") {
            d.text(prompt.requesterName);
            required.saw(1);
        } else if (key == "service") {
            prompt.service = d.enumeration<PermissionService>(parsePermissionService);
            required.saw(2);
        } else if (key == "requestPhrase") {
            d.text(prompt.requestPhrase);
            required.saw(3);
        } else if (key == "target") {
            d.optionalText(prompt.target);
        } else if (key == "locale") {
            d.text(prompt.locale);
            required.saw(4);
        } else if (key == "detectedAt") {
            prompt.detectedAt = d.date();
            required.saw(5);
        } else {
            d.skip();
        }
    });
    required.check();
    return prompt;
}

ResolverOutcome readResolverOutcome(Decoder& d) {
    ResolverOutcome outcome;
    Required required(2);
    d.object([&](std::string_view key) {
        if (key == "strategy") {
            d.text(outcome.strategy);
            required.saw(0);
        } else if (key == "confidence") {
            outcome.confidence = d.enumeration<Confidence>(parseConfidence);
            required.saw(1);
        } else {
            d.skip();
        }
    });
    required.check();
    return outcome;
}

Subject readSubject(Decoder& d) {
    Subject subject;
    Required required(3);
    d.object([&](std::string_view key) {
        if (key == "path") {
            d.text(subject.path);
            required.saw(0);
        } else if (key == "pid") {
            subject.pid = d.optionalPID();
        } else if (key == "bundleID") {
            d.optionalText(subject.bundleID);
        } else if (key == "displayName") {
            d.text(subject.displayName);
            required.saw(1);
        } else if (key == "version") {
            d.optionalText(subject.version);
        } else if (key == "bundlePath") {
            d.optionalText(subject.bundlePath);
        } else if (key == "resolver") {
            subject.resolver = readResolverOutcome(d);
            required.saw(2);
        } else {
            d.skip();
        }
    });
    required.check();
    return subject;
}

SubjectCandidate readCandidate(Decoder& d) {
    SubjectCandidate candidate;
    Required required(3);
    d.object([&](std::string_view key) {
        if (key == "path") {
            d.text(candidate.path);
            required.saw(0);
        } else if (key == "pid") {
            candidate.pid = d.optionalPID();
        } else if (key == "strategy") {
            d.text(candidate.strategy);
            required.saw(1);
        } else if (key == "confidence") {
            candidate.confidence = d.enumeration<Confidence>(parseConfidence);
            required.saw(2);
        } else {
            d.skip();
        }
    });
    required.check();
    return candidate;
}

EvidenceItem readEvidenceItem(Decoder& d) {
    EvidenceItem item;
    Required required(6);
    d.object([&](std::string_view key) {
        if (key == "key") {
            d.text(item.key.rawValue);
            required.saw(0);
        } else if (key == "status") {
            item.status = d.enumeration<EvidenceStatus>(parseEvidenceStatus);
            required.saw(1);
        } else if (key == "weight") {
            item.weight = d.enumeration<EvidenceWeight>(parseEvidenceWeight);
            required.saw(2);
        } else if (key == "summary") {
            d.text(item.summary);
            required.saw(3);
        } else if (key == "raw") {
            d.optionalText(item.raw);
        } else if (key == "method") {
            d.optionalText(item.method);
        } else if (key == "durationMs") {
            item.durationMs = d.integer();
            required.saw(4);
        } else if (key == "facts") {
            item.facts = d.textMap();
            required.saw(5);
        } else {
            d.skip();
        }
    });
    required.check();
    return item;
}

ScoreReason readScoreReason(Decoder& d) {
    ScoreReason reason;
    Required required(2);
    d.object([&](std::string_view key) {
        if (key == "code") {
            d.text(reason.code);
            required.saw(0);
        } else if (key == "ref") {
            if (d.null())
                reason.ref.reset();
            else
                reason.ref.emplace(d.view());
        } else if (key == "params") {
            reason.params = d.textMap();
            required.saw(1);
        } else {
            d.skip();
        }
    });
    required.check();
    return reason;
}

HardScoreResult readHardScore(Decoder& d) {
    HardScoreResult result;
    Required required(5);
    d.object([&](std::string_view key) {
        if (key == "score") {
            result.score = d.enumeration<HardScore>(parseHardScore);
            required.saw(0);
        } else if (key == "reasons") {
            result.reasons = d.records<ScoreReason>(readScoreReason);
            required.saw(1);
        } else if (key == "isSystemComponent") {
            result.isSystemComponent = d.boolean();
            required.saw(2);
        } else if (key == "isTrustedPublisher") {
            result.isTrustedPublisher = d.boolean();
            required.saw(3);
        } else if (key == "matchesOfficialSource") {
            result.matchesOfficialSource = d.boolean();
            required.saw(4);
        } else {
            d.skip();
        }
    });
    required.check();
    return result;
}

Headline readHeadline(Decoder& d) {
    Headline headline;
    Required required(3);
    d.object([&](std::string_view key) {
        if (key == "title") {
            d.text(headline.title);
            required.saw(0);
        } else if (key == "sentence") {
            d.text(headline.sentence);
            required.saw(1);
        } else if (key == "source") {
            d.text(headline.source);
            required.saw(2);
        } else {
            d.skip();
        }
    });
    required.check();
    return headline;
}

VerdictReason readVerdictReason(Decoder& d) {
    VerdictReason reason;
    Required required(2);
    d.object([&](std::string_view key) {
        if (key == "kind") {
            reason.kind = d.enumeration<ReasonKind>(parseReasonKind);
            required.saw(0);
        } else if (key == "ref") {
            d.optionalText(reason.ref);
        } else if (key == "text") {
            d.text(reason.text);
            required.saw(1);
        } else {
            d.skip();
        }
    });
    required.check();
    return reason;
}

Verdict readVerdict(Decoder& d) {
    Verdict verdict;
    Required required(11);
    d.object([&](std::string_view key) {
        if (key == "verdict") {
            verdict.verdict = d.enumeration<VerdictKind>(parseVerdictKind);
            required.saw(0);
        } else if (key == "confidence") {
            verdict.confidence = d.integer();
            required.saw(1);
        } else if (key == "headline") {
            d.text(verdict.headline);
            required.saw(2);
        } else if (key == "what_it_is") {
            d.text(verdict.whatItIs);
            required.saw(3);
        } else if (key == "why_it_asks") {
            d.text(verdict.whyItAsks);
            required.saw(4);
        } else if (key == "fit") {
            verdict.fit = d.enumeration<Fit>(parseFit);
            required.saw(5);
        } else if (key == "recommendation") {
            verdict.recommendation = d.enumeration<Recommendation>(parseRecommendation);
            required.saw(6);
        } else if (key == "reasons") {
            verdict.reasons = d.records<VerdictReason>(readVerdictReason);
            required.saw(7);
        } else if (key == "if_denied") {
            d.text(verdict.ifDenied);
            required.saw(8);
        } else if (key == "suggested_questions") {
            verdict.suggestedQuestions = d.texts();
            required.saw(9);
        } else if (key == "technical_notes") {
            d.text(verdict.technicalNotes);
            required.saw(10);
        } else {
            d.skip();
        }
    });
    required.check();
    return verdict;
}

ChatMessage readChatMessage(Decoder& d) {
    ChatMessage message;
    Required required(5);
    d.object([&](std::string_view key) {
        if (key == "id") {
            message.id = d.uuid();
            required.saw(0);
        } else if (key == "role") {
            message.role = d.enumeration<ChatMessage::Role>(parseChatMessageRole);
            required.saw(1);
        } else if (key == "text") {
            d.text(message.text);
            required.saw(2);
        } else if (key == "createdAt") {
            message.createdAt = d.date();
            required.saw(3);
        } else if (key == "toolCalls") {
            message.toolCalls = d.texts();
            required.saw(4);
        } else {
            d.skip();
        }
    });
    required.check();
    return message;
}

AnalystSession readAnalystSession(Decoder& d) {
    AnalystSession session;
    Required required(3);
    d.object([&](std::string_view key) {
        if (key == "engine") {
            d.text(session.engine);
            required.saw(0);
        } else if (key == "model") {
            d.text(session.model);
            required.saw(1);
        } else if (key == "payload") {
            // Any value, null included.
            if (d.leavingOutSessions())
                d.skip();
            else
                session.payload = d.payload();
            required.saw(2);
        } else {
            d.skip();
        }
    });
    required.check();
    return session;
}

template <class Record, class Read>
void readOptional(Decoder& d, std::optional<Record>& out, Read&& read) {
    if (d.null())
        out.reset();
    else
        out = read(d);
}

ScanRecord readScanRecord(Decoder& d) {
    ScanRecord record;
    Required required(11);
    d.object([&](std::string_view key) {
        if (key == "id") {
            record.id = d.uuid();
            required.saw(0);
        } else if (key == "startedAt") {
            record.startedAt = d.date();
            required.saw(1);
        } else if (key == "finishedAt") {
            if (d.null())
                record.finishedAt.reset();
            else
                record.finishedAt = d.date();
        } else if (key == "prompt") {
            record.prompt = readPrompt(d);
            required.saw(2);
        } else if (key == "subject") {
            readOptional(d, record.subject, readSubject);
        } else if (key == "candidates") {
            record.candidates = d.records<SubjectCandidate>(readCandidate);
            required.saw(3);
        } else if (key == "evidence") {
            record.evidence = d.records<EvidenceItem>(readEvidenceItem);
            required.saw(4);
        } else if (key == "hardScore") {
            readOptional(d, record.hardScore, readHardScore);
        } else if (key == "deterministicHeadline") {
            readOptional(d, record.deterministicHeadline, readHeadline);
        } else if (key == "verdict") {
            readOptional(d, record.verdict, readVerdict);
        } else if (key == "verdictRejected") {
            d.optionalText(record.verdictRejected);
        } else if (key == "engine") {
            d.optionalText(record.engine);
        } else if (key == "model") {
            d.optionalText(record.model);
        } else if (key == "userDecision") {
            record.userDecision = d.enumeration<UserDecision>(parseUserDecision);
            required.saw(5);
        } else if (key == "decisionSource") {
            d.optionalText(record.decisionSource);
        } else if (key == "inputTokens") {
            record.inputTokens = d.integer();
            required.saw(6);
        } else if (key == "outputTokens") {
            record.outputTokens = d.integer();
            required.saw(7);
        } else if (key == "costUSD") {
            record.costUSD = d.number().value;
            required.saw(8);
        } else if (key == "messages") {
            record.messages = d.records<ChatMessage>(readChatMessage);
            required.saw(9);
        } else if (key == "analystSession") {
            readOptional(d, record.analystSession, readAnalystSession);
            if (d.leavingOutSessions()) record.analystSession.reset();
        } else if (key == "fromCache") {
            record.fromCache = d.boolean();
            required.saw(10);
        } else {
            d.skip();
        }
    });
    required.check();
    return record;
}

}  // namespace

ScanRecordReader::ScanRecordReader(int allowedDepth) : buffers_(std::make_unique<Buffers>(allowedDepth)) {}

ScanRecordReader::~ScanRecordReader() = default;

ScanRecord ScanRecordReader::read(std::string_view text) {
    // A session of more values than a value holds is left out, as one nested too deeply is when it is saved, so
    // that the record (its cost above all) is not lost with it: the text is read again without sessions. A payload
    // that is not JSON fails the second reading as it would have failed the first.
    try {
        return read(text, false);
    } catch (const SessionNotBuilt&) {
        return read(text, true);
    }
}

ScanRecord ScanRecordReader::read(std::string_view text, bool leavingOutSessions) {
    buffers_->clear();  // what a text that was refused left behind
    buffers_->reader.reset(text);
    Decoder decoder(*buffers_, text, leavingOutSessions);
    ScanRecord record = readScanRecord(decoder);
    buffers_->reader.finish();
    return record;
}

}  // namespace veyra
