/*
 * Finds and prepares the command-line agents the analysts run, and turns how a run ended into a
 * result or an AnalystError. An executable is looked up in the extra paths first, then the agent
 * folders, then PATH; its version comes from a short "--version" run. Scratch folders are chosen
 * from a fixed list of places, each checked with lstat for a real folder owned by the user and not
 * writable by group or others. A RunFolder or ClearedFolder is made inside the folder
 * scratchDirectory or privateScratchFolder returns, and is registered for clean-up at an exit
 * signal until its destructor runs. Children get baseEnvironment (or environment) as built here,
 * and run passes every exit through checkExit.
 */
#include "VeyraCore/Analyst/CLIAgent.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "VeyraCore/Analyst/AnalystError.hpp"
#include "VeyraCore/Analyst/AnalystPrompt.hpp"
#include "VeyraCore/Support/AtomicFile.hpp"
#include "VeyraCore/Support/ExecArguments.hpp"
#include "VeyraCore/Support/ExitSignals.hpp"
#include "VeyraCore/Support/Graphemes.hpp"
#include "VeyraCore/Support/PathText.hpp"
#include "VeyraCore/Support/PrintableText.hpp"
#include "VeyraCore/Support/UTF8Decoding.hpp"
#include "VeyraCore/Support/UnicodeText.hpp"

namespace veyra {
namespace {

// Stops at one character, so "/" stays "/", while "/tmp//" becomes "/tmp"; lstat then looks at the
// entry itself, since a trailing slash would make it resolve a link to a folder.
std::string trimmingTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// A folder itself (not a link to one), owned by `uid`, that neither group nor others may write to.
bool isPrivateFolder(const std::string& path, uid_t uid) {
    struct stat info {};
    // A missing entry or one that cannot be examined counts as not private.
    if (::lstat(path.c_str(), &info) != 0) return false;
    // 022 is the group-write and other-write bits, and S_ISDIR on lstat's result is false for a
    // symbolic link.
    return S_ISDIR(info.st_mode) && info.st_uid == uid && (info.st_mode & 022) == 0;
}

// Being noreturn lets scratchFolderIn end on this call without a return value.
[[noreturn]] void unsafeScratchFolder(const std::string& path) {
    throw AnalystError::notConfigured("unsafe scratch folder " + path);
}

// An absolute folder named by an environment variable, without trailing slashes, when it is private to the user.
std::optional<std::string> privateFolderIn(const AgentSystem& system, const std::string& variable) {
    const auto value = system.variable(variable);
    // An unset or relative value such as "tmp" gives nothing.
    if (!value || !value->starts_with('/')) return std::nullopt;
    std::string folder = trimmingTrailingSlashes(*value);
    if (!isPrivateFolder(folder, system.uid)) return std::nullopt;
    return folder;
}

// Makes the folder (mode 0700) when it is missing and tells whether it is private to the user.
bool madePrivate(const std::string& folder, uid_t uid) {
    ::mkdir(folder.c_str(), 0700);
    return isPrivateFolder(folder, uid);
}

// The folder `name` made private in a private base. Another user can take a base's name first (a link, a file, a
// folder of theirs), and a program of this user's can plant `name` in a good base: either way the next place
// serves. The places, in order: TMPDIR when it is already private; a folder of this user's own in the shared
// temporary folder; "veyra" in a private XDG_RUNTIME_DIR; "agent-scratch" in the data folder. Only when the last
// place fails too are the agents refused, naming the last folder tried.
std::string scratchFolderIn(const std::string& name, const AgentSystem& system) {
    // The path named in the refusal when no place serves; each failing step overwrites it.
    std::string lastTried;
    const auto within = [&](const std::string& base) -> std::optional<std::string> {
        // The base is checked before `name` is made in it, so nothing is created under a folder
        // another user can write to or swap.
        if (!isPrivateFolder(base, system.uid)) {
            lastTried = base;
            return std::nullopt;
        }
        std::string folder = appendingPathComponent(base, name);
        if (madePrivate(folder, system.uid)) return folder;
        lastTried = std::move(folder);
        return std::nullopt;
    };
    // TMPDIR serves only when it already exists and is private; it is never created.
    if (const auto temporary = privateFolderIn(system, "TMPDIR")) {
        if (auto folder = within(*temporary)) return std::move(*folder);
    }
    // One folder per user, e.g. sharedTemporaryFolder "/tmp" and uid 501 give "/tmp/veyra-501". If
    // another user holds that name, the private check in `within` rejects it.
    const std::string shared =
        appendingPathComponent(system.sharedTemporaryFolder, "veyra-" + std::to_string(system.uid));
    ::mkdir(shared.c_str(), 0700);
    if (auto folder = within(shared)) return std::move(*folder);
    if (const auto runtime = privateFolderIn(system, "XDG_RUNTIME_DIR")) {
        const std::string base = appendingPathComponent(*runtime, "veyra");
        ::mkdir(base.c_str(), 0700);
        if (auto folder = within(base)) return std::move(*folder);
    }
    // createFolders may throw FileError; it is caught so the refusal still names this base rather
    // than passing on a file error.
    if (system.dataFolder) {
        const std::string base = appendingPathComponent(*system.dataFolder, "agent-scratch");
        try {
            createFolders(*system.dataFolder);
            ::mkdir(base.c_str(), 0700);
            if (auto folder = within(base)) return std::move(*folder);
        } catch (const FileError&) {
            lastTried = base;
        }
    }
    unsafeScratchFolder(lastTried);
}

}  // namespace

// Words are matched as substrings of the lower-cased output, so "api key" also matches "API Key".
const CLIAgent::ExitRules CLIAgent::codex{
    .name = "codex",
    .signInWords = {"login", "not authenticated", "api key", "unauthorized"},
    .notSignedIn = "Codex is not signed in. Sign in from Settings → AI.",
    .stderrTail = true,
};
// "authenticat" matches "authenticate", "authenticated" and "authentication" alike.
const CLIAgent::ExitRules CLIAgent::gemini{
    .name = "gemini",
    .signInWords = {"login", "authenticat", "api key", "unauthorized"},
    .notSignedIn = "Gemini CLI is not signed in. Sign in from Settings → AI.",
    .stderrTail = true,
};
// Claude's excerpt is taken from the start of standard error, not its end.
const CLIAgent::ExitRules CLIAgent::claude{
    .name = "claude",
    .signInWords = {"not logged in", "login", "authenticat", "api key"},
    .notSignedIn = "Claude Code is not signed in. Sign in from Settings → AI.",
    .stderrTail = false,
};

std::vector<std::string> CLIAgent::standardFolders(const std::string& home) {
    // Order matters: locate tries every name in one folder before moving on to the next folder.
    return {"/opt/homebrew/bin", "/usr/local/bin", home + "/.local/bin", home + "/.npm-global/bin",
            home + "/.bun/bin", home + "/.volta/bin"};
}

namespace {

bool isTokenCharacter(char c, bool dotAllowed) {
    // ASCII ranges only, so any byte of a multi-byte UTF-8 character fails.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           (dotAllowed && c == '.');
}

bool isToken(std::string_view text, bool dotAllowed) {
    // A leading "-" would be read as an option. For example "-v" fails, and "gemini-2.5-pro"
    // passes only when dots are allowed.
    if (text.empty() || text.size() > CLIAgent::maxPlainTokenLength || text.starts_with('-')) return false;
    for (const char c : text) {
        if (!isTokenCharacter(c, dotAllowed)) return false;
    }
    return true;
}

}  // namespace

bool CLIAgent::isPlainToken(std::string_view text) { return isToken(text, false); }

void CLIAgent::checkModelName(std::string_view model) {
    // The name is passed through printable before going into the message.
    if (!isToken(model, true)) throw AnalystError::notConfigured("unusable model name " + printable(model));
}

// Every "~" is replaced, not just a leading one: "~/a~b" with home "/home/u" gives
// "/home/u/a/home/ub".
std::string CLIAgent::expandingTildes(std::string_view path, std::string_view home) {
    std::string expanded;
    for (const char c : path) {
        if (c == '~') {
            expanded += home;
        } else {
            expanded += c;
        }
    }
    return expanded;
}

std::vector<std::string> CLIAgent::pathFolders(const AgentSystem& system) {
    std::vector<std::string> folders;
    const auto path = system.variable("PATH");
    if (!path) return folders;
    std::size_t start = 0;
    // `<=` lets the last entry end at the string's end. "a::b:" gives "a" and "b": the empty
    // middle entry and the empty trailing entry are dropped, and an empty PATH gives no folders.
    while (start <= path->size()) {
        auto end = path->find(':', start);
        if (end == std::string::npos) end = path->size();
        if (end > start) folders.push_back(path->substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

std::optional<std::string> CLIAgent::locate(const std::vector<std::string>& names,
                                            const std::vector<std::string>& extraPaths) {
    return locate(names, extraPaths, AgentSystem::current());
}

std::optional<std::string> CLIAgent::locate(const std::vector<std::string>& names,
                                            const std::vector<std::string>& extraPaths, const AgentSystem& system) {
    // Extra paths are whole paths tried before any folder; names are not appended to them.
    for (const auto& extra : extraPaths) {
        auto candidate = expandingTildes(extra, system.home);
        if (isExecutableFile(candidate)) return candidate;
    }
    // agentFolders, when set, replaces the standard folders; PATH entries always follow.
    auto folders = system.agentFolders ? *system.agentFolders : standardFolders(system.home);
    for (auto& folder : pathFolders(system)) folders.push_back(std::move(folder));
    // Folders form the outer loop, so a second name found in an earlier folder wins over the first
    // name in a later one.
    for (const auto& folder : folders) {
        for (const auto& name : names) {
            auto candidate = folder + "/" + name;
            if (isExecutableFile(candidate)) return candidate;
        }
    }
    return std::nullopt;
}

std::optional<std::string> CLIAgent::version(const std::string& path, std::optional<EngineChoice> agent) {
    return version(path, AgentSystem::current(), agent);
}

std::optional<std::string> CLIAgent::version(const std::string& path, const AgentSystem& system,
                                             std::optional<EngineChoice> agent) {
    CommandOutput output;
    try {
        output = Command::run(path, {"--version"}, system.versionTimeout, baseEnvironment(system, agent),
                              std::nullopt, true);
    } catch (const Error&) {
        return std::nullopt;
    }
    if (!output.succeeded()) return std::nullopt;
    // After trimming, e.g. "\n tool 1.0\n\nbuild 7\n" gives "tool 1.0".
    const auto text = trimmingWhitespaceAndNewlines(output.stdout);
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) return text.substr(start, end - start);
        start = end + 1;
    }
    return std::nullopt;
}

std::string CLIAgent::privateScratchFolder(const std::string& name, const AgentSystem& system) {
    return scratchFolderIn(name, system);
}

CLIAgent::RunFolder::RunFolder(const std::string& scratchFolder) {
    std::string pattern = appendingPathComponent(scratchFolder, "run-XXXXXX");
    // mkdtemp replaces "XXXXXX" in place with random characters and creates the folder with mode
    // 0700; a failure is reported as the scratch folder being unsafe.
    if (::mkdtemp(pattern.data()) == nullptr) unsafeScratchFolder(scratchFolder);
    path_ = std::move(pattern);
    // If the folder cannot be registered for removal at an exit signal, it is removed here, so it
    // is not left behind with nothing to clean it up.
    try {
        removeOnExitSignal(path_);
    } catch (...) {
        removeFolderTree(path_);
        throw;
    }
}

CLIAgent::RunFolder::~RunFolder() {
    // Removing before deregistering keeps the folder on the exit-signal list for as long as it
    // exists.
    removeFolderTree(path_);
    try {
        keepOnExitSignal(path_);
    } catch (...) {
        // Out of memory: at worst the folder, already removed, is removed again at an exit signal.
    }
}

CLIAgent::ClearedFolder::ClearedFolder(std::string folder) : path_(std::move(folder)) {
    // The folder is emptied before it is registered, so a refusal leaves nothing registered.
    if (!emptyFolder(path_)) unsafeScratchFolder(path_);
    emptyOnExitSignal(path_);
}

CLIAgent::ClearedFolder::~ClearedFolder() {
    // The result is ignored: a destructor cannot refuse, and the next ClearedFolder on this path
    // empties the folder again or throws.
    emptyFolder(path_);
    try {
        keepContentsOnExitSignal(path_);
    } catch (...) {
        // The list could not be reached: at worst the folder, already emptied, is emptied again at an exit signal.
    }
}

std::string CLIAgent::scratchDirectory() { return scratchDirectory(AgentSystem::current()); }

std::string CLIAgent::scratchDirectory(const AgentSystem& system) {
    return privateScratchFolder("veyra-cli-agents", system);
}

std::vector<std::string> CLIAgent::vendorKeys(EngineChoice agent) {
    switch (agent) {
        case EngineChoice::claudeCode: return {"ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN", "CLAUDE_CODE_OAUTH_TOKEN"};
        case EngineChoice::codex: return {"OPENAI_API_KEY"};
        case EngineChoice::gemini: return {"GEMINI_API_KEY", "GOOGLE_API_KEY"};
        default: return {};
    }
}

Command::Environment CLIAgent::baseEnvironment(const AgentSystem& system, std::optional<EngineChoice> agent) {
    const auto current = system.currentEnvironment();
    auto environment = Command::inheritable(current);
    if (!agent) return environment;
    // Command::inheritable has dropped every vendor key; only this agent's own keys are copied
    // back from this process. With OPENAI_API_KEY and ANTHROPIC_API_KEY both set, a Codex child
    // receives OPENAI_API_KEY alone.
    for (const auto& name : vendorKeys(*agent)) {
        if (const auto key = current.find(name); key != current.end()) environment.insert(*key);
    }
    return environment;
}

Command::Environment CLIAgent::environment(std::optional<EngineChoice> agent) {
    return environment(AgentSystem::current(), agent);
}

Command::Environment CLIAgent::environment(const AgentSystem& system, std::optional<EngineChoice> agent) {
    auto environment = baseEnvironment(system, agent);
    environment.erase("CLAUDECODE");
    environment.erase("CLAUDE_CODE_ENTRYPOINT");
    // NO_COLOR (a common convention) and a dumb TERM ask the child for output without colour
    // escape codes, which keeps the answer text readable.
    environment["NO_COLOR"] = "1";
    environment["TERM"] = "dumb";
    return environment;
}

Verdict CLIAgent::decodeVerdict(std::string_view answer) { return AnalystPrompt::readVerdict(answer); }

JSONValue::Array CLIAgent::transcript(const AnalystSession& session) {
    // A missing "transcript" member or one that is not an array gives an empty conversation; the
    // array is copied.
    if (const auto* entries = session.payload["transcript"]; entries != nullptr) {
        if (const auto* array = entries->ifArray()) return *array;
    }
    return {};
}

std::string CLIAgent::chatPrompt(const JSONValue::Array& transcript, const EvidenceBundle& bundle,
                                 const std::string& question) {
    std::string prompt =
        "You previously analyzed this permission request. The evidence bundle and your verdict follow, then the "
        "conversation so far. Answer the last question briefly, in the same language, citing evidence keys when "
        "you rely on them. You cannot act on the system.\n\n";
    prompt += AnalystPrompt::userMessage(bundle);
    prompt += "\n\n";
    for (const auto& entry : transcript) {
        const auto* role = entry["role"] != nullptr ? entry["role"]->ifString() : nullptr;
        const auto* text = entry["text"] != nullptr ? entry["text"]->ifString() : nullptr;
        // A missing or non-string role reads as "User", and any other role as "Assistant"; an
        // entry without text still gets its label and line feed.
        prompt += role == nullptr || *role == "user" ? "User: " : "Assistant: ";
        if (text != nullptr) prompt += *text;
        prompt += "\n";
    }
    // The prompt ends on "Assistant:" with no line feed, for the agent to continue as the
    // assistant.
    prompt += "User: " + question + "\nAssistant:";
    return prompt;
}

void CLIAgent::checkExit(const CommandOutput& output, const ExitRules& rules) {
    // Checked before the status, so a timed-out run is never read as a sign-in problem.
    if (output.timedOut) throw AnalystError::timeout();
    if (output.status == 0) return;
    // Standard output and standard error are searched together, and any sign-in word wins over the
    // exit text.
    const auto lowered = lowercased(output.stdout + output.stderr);
    for (const auto& word : rules.signInWords) {
        if (lowered.find(word) != std::string::npos) throw AnalystError::notConfigured(rules.notSignedIn);
    }
    // 300 characters, and no more bytes than a message can take: one character may carry any number of
    // combining marks.
    const auto characters = rules.stderrTail ? suffixGraphemes(output.stderr, stderrExcerptCharacters)
                                             : prefixGraphemes(output.stderr, stderrExcerptCharacters);
    // The byte cut is taken from the same end as the characters. For example, if the last 300
    // characters of standard error take 5,000 bytes, only the last 4,096 bytes or fewer, starting
    // at a character boundary, are quoted.
    const auto excerpt = rules.stderrTail ? utf8Suffix(characters, stderrExcerptBytes)
                                          : utf8Prefix(characters, stderrExcerptBytes);
    throw AnalystError::invalidResponse(rules.name + " exited " + std::to_string(output.status) + ": " +
                                        std::string(excerpt));
}

CommandOutput CLIAgent::run(const std::string& executable, const std::vector<std::string>& arguments,
                            std::chrono::nanoseconds timeout, const Command::Environment& environment,
                            const std::string& workingDirectory, const ExitRules& rules,
                            const Command::Admission& admit) {
    // Command::run's own failures to start propagate; only a finished run reaches checkExit.
    auto output = Command::run(Command::Request{.executable = executable,
                                                .arguments = arguments,
                                                .timeout = timeout,
                                                .environment = environment,
                                                .workingDirectory = workingDirectory,
                                                .disclaimResponsibility = true,
                                                .admit = admit},
                               Command::Tuning{});
    checkExit(output, rules);
    return output;
}

}  // namespace veyra
