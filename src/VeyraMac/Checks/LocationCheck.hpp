#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "VeyraCore/Evidence/EvidenceCheck.hpp"
#include "VeyraMac/Platform/Platform.hpp"

namespace veyra {

// The class of the program's install path: a standard install location, a suspicious one (temporary folders, the
// Downloads folder and the like, hidden folders) or neither. Writes "location.class". Reads no file.
class LocationCheck final : public EvidenceCheck {
public:
    explicit LocationCheck(std::shared_ptr<const Platform> platform = Platform::shared())
        : platform_(std::move(platform)) {}

    EvidenceKey key() const override { return EvidenceKey::location; }
    EvidenceWeight weight() const override { return EvidenceWeight::medium; }
    EvidenceItem run(const Subject& subject, const CheckContext& context, std::stop_token stop) const override;

    struct Classification {
        std::string locationClass;  // "standard", "suspicious" or "unknown"
        std::string reason;

        friend bool operator==(const Classification&, const Classification&) = default;
    };

    // The first matching rule, by exact, case-sensitive prefix tests: a system-wide install location; a temporary
    // folder; below `home` + "/", the rest of the path (from its "/") against the install locations of the home
    // folder, then the home folders that are not install locations, then a hidden entry; else an unusual location.
    static Classification classify(std::string_view path, std::string_view home);

    // System-wide install locations.
    static constexpr std::array<std::string_view, 14> standardPrefixes = {
        "/Applications/",      "/System/",       "/usr/bin/",     "/usr/sbin/",     "/bin/",
        "/sbin/",              "/usr/libexec/",  "/usr/local/",   "/opt/homebrew/", "/opt/local/",
        "/Library/Apple/",     "/Library/Application Support/", "/Library/PrivilegedHelperTools/",
        "/Library/Frameworks/",
    };
    // Install locations below the home folder, matched against the part of the path after it.
    static constexpr std::array<std::string_view, 20> standardHomeSuffixes = {
        "/Applications/", "/.local/",  "/Library/Application Support/", "/.cargo/bin/", "/.nvm/",
        "/.npm/",         "/.bun/",    "/.rbenv/",                      "/.pyenv/",     "/go/bin/",
        "/.vscode/",      "/.cursor/", "/Library/Developer/",           "/.rustup/",    "/.deno/",
        "/.volta/",       "/.asdf/",   "/.sdkman/",                     "/.claude/",    "/.docker/",
    };

private:
    std::shared_ptr<const Platform> platform_;
};

}  // namespace veyra
