/*
 * Runs the Claude Code command-line agent as a child process to analyse a scan or answer a
 * follow-up. locate, version and locateInspectShim find the agent and an optional inspector
 * command. analysisArguments or followUpArguments build its command line. run then starts the
 * agent in a cleared scratch folder with a prepared environment and an optional verifier, and
 * parse reads its JSON output. The agent's session identifier is stored as the session payload,
 * and reply resumes it with --resume. Nothing is streamed: events go out before the run and after
 * it ends.
 */
#include "VeyraCore/Analyst/ClaudeCodeAnalyst.hpp"

#include <cmath>

#include "VeyraCore/Analyst/AnalystError.hpp"
#include "VeyraCore/Analyst/AnalystPrompt.hpp"
#include "VeyraCore/Analyst/CLIAgent.hpp"
#include "VeyraCore/Platform/BundleInfo.hpp"
#include "VeyraCore/Support/AppLog.hpp"
#include "VeyraCore/Support/ExecArguments.hpp"
#include "VeyraCore/Support/Joined.hpp"
#include "VeyraCore/Support/PathText.hpp"
#include "VeyraCore/Support/PrintableText.hpp"
#include "VeyraCore/Support/UnicodeText.hpp"

namespace veyra {
namespace {

// A token count: the number with its fraction dropped; 0 when it is missing, not a number, not finite or beyond a
// signed 64-bit integer.
int64_t tokenCount(const JSONValue* usage, std::string_view name) {
    // Example: 1200 comes back through exactInteger, 12.9 gives 12, and 1e30 or a string gives 0.
    const JSONValue* member = usage != nullptr ? (*usage)[name] : nullptr;
    if (member == nullptr || member->kind() != JSONValue::Kind::number) return 0;
    if (const auto exact = member->exactInteger()) return *exact;
    const double value = std::trunc(*member->doubleValue());
    // The upper bound, 2^63, is exactly representable as a double while the largest int64 is not.
    // Testing >= 2^63 keeps the cast below defined.
    if (!std::isfinite(value) || value < -9223372036854775808.0 || value >= 9223372036854775808.0) return 0;
    return static_cast<int64_t>(value);
}

// How a child of `executable` is admitted: without a verifier it starts as usual; with one it starts stopped and
// runs only when the verifier passes it, else the run fails as not configured.
Command::Admission admission(const ClaudeCodeAnalyst::Verifier& verifier, const std::string& executable) {
    // An empty admission lets Command start the child as usual.
    if (!verifier) return {};
    // The verifier and the path are copied into the closure, so it stays usable after this
    // function returns.
    return [verifier, executable](int32_t pid, const std::vector<std::string>& commandLine) {
        // A failed check throws instead of returning false, so the run fails with notConfigured
        // naming the executable.
        if (!verifier(pid, commandLine)) {
            throw AnalystError::notConfigured("Claude Code at " + printable(executable) +
                                              " failed signature verification; not running it");
        }
        return true;
    };
}

// Arguments 9 to 18, which analyses and follow-ups share.
void appendToolArguments(std::vector<std::string>& arguments, const std::optional<std::string>& inspectShim) {
    // The empty string after --setting-sources is passed as an argument of its own. Without an
    // inspect shim, --allowedTools gets an empty list.
    const std::vector<std::string> tail = {"--allowedTools",
                                           joined(ClaudeCodeAnalyst::allowedTools(inspectShim), ","),
                                           "--disallowedTools",
                                           joined(ClaudeCodeAnalyst::disallowedTools(), ","),
                                           "--permission-mode",
                                           "default",
                                           "--setting-sources",
                                           "",
                                           "--strict-mcp-config",
                                           "--disable-slash-commands"};
    arguments.insert(arguments.end(), tail.begin(), tail.end());
}

}  // namespace

const std::vector<std::string>& ClaudeCodeAnalyst::disallowedTools() {
    // A function-local static, so the list is built once and returned by reference on every call.
    static const std::vector<std::string> tools = {
        "Read",         "Write",        "Edit",         "MultiEdit",   "NotebookEdit", "WebFetch",    "WebSearch",
        "Task",         "Glob",         "Grep",         "Bash(cat:*)", "Bash(head:*)", "Bash(tail:*)", "Bash(less:*)",
        "Bash(cp:*)",   "Bash(mv:*)",   "Bash(rm:*)",   "Bash(curl:*)", "Bash(open:*)", "Bash(find:*)", "Bash(ls:*)",
    };
    return tools;
}

const std::vector<std::string>& ClaudeCodeAnalyst::searchPaths() {
    // Tried in this order after any extra paths; locate expands a leading tilde with the system's
    // home directory.
    static const std::vector<std::string> paths = {"~/.local/bin/claude", "/opt/homebrew/bin/claude",
                                                   "/usr/local/bin/claude", "~/.claude/local/claude"};
    return paths;
}

ClaudeCodeAnalyst::ClaudeCodeAnalyst(std::string executable, std::string model, std::chrono::nanoseconds hardTimeout,
                                     AgentSystem system, Verifier verifier)
    : executable_(std::move(executable)),
      model_(std::move(model)),
      hardTimeout_(hardTimeout),
      system_(std::move(system)),
      verifier_(std::move(verifier)) {}

std::optional<std::string> ClaudeCodeAnalyst::locate(const std::vector<std::string>& extraPaths) {
    return locate(extraPaths, AgentSystem::current());
}

std::optional<std::string> ClaudeCodeAnalyst::locate(const std::vector<std::string>& extraPaths,
                                                     const AgentSystem& system) {
    // Order: the caller's extra paths, then the system's list (or searchPaths when it has none),
    // then "claude" in each PATH folder. The first executable file wins; if none is found, the
    // result is nullopt.
    std::vector<std::string> candidates = extraPaths;
    const auto& usual = system.claudeSearchPaths ? *system.claudeSearchPaths : searchPaths();
    candidates.insert(candidates.end(), usual.begin(), usual.end());
    for (const auto& candidate : candidates) {
        auto path = CLIAgent::expandingTildes(candidate, system.home);
        if (isExecutableFile(path)) return path;
    }
    for (const auto& folder : CLIAgent::pathFolders(system)) {
        auto path = folder + "/claude";
        if (isExecutableFile(path)) return path;
    }
    return std::nullopt;
}

std::optional<std::string> ClaudeCodeAnalyst::version(const std::string& path) {
    return version(path, AgentSystem::current());
}

std::optional<std::string> ClaudeCodeAnalyst::version(const std::string& path, const AgentSystem& system,
                                                      const Verifier& verifier) {
    CommandOutput output;
    // Any Error while starting or running gives nullopt, including a failed signature check thrown
    // by admission.
    try {
        auto environment = CLIAgent::baseEnvironment(system, EngineChoice::claudeCode);
        output = Command::run(Command::Request{.executable = path,
                                               .arguments = {"--version"},
                                               .timeout = system.versionTimeout,
                                               .environment = std::move(environment),
                                               .disclaimResponsibility = true,
                                               .admit = admission(verifier, path)},
                              Command::Tuning{});
    } catch (const Error&) {
        return std::nullopt;
    }
    // A run that did not succeed also gives nullopt; otherwise surrounding whitespace, such as the
    // trailing newline, is trimmed.
    if (!output.succeeded()) return std::nullopt;
    return trimmingWhitespaceAndNewlines(output.stdout);
}

std::optional<std::string> ClaudeCodeAnalyst::locateInspectShim(const std::optional<std::string>& folder) {
    if (!folder) return std::nullopt;
    auto path = appendingPathComponent(*folder, "veyra-inspect");
    if (!isExecutableFile(path)) return std::nullopt;
    return path;
}

std::optional<std::string> ClaudeCodeAnalyst::locateInspectShim(const AgentSystem& system) {
    // An explicit inspector folder wins; otherwise the shim is looked for in the folder of the
    // running program.
    if (system.inspectorFolder) return locateInspectShim(system.inspectorFolder);
    if (!system.programPath) return std::nullopt;
    return locateInspectShim(deletingLastPathComponent(*system.programPath));
}

std::vector<std::string> ClaudeCodeAnalyst::allowedTools(const std::optional<std::string>& inspectShim) {
    if (!inspectShim) return {};
    // One entry that allows the shim by prefix pattern with any arguments.
    return {"Bash(" + *inspectShim + ":*)"};
}

std::string ClaudeCodeAnalyst::toolInstruction(const std::optional<std::string>& inspectShim) {
    if (!inspectShim) return "You have no commands available in this session. Answer from the evidence bundle.";
    std::string subcommands;
    // Joins inspectSubcommands with ", " so the prompt names each subcommand the shim accepts.
    for (const auto name : inspectSubcommands) {
        if (!subcommands.empty()) subcommands += ", ";
        subcommands += name;
    }
    return "The only command available to you is " + *inspectShim +
           ", which inspects the program under review and takes exactly one argument, a subcommand: " + subcommands +
           ". It accepts no paths; the subject is fixed. Do not read file contents and do not look at the user's "
           "other files or folders.";
}

std::map<std::string, std::string> ClaudeCodeAnalyst::subjectEnvironment(const std::optional<Subject>& subject,
                                                                         const std::string& homeDirectory) {
    if (!subject) return {};
    const auto path = expandingLeadingTilde(subject->path, homeDirectory);
    const auto bundlePath =
        subject->bundlePath ? std::optional(expandingLeadingTilde(*subject->bundlePath, homeDirectory)) : std::nullopt;
    // VEYRA_SUBJECT_PATH is the bundle path when there is one, else the subject path. The
    // executable is always derived from the subject path, not the bundle path. Both paths were
    // tilde-expanded first.
    std::map<std::string, std::string> variables = {
        {"VEYRA_SUBJECT_PATH", bundlePath ? *bundlePath : path},
        {"VEYRA_SUBJECT_EXECUTABLE", BundleInfo::mainExecutablePath(path)},
    };
    // Set only when the subject has a process ID.
    if (subject->pid) variables["VEYRA_SUBJECT_PID"] = std::to_string(*subject->pid);
    return variables;
}

std::string ClaudeCodeAnalyst::scratchDirectory() { return scratchDirectory(AgentSystem::current()); }

std::string ClaudeCodeAnalyst::scratchDirectory(const AgentSystem& system) {
    return CLIAgent::privateScratchFolder("veyra-claude-code", system);
}

ClaudeCodeAnalyst::Answer ClaudeCodeAnalyst::parse(const CommandOutput& output) {
    const auto value = JSONValue::parse(output.stdout);
    // A JSON value that is not an object yields an empty Answer: empty result and session ID, and
    // zero usage.
    if (value.ifObject() == nullptr) return {};
    const auto* result = value["result"] != nullptr ? value["result"]->ifString() : nullptr;
    // The call throws only when is_error is exactly true; the error message is the result text
    // when there is one.
    if (const auto* isError = value["is_error"]; isError != nullptr && isError->boolValue() == true) {
        throw AnalystError::invalidResponse(result != nullptr ? *result : "claude reported an error");
    }
    const auto* session = value["session_id"] != nullptr ? value["session_id"]->ifString() : nullptr;
    const auto* usage = value["usage"];
    const auto* cost = value["total_cost_usd"];
    return Answer{
        .result = result != nullptr ? *result : "",
        .sessionID = session != nullptr ? *session : "",
        .usage = Usage{.inputTokens = tokenCount(usage, "input_tokens"),
                       .outputTokens = tokenCount(usage, "output_tokens"),
                       .costUSD = cost != nullptr && cost->kind() == JSONValue::Kind::number ? *cost->doubleValue()
                                                                                             : 0},
    };
}

std::vector<std::string> ClaudeCodeAnalyst::analysisArguments(const EvidenceBundle& bundle, const std::string& model,
                                                              const std::optional<std::string>& inspectShim) {
    // The model name is checked before it is placed on the command line.
    CLIAgent::checkModelName(model);
    std::vector<std::string> arguments = {
        "-p",
        AnalystPrompt::userMessage(bundle) + "\n\n" + AnalystPrompt::schemaInstruction(),
        "--output-format",
        "json",
        "--model",
        model,
        "--append-system-prompt",
        std::string(AnalystPrompt::systemPrompt) + "\n\n" + toolInstruction(inspectShim),
    };
    appendToolArguments(arguments, inspectShim);
    return arguments;
}

std::vector<std::string> ClaudeCodeAnalyst::followUpArguments(const std::string& question,
                                                              const std::string& sessionID,
                                                              const std::optional<std::string>& inspectShim) {
    // The identifier comes from a stored record, which any local program could have written.
    if (!CLIAgent::isPlainToken(sessionID)) {
        throw AnalystError::invalidResponse("unusable Claude Code session identifier");
    }
    std::vector<std::string> arguments = {
        "-p",
        // One leading space, so that no option parser takes the question for an option.
        question.starts_with('-') ? " " + question : question,
        "--resume",
        sessionID,
        "--output-format",
        "json",
        "--append-system-prompt",
        std::string(AnalystPrompt::systemPrompt) + "\n\n" + AnalystPrompt::chatSystemAddendum() + "\n\n" +
            toolInstruction(inspectShim),
    };
    appendToolArguments(arguments, inspectShim);
    return arguments;
}

CommandOutput ClaudeCodeAnalyst::run(const std::vector<std::string>& arguments, const std::optional<Subject>& subject,
                                     const std::optional<std::string>& inspectShim) const {
    // Always the same folder, since the agent looks a conversation up by the folder it runs in.
    const CLIAgent::ClearedFolder scratch(scratchDirectory(system_));
    // The base environment holds no VEYRA_SUBJECT_* variable: the inspector examines this subject or none.
    auto environment = CLIAgent::baseEnvironment(system_, EngineChoice::claudeCode);
    environment["CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"] = "1";
    environment.erase("CLAUDECODE");
    environment.erase("CLAUDE_CODE_ENTRYPOINT");
    // Subject variables are applied last, so they overwrite any variable with the same name.
    for (auto& [name, value] : subjectEnvironment(subject, system_.home)) environment[name] = std::move(value);
    // A missing shim does not stop the run; it only logs a warning.
    if (!inspectShim) {
        const std::string program = system_.programPath ? printable(*system_.programPath) : "the executable";
        system_.logger().warn("claude-code",
                              "veyra-inspect not found next to " + program + "; the agent runs without commands");
    }
    // scratch stays alive until the run returns, since its path is the agent's working folder.
    return CLIAgent::run(executable_, arguments, hardTimeout_, environment, scratch.path(), CLIAgent::claude,
                         admission(verifier_, executable_));
}

std::string ClaudeCodeAnalyst::modelFor(const AnalysisRequest& request) const {
    // Example: a model_ of "x" overrides any requested model, while "" or "custom" defers to
    // request.model.
    return !model_.empty() && model_ != "custom" ? model_ : request.model;
}

AnalysisResult ClaudeCodeAnalyst::analyze(const AnalysisRequest& request, const AnalystToolRunner&,
                                          const AnalysisEventHandler& onEvent, std::stop_token) {
    const std::string model = modelFor(request);
    const auto inspectShim = locateInspectShim(system_);
    const auto arguments = analysisArguments(request.bundle, model, inspectShim);
    // started goes out before the run, and usage only after the output has been read.
    if (onEvent) onEvent(AnalysisEvent::started(model));
    const auto output = run(arguments, request.subject, inspectShim);
    const auto answer = parse(output);
    // The verdict comes from the result string, not from the whole JSON output.
    auto verdict = CLIAgent::decodeVerdict(answer.result);
    if (onEvent) onEvent(AnalysisEvent::usage(answer.usage.inputTokens, answer.usage.outputTokens));
    return AnalysisResult{
        .verdict = std::move(verdict),
        .model = model,
        .inputTokens = answer.usage.inputTokens,
        .outputTokens = answer.usage.outputTokens,
        .costUSD = answer.usage.costUSD,
        .session = AnalystSession{.engine = id(),
                                  .model = model,
                                  .payload = JSONValue::object({{"session_id", answer.sessionID}})},
        .toolCalls = {},
    };
}

ChatReply ClaudeCodeAnalyst::reply(const std::string& question, const AnalystSession& session,
                                   const AnalysisRequest& request, const AnalystToolRunner&,
                                   const AnalysisEventHandler& onEvent, std::stop_token) {
    // A payload without a string session_id cannot be resumed, so the call fails before anything
    // is run.
    const auto* stored = session.payload["session_id"];
    if (stored == nullptr || stored->ifString() == nullptr) {
        throw AnalystError::notConfigured("no Claude Code session to resume");
    }
    const auto inspectShim = locateInspectShim(system_);
    const auto arguments = followUpArguments(question, *stored->ifString(), inspectShim);
    if (onEvent) onEvent(AnalysisEvent::started(request.model));
    const auto output = run(arguments, request.subject, inspectShim);
    const auto answer = parse(output);
    // The whole answer goes out as a single text event after the run.
    if (onEvent) onEvent(AnalysisEvent::text(answer.result));
    return ChatReply{
        .text = answer.result,
        .session = AnalystSession{.engine = id(),
                                  .model = request.model,
                                  .payload = JSONValue::object({{"session_id", answer.sessionID}})},
        .inputTokens = answer.usage.inputTokens,
        .outputTokens = answer.usage.outputTokens,
        .costUSD = answer.usage.costUSD,
        .toolCalls = {},
    };
}

}  // namespace veyra
