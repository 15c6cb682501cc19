#include "VeyraMac/Platform/ProcFileSystem.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <span>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "VeyraCore/Support/AtomicFile.hpp"
#include "VeyraCore/Support/BoundedFile.hpp"

namespace veyra {

namespace {

template <class Number>
std::optional<Number> parseNumber(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// A process's "stat" line is a few hundred bytes: it is read in one piece into a buffer on the stack.
constexpr std::size_t kStatLineCap = 4096;

std::optional<std::string_view> readSmallFile(const std::string& path, std::span<char> buffer) {
    try {
        return readBoundedFile(path, buffer);
    } catch (const FileError&) {
        return std::nullopt;
    }
}

std::optional<std::string> readFile(const std::string& path) {
    try {
        return readBoundedFile(path, kProcFileReadCap);
    } catch (const FileError&) {
        return std::nullopt;
    }
}

// The fields of a text separated by spaces, one after the other.
class Fields {
public:
    explicit Fields(std::string_view text) : text_(text) {}

    std::optional<std::string_view> next() {
        while (at_ < text_.size() && isSpace(text_[at_])) ++at_;
        if (at_ == text_.size()) return std::nullopt;
        const std::size_t start = at_;
        while (at_ < text_.size() && !isSpace(text_[at_])) ++at_;
        return text_.substr(start, at_ - start);
    }

private:
    static bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
    std::string_view text_;
    std::size_t at_ = 0;
};

// Whether two paths name the same file (both followed through links).
bool sameFile(const std::string& one, const std::string& other) {
    struct stat first {}, second {};
    return ::stat(one.c_str(), &first) == 0 && ::stat(other.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

}  // namespace

std::vector<int32_t> ProcFileSystem::pids() const {
    std::vector<int32_t> pids;
    std::error_code error;
    std::filesystem::directory_iterator entries(root_, error);
    if (error) return pids;
    for (const auto& entry : entries) {
        const auto name = entry.path().filename().string();
        if (!std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        if (const auto pid = parseNumber<int32_t>(name)) pids.push_back(*pid);
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::optional<std::string> ProcFileSystem::executablePath(int32_t pid) const {
    const auto link = root_ + "/" + std::to_string(pid) + "/exe";
    char buffer[4096];
    const ssize_t read = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (read <= 0) return std::nullopt;
    std::string_view target(buffer, static_cast<std::size_t>(read));
    // The kernel marks an executable that was removed with this suffix; but a file may also be named so. The
    // suffix stays when the file at the full path is the process's executable itself, so that a program named
    // "Safari (deleted)" is never taken for the "Safari" beside it.
    constexpr std::string_view deleted = " (deleted)";
    if (target.size() > deleted.size() && target.ends_with(deleted) && !sameFile(std::string(target), link)) {
        target.remove_suffix(deleted.size());
    }
    // The bytes as they are: a name that is not UTF-8 still names the file that runs. What is shown or stored is
    // made valid where it is shown or stored.
    return std::string(target);
}

std::optional<std::vector<std::string>> ProcFileSystem::commandLine(int32_t pid) const {
    const auto contents = readFile(root_ + "/" + std::to_string(pid) + "/cmdline");
    if (!contents) return std::nullopt;
    std::vector<std::string> arguments;
    std::string_view rest(*contents);
    while (!rest.empty()) {
        const auto end = std::min(rest.find('\0'), rest.size());
        arguments.emplace_back(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return arguments;
}

std::optional<ProcFileSystem::Status> ProcFileSystem::status(int32_t pid) const { return status(pid, bootTime()); }

std::optional<ProcFileSystem::Status> ProcFileSystem::status(int32_t pid, std::optional<long long> boot) const {
    char buffer[kStatLineCap];
    const auto contents = readSmallFile(root_ + "/" + std::to_string(pid) + "/stat", buffer);
    if (!contents) return std::nullopt;
    // "pid (command) state ppid ...": the command may hold spaces and parentheses, so the fields are counted from
    // the last ")"; the first field after it is field 3.
    const auto close = contents->rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    Fields fields(contents->substr(close + 1));
    constexpr int ppidField = 4, startField = 22, firstField = 3;
    std::optional<std::string_view> ppidText, startText;
    for (int field = firstField; field <= startField; ++field) {
        const auto word = fields.next();
        if (!word) return std::nullopt;
        if (field == ppidField) ppidText = word;
        if (field == startField) startText = word;
    }
    const auto ppid = parseNumber<int32_t>(*ppidText);
    const auto ticks = parseNumber<unsigned long long>(*startText);
    if (!ppid || !ticks) return std::nullopt;

    Status status{.ppid = *ppid, .startedAt = std::nullopt};
    const long hertz = ::sysconf(_SC_CLK_TCK);
    if (boot && hertz > 0) {
        // The clock holds about 292 years on either side of 1970: a boot time or a start beyond that is no time
        // (never a sum that wraps). Each part below the limit, their sum cannot overflow.
        const long long limit = std::chrono::duration_cast<std::chrono::seconds>(Date::duration::max()).count();
        const unsigned long long sinceBoot = *ticks / static_cast<unsigned long long>(hertz);
        if (sinceBoot < static_cast<unsigned long long>(limit) && *boot > -limit && *boot < limit) {
            const long long seconds = *boot + static_cast<long long>(sinceBoot);
            if (seconds != 0 && seconds < limit) status.startedAt = Date(std::chrono::seconds(seconds));
        }
    }
    return status;
}

std::optional<long long> ProcFileSystem::bootTime() const {
    const auto contents = readFile(root_ + "/stat");
    if (!contents) return std::nullopt;
    std::string_view rest(*contents);
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const auto line = rest.substr(0, end);
        if (line.starts_with("btime ")) return parseNumber<long long>(line.substr(6));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return std::nullopt;
}

}  // namespace veyra
