#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "VeyraMac/Platform/Platform.hpp"

// Whether a Claude Code executable found on disk may be run: it must carry a valid Developer ID signature of the
// agent vendor's team with the hardened runtime. Symbolic links are resolved first, and the resolved path is the
// one verified and the one to run, so a link re-pointed after the check cannot swap in another program.
namespace veyra::ClaudeCodeVerifier {

// The Apple developer team under which the agent vendor signs Claude Code.
inline constexpr std::string_view expectedTeamID = "Q6L2SF6YDW";

// The path with every symbolic link resolved, when the executable there is trusted; nothing otherwise (a path that
// cannot be resolved, or whose signature cannot be read or validated, included). Signatures are read through the
// platform's signature cache.
std::optional<std::string> trustedPath(const std::string& path);  // the process-wide platform
std::optional<std::string> trustedPath(const std::string& path, const Platform& platform);

// trustedPath on this platform, as the Claude Code analyst and its version probe take it to verify the executable
// immediately before each run.
std::function<std::optional<std::string>(const std::string&)> verifier(std::shared_ptr<const Platform> platform);

// Whether trustedPath gives a path.
bool isTrusted(const std::string& path);  // the process-wide platform
bool isTrusted(const std::string& path, const Platform& platform);

}  // namespace veyra::ClaudeCodeVerifier
