#include "support/FakeTerminal.hpp"

#include <csignal>
#include <filesystem>
#include <sstream>
#include <thread>

namespace veyra::test {
namespace {

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == separator) {
            parts.push_back(part);
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

FakeTerminal::FakeTerminal(const TempDir& dir, const std::string& name, std::chrono::seconds linger)
    : lingers_(linger.count() > 0) {
    records_ = (dir.path() / ("runs-" + name)).string();
    std::filesystem::create_directories(records_);
    const std::string r = "'" + records_ + "/";
    // Every record is complete once "done" exists; only the first run records.
    std::string script = "#!/bin/sh\n"
                         "[ -e " + r + "done' ] && exit 0\n"
                         "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > " + r + "arguments'\n"
                         "echo $$ > " + r + "pid'\n"
                         "cut -d' ' -f4,6 /proc/$$/stat > " + r + "process'\n"
                         "s0=$(readlink /proc/$$/fd/0) s1=$(readlink /proc/$$/fd/1) s2=$(readlink /proc/$$/fd/2)\n"
                         "printf '%s\\n' \"$s0\" \"$s1\" \"$s2\" > " + r + "streams'\n"
                         "ls /proc/$$/fd > " + r + "descriptors'\n"
                         // Read by the shell itself: while it starts a command (grep, say) the shell blocks
                         // every signal for a moment, and a command reading its status then sees that mask.
                         "while read -r line; do case $line in SigBlk:*|SigIgn:*) echo \"$line\";; esac; done"
                         " < /proc/$$/status > " + r + "signals'\n"
                         "env -0 > " + r + "environment'\n"
                         ": > " + r + "done'\n";
    if (lingers_) script += "exec sleep " + std::to_string(linger.count()) + "\n";
    path_ = dir.script(name, script).string();
}

FakeTerminal::~FakeTerminal() {
    if (!lingers_ || !ran()) return;
    const auto pid = std::stoi(trimmed(readFile(records_ + "/pid")));
    if (pid > 1) ::kill(pid, SIGKILL);
}

bool FakeTerminal::ran() const { return std::filesystem::exists(records_ + "/done"); }

std::optional<FakeTerminal::Run> FakeTerminal::waitForRun(std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ran()) {
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Run run;
    run.arguments = split(readFile(records_ + "/arguments"), '\0');
    run.pid = std::stoi(trimmed(readFile(records_ + "/pid")));
    std::istringstream process(readFile(records_ + "/process"));
    process >> run.parent >> run.session;
    run.standardStreams = split(readFile(records_ + "/streams"), '\n');
    for (const auto& fd : split(readFile(records_ + "/descriptors"), '\n')) run.descriptors.insert(std::stoi(fd));
    for (const auto& line : split(readFile(records_ + "/signals"), '\n')) {
        const auto value = trimmed(line.substr(line.find(':') + 1));
        auto& field = line.starts_with("SigBlk") ? run.signalMask : run.ignoredSignals;
        field = value.substr(value.find_first_not_of(" \t"));
    }
    for (const auto& entry : split(readFile(records_ + "/environment"), '\0')) {
        const auto equals = entry.find('=');
        if (equals != std::string::npos) run.environment[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    return run;
}

}  // namespace veyra::test
