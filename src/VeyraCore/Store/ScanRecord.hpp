#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VeyraCore/Support/Coding.hpp"
#include "VeyraCore/Models/EvidenceItem.hpp"
#include "VeyraCore/Models/Fact.hpp"
#include "VeyraCore/Models/HardScoreResult.hpp"
#include "VeyraCore/Support/Hashing.hpp"
#include "VeyraCore/Models/Headline.hpp"
#include "VeyraCore/Models/PermissionPrompt.hpp"
#include "VeyraCore/Models/Subject.hpp"
#include "VeyraCore/Models/SubjectCandidate.hpp"
#include "VeyraCore/Models/Verdict.hpp"
#include "VeyraCore/Store/AnalystSession.hpp"
#include "VeyraCore/Store/UserDecision.hpp"
#include "VeyraCore/Support/Date.hpp"
#include "VeyraCore/Support/UUID.hpp"

namespace veyra {

// One message of the follow-up conversation about a scan.
struct ChatMessage {
    enum class Role { user, assistant, tool };

    UUID id{};
    Role role = Role::user;
    std::string text{};
    Date createdAt{};
    std::vector<std::string> toolCalls{};  // the tool calls made while the message was produced

    JSONValue toJSON(const CodingOptions& options = {}) const;
    static ChatMessage fromJSON(const JSONValue& value, const CodingOptions& options = {});
    static ChatMessage fromJSON(JSONValue&& value, const CodingOptions& options = {});

    friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
    std::size_t hash() const;
};

std::string rawValue(ChatMessage::Role role);
std::optional<ChatMessage::Role> parseChatMessageRole(std::string_view text);

// The stored form of one scan: what was asked, who asked, what was found, what the analyst said and what it cost,
// the user's answer and the follow-up conversation. Its JSON form is the content of a scan file.
struct ScanRecord {
    UUID id{};
    Date startedAt{};
    std::optional<Date> finishedAt{};
    PermissionPrompt prompt{};
    std::optional<Subject> subject{};
    std::vector<SubjectCandidate> candidates{};
    std::vector<EvidenceItem> evidence{};
    std::optional<HardScoreResult> hardScore{};
    std::optional<Headline> deterministicHeadline{};
    std::optional<Verdict> verdict{};  // present only once it has passed validation
    std::optional<std::string> verdictRejected{};
    std::optional<std::string> engine{};
    std::optional<std::string> model{};
    UserDecision userDecision = UserDecision::unknown;
    std::optional<std::string> decisionSource{};
    int64_t inputTokens = 0;
    int64_t outputTokens = 0;
    double costUSD = 0;
    std::vector<ChatMessage> messages{};  // oldest first
    std::optional<AnalystSession> analystSession{};
    bool fromCache = false;  // the verdict was copied from an earlier scan of the same file

    // The named fact of the first evidence item under the key, or nullptr when that item lacks it or there is no
    // such item; later items with the same key are not consulted.
    const std::string* firstItemFact(std::string_view key, const std::string& fact) const;
    // The "sha256" fact of the first evidence item keyed "sha256".
    std::optional<std::string> sha256() const;
    // The "signer.teamID" fact of the first evidence item keyed "codesign.identity".
    std::optional<std::string> teamID() const;

    // The headline to show for the scan: with a verdict, its kind's localised title in the prompt's language, the
    // verdict's headline and the engine as source ("model" without one); otherwise the deterministic headline.
    std::optional<Headline> bestHeadline() const;

    // This record completed from a second copy of the same scan; a copy of another scan changes nothing.
    ScanRecord filled(const ScanRecord& other) const;

    JSONValue toJSON(const CodingOptions& options = {}) const;
    static ScanRecord fromJSON(const JSONValue& value, const CodingOptions& options = {});
    static ScanRecord fromJSON(JSONValue&& value, const CodingOptions& options = {});

    friend bool operator==(const ScanRecord&, const ScanRecord&) = default;
    std::size_t hash() const;
};

}  // namespace veyra

VEYRA_STD_HASH(veyra::ChatMessage);
VEYRA_STD_HASH(veyra::ScanRecord);
