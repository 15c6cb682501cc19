#include "VeyraMac/Checks/NetworkConnectionsCheck.hpp"

#include <set>
#include <string>
#include <vector>

#include "VeyraCore/Models/Fact.hpp"
#include "VeyraCore/Support/Command.hpp"
#include "VeyraCore/Support/Joined.hpp"

namespace veyra {

namespace {

constexpr std::size_t shownEndpoints = 5;

}  // namespace

EvidenceItem NetworkConnectionsCheck::run(const Subject& subject, const CheckContext&, std::stop_token) const {
    if (!subject.pid) return EvidenceItem::skipped(key(), weight(), "not running");
    const SystemTool& lsof = platform_->tools.lsof;
    const auto output =
        Command::run(lsof.path, {"-a", "-p", std::to_string(*subject.pid), "-i", "-n", "-P", "-F", "n"}, lsof.timeout);

    // Name fields: lines beginning with "n". A connected socket's name holds "->" and the remote end after it.
    bool anyName = false;
    std::set<std::string> endpoints;  // distinct, in ascending order
    std::string_view rest = output.stdout;
    while (!rest.empty()) {
        const auto newline = rest.find('\n');
        const std::string_view line = rest.substr(0, newline);
        rest.remove_prefix(newline == std::string_view::npos ? rest.size() : newline + 1);
        if (!line.starts_with('n')) continue;
        const std::string_view name = line.substr(1);
        anyName = true;
        if (const auto arrow = name.find("->"); arrow != std::string_view::npos) {
            endpoints.emplace(name.substr(arrow + 2));
        }
    }

    EvidenceItem item{.key = key(), .status = EvidenceStatus::info, .weight = weight(), .raw = output.combined(),
                      .method = "lsof -p <pid> -i", .durationMs = output.durationMs};
    if (endpoints.empty()) {
        item.summary = anyName ? "listening or local only, no remote connections" : "no network sockets";
        return item;
    }
    const std::size_t count = endpoints.size();
    std::vector<std::string> shown;
    for (const auto& endpoint : endpoints) {
        if (shown.size() == shownEndpoints) break;
        shown.push_back(endpoint);
    }
    item.summary = std::to_string(count) + " remote connection" + (count == 1 ? "" : "s") + ": " + joined(shown, ", ") +
                   (count > shownEndpoints ? "\u2026" : "");
    item.facts[Fact::networkRemoteCount] = std::to_string(count);
    return item;
}

}  // namespace veyra
