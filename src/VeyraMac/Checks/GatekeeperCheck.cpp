#include "VeyraMac/Checks/GatekeeperCheck.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "VeyraCore/Models/Fact.hpp"
#include "VeyraCore/Support/AsciiCase.hpp"
#include "VeyraCore/Support/Command.hpp"
#include "VeyraCore/Support/DetachedTask.hpp"
#include "VeyraCore/Support/PathText.hpp"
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

struct Verdict {
    std::string text;        // what spctl says of the program
    std::string otherLines;  // the output without the verdict line
};

// The verdict spctl gave on the line that begins with `prefix`, and the output without that line.
std::optional<Verdict> verdictAfter(const std::string& prefix, const std::string& text) {
    for (std::size_t start = 0; start < text.size();) {
        if (text.compare(start, prefix.size(), prefix) == 0) {
            const auto from = start + prefix.size();
            const auto end = std::min(text.find_first_of("\r\n", from), text.size());
            return Verdict{text.substr(from, end - from), text.substr(0, start) + text.substr(end)};
        }
        const auto next = text.find_first_of("\r\n", start);
        if (next == std::string::npos) break;
        start = next + 1;
    }
    return std::nullopt;
}

// spctl begins its answer with the operand it was given and a colon, so the verdict is found through the operand
// itself: a word inside the path ("accepted", a volume named like a notarisation source) is never read as part of
// the verdict, even when the path holds a line break. spctl may echo a folder with or without its final "/", so
// the operand is tried both ways. Without such a line, the verdict is taken from the first line that is not a
// "source=" or "origin=" line: what follows its last ": " (a path echoed in yet another spelling lends none of its
// words), or the whole line when it has none; without that line either, it is empty.
Verdict verdictOf(const std::string& operand, const std::string& text) {
    if (auto verdict = verdictAfter(operand + ": ", text)) return std::move(*verdict);
    if (!operand.empty()) {
        const std::string respelled = operand.ends_with('/') ? operand.substr(0, operand.size() - 1) : operand + "/";
        if (auto verdict = verdictAfter(respelled + ": ", text)) return std::move(*verdict);
    }
    for (const auto& line : lines(text)) {
        if (line.starts_with("source=") || line.starts_with("origin=")) continue;
        const auto colon = line.rfind(": ");
        return {colon == std::string::npos ? line : line.substr(colon + 2), text};
    }
    return {"", text};
}

// Whether the operand names an application bundle: its last component ends in ".app", in any letter case.
bool namesAnAppBundle(const std::string& operand) {
    return asciiLowercased(lastPathComponent(operand)).ends_with(".app");
}

}  // namespace

EvidenceItem GatekeeperCheck::assess(const std::string& operand, const std::string& text) const {
    const auto verdict = verdictOf(operand, text);
    std::optional<std::string> source;
    bool notarizedByTool = false;
    bool switchedOff = false;  // assessments disabled ("Anywhere"): spctl accepts everything unassessed
    for (const auto& line : lines(verdict.otherLines)) {
        if (line.starts_with("override=") && line.find("disabled") != std::string::npos) switchedOff = true;
        if (!line.starts_with("source=")) continue;
        if (!source) source = line.substr(7);
        if (line.find("Notarized Developer ID") != std::string::npos) notarizedByTool = true;
    }
    EvidenceItem item{.key = key(), .weight = weight(), .raw = text, .method = "spctl --assess --type execute"};
    const bool accepted = verdict.text.find("accepted") != std::string::npos;
    if (accepted && switchedOff) {
        // Gatekeeper vouches for nothing then, and refuses nothing either: notarised only when spctl says so.
        item.status = EvidenceStatus::neutral;
        item.summary = "Gatekeeper is switched off on this Mac; it did not assess this program";
        item.facts[Fact::notarized] = notarizedByTool ? "true" : "unknown";
    } else if (accepted) {
        const std::string shownSource = source.value_or("accepted");
        const bool notarized = notarizedByTool || shownSource.find("Apple") != std::string::npos;
        item.status = EvidenceStatus::pass;
        item.summary = "Gatekeeper accepts it (" + shownSource + ")";
        item.facts[Fact::notarized] = notarized ? "true" : "unknown";
    } else if (verdict.text.find("does not seem to be an app") != std::string::npos && !namesAnAppBundle(operand)) {
        item.status = EvidenceStatus::neutral;
        item.summary = "not an app bundle; Gatekeeper does not assess bare executables";
        item.facts[Fact::notarized] = "unknown";
    } else {
        item.status = EvidenceStatus::warn;
        item.summary = "Gatekeeper would reject it: " + (verdict.text.empty() ? std::string("rejected") : verdict.text);
        item.facts[Fact::notarized] = notarizedByTool ? "true" : "false";
    }
    return item;
}

EvidenceItem GatekeeperCheck::run(const Subject& subject, const CheckContext&, std::stop_token stop) const {
    const std::string operand = toolOperand(subject.verificationPath());
    const auto assessment = DetachedTask<CommandOutput>::start(
        [tool = platform_->tools.spctl, operand] {
            return Command::run(tool.path, {"--assess", "--type", "execute", "-vv", operand}, tool.timeout);
        });
    // A time-out of spctl is not told apart: whatever it printed (perhaps nothing) is read like any output.
    const auto output = assessment.wait(stop);
    if (!output) throw TimeoutError();
    auto item = assess(operand, output->combined());
    item.durationMs = output->durationMs;
    return item;
}

}  // namespace veyra
