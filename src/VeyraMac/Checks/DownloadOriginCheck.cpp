/*
 * Works out where the program's file came from by reading two extended attributes of the file and
 * asking the Spotlight tool for its recorded download addresses, then settles on one of four
 * outcomes. run gathers all of this first and times only that part. It then takes the quarantining
 * agent from the quarantine text and a host from the first address. The helpers here only parse or
 * swallow errors, so a missing attribute or a failed tool becomes an empty value rather than an
 * exception. The branches in run are tried in order, and the first that fits sets the status, the
 * summary and the facts.
 */
#include "VeyraMac/Checks/DownloadOriginCheck.hpp"

#include <optional>

#include "VeyraCore/Models/Fact.hpp"
#include "VeyraCore/Support/CaseFolding.hpp"
#include "VeyraCore/Support/Command.hpp"
#include "VeyraCore/Support/Hex.hpp"
#include "VeyraCore/Support/HttpClient.hpp"
#include "VeyraCore/Support/Joined.hpp"
#include "VeyraCore/Support/PathText.hpp"
#include "VeyraCore/Support/Stopwatch.hpp"

namespace veyra {

namespace {

constexpr const char* quarantineAttribute = "com.apple.quarantine";
constexpr const char* provenanceAttribute = "com.apple.provenance";

// The download addresses Spotlight recorded for the file; none when the tool fails, ends badly or is slow.
std::vector<std::string> whereFroms(const SystemTool& mdls, const std::string& target) {
    // Any exception from starting or running the tool is caught here, so run never has to handle a
    // Spotlight failure itself.
    try {
        const auto output =
            Command::run(mdls.path, {"-name", "kMDItemWhereFroms", "-raw", toolOperand(target)}, mdls.timeout);
        if (!output.succeeded()) return {};
        return DownloadOriginCheck::parseWhereFroms(output.stdout);
    } catch (const std::exception&) {
        return {};
    }
}

// The system writes some characters of the agent's name as "\xNN" ("Google\x20Chrome"): each such escape of a
// printable ASCII character (0x20 to 0x7E) becomes that character. Any other escape, or one without two hexadecimal
// digits, stays as written, so decoding never makes a control character or a byte that is not UTF-8.
std::string decodingPrintableEscapes(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        // The bound test needs both digit positions inside the text: for "\x4" at the end, index +
        // 3 equals the size, so those characters are copied one by one.
        if (text.compare(index, 2, "\\x") == 0 && index + 3 < text.size()) {
            const int high = hexDigitValue(text[index + 2]);
            const int low = hexDigitValue(text[index + 3]);
            // A non-hexadecimal digit gives -1, which fails the printable range below just as a
            // control value such as \x0A does.
            const int value = high < 0 || low < 0 ? -1 : high * 16 + low;
            if (value >= 0x20 && value <= 0x7E) {
                decoded.push_back(static_cast<char>(value));
                // Moves index onto the second digit, and the loop's own increment steps past it,
                // so "Google\x20Chrome" continues at the "C".
                index += 3;
                continue;
            }
        }
        decoded.push_back(text[index]);
    }
    return decoded;
}

// The third ";"-separated field of the quarantine value (empty fields kept): the program that quarantined the file,
// its escapes decoded.
std::string quarantiningAgent(const std::optional<std::string>& quarantine) {
    if (!quarantine) return "";
    std::vector<std::string_view> fields;
    std::string_view rest = *quarantine;
    // Splits at every semicolon and keeps empty fields, so "a;;Safari" still puts Safari third; a
    // value with fewer than three fields, or an empty value, gives no agent.
    for (;;) {
        const auto semicolon = rest.find(';');
        fields.push_back(rest.substr(0, semicolon));
        if (semicolon == std::string_view::npos) break;
        rest.remove_prefix(semicolon + 1);
    }
    return fields.size() > 2 ? decodingPrintableEscapes(fields[2]) : "";
}

// The host of an address, without the brackets of an IPv6 literal.
std::optional<std::string> hostOf(const std::string& address) {
    const auto parsed = HttpAddress::parse(address);
    if (!parsed || parsed->host.empty()) return std::nullopt;
    std::string host = parsed->host;
    // Only a bracketed host longer than its two brackets is unwrapped, so "[::1]" becomes "::1".
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return host;
}

bool isKnownAgent(std::string_view agent) {
    for (const auto name : DownloadOriginCheck::knownAgents) {
        // A case-insensitive substring test, so an agent named "Google Chrome Helper" matches
        // through "Google Chrome".
        if (containsIgnoringCase(agent, name)) return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> DownloadOriginCheck::parseWhereFroms(std::string_view text) {
    static constexpr std::string_view strip = " (,\"";
    std::vector<std::string> addresses;
    while (!text.empty()) {
        const auto newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        // Consumes the line with its newline, or the whole rest when no newline is left, so every
        // pass shortens the text and the loop ends.
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        const auto first = line.find_first_not_of(strip);
        if (first == std::string_view::npos) continue;
        // first was found, so a last kept character exists at or after it and the length is at
        // least one.
        line = line.substr(first, line.find_last_not_of(strip) - first + 1);
        if (line.starts_with("http") || line.starts_with("ftp")) addresses.emplace_back(line);
    }
    return addresses;
}

EvidenceItem DownloadOriginCheck::run(const Subject& subject, const CheckContext&, std::stop_token) const {
    // The stopwatch covers only the attribute reads and the Spotlight query; the classification
    // below is not timed.
    const Stopwatch stopwatch;
    const std::string& target = subject.verificationPath();
    // The quarantine value is kept as text for its agent field, while provenance is only tested
    // for presence and changes only the summary of the no-record case.
    const auto quarantine = platform_->attributes->text(quarantineAttribute, target);
    const bool provenance = platform_->attributes->has(provenanceAttribute, target);
    const auto addresses = whereFroms(platform_->tools.mdls, target);
    const int64_t durationMs = stopwatch.elapsedMs();

    // raw lists all three sources as read, with "(none)" for absent ones; a host line is appended
    // only in the branch that finds one.
    std::string raw = std::string(quarantineAttribute) + ": " + quarantine.value_or("(none)") + "\n" +
                      provenanceAttribute + ": " + (provenance ? "present" : "(none)") + "\n" +
                      "kMDItemWhereFroms: " + (addresses.empty() ? "(none)" : joined(addresses, ", "));
    const std::string agent = quarantiningAgent(quarantine);
    // Only the first recorded address supplies the host; an address that does not parse leaves
    // none and falls through to the agent tests.
    const auto host = addresses.empty() ? std::nullopt : hostOf(addresses.front());

    EvidenceItem item{.key = key(), .weight = weight(), .method = "getxattr, mdls", .durationMs = durationMs};
    // A host wins over the agent, and an agent counts only when it matches knownAgents; anything
    // left, even an unknown agent, ends as a warning.
    if (!quarantine && addresses.empty()) {
        item.status = EvidenceStatus::pass;
        item.summary = provenance
                           ? "no quarantine flag; provenance recorded (installed by a signed installer or package manager)"
                           : "no download record (installed from the App Store, a package, or built locally)";
        item.facts = {{Fact::downloadSource, "none"}};
    } else if (host) {
        item.status = EvidenceStatus::pass;
        item.summary = "downloaded from " + *host + (agent.empty() ? "" : " via " + agent);
        raw += "\nhost: " + *host;
        // The URL fact holds only the host, not the full address with its path.
        item.facts = {{Fact::downloadURL, *host}, {Fact::downloadSource, "known"}};
    } else if (!agent.empty() && isKnownAgent(agent)) {
        item.status = EvidenceStatus::info;
        item.summary = "arrived via " + agent + ", original address unknown";
        item.facts = {{Fact::downloadSource, "known"}};
    } else {
        item.status = EvidenceStatus::warn;
        item.summary = "quarantined with no known origin" + (agent.empty() ? "" : " (agent: " + agent + ")");
        item.facts = {{Fact::downloadSource, "unknown"}};
    }
    item.raw = std::move(raw);
    return item;
}

}  // namespace veyra
