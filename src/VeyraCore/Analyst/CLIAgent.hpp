#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeyraCore/Analyst/AgentSystem.hpp"
#include "VeyraCore/Models/EvidenceBundle.hpp"
#include "VeyraCore/Models/Verdict.hpp"
#include "VeyraCore/Settings/EngineChoice.hpp"
#include "VeyraCore/Store/AnalystSession.hpp"
#include "VeyraCore/Support/Command.hpp"
#include "VeyraCore/Support/JSONValue.hpp"

namespace veyra {

// What the command-line agent analysts (Codex, Gemini, Claude Code) share: finding an agent's executable, asking
// it for its version, the private scratch folders the agents run in, the environment they are given, reading a
// verdict from an answer, the conversation kept for follow-up questions, and the one way every agent run ends.
// Every operation that reaches the machine has a form taking an AgentSystem; the plain form uses
// AgentSystem::current(). All are safe to call from several threads at once.
class CLIAgent {
public:
    // The folders searched for an agent before PATH, in order: "/opt/homebrew/bin", "/usr/local/bin", and under the
    // home folder ".local/bin", ".npm-global/bin", ".bun/bin", ".volta/bin".
    static std::vector<std::string> standardFolders(const std::string& home);

    // The first executable found: each extra path (a whole path; every "~" in it replaced by the home folder),
    // then in each of the agent folders and then each PATH entry (empty entries dropped, used as they are), each
    // name in turn. Nothing when none is found. Never fails.
    static std::optional<std::string> locate(const std::vector<std::string>& names,
                                             const std::vector<std::string>& extraPaths);
    static std::optional<std::string> locate(const std::vector<std::string>& names,
                                             const std::vector<std::string>& extraPaths, const AgentSystem& system);

    // The first non-empty line of "<path> --version" (trimmed), run with the 10-second limit and the base
    // environment of the agent (`agent`: its vendor's keys); nothing when the run fails, overruns, exits with
    // another status than 0 or prints nothing.
    static std::optional<std::string> version(const std::string& path,
                                              std::optional<EngineChoice> agent = std::nullopt);
    static std::optional<std::string> version(const std::string& path, const AgentSystem& system,
                                              std::optional<EngineChoice> agent = std::nullopt);

    // The Codex and Gemini scratch folder "veyra-cli-agents" in the private scratch base (privateScratchFolder),
    // in which each run gets a RunFolder of its own.
    // Throws AnalystError::notConfigured("unsafe scratch folder " + path) when no place serves.
    static std::string scratchDirectory();
    static std::string scratchDirectory(const AgentSystem& system);

    // The folder `name` in the first place of the private scratch base where it is private, each made with mode
    // 0700 when missing. The places, in order: TMPDIR when that is an absolute path to a folder owned by the user
    // and not writable by group or others; "<sharedTemporaryFolder>/veyra-<uid>"; "<XDG_RUNTIME_DIR>/veyra" when
    // XDG_RUNTIME_DIR is such a private folder; "<data folder>/agent-scratch". A place is passed over when it, or
    // the folder `name` in it, is not a folder (not a symbolic link) owned by the user and not writable by group or
    // others. When every place fails, AnalystError::notConfigured("unsafe scratch folder " + the last path tried).
    static std::string privateScratchFolder(const std::string& name, const AgentSystem& system);

    // The working folder of one agent run: a new, empty folder private to the user ("run-" and six random
    // characters) made in a checked scratch folder, removed with everything in it when the value goes, however the
    // run ended. Nothing an earlier run or another program left in the scratch folder is where the agent starts.
    class RunFolder {
    public:
        // Throws AnalystError::notConfigured("unsafe scratch folder " + scratchFolder) when it cannot be made.
        explicit RunFolder(const std::string& scratchFolder);
        ~RunFolder();
        RunFolder(const RunFolder&) = delete;
        RunFolder& operator=(const RunFolder&) = delete;

        const std::string& path() const { return path_; }

    private:
        std::string path_;
    };

    // The working folder of one agent run for an agent that finds what it keeps by the folder it runs in (Claude
    // Code resumes a conversation only from the folder the conversation began in): the same checked folder for
    // every run, emptied through folder handles, never following a link, as the run begins and once it has ended,
    // so nothing an earlier run or another program left there is where the agent starts. The folder itself stays;
    // an exit signal during the run empties it too (removeOnExitSignal would take it from later runs and from
    // other processes).
    class ClearedFolder {
    public:
        // Throws AnalystError::notConfigured("unsafe scratch folder " + folder) when `folder` is not a folder itself
        // (a link, a file, nothing) or something in it cannot be removed.
        explicit ClearedFolder(std::string folder);
        ~ClearedFolder();
        ClearedFolder(const ClearedFolder&) = delete;
        ClearedFolder& operator=(const ClearedFolder&) = delete;

        const std::string& path() const { return path_; }

    private:
        std::string path_;
    };

    // The API-key variables of an agent's own vendor, which it may sign in with: Claude Code ANTHROPIC_API_KEY,
    // ANTHROPIC_AUTH_TOKEN and CLAUDE_CODE_OAUTH_TOKEN, Codex OPENAI_API_KEY, Gemini GEMINI_API_KEY and
    // GOOGLE_API_KEY; none for any other engine.
    static std::vector<std::string> vendorKeys(EngineChoice agent);

    // What every agent child starts from, version probes, status commands and terminal launches included: this
    // process's environment as far as a child may inherit it (Command::inheritable: without this system's secrets,
    // any vendor's API key and any VEYRA_SUBJECT_* variable). Agents read text the program under review wrote and
    // send their context to a remote model. The children of one agent (`agent`: its analyst, its version probe, its
    // sign-in or install launch) get back this process's keys of that agent's vendor (vendorKeys), no other.
    static Command::Environment baseEnvironment(const AgentSystem& system,
                                                std::optional<EngineChoice> agent = std::nullopt);

    // The environment of a Codex or Gemini child: the agent's base environment without CLAUDECODE and
    // CLAUDE_CODE_ENTRYPOINT, with NO_COLOR "1" and TERM "dumb".
    static Command::Environment environment(std::optional<EngineChoice> agent = std::nullopt);
    static Command::Environment environment(const AgentSystem& system,
                                            std::optional<EngineChoice> agent = std::nullopt);

    // The verdict in an answer text (the analysts' one rule). Throws AnalystError::invalidResponse.
    static Verdict decodeVerdict(std::string_view answer);

    // The array under "transcript" of the session's payload; empty for any other shape.
    static JSONValue::Array transcript(const AnalystSession& session);

    // The prompt of a follow-up question: the introduction, the evidence message, the conversation so far, the
    // question and "Assistant:".
    static std::string chatPrompt(const JSONValue::Array& transcript, const EvidenceBundle& bundle,
                                  const std::string& question);

    // How one agent's failed runs read.
    struct ExitRules {
        std::string name;                      // "codex": "codex exited 2: ..."
        std::vector<std::string> signInWords;  // any of them in the lower-cased output: not signed in
        std::string notSignedIn;               // the text of AnalystError::notConfigured then
        bool stderrTail = true;                // the last 300 characters of standard error, else the first 300
                                               // (at most 4 KiB of them either way)
    };
    static const ExitRules codex;
    static const ExitRules gemini;
    static const ExitRules claude;

    // The standard error quoted in an exit text: this many user-perceived characters, cut further (at a UTF-8
    // character, from the same end) to at most this many bytes.
    static constexpr std::size_t stderrExcerptCharacters = 300;
    static constexpr std::size_t stderrExcerptBytes = 4096;

    // Runs an agent with responsibility disclaimed and maps how it ended: a time-out is AnalystError::timeout,
    // status 0 gives the output, any other status AnalystError::notConfigured (sign-in words) or
    // AnalystError::invalidResponse (the exit text). A CommandError from starting it passes on unchanged. `admit`,
    // when given, is Command's: the child starts stopped and runs only once admitted.
    static CommandOutput run(const std::string& executable, const std::vector<std::string>& arguments,
                             std::chrono::nanoseconds timeout, const Command::Environment& environment,
                             const std::string& workingDirectory, const ExitRules& rules,
                             const Command::Admission& admit = {});
    // The mapping alone.
    static void checkExit(const CommandOutput& output, const ExitRules& rules);

    // The longest plain token: 128 characters.
    static constexpr std::size_t maxPlainTokenLength = 128;
    // Whether `text` can only be read as a value on an agent's command line, never as an option nor as a missing
    // value: 1 to maxPlainTokenLength characters, each an ASCII letter, a digit, "-" or "_", and not beginning with
    // "-". The empty text is none.
    static bool isPlainToken(std::string_view text);
    // A model name handed to an agent ("--model", "-m") must be a plain token in which "." may also stand
    // ("gemini-2.5-pro"); the empty name is none. Throws AnalystError::notConfigured("unusable model name " + the
    // name made printable).
    static void checkModelName(std::string_view model);

    // Every "~" in the path replaced by the home folder.
    static std::string expandingTildes(std::string_view path, std::string_view home);
    // PATH split at ":", empty entries dropped; nothing when PATH is not set.
    static std::vector<std::string> pathFolders(const AgentSystem& system);
};

}  // namespace veyra
