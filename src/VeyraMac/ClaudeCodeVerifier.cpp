/*
 * Decides whether an executable path, or a child process stopped at its exec, may run, using one
 * signature test for both routes. trustedPath canonicalises the path and inspects the file's
 * signature through the platform. isTrustedProcess first compares the process's live command line
 * and only then reads the signature from the process itself. verifier wraps isTrustedProcess in a
 * closure that keeps the platform alive, and isTrusted reduces trustedPath to yes or no.
 */
#include "VeyraMac/ClaudeCodeVerifier.hpp"

#include <exception>
#include <filesystem>
#include <system_error>

#include "VeyraMac/Platform/CodeSignature.hpp"

namespace veyra::ClaudeCodeVerifier {
namespace {

// A valid Developer ID signature of the vendor's team with the hardened runtime.
bool isTrustedSignature(const SignatureInfo& signature) {
    // All four conditions must hold; an absent teamID never equals the wrapped constant, so it
    // fails here.
    return signature.valid && signature.kind == SignerKind::developerID &&
           signature.teamID == std::optional<std::string>(expectedTeamID) && signature.hardenedRuntime;
}

}  // namespace

std::optional<std::string> trustedPath(const std::string& path) { return trustedPath(path, *Platform::shared()); }

std::optional<std::string> trustedPath(const std::string& path, const Platform& platform) {
    // Empty text and text with an embedded NUL are refused before the file system is touched.
    if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    std::error_code error;
    // canonical needs the file to exist and resolves every link; the error_code form reports
    // failure instead of throwing.
    const auto resolved = std::filesystem::canonical(path, error);
    if (error) return std::nullopt;
    if (!isTrustedSignature(CodeSignature::inspect(platform, resolved.string()))) return std::nullopt;
    return resolved.string();
}

bool isTrustedProcess(int32_t pid, const std::vector<std::string>& commandLine, const Platform& platform) {
    std::optional<std::vector<std::string>> running;
    try {
        // With no process inspector, running stays empty and compares unequal to any commandLine,
        // an empty one included, so the answer is false.
        if (platform.processes) running = platform.processes->commandLine(pid);
    } catch (const std::exception&) {
        return false;
    }
    // Short-circuit order: the process's signature is read only once the command line matches
    // exactly.
    return running == commandLine &&
           isTrustedSignature(CodeSignature::inspectStoppedProcess(*platform.security, pid));
}

Command::Admission verifier(std::shared_ptr<const Platform> platform) {
    return [platform = std::move(platform)](int32_t pid, const std::vector<std::string>& commandLine) {
        return isTrustedProcess(pid, commandLine, *platform);
    };
}

bool isTrusted(const std::string& path) { return isTrusted(path, *Platform::shared()); }

bool isTrusted(const std::string& path, const Platform& platform) { return trustedPath(path, platform).has_value(); }

}  // namespace veyra::ClaudeCodeVerifier
