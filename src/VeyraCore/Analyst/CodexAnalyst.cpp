/*
 * Runs the Codex command-line agent once per prompt in a fresh scratch folder and returns its
 * answer. run builds the exec arguments and hands them to CLIAgent::run. It then prefers the text
 * the agent wrote to a uniquely named answer file over the agent's standard output. AnswerFile
 * owns that file's path and deletes the file when run returns or throws, so no answer file
 * outlives its run. locate and version only pass the name "codex" and the codex engine choice on
 * to CLIAgent.
 */
#include "VeyraCore/Analyst/CodexAnalyst.hpp"

#include <filesystem>

#include "VeyraCore/Analyst/CLIAgent.hpp"
#include "VeyraCore/Support/BoundedFile.hpp"
#include "VeyraCore/Support/UTF8Decoding.hpp"
#include "VeyraCore/Support/UUID.hpp"

namespace veyra {
namespace {

// Removes the answer file however the run ends, a failure to remove it ignored.
class AnswerFile {
public:
    explicit AnswerFile(std::string path) : path_(std::move(path)) {}
    // Removal errors go into a local error code and are dropped, so a missing file or a failed
    // delete never throws from the destructor.
    ~AnswerFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    AnswerFile(const AnswerFile&) = delete;
    AnswerFile& operator=(const AnswerFile&) = delete;

    const std::string& path() const { return path_; }

    // The file's text when it can be read within the agents' cap, is UTF-8 and is not empty.
    std::optional<std::string> text() const {
        try {
            auto contents = readBoundedFile(path_, kAgentAnswerReadCap);
            // Empty text, or text that lossy UTF-8 decoding would alter, counts as no answer; read
            // errors are caught below and count the same.
            if (contents.empty() || decodingUTF8Lossy(contents) != contents) return std::nullopt;
            return contents;
        } catch (const Error&) {
            return std::nullopt;
        }
    }

private:
    std::string path_;
};

}  // namespace

CodexAnalyst::CodexAnalyst(std::string executable, std::string model, std::chrono::nanoseconds hardTimeout,
                           AgentSystem system)
    : TranscriptAgentAnalyst("codex", std::move(executable), std::move(model), hardTimeout, std::move(system)) {}

std::optional<std::string> CodexAnalyst::locate(const std::vector<std::string>& extraPaths) {
    return locate(extraPaths, AgentSystem::current());
}

std::optional<std::string> CodexAnalyst::locate(const std::vector<std::string>& extraPaths,
                                                const AgentSystem& system) {
    return CLIAgent::locate({"codex"}, extraPaths, system);
}

std::optional<std::string> CodexAnalyst::version(const std::string& path) {
    return version(path, AgentSystem::current());
}

std::optional<std::string> CodexAnalyst::version(const std::string& path, const AgentSystem& system) {
    return CLIAgent::version(path, system, EngineChoice::codex);
}

std::string CodexAnalyst::run(const std::string& prompt) const {
    const CLIAgent::RunFolder folder(CLIAgent::scratchDirectory(system()));
    const auto& scratch = folder.path();
    // A random UUID makes the name unique. Because this object is declared after the folder, it is
    // destroyed, and its file removed, before the folder's destructor runs.
    const AnswerFile answer(scratch + "/codex-" + UUID::random().uuidString() + ".txt");
    std::vector<std::string> arguments = {"exec",  "--sandbox", "read-only", "--skip-git-repo-check",
                                          "--ephemeral", "--color", "never", "-C", scratch, "-o", answer.path()};
    if (!model().empty()) {
        arguments.push_back("-m");
        arguments.push_back(model());
    }
    arguments.push_back(prompt);
    const auto output = CLIAgent::run(executable(), arguments, hardTimeout(), CLIAgent::environment(system(), EngineChoice::codex),
                                      scratch, CLIAgent::codex);
    if (auto text = answer.text()) return std::move(*text);
    return output.stdout;
}

}  // namespace veyra
