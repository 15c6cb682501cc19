#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "VeyraCore/Analyst/AgentSystem.hpp"
#include "VeyraCore/Analyst/Analyst.hpp"
#include "VeyraCore/Analyst/InspectSubcommands.hpp"
#include "VeyraCore/Models/Subject.hpp"
#include "VeyraCore/Support/Command.hpp"

namespace veyra {

// Anthropic's Claude Code agent run non-interactively with JSON output, once per question. It may look at the
// program under review through one command only, veyra-inspect next to the running program, which answers one
// fixed subcommand about the subject handed over in three environment variables (the request's subject, whole, never
// the bundle's copy, whose texts may be cut short). Follow-up questions resume the
// agent's own conversation by its session identifier. Token counts and the cost are passed on.
class ClaudeCodeAnalyst final : public Analyst {
public:
    // The subcommands of veyra-inspect named to the agent: the very list the inspector accepts.
    static constexpr const std::array<std::string_view, 10>& inspectSubcommands = kInspectSubcommands;

    // The agent's tools and shell commands that are forbidden, in order.
    static const std::vector<std::string>& disallowedTools();

    // The usual install places of the agent, in order ("~" is the home folder).
    static const std::vector<std::string>& searchPaths();

    // What one run cost.
    struct Usage {
        int64_t inputTokens = 0;
        int64_t outputTokens = 0;
        double costUSD = 0;
        friend bool operator==(const Usage&, const Usage&) = default;
    };

    // What an answer holds.
    struct Answer {
        std::string result;
        std::string sessionID;
        Usage usage;
        friend bool operator==(const Answer&, const Answer&) = default;
    };

    // Verifies a child started from the executable, stopped before the first instruction of the program it runs:
    // whether that program, read from the process itself, may run with the command line the child was started
    // with (Command's `admit`).
    using Verifier = Command::Admission;

    // With a verifier, every run (analysis, follow-up) starts the child stopped (Command's `admit`) and asks the
    // verifier about it; a child it does not pass is killed before it ran anything, and the run fails with
    // AnalystError::notConfigured("Claude Code at " + executable + " failed signature verification; not running
    // it"). So the program that runs is the very one verified, whatever was swapped in at its path since.
    ClaudeCodeAnalyst(std::string executable, std::string model, std::chrono::nanoseconds hardTimeout,
                      AgentSystem system = AgentSystem::current(), Verifier verifier = {});

    // The agent's executable: the extra paths, then the search paths ("~" expanded everywhere), then "claude" in
    // each PATH entry. Nothing when none is executable.
    static std::optional<std::string> locate(const std::vector<std::string>& extraPaths);
    static std::optional<std::string> locate(const std::vector<std::string>& extraPaths, const AgentSystem& system);

    // The whole trimmed output of "<path> --version" (possibly empty), run with the 10-second limit and Claude
    // Code's base environment; nothing on any failure. With a verifier, the child is started stopped and verified
    // as each run is, and one that does not pass gives nothing.
    static std::optional<std::string> version(const std::string& path);
    static std::optional<std::string> version(const std::string& path, const AgentSystem& system,
                                              const Verifier& verifier = {});

    // folder + "/veyra-inspect" when that is executable; nothing without a folder.
    static std::optional<std::string> locateInspectShim(const std::optional<std::string>& folder);
    // In the system's inspector folder (by default the folder of the running program).
    static std::optional<std::string> locateInspectShim(const AgentSystem& system);

    // "Bash(<inspector>:*)", or nothing without an inspector.
    static std::vector<std::string> allowedTools(const std::optional<std::string>& inspectShim);
    // What the agent is told about the commands it may run.
    static std::string toolInstruction(const std::optional<std::string>& inspectShim);

    // VEYRA_SUBJECT_PATH, VEYRA_SUBJECT_EXECUTABLE and, with a process, VEYRA_SUBJECT_PID; nothing without a subject.
    static std::map<std::string, std::string> subjectEnvironment(const std::optional<Subject>& subject,
                                                                 const std::string& homeDirectory);

    // The agent's working folder "veyra-claude-code" in the private scratch base (CLIAgent::privateScratchFolder),
    // the same for every run, analysis and follow-up alike, so that a follow-up resumes the agent's conversation
    // from the folder it began in; it is emptied as each run begins and ends (CLIAgent::ClearedFolder).
    // Throws AnalystError::notConfigured("unsafe scratch folder " + path).
    static std::string scratchDirectory();
    static std::string scratchDirectory(const AgentSystem& system);

    // The result text, session identifier and usage of the agent's JSON answer. Throws DecodingError when the
    // output is not JSON and AnalystError::invalidResponse when the agent reports an error.
    static Answer parse(const CommandOutput& output);

    // The command lines of an analysis (18 arguments) and of a follow-up (18 arguments). A model that is not a
    // plain name is refused (CLIAgent::checkModelName), and so is a session identifier that is not a plain token
    // (AnalystError::invalidResponse), the empty ones included; a question beginning with "-" is given one leading space.
    static std::vector<std::string> analysisArguments(const EvidenceBundle& bundle, const std::string& model,
                                                      const std::optional<std::string>& inspectShim);
    static std::vector<std::string> followUpArguments(const std::string& question, const std::string& sessionID,
                                                      const std::optional<std::string>& inspectShim);

    std::string id() const override { return "claude-code"; }
    // `model` when it is neither empty nor "custom", else the request's model.
    std::string modelFor(const AnalysisRequest& request) const override;
    const std::string& executable() const { return executable_; }
    const std::string& model() const { return model_; }
    std::chrono::nanoseconds hardTimeout() const { return hardTimeout_; }

    // The tool runner is not used.
    AnalysisResult analyze(const AnalysisRequest& request, const AnalystToolRunner& tools,
                           const AnalysisEventHandler& onEvent, std::stop_token stop = {}) override;
    ChatReply reply(const std::string& question, const AnalystSession& session, const AnalysisRequest& request,
                    const AnalystToolRunner& tools, const AnalysisEventHandler& onEvent,
                    std::stop_token stop = {}) override;

private:
    // One agent run: the environment with the subject's variables, a new private working folder, the hard limit.
    CommandOutput run(const std::vector<std::string>& arguments, const std::optional<Subject>& subject,
                      const std::optional<std::string>& inspectShim) const;

    std::string executable_;
    std::string model_;
    std::chrono::nanoseconds hardTimeout_;
    AgentSystem system_;
    Verifier verifier_;
};

}  // namespace veyra
