#include "VeyraMac/Checks/GatekeeperCheck.hpp"

#include <vector>

#include "VeyraCore/Models/Fact.hpp"
#include "VeyraCore/Support/Command.hpp"
#include "VeyraCore/Support/DetachedTask.hpp"
#include "VeyraCore/Support/WithTimeout.hpp"

namespace veyra {
namespace {

// The non-empty lines of a text.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = text.find_first_of("\r\n", start);
        const auto line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty()) result.push_back(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return result;
}

}  // namespace

EvidenceItem GatekeeperCheck::assess(const std::string& text) const {
    const bool notarizedByTool = text.find("Notarized Developer ID") != std::string::npos;
    EvidenceItem item{.key = key(), .weight = weight(), .raw = text, .method = "spctl --assess --type execute"};
    if (text.find("accepted") != std::string::npos) {
        std::string source = "accepted";
        for (const auto& line : lines(text)) {
            if (line.starts_with("source=")) {
                source = line.substr(7);
                break;
            }
        }
        const bool notarized = notarizedByTool || source.find("Apple") != std::string::npos;
        item.status = EvidenceStatus::pass;
        item.summary = "Gatekeeper accepts it (" + source + ")";
        item.facts[Fact::notarized] = notarized ? "true" : "unknown";
    } else if (text.find("does not seem to be an app") != std::string::npos) {
        item.status = EvidenceStatus::neutral;
        item.summary = "not an app bundle; Gatekeeper does not assess bare executables";
        item.facts[Fact::notarized] = "unknown";
    } else {
        std::string reason = "rejected";
        for (const auto& line : lines(text)) {
            if (line.find("rejected") != std::string::npos || line.starts_with("source=")) {
                reason = line;
                break;
            }
        }
        item.status = EvidenceStatus::warn;
        item.summary = "Gatekeeper would reject it: " + reason;
        item.facts[Fact::notarized] = notarizedByTool ? "true" : "false";
    }
    return item;
}

EvidenceItem GatekeeperCheck::run(const Subject& subject, const CheckContext&, std::stop_token stop) const {
    const auto assessment = DetachedTask<CommandOutput>::start(
        [tool = platform_->tools.spctl, path = subject.verificationPath()] {
            return Command::run(tool.path, {"--assess", "--type", "execute", "-vv", path}, tool.timeout);
        });
    // A time-out of spctl is not told apart: whatever it printed (perhaps nothing) is read like any output.
    const auto output = assessment.wait(stop);
    if (!output) throw TimeoutError();
    auto item = assess(output->combined());
    item.durationMs = output->durationMs;
    return item;
}

}  // namespace veyra
