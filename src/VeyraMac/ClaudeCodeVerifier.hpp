#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeyraCore/Support/Command.hpp"
#include "VeyraMac/Platform/Platform.hpp"

// Whether a Claude Code executable found on disk may be run: it must carry a valid Developer ID signature of the
// agent vendor's team with the hardened runtime. Symbolic links are resolved first, and the resolved path is the
// one verified and the one to run. The path is looked at to choose the agent; what runs is checked again as the
// process itself, stopped at its exec, program and command line, so a file swapped in at any path after any check
// never runs.
namespace veyra::ClaudeCodeVerifier {

// The Apple developer team under which the agent vendor signs Claude Code.
inline constexpr std::string_view expectedTeamID = "Q6L2SF6YDW";

// The path with every symbolic link resolved, when the executable there is trusted; nothing otherwise (a path that
// cannot be resolved, or whose signature cannot be read or validated, included). Signatures are read through the
// platform's signature cache.
std::optional<std::string> trustedPath(const std::string& path);  // the process-wide platform
std::optional<std::string> trustedPath(const std::string& path, const Platform& platform);

// Whether the process `pid`, stopped at its exec, is running trusted code with the command line it was started
// with: its own command line (the platform's `processes`) is exactly `commandLine`, and the program it runs passes
// the same test on its signature (CodeSignature::inspectStoppedProcess), read from the process and never through a
// path or the cache. The command line tells a "#!" file apart: its process runs the interpreter the file names,
// which may be the trusted program itself, with arguments of the file's making before the ones given.
bool isTrustedProcess(int32_t pid, const std::vector<std::string>& commandLine, const Platform& platform);

// isTrustedProcess on this platform, as Command's `admit`: the Claude Code analyst, its version probe and its
// sign-in status take it to check each child they start, stopped before its first instruction, before it may run.
Command::Admission verifier(std::shared_ptr<const Platform> platform);

// Whether trustedPath gives a path.
bool isTrusted(const std::string& path);  // the process-wide platform
bool isTrusted(const std::string& path, const Platform& platform);

}  // namespace veyra::ClaudeCodeVerifier
