#include "VeyraCore/Store/ScanRecord.hpp"

#include <algorithm>

#include "VeyraCore/Support/RawValues.hpp"
#include "VeyraCore/Scoring/VerdictPresentation.hpp"

namespace veyra {

namespace {

constexpr RawValueTable<ChatMessage::Role, 3> kRoleTexts = {{
    {ChatMessage::Role::user, "user"},
    {ChatMessage::Role::assistant, "assistant"},
    {ChatMessage::Role::tool, "tool"},
}};

UUID readUUID(const ObjectReader& reader, std::string_view key) {
    const auto text = reader.string(key);
    if (auto id = UUID::parse(text)) return *id;
    reader.fail(key, "attempted to decode UUID from invalid UUID string \"" + text + "\"");
}

std::optional<std::string> copied(const std::string* text) {
    if (text == nullptr) return std::nullopt;
    return *text;
}

}  // namespace

std::string rawValue(ChatMessage::Role role) { return rawValueIn(kRoleTexts, role); }

std::optional<ChatMessage::Role> parseChatMessageRole(std::string_view text) {
    return parseRawValueIn(kRoleTexts, text);
}

JSONValue ChatMessage::toJSON(const CodingOptions& options) const {
    ObjectWriter writer(options);
    writer.set("id", id.uuidString())
        .set("role", rawValue(role))
        .set("text", text)
        .set("createdAt", createdAt)
        .set("toolCalls", toolCalls);
    return writer.build();
}

namespace {

ChatMessage readChatMessage(const ObjectReader& reader) {
    return ChatMessage{
        .id = readUUID(reader, "id"),
        .role = reader.enumeration<ChatMessage::Role>("role", parseChatMessageRole),
        .text = reader.string("text"),
        .createdAt = reader.date("createdAt"),
        .toolCalls = reader.strings("toolCalls"),
    };
}

}  // namespace

ChatMessage ChatMessage::fromJSON(const JSONValue& value, const CodingOptions& options) {
    return readChatMessage(ObjectReader(value, "ChatMessage", options));
}

ChatMessage ChatMessage::fromJSON(JSONValue&& value, const CodingOptions& options) {
    return readChatMessage(ObjectReader(std::move(value), "ChatMessage", options));
}

std::size_t ChatMessage::hash() const { return hashFields(id, role, text, createdAt, toolCalls); }

std::size_t ScanRecord::hash() const {
    return hashFields(id, startedAt, finishedAt, prompt, subject, candidates, evidence, hardScore,
                      deterministicHeadline, verdict, verdictRejected, engine, model, userDecision, decisionSource,
                      inputTokens, outputTokens, costUSD, messages, analystSession, fromCache);
}

const std::string* ScanRecord::firstItemFact(std::string_view key, const std::string& fact) const {
    for (const auto& item : evidence) {
        if (item.key.rawValue != key) continue;
        const auto found = item.facts.find(fact);
        return found == item.facts.end() ? nullptr : &found->second;
    }
    return nullptr;
}

std::optional<std::string> ScanRecord::sha256() const { return copied(firstItemFact(EvidenceKey::sha256, Fact::sha256)); }

std::optional<std::string> ScanRecord::teamID() const {
    return copied(firstItemFact(EvidenceKey::signerIdentity, Fact::signerTeamID));
}

std::optional<Headline> ScanRecord::bestHeadline() const {
    if (!verdict) return deterministicHeadline;
    return Headline{.title = VerdictPresentation::forVerdict(verdict->verdict, prompt.locale).title,
                    .sentence = verdict->headline,
                    .source = engine.value_or("model")};
}

ScanRecord ScanRecord::filled(const ScanRecord& other) const {
    ScanRecord result = *this;
    if (other.id != id) return result;

    for (const auto& item : other.evidence) {
        const bool held = std::any_of(result.evidence.begin(), result.evidence.end(),
                                      [&](const EvidenceItem& e) { return e.key == item.key; });
        if (!held) result.evidence.push_back(item);
    }
    if (!verdict && other.verdict) {
        result.verdict = other.verdict;
        result.verdictRejected = other.verdictRejected;
        result.engine = other.engine;
        result.model = other.model;
        result.inputTokens = other.inputTokens;
        result.outputTokens = other.outputTokens;
        result.costUSD = other.costUSD;
        result.fromCache = other.fromCache;
    }
    if (!analystSession) result.analystSession = other.analystSession;
    if (other.messages.size() > messages.size()) result.messages = other.messages;
    if (userDecision == UserDecision::unknown && other.userDecision != UserDecision::unknown) {
        result.userDecision = other.userDecision;
        result.decisionSource = other.decisionSource;
    }
    if (!finishedAt) result.finishedAt = other.finishedAt;
    return result;
}

JSONValue ScanRecord::toJSON(const CodingOptions& options) const {
    ObjectWriter writer(options);
    writer.set("id", id.uuidString())
        .set("startedAt", startedAt)
        .setOptional("finishedAt", finishedAt)
        .setRecord("prompt", prompt)
        .setOptionalRecord("subject", subject)
        .setRecords("candidates", candidates)
        .setRecords("evidence", evidence)
        .setOptionalRecord("hardScore", hardScore)
        .setOptionalRecord("deterministicHeadline", deterministicHeadline)
        .setOptionalRecord("verdict", verdict)
        .setOptional("verdictRejected", verdictRejected)
        .setOptional("engine", engine)
        .setOptional("model", model)
        .set("userDecision", rawValue(userDecision))
        .setOptional("decisionSource", decisionSource)
        .set("inputTokens", inputTokens)
        .set("outputTokens", outputTokens)
        .set("costUSD", costUSD)
        .setRecords("messages", messages)
        .setOptionalRecord("analystSession", analystSession)
        .set("fromCache", fromCache);
    return writer.build();
}

namespace {

ScanRecord readScanRecord(const ObjectReader& reader) {
    return ScanRecord{
        .id = readUUID(reader, "id"),
        .startedAt = reader.date("startedAt"),
        .finishedAt = reader.optionalDate("finishedAt"),
        .prompt = reader.record<PermissionPrompt>("prompt"),
        .subject = reader.optionalRecord<Subject>("subject"),
        .candidates = reader.records<SubjectCandidate>("candidates"),
        .evidence = reader.records<EvidenceItem>("evidence"),
        .hardScore = reader.optionalRecord<HardScoreResult>("hardScore"),
        .deterministicHeadline = reader.optionalRecord<Headline>("deterministicHeadline"),
        .verdict = reader.optionalRecord<Verdict>("verdict"),
        .verdictRejected = reader.optionalString("verdictRejected"),
        .engine = reader.optionalString("engine"),
        .model = reader.optionalString("model"),
        .userDecision = reader.enumeration<UserDecision>("userDecision", parseUserDecision),
        .decisionSource = reader.optionalString("decisionSource"),
        .inputTokens = reader.integer("inputTokens"),
        .outputTokens = reader.integer("outputTokens"),
        .costUSD = reader.number("costUSD"),
        .messages = reader.records<ChatMessage>("messages"),
        .analystSession = reader.optionalRecord<AnalystSession>("analystSession"),
        .fromCache = reader.boolean("fromCache"),
    };
}

}  // namespace

ScanRecord ScanRecord::fromJSON(const JSONValue& value, const CodingOptions& options) {
    return readScanRecord(ObjectReader(value, "ScanRecord", options));
}

ScanRecord ScanRecord::fromJSON(JSONValue&& value, const CodingOptions& options) {
    return readScanRecord(ObjectReader(std::move(value), "ScanRecord", options));
}

}  // namespace veyra
