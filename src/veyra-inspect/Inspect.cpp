/*
 * Implements the inspect helper. run accepts exactly one known subcommand word, reads the subject
 * from the environment and hands off to Inspect::run, which runs one external tool per subcommand
 * (four for attributes) and relays its output and exit status. Every sink is wrapped so text
 * passes through withoutUser, which turns the home path into "~" and the whole-word user name and
 * stat's owner id into "(user)". Failures are thrown through fail; an Error caught in run is
 * printed through the wrapped error sink and gives status 2.
 */
#include "veyra-inspect/Inspect.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <set>

#include "VeyraCore/Analyst/InspectSubcommands.hpp"
#include "VeyraCore/Platform/BundleInfo.hpp"
#include "VeyraCore/Support/Command.hpp"
#include "VeyraCore/Support/PathText.hpp"
#include "VeyraCore/Support/PrintableText.hpp"

namespace veyra::inspect {
namespace {

// Name and description of one help entry. The fields are string_views over literals, so the table
// can be constexpr.
struct SubcommandRow {
    std::string_view name;
    std::string_view description;
};

// The help list, in the order of the shared subcommand list.
constexpr std::array<SubcommandRow, kInspectSubcommands.size()> subcommandRows = {{
    {"signature", "code signature and entitlements (codesign -dvvv --entitlements -)"},
    {"gatekeeper", "Gatekeeper assessment (spctl --assess --type execute -vv)"},
    {"libraries", "linked libraries of the executable (otool -L)"},
    {"headers", "Mach-O header of the executable (otool -h)"},
    {"plist", "Info.plist of the bundle (plutil -p)"},
    {"attributes", "extended attributes, stat, file type and Spotlight metadata"},
    {"process", "the running process, if any (ps)"},
    {"network", "its open network connections (lsof -i)"},
    {"files", "folders under the home directory it has files open in (never file names)"},
    {"help", "this list"},
}};

// Evaluated at compile time by the static_assert below. A rename or reorder in either list stops
// the build, and the array's size is already tied to the shared list.
constexpr bool rowsFollowSharedList() {
    for (std::size_t index = 0; index < subcommandRows.size(); ++index) {
        if (subcommandRows[index].name != kInspectSubcommands[index]) return false;
    }
    return true;
}
static_assert(rowsFollowSharedList(), "the help list must name the shared subcommands in their order");

constexpr std::string_view notRunning = "the subject is not running (VEYRA_SUBJECT_PID is not set)";

// A missing variable and an empty one both come back as "", which callers treat as unset.
std::string variable(const InspectContext& context, const std::string& name) {
    const auto found = context.environment.find(name);
    return found == context.environment.end() ? std::string() : found->second;
}

// The path read against the working folder; empty when it is empty, or relative and the working folder unknown.
std::string absolute(const std::string& path, const InspectContext& context) {
    // For example, "bin/app" with working folder "/a" is joined under "/a". With an empty or
    // relative working folder it gives "", which exists() then rejects.
    if (path.empty() || path.starts_with('/')) return path;
    if (!context.currentDirectory.starts_with('/')) return "";
    return appendingPathComponent(context.currentDirectory, path);
}

bool exists(const std::string& path) {
    std::error_code error;
    // A filesystem error counts as not existing instead of throwing.
    return !path.empty() && std::filesystem::exists(path, error);
}

// A decimal 32-bit signed integer with an optional leading sign, nothing else.
std::optional<int32_t> parsePID(std::string_view text) {
    // from_chars takes '-' but not '+', so one leading '+' is dropped by hand, and "+-5" is
    // refused. For example, "+42" gives 42, while "42x", "" and out-of-range values give nothing.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Throws through fail when no pid was given, so process, network and files stop with the
// not-running message.
int32_t requirePID(const Inspect::Subject& subject) {
    if (!subject.pid) Inspect::fail(std::string(notRunning));
    return *subject.pid;
}

// "$ xattr -l": the tool's name and its arguments but the last (the path), trimmed.
std::string headerLine(const std::string& tool, const std::vector<std::string>& arguments) {
    // For example, tool "/usr/bin/xattr" with {"-l", path} gives "$ xattr -l\n". The last
    // argument, the path, never appears in the header.
    std::string line = lastPathComponent(tool);
    for (std::size_t index = 0; index + 1 < arguments.size(); ++index) line += " " + arguments[index];
    const auto first = line.find_first_not_of(" \t\n");
    const auto last = line.find_last_not_of(" \t\n");
    line = first == std::string::npos ? "" : line.substr(first, last - first + 1);
    return "$ " + line + "\n";
}

int32_t attributes(const Inspect::Subject& subject, const InspectContext& context) {
    const auto& tools = context.tools;
    const std::array<std::pair<std::string, std::vector<std::string>>, 4> runs = {{
        {tools.xattr.path, {"-l", toolOperand(subject.path)}},
        {tools.stat.path, {toolOperand(subject.path)}},
        {tools.file.path, {toolOperand(subject.path)}},
        {tools.mdls.path, {toolOperand(subject.path)}},
    }};
    // Returns the largest exit status of the four runs. A failing tool does not stop the later
    // ones, but a timeout throws from emit and ends the sequence.
    int32_t largest = 0;
    for (const auto& [tool, arguments] : runs) {
        context.out(headerLine(tool, arguments));
        largest = std::max(largest, Inspect::emit(tool, arguments, context.timeouts.extended, context));
    }
    return largest;
}

int32_t files(const Inspect::Subject& subject, const InspectContext& context) {
    // lsof's "-F n" output goes only to openFolders, so just the folder names under home are
    // printed. Unlike emit, a timeout does not throw: it and any nonzero status give 1.
    const auto pid = std::to_string(requirePID(subject));
    const auto output =
        Command::run(context.tools.lsof.path, {"-p", pid, "-F", "n"}, context.timeouts.extended);
    std::string lines;
    for (const auto& folder : Inspect::openFolders(output.stdout, context.home)) lines += printable(folder) + "\n";
    if (!lines.empty()) context.out(lines);
    if (!output.stderr.empty()) context.err(output.stderr);
    return output.status != 0 || output.timedOut ? 1 : 0;
}

// Letters, digits, "_" and the bytes of multi-byte UTF-8 characters continue a word.
bool continuesWord(char c) {
    // Bytes 0x80 and above count as word characters, so a name is not matched inside a longer
    // non-ASCII word.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Every occurrence of `word` that stands as a whole word, replaced by `with`.
std::string replacingWord(std::string_view text, std::string_view word, std::string_view with) {
    // An empty word would match at every position, so the text is returned unchanged.
    if (word.empty()) return std::string(text);
    std::string result;
    std::size_t from = 0;
    std::size_t at = text.find(word);
    while (at != std::string_view::npos) {
        const std::size_t end = at + word.size();
        // For example, replacing "al" in "al alice al" gives "(user) alice (user)". The "al" of
        // "alice" is followed by 'i' and is skipped, and the search resumes one byte later.
        if ((at == 0 || !continuesWord(text[at - 1])) && (end == text.size() || !continuesWord(text[end]))) {
            result.append(text.substr(from, at - from)).append(with);
            from = end;
            // The search resumes after the replaced word, so matches never overlap.
            at = text.find(word, end);
        } else {
            at = text.find(word, at + 1);
        }
    }
    return result.append(text.substr(from));
}

// The number in each "Uid: (" field of stat, the owner's numeric id, replaced by `with`; its padding stays.
std::string replacingOwnerID(std::string_view text, std::string_view with) {
    constexpr std::string_view field = "Uid:";
    std::string result;
    std::size_t from = 0;
    // For example, "Uid: ( 1000/ x)" keeps "Uid: ( " and its padding and has "1000" replaced,
    // giving "Uid: ( (user)/ x)".
    for (std::size_t at = text.find(field); at != std::string_view::npos; at = text.find(field, at + 1)) {
        std::size_t digits = at + field.size();
        while (digits < text.size() && text[digits] == ' ') ++digits;
        // A "Uid:" not followed by optional spaces and '(', or with no digits after the '(', is
        // left as it is.
        if (digits == text.size() || text[digits] != '(') continue;
        ++digits;
        while (digits < text.size() && text[digits] == ' ') ++digits;
        std::size_t end = digits;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        if (end == digits) continue;
        result.append(text.substr(from, digits - from)).append(with);
        from = end;
    }
    return result.append(text.substr(from));
}

}  // namespace

std::string Inspect::withoutUser(std::string_view text, const HomeFolder& home, std::string_view userName) {
    // The home folder first, so that its whole path becomes "~" before the name inside it is looked at; the name
    // before the id, so that no "(user)" put in is read again.
    return replacingOwnerID(replacingWord(abbreviatingHome(text, home), userName, "(user)"), "(user)");
}

// A folder is accepted only when BundleInfo finds its list or recognizes a bundle, and isBundle is
// set for it. The executable falls back to the subject path when the variable is unset or names
// nothing existing. A pid that does not parse or is below 1 is dropped.
Inspect::Subject Inspect::Subject::fromEnvironment(const InspectContext& context) {
    const std::string given = variable(context, "VEYRA_SUBJECT_PATH");
    if (given.empty()) fail("VEYRA_SUBJECT_PATH is not set; this tool only runs inside Veyra");
    Subject subject;
    subject.path = absolute(given, context);
    // The message shows the given value when no absolute path could be made, so it is never blank.
    if (!exists(subject.path)) fail("subject does not exist: " + printable(subject.path.empty() ? given : subject.path));
    std::error_code error;
    if (std::filesystem::is_directory(subject.path, error)) {
        // A bundle stays one whatever its Info.plist is: macOS runs its program all the same.
        if (!BundleInfo::listPath(subject.path) && !BundleInfo::isBundle(subject.path)) {
            fail("subject is a folder, not a program: " + printable(subject.path));
        }
        subject.isBundle = true;
    }
    const std::string executable = absolute(variable(context, "VEYRA_SUBJECT_EXECUTABLE"), context);
    subject.executable = exists(executable) ? executable : subject.path;
    if (const auto pid = parsePID(variable(context, "VEYRA_SUBJECT_PID")); pid && *pid >= 1) subject.pid = pid;
    return subject;
}

// Names are padded with spaces to 12 columns; a longer name is kept whole and pushes its
// description right.
std::string Inspect::usage() {
    std::string text = "veyra-inspect: inspects the program Veyra is checking. Subcommands:";
    for (const auto& row : subcommandRows) {
        std::string name(row.name);
        name.resize(std::max<std::size_t>(name.size(), 12), ' ');
        text += "\n  " + name + std::string(row.description);
    }
    return text;
}

void Inspect::fail(std::string message) { throw InspectFailure(std::move(message)); }

int32_t Inspect::emit(const std::string& tool, const std::vector<std::string>& arguments,
                      std::chrono::nanoseconds timeout, const InspectContext& context) {
    const auto output = Command::run(tool, arguments, timeout);
    // A missing final newline is added, so the next output starts on its own line.
    if (!output.stdout.empty()) {
        context.out(output.stdout.ends_with('\n') ? output.stdout : output.stdout + "\n");
    }
    if (!output.stderr.empty()) context.err(output.stderr);
    // Output captured before a timeout has already been passed on when this throws.
    if (output.timedOut) fail(lastPathComponent(tool) + " timed out");
    return output.status;
}

// Each subcommand maps to one tool with fixed arguments, returning its exit status. process,
// network and files need a pid; network, attributes and files use the extended timeout.
int32_t Inspect::run(std::string_view subcommand, const Subject& subject, const InspectContext& context) {
    const auto& tools = context.tools;
    const auto standard = context.timeouts.standard;
    const auto extended = context.timeouts.extended;
    if (subcommand == "signature") {
        return emit(tools.codesign.path, {"-dvvv", "--entitlements", "-", toolOperand(subject.path)}, standard, context);
    }
    if (subcommand == "gatekeeper") {
        return emit(tools.spctl.path, {"--assess", "--type", "execute", "-vv", toolOperand(subject.path)}, standard, context);
    }
    // libraries and headers look at the executable, while signature and gatekeeper look at the
    // subject path.
    if (subcommand == "libraries") return emit(tools.otool.path, {"-L", toolOperand(subject.executable)}, standard, context);
    if (subcommand == "headers") return emit(tools.otool.path, {"-h", toolOperand(subject.executable)}, standard, context);
    if (subcommand == "plist") {
        if (!subject.isBundle) fail("the subject is not an application bundle");
        // The list macOS reads: its platform's "Info-macos.plist" before "Info.plist", each in any letter case.
        const auto plist = BundleInfo::listPath(subject.path);
        if (!plist) fail("the bundle's Info.plist could not be read");
        return emit(tools.plutil.path, {"-p", toolOperand(*plist)}, standard, context);
    }
    if (subcommand == "attributes") return attributes(subject, context);
    if (subcommand == "process") {
        const auto pid = std::to_string(requirePID(subject));
        return emit(tools.ps.path, {"-p", pid, "-o", "pid,ppid,user,lstart,command"}, standard, context);
    }
    if (subcommand == "network") {
        const auto pid = std::to_string(requirePID(subject));
        return emit(tools.lsof.path, {"-a", "-p", pid, "-i", "-n", "-P"}, extended, context);
    }
    if (subcommand == "files") return files(subject, context);
    // Any other name throws, so control never reaches the end of the function.
    fail("unknown subcommand: " + printable(subcommand));
}

std::vector<std::string> Inspect::openFolders(std::string_view lsofNames, std::string_view home) {
    while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
    if (home.empty()) return {};
    const std::string prefix = std::string(home) + "/";
    // The set drops duplicate folders and returns them sorted.
    std::set<std::string> folders;
    std::size_t start = 0;
    while (start < lsofNames.size()) {
        auto end = lsofNames.find('\n', start);
        if (end == std::string_view::npos) end = lsofNames.size();
        const auto line = lsofNames.substr(start, end - start);
        start = end + 1;
        // Only 'n' lines carry file names; lsof's other field lines, such as 'p', are skipped.
        if (!line.starts_with('n')) continue;
        const auto name = line.substr(1);
        if (!name.starts_with(prefix)) continue;
        // The last "/" lies at or after the one that ends the home prefix, so the parent keeps home in front.
        const auto parent = name.substr(0, name.rfind('/'));
        // For example, home "/home/al" and "n/home/al/docs/a.txt" give "~/docs"; a file directly
        // in home gives "~".
        folders.insert("~" + std::string(parent.substr(home.size())));
    }
    return {folders.begin(), folders.end()};
}

int run(const InspectContext& context) {
    // Once the subcommand is known, everything the agent is told passes through withoutUser; the home folder is
    // resolved once for the run.
    HomeFolder home;
    // answering starts as a plain copy, so failures before the sinks are wrapped still reach the
    // original error sink.
    InspectContext answering = context;
    try {
        // Exactly one argument is accepted. help is answered before the home folder is resolved or
        // the subject is read.
        if (context.arguments.size() != 1) {
            Inspect::fail("usage: veyra-inspect <subcommand>; run `veyra-inspect help` for the list");
        }
        const std::string& word = context.arguments.front();
        if (word == "help") {
            context.out(Inspect::usage() + "\n");
            return 0;
        }
        if (std::find(kInspectSubcommands.begin(), kInspectSubcommands.end(), word) == kInspectSubcommands.end()) {
            Inspect::fail("unknown subcommand: " + printable(word));
        }
        home = HomeFolder::resolving(context.home);
        // The wrapped sinks capture home, context and the original sinks by reference, so they
        // must not outlive this call.
        const auto told = [&](const InspectContext::Sink& sink) -> InspectContext::Sink {
            return [&home, &context, &sink](std::string_view text) {
                sink(Inspect::withoutUser(text, home, context.userName));
            };
        };
        answering.out = told(context.out);
        answering.err = told(context.err);
        // The subject is read after the wrap, so its failure messages, which carry paths, are
        // filtered too when the catch prints them.
        const auto subject = Inspect::Subject::fromEnvironment(answering);
        return Inspect::run(word, subject, answering);
    } catch (const Error& error) {
        answering.err("veyra-inspect: " + error.description() + "\n");
        // Caught errors give status 2; otherwise the tool's own status is returned.
        return 2;
    }
}

}  // namespace veyra::inspect
