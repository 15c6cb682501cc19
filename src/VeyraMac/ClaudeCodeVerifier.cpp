#include "VeyraMac/ClaudeCodeVerifier.hpp"

#include <filesystem>
#include <system_error>

#include "VeyraMac/Platform/CodeSignature.hpp"

namespace veyra::ClaudeCodeVerifier {

std::optional<std::string> trustedPath(const std::string& path) { return trustedPath(path, *Platform::shared()); }

std::optional<std::string> trustedPath(const std::string& path, const Platform& platform) {
    if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    std::error_code error;
    const auto resolved = std::filesystem::canonical(path, error);
    if (error) return std::nullopt;
    const auto signature = CodeSignature::inspect(platform, resolved.string());
    const bool trusted = signature.valid && signature.kind == SignerKind::developerID &&
                         signature.teamID == std::optional<std::string>(expectedTeamID) && signature.hardenedRuntime;
    if (!trusted) return std::nullopt;
    return resolved.string();
}

std::function<std::optional<std::string>(const std::string&)> verifier(std::shared_ptr<const Platform> platform) {
    return [platform = std::move(platform)](const std::string& path) { return trustedPath(path, *platform); };
}

bool isTrusted(const std::string& path) { return isTrusted(path, *Platform::shared()); }

bool isTrusted(const std::string& path, const Platform& platform) { return trustedPath(path, platform).has_value(); }

}  // namespace veyra::ClaudeCodeVerifier
