/*
 * Builds the tool handlers offered to analysts. A publisher look-up is always included. When the
 * setting is on and a key is stored, a VirusTotal hash look-up is added, confined to hashes the
 * scan itself recorded. Each tool checks its one text input and answers bad input with an error
 * object. A successful answer carries a one-line summary for the progress display.
 */
#include "VeyraCore/Evidence/CoreTools.hpp"

#include <memory>
#include <set>

#include "VeyraCore/Models/Fact.hpp"
#include "VeyraCore/Support/Error.hpp"
#include "VeyraCore/Support/Graphemes.hpp"

namespace veyra::CoreTools {

namespace {

// Uses the same shape as the registry's own error results, so summaries show it as a failure.
JSONValue failure(std::string message) { return JSONValue::object({{"error", JSONValue(std::move(message))}}); }

// A JSON Schema object with one required string property of the given name.
JSONValue schemaWithOneText(const char* name) {
    return JSONValue::object({{"type", "object"},
                              {"properties", JSONValue::object({{name, JSONValue::object({{"type", "string"}})}})},
                              {"required", JSONValue::array({name})}});
}

// The text member of an object input, or nothing.
const std::string* textInput(const JSONValue& input, std::string_view name) {
    // Null when the member is absent or is not a string, so callers need only one check.
    const JSONValue* member = input[name];
    return member != nullptr ? member->ifString() : nullptr;
}

// Counts grapheme clusters rather than bytes, so length limits apply to user-visible characters.
std::size_t characterCount(std::string_view text) { return graphemeClusters(text).size(); }

}  // namespace

ToolHandler lookupPublisher(const PublisherDirectory& publishers) {
    // A shared copy, so the handler and all its copies keep the directory after the caller's
    // argument is gone.
    auto directory = std::make_shared<const PublisherDirectory>(publishers);
    return ToolHandler{
        .tool = AnalystTool{.name = "lookup_publisher",
                            .description = "Look a Team ID up in the known-publisher directory. Returns the "
                                           "publisher name, trust level and the product names it is known for.",
                            .inputSchema = schemaWithOneText("team_id")},
        .run = [directory](const JSONValue& input, const std::optional<Subject>&) {
            const std::string* teamID = textInput(input, "team_id");
            // An id longer than 20 characters is refused with the same message as a missing one.
            if (teamID == nullptr || characterCount(*teamID) > 20) return failure("team_id required");
            const auto publisher = directory->lookup(*teamID);
            if (!publisher) {
                // An unknown publisher is a successful answer with `known` set to false, not an
                // error.
                return JSONValue::object({{"known", false}, {"summary", *teamID + " is not a known publisher"}});
            }
            JSONValue::Array products;
            for (const auto& name : publisher->knownNames) products.emplace_back(name);
            return JSONValue::object({{"known", true},
                                      {"name", publisher->name},
                                      {"trust", rawValue(publisher->trust)},
                                      {"products", JSONValue(std::move(products))},
                                      {"summary", *teamID + " is " + publisher->name}});
        }};
}

ToolHandler virusTotalHash(std::string apiKey, const std::vector<EvidenceItem>& evidence, VirusTotal client) {
    // Collected once, at build time, from every item's sha256 fact; this set then limits what the
    // tool will send.
    std::set<std::string> hashes;
    for (const auto& item : evidence) {
        if (auto fact = item.facts.find(Fact::sha256); fact != item.facts.end()) hashes.insert(fact->second);
    }
    return ToolHandler::stoppable(
        AnalystTool{.name = "virustotal_hash",
                    .description = "Look a SHA-256 hash up on VirusTotal. Only the hash is sent. Returns "
                                   "detection counts.",
                    .inputSchema = schemaWithOneText("sha256")},
        [key = std::move(apiKey), hashes = std::move(hashes), client = std::move(client)](
            const JSONValue& input, const std::optional<Subject>&, std::stop_token stop) {
            const std::string* sha256 = textInput(input, "sha256");
            // A hash must be exactly 64 characters; its content is checked only against the
            // collected set.
            if (sha256 == nullptr || characterCount(*sha256) != 64) return failure("sha256 required");
            // The model may only ask about the file under review.
            if (!hashes.contains(*sha256)) return failure("only the subject's hash may be checked");
            try {
                // Within the look-up's own limits, and ended with the analysis that asked for it.
                const auto report = client.lookup(*sha256, key, std::move(stop));
                return JSONValue::object({{"found", report.found},
                                          {"malicious", static_cast<long long>(report.malicious)},
                                          {"suspicious", static_cast<long long>(report.suspicious)},
                                          {"harmless", static_cast<long long>(report.harmless)},
                                          {"undetected", static_cast<long long>(report.undetected)},
                                          {"summary", report.summary}});
            } catch (const Error& error) {
                // Client errors, whether of this library's own type or standard exceptions, become
                // error results, so the body does not throw them.
                return failure(error.description());
            } catch (const std::exception& error) {
                return failure(error.what());
            }
        });
}

std::vector<ToolHandler> handlers(const PublisherDirectory& publishers, const SecretStore& secrets,
                                  const Settings& settings, const std::vector<EvidenceItem>& evidence,
                                  VirusTotal client) {
    // The publisher look-up always comes first; the hash tool follows only when the setting is on
    // and a key is stored.
    std::vector<ToolHandler> result{lookupPublisher(publishers)};
    if (settings.virusTotalEnabled) {
        if (auto key = secrets.secret(SecretKey::virusTotalAPIKey)) {
            result.push_back(virusTotalHash(std::move(*key), evidence, std::move(client)));
        }
    }
    return result;
}

}  // namespace veyra::CoreTools
