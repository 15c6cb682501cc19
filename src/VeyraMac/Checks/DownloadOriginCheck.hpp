#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "VeyraCore/Evidence/EvidenceCheck.hpp"
#include "VeyraMac/Platform/Platform.hpp"

namespace veyra {

// Where the program's file came from: the quarantine and provenance attributes the system attaches to downloaded
// and installed files, and the download addresses Spotlight recorded. Writes "download.source" ("none", "known" or
// "unknown") and, when a download host is known, "download.url" (that host alone).
class DownloadOriginCheck final : public EvidenceCheck {
public:
    explicit DownloadOriginCheck(std::shared_ptr<const Platform> platform = Platform::shared())
        : platform_(std::move(platform)) {}

    EvidenceKey key() const override { return EvidenceKey::downloadOrigin; }
    EvidenceWeight weight() const override { return EvidenceWeight::high; }
    // Never throws: a failing, slow or missing Spotlight tool leaves the download addresses empty.
    EvidenceItem run(const Subject& subject, const CheckContext& context, std::stop_token stop) const override;

    // Programs that put files on the machine, matched as case-insensitive parts of the quarantining agent's name.
    static constexpr std::array<std::string_view, 24> knownAgents = {
        "Safari",   "Google Chrome", "Chrome",   "Firefox",   "Microsoft Edge", "Arc",      "Brave Browser", "Mail",
        "Messages", "AirDrop",       "sharingd", "Finder",    "Xcode",          "App Store", "curl",          "Homebrew",
        "brew",     "Slack",         "Telegram", "WhatsApp",  "Discord",        "Transmission", "Cursor",     "Comet",
    };

    // The download addresses in Spotlight's raw answer: each non-empty line stripped at both ends of spaces, "(",
    // "," and double quotes, kept when it then begins with "http" or "ftp", in order. The answer for a file with
    // no addresses ("(null)") gives none.
    static std::vector<std::string> parseWhereFroms(std::string_view text);

private:
    std::shared_ptr<const Platform> platform_;
};

}  // namespace veyra
