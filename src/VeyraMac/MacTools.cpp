/*
 * Builds the tools an analyst may call about the program under review, and the folder summary one
 * of them relies on. Each handler pairs a tool name and description with a run function that takes
 * the JSON input and the optional subject and returns a JSON object, carrying an "error" member
 * when it cannot answer. handlers builds six of them and wraps each one so that every string in
 * its result shows the home folder as "~". The process tools need a subject with a pid and read
 * through lsof or the process inspector; the others read the signature, the bundle's property list
 * or the persistence locations by path.
 */
#include "VeyraMac/MacTools.hpp"

#include <chrono>
#include <set>

#include "VeyraCore/Evidence/CheckContext.hpp"
#include "VeyraCore/Models/Fact.hpp"
#include "VeyraCore/Platform/BundleInfo.hpp"
#include "VeyraCore/Publishers/BuiltinPublishers.hpp"
#include "VeyraCore/Settings/InMemorySecretStore.hpp"
#include "VeyraCore/Support/Command.hpp"
#include "VeyraCore/Support/Joined.hpp"
#include "VeyraCore/Support/PathText.hpp"
#include "VeyraMac/Checks/PersistenceCheck.hpp"
#include "VeyraMac/Platform/CodeSignature.hpp"

namespace veyra::MacTools {

namespace {

// Most socket lines returned by list_network_connections; its summary still counts them all.
constexpr std::size_t connectionLimit = 50;
// Most folders returned by list_open_files; the file count is not capped.
constexpr std::size_t folderLimit = 25;

JSONValue failure(const char* message) { return JSONValue::object({{"error", message}}); }

// A subject with no pid counts as not running, so the process tools answer with a failure before
// lsof is ever called.
bool isRunning(const std::optional<Subject>& subject) { return subject && subject->pid; }

// The lines of a tool's output, split at line feeds, empty ones dropped.
std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> result;
    while (!text.empty()) {
        const auto newline = text.find('\n');
        const auto line = text.substr(0, newline);
        if (!line.empty()) result.emplace_back(line);
        // Once no line feed is left, the rest is consumed whole, so a last line without a line
        // feed is kept; for "a\n\nb" the result is "a" and "b".
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    }
    return result;
}

// lsof with the arguments; nothing when it cannot be run. A time-out, a failed exit and error text still give
// whatever it printed.
std::optional<std::string> lsof(const Platform& platform, const std::vector<std::string>& arguments) {
    try {
        const SystemTool& tool = platform.tools.lsof;
        // Any exception from running the tool becomes nullopt, which callers report as "lsof
        // failed".
        return Command::run(tool.path, arguments, tool.timeout).stdout;
    } catch (...) {
        return std::nullopt;
    }
}

std::string pidText(const Subject& subject) { return std::to_string(*subject.pid); }

// The value with the home folder shown as "~" in every text (member names stay), as in the evidence bundle.
void abbreviateHome(JSONValue& value, const HomeFolder& home) {
    // Numbers, booleans and null pass through unchanged; arrays and objects are walked
    // recursively.
    if (const auto* text = value.ifString()) {
        value = JSONValue(abbreviatingHome(*text, home));
    } else if (auto* elements = value.ifArray()) {
        for (auto& element : *elements) abbreviateHome(element, home);
    } else if (auto* members = value.ifObject()) {
        // Only member values are rewritten, so the model sees the same keys.
        for (auto& [name, member] : *members) abbreviateHome(member, home);
    }
}

// The tool whose every result reaches the model with the home folder shown as "~".
ToolHandler abbreviatingHomeInResults(ToolHandler handler, std::shared_ptr<const HomeFolder> home) {
    // The original run function is moved into the new closure; the home folder is one shared
    // object for all the wrapped tools.
    handler.run = [run = std::move(handler.run), home](const JSONValue& input, const std::optional<Subject>& subject) {
        auto result = run(input, subject);
        abbreviateHome(result, *home);
        return result;
    };
    return handler;
}

ToolHandler entitlements(std::shared_ptr<const Platform> platform) {
    return {.tool = {.name = "get_entitlements",
                     .description = "Entitlements and code-signing flags of the program under review (sandbox, "
                                    "hardened runtime, capabilities)."},
            .run = [platform](const JSONValue&, const std::optional<Subject>& subject) -> JSONValue {
                if (!subject) return failure("no subject");
                // The signature is read from verificationPath through the platform; a missing leaf
                // summary shows as "none", and the summary gives the entitlement count.
                const auto signature = CodeSignature::inspect(*platform, subject->verificationPath());
                return JSONValue::object({
                    {"hardened_runtime", signature.hardenedRuntime},
                    {"entitlements", JSONValue(signature.entitlements)},
                    {"signer", signature.leafSummary.value_or("none")},
                    {"summary", std::to_string(signature.entitlements.size()) + " entitlements"},
                });
            }};
}

ToolHandler parentChain(std::shared_ptr<ProcessInspector> processes, std::shared_ptr<const Platform> platform) {
    return {.tool = {.name = "get_parent_chain",
                     .description = "The chain of processes that launched the program, up to launchd, each with its "
                                    "path and signer."},
            .run = [processes, platform](const JSONValue&, const std::optional<Subject>& subject) -> JSONValue {
                if (!isRunning(subject)) return failure("the program is not running");
                std::vector<RunningProcess> chain;
                try {
                    // A missing inspector is thrown and caught along with read failures, so both
                    // give the same failure answer.
                    if (!processes) throw Error("no process inspector");
                    chain = processes->parentChain(*subject->pid);
                } catch (...) {
                    return failure("could not read the process chain");
                }
                JSONValue::Array entries;
                std::vector<std::string> names;
                for (const auto& process : chain) {
                    // Each process in the chain is inspected by its path on disk, not from the
                    // running process.
                    const auto signature = CodeSignature::inspect(*platform, process.path);
                    // The localized name is preferred; the summary joins the names in chain order
                    // with an arrow between them.
                    auto name = process.localizedName.value_or(process.name);
                    entries.push_back(JSONValue::object({
                        {"pid", process.pid},
                        {"name", name},
                        {"path", process.path},
                        {"signer", signature.leafSummary.value_or(rawValue(signature.kind))},
                    }));
                    names.push_back(std::move(name));
                }
                return JSONValue::object({{"chain", JSONValue(std::move(entries))},
                                          {"summary", joined(names, " \u2192 ")}});
            }};
}

ToolHandler networkConnections(std::shared_ptr<const Platform> platform) {
    return {.tool = {.name = "list_network_connections",
                     .description = "Open network connections of the running program right now (lsof)."},
            .run = [platform](const JSONValue&, const std::optional<Subject>& subject) -> JSONValue {
                if (!isRunning(subject)) return failure("the program is not running");
                // -a combines the selections so only this pid's internet sockets are listed; -n
                // and -P print addresses and ports as numbers, without lookups.
                const auto output = lsof(*platform, {"-a", "-p", pidText(*subject), "-i", "-n", "-P"});
                if (!output) return failure("lsof failed");
                auto sockets = lines(*output);
                if (!sockets.empty()) sockets.erase(sockets.begin());  // the column header
                JSONValue::Array connections;
                // Worked: 80 socket lines after the header give 50 entries and a summary of "80
                // sockets".
                for (std::size_t index = 0; index < sockets.size() && index < connectionLimit; ++index) {
                    connections.emplace_back(sockets[index]);
                }
                return JSONValue::object({{"connections", JSONValue(std::move(connections))},
                                          {"summary", std::to_string(sockets.size()) + " sockets"}});
            }};
}

ToolHandler infoPlist() {
    return {.tool = {.name = "read_info_plist",
                     .description = "Selected Info.plist fields of the program's bundle: identifier, version, usage "
                                    "descriptions (text written by the program itself)."},
            .run = [](const JSONValue&, const std::optional<Subject>& subject) -> JSONValue {
                if (!subject) return failure("no bundle or Info.plist");
                // Without a bundle path on the subject, the bundle enclosing the executable path
                // is looked for; finding none gives the same failure as an unreadable bundle.
                const auto bundlePath = subject->bundlePath ? subject->bundlePath
                                                            : BundleInfo::enclosingBundlePath(subject->path);
                const auto info = bundlePath ? BundleInfo::readOrInferred(*bundlePath) : std::nullopt;
                if (!info) return failure("no bundle or Info.plist");
                // The texts name the list macOS reads where it is not "Info.plist".
                const std::string& list = info->origin.list;
                std::optional<std::string> caution;
                switch (info->caution()) {
                    case BundleInfo::Caution::listUnreadable:
                        // An unreadable list returns only an error, with no fields.
                        return JSONValue::object({{"error", "the bundle's " + list + " could not be read"}});
                    case BundleInfo::Caution::listReadInPart:
                        caution = "the bundle's " + list + " could be read only in part";
                        break;
                    case BundleInfo::Caution::noUsableExecutable:
                        caution = "the bundle's " + list + " names no usable executable";
                        break;
                    case BundleInfo::Caution::none:
                        // Even with no caution, a list read under a name other than the default
                        // gets a caution so the model knows where the fields came from.
                        if (list != BundleInfo::defaultListName) caution = "Info.plist read from " + list;
                        break;
                }
                JSONValue::Object descriptions;
                for (const auto& [key, text] : info->usageDescriptions) descriptions.emplace(key, text);
                auto result = JSONValue::object({
                    {"identifier", info->identifier.value_or("")},
                    {"version", info->shortVersion.value_or("")},
                    {"display_name", info->displayName.value_or("")},
                    {"usage_descriptions_hostile", JSONValue(std::move(descriptions))},
                    {"summary", info->identifier.value_or(*bundlePath) + (caution ? " (" + *caution + ")" : "")},
                });
                // The caution also appears as its own member, but only when one was set.
                if (caution) result.ifObject()->emplace("caution", *caution);
                return result;
            }};
}

ToolHandler persistence(std::shared_ptr<const Platform> platform) {
    return {.tool = {.name = "find_persistence",
                     .description = "Launch agents, launch daemons and login items that reference the program."},
            .run = [platform](const JSONValue&, const std::optional<Subject>& subject) -> JSONValue {
                if (!subject) return failure("no subject");
                try {
                    // A tool has no scan context: the check gets one of its own.
                    const CheckContext context{
                        .prompt = PermissionPrompt{.service = PermissionService::other,
                                                   .locale = "en",
                                                   .detectedAt = platform->now()},
                        .settings = Settings(),
                        .publishers = PublisherDirectory(BuiltinPublishers::all(), {}),
                        .secrets = std::make_shared<InMemorySecretStore>(),
                        .history = std::nullopt,
                        .timeout = std::chrono::seconds(4),
                    };
                    // The default-constructed stop token is never asked to stop, so this run is
                    // not cancelled from here.
                    const auto item = PersistenceCheck(platform).run(*subject, context, {});
                    // No fact (not every launch list was read, nothing found) is no answer either way.
                    const auto present = item.facts.find(Fact::persistent);
                    // present is null without the fact, true only when the fact's text is exactly
                    // "true", and false for any other text.
                    return JSONValue::object({
                        {"present", present == item.facts.end() ? JSONValue(nullptr)
                                                                : JSONValue(present->second == "true")},
                        {"details", item.raw.value_or("")},
                        {"summary", item.summary},
                    });
                } catch (...) {
                    // Any exception from building the context or running the check gives this one
                    // failure answer.
                    return failure("scan failed");
                }
            }};
}

ToolHandler openFiles(std::shared_ptr<const Platform> platform) {
    return {.tool = {.name = "list_open_files",
                     .description = "Folders in user data locations where the running program currently has files "
                                    "open, with a count of those files. Folder paths only, never file names."},
            .run = [platform](const JSONValue&, const std::optional<Subject>& subject) -> JSONValue {
                if (!isRunning(subject)) return failure("the program is not running");
                // With -F n, lsof prints one field per line, led by its field letter. Only name
                // lines that hold an absolute path are kept, with the leading "n" removed.
                const auto output = lsof(*platform, {"-a", "-p", pidText(*subject), "-F", "n"});
                if (!output) return failure("lsof failed");
                std::vector<std::string> names;
                for (auto& line : lines(*output)) {
                    if (line.starts_with("n/")) names.push_back(line.substr(1));
                }
                const auto found = openFileFolders(names, platform->home, folderLimit);
                JSONValue::Array folders;
                for (const auto& folder : found.folders) folders.emplace_back(folder);
                return JSONValue::object({
                    {"folders", JSONValue(std::move(folders))},
                    {"file_count", static_cast<long long>(found.fileCount)},
                    {"summary", std::to_string(found.fileCount) + " user files open in " +
                                    std::to_string(found.folders.size()) + " folders"},
                });
            }};
}

}  // namespace

std::vector<ToolHandler> handlers(std::shared_ptr<ProcessInspector> processes) {
    return handlers(std::move(processes), Platform::shared());
}

std::vector<ToolHandler> handlers(std::shared_ptr<ProcessInspector> processes,
                                  std::shared_ptr<const Platform> platform) {
    // The order of the tools is fixed; only parentChain receives the process inspector.
    std::vector<ToolHandler> tools = {entitlements(platform), parentChain(std::move(processes), platform),
                                      networkConnections(platform), infoPlist(), persistence(platform),
                                      openFiles(platform)};
    // The home folder is resolved once for all six tools, not at every result.
    const auto home = std::make_shared<const HomeFolder>(HomeFolder::resolving(platform->home));
    // Every tool is wrapped, so no result reaches the caller with the home folder spelled out.
    for (auto& tool : tools) tool = abbreviatingHomeInResults(std::move(tool), home);
    return tools;
}

OpenFileFolders openFileFolders(const std::vector<std::string>& paths, std::string_view home, std::size_t limit) {
    // Trailing slashes are trimmed only for the emptiness test: a home of "/" becomes empty, so
    // not every absolute path counts as user data.
    std::string_view ownHome = home;
    while (ownHome.ends_with('/')) ownHome.remove_suffix(1);
    const auto isUserData = [&](const std::string& path) {
        // Folders under /Users, other users' included, and mounted volumes also count as user
        // data.
        return (!ownHome.empty() && path.starts_with(home)) || path.starts_with("/Volumes") ||
               path.starts_with("/Users");
    };

    // The set drops duplicates and sorts, so a file open twice counts once.
    std::set<std::string> files;
    for (const auto& path : paths) {
        if (!isUserData(path)) continue;
        // Files inside a Library/Caches folder and dynamic libraries are skipped.
        if (path.find("/Library/Caches/") != std::string::npos || path.ends_with(".dylib")) continue;
        files.insert(path);
    }
    std::set<std::string> parents;
    for (const auto& file : files) parents.insert(deletingLastPathComponent(file));
    std::set<std::string> folders;
    // Parents are deduplicated before abbreviation; an empty home leaves the paths as they are.
    for (const auto& parent : parents) folders.insert(home.empty() ? parent : abbreviatingHome(parent, home));

    // Worked: "/Users/a/Docs/x.txt" twice, "/Users/a/Docs/y.txt" and "/usr/lib/z.dylib" with home
    // "/Users/a" give fileCount 2 and one folder, the abbreviated Docs folder.
    OpenFileFolders result{.fileCount = static_cast<int64_t>(files.size())};
    for (const auto& folder : folders) {
        // Folders come out in sorted order and only the first limit are kept; a limit of 0 returns
        // none, while the file count stays.
        if (result.folders.size() == limit) break;
        result.folders.push_back(folder);
    }
    return result;
}

}  // namespace veyra::MacTools
