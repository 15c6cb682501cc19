#include "support/FakeAgent.hpp"

#include <fstream>
#include <sstream>

#include "support/TempDir.hpp"

namespace veyra::test {
namespace {

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

void writeFile(const std::filesystem::path& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

std::vector<std::string> nulSeparated(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\0', start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

}  // namespace

FakeAgent::FakeAgent(const std::filesystem::path& folder, const std::string& name, const Behaviour& behaviour) {
    records_ = folder / ("." + name + "-records");
    std::filesystem::create_directories(records_);
    writeFile(records_ / "stdout", behaviour.stdout);
    writeFile(records_ / "stderr", behaviour.stderr);
    if (behaviour.answerFile) writeFile(records_ / "answer", *behaviour.answerFile);
    // The agent's PATH is the test's, so the script names every program by its full path.
    std::string script = "#!/bin/sh\n"
                         "n=0\n"
                         "while [ -e " + quoted(records_) + "/run$n ]; do n=$((n+1)); done\n"
                         "r=" + quoted(records_) + "/run$n\n"
                         "/bin/mkdir \"$r\"\n"
                         "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$r/arguments\"\n"
                         "pwd -P > \"$r/cwd\"\n"
                         "/bin/ls -A > \"$r/listing\"\n"
                         "/usr/bin/env -0 > \"$r/environment\"\n";
    if (behaviour.answerFile) {
        script += "previous=\n"
                  "for a in \"$@\"; do\n"
                  "  if [ \"$previous\" = -o ]; then /bin/cat " + quoted(records_ / "answer") + " > \"$a\"; fi\n"
                  "  previous=$a\n"
                  "done\n";
    }
    script += behaviour.script;
    if (behaviour.sleepSeconds > 0) script += "/bin/sleep " + std::to_string(behaviour.sleepSeconds) + "\n";
    script += "/bin/cat " + quoted(records_ / "stdout") + "\n"
              "/bin/cat " + quoted(records_ / "stderr") + " >&2\n"
              "exit " + std::to_string(behaviour.status) + "\n";
    std::filesystem::create_directories(folder);
    writeFile(folder / name, script);
    std::filesystem::permissions(folder / name, std::filesystem::perms::owner_all);
    path_ = (folder / name).string();
}

FakeAgent::FakeAgent(const std::filesystem::path& folder, const std::string& name)
    : FakeAgent(folder, name, Behaviour{}) {}

std::vector<FakeAgent::Run> FakeAgent::runs() const {
    std::vector<Run> runs;
    for (int index = 0; std::filesystem::exists(records_ / ("run" + std::to_string(index))); ++index) {
        const auto folder = records_ / ("run" + std::to_string(index));
        Run run;
        run.arguments = nulSeparated(readFile(folder / "arguments"));
        run.workingDirectory = readFile(folder / "cwd");
        if (!run.workingDirectory.empty()) run.workingDirectory.pop_back();
        std::istringstream listing(readFile(folder / "listing"));
        for (std::string name; std::getline(listing, name);) run.listing.push_back(name);
        for (const auto& entry : nulSeparated(readFile(folder / "environment"))) {
            const auto equals = entry.find('=');
            if (equals == std::string::npos) continue;
            run.environment[entry.substr(0, equals)] = entry.substr(equals + 1);
        }
        for (const char* shellOwn : {"PWD", "OLDPWD", "SHLVL"}) run.environment.erase(shellOwn);
        runs.push_back(std::move(run));
    }
    return runs;
}

namespace {

// The command line of a process that runs the shell, nothing for any other.
std::optional<std::vector<std::string>> shellCommandLine(const std::filesystem::path& process) {
    std::error_code error;
    const auto program = std::filesystem::canonical(process / "exe", error);
    if (error || program != std::filesystem::canonical("/bin/sh")) return std::nullopt;
    return nulSeparated(readFile(process / "cmdline"));
}

}  // namespace

std::optional<std::string> FakeAgent::scriptRunBy(const std::string& exePath) {
    const std::filesystem::path exe(exePath);
    if (!exePath.starts_with("/proc/") || exe.filename() != "exe") return std::nullopt;
    const auto commandLine = shellCommandLine(exe.parent_path());
    if (!commandLine || commandLine->size() < 2) return std::nullopt;
    std::error_code error;
    auto script = std::filesystem::canonical((*commandLine)[1], error).string();
    if (error) return std::nullopt;
    return script;
}

std::optional<std::vector<std::string>> FakeAgent::commandLineOf(int32_t pid) {
    const auto process = std::filesystem::path("/proc") / std::to_string(pid);
    if (auto commandLine = shellCommandLine(process)) {
        if (commandLine->empty()) return std::nullopt;
        commandLine->erase(commandLine->begin());
        return commandLine;
    }
    std::error_code error;
    if (!std::filesystem::exists(process / "cmdline", error)) return std::nullopt;
    return nulSeparated(readFile(process / "cmdline"));
}

}  // namespace veyra::test
