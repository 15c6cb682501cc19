#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "VeyraCore/Evidence/EvidenceCheck.hpp"
#include "VeyraCore/Models/PermissionService.hpp"

namespace veyra {

// What the application bundle's Info.plist declares (the list macOS reads, "Info-macos.plist" before "Info.plist",
// named where it is another): its identifier and version, and the usage descriptions (the texts a program shows to
// justify a permission), with the one that explains the permission being requested.
// The descriptions are the program's own claims. A bundle whose Info.plist cannot be read, or can be read only in
// part, or names no usable executable, is said to be one, with what was read, and weighs as a program that could not
// be identified with confidence. Never throws.
class DeclarationsCheck final : public EvidenceCheck {
public:
    static constexpr std::string_view unreadableSummary = "bundle, but its Info.plist could not be read";
    static constexpr std::string_view readInPartSummary = "bundle, but its Info.plist could be read only in part";
    static constexpr std::string_view noUsableExecutableSummary = "bundle, but its Info.plist names no usable executable";
    static constexpr std::string_view explainsSummary =
        "the Info.plist explains this request (see claims.usage_description)";
    // Followed by the list's name, the part that leads the summary where macOS reads another list than "Info.plist"
    // (its platform's "Info-macos.plist", or one named in other letter case) and nothing is uncertain.
    static constexpr std::string_view readFromSummary = "Info.plist read from ";
    // A text of these with the list macOS reads named in place of (the first) "Info.plist".
    static std::string namingList(std::string_view text, std::string_view list);

    EvidenceKey key() const override { return EvidenceKey::declarations; }
    EvidenceWeight weight() const override { return EvidenceWeight::medium; }
    EvidenceItem run(const Subject& subject, const CheckContext& context, std::stop_token stop) const override;

    // The Info.plist key whose description explains a request for the service: one exact key, or a prefix every
    // matching key begins with.
    struct UsageKey {
        std::string text;
        bool isPrefix = false;

        bool matches(const std::string& key) const { return isPrefix ? key.starts_with(text) : key == text; }
        friend bool operator==(const UsageKey&, const UsageKey&) = default;
    };
    // Nothing for screen capture, input monitoring, accessibility, keychain, administrator rights and other.
    static std::optional<UsageKey> usageKey(PermissionService service);
};

}  // namespace veyra
