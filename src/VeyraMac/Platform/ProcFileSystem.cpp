#include "VeyraMac/Platform/ProcFileSystem.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "VeyraCore/Support/AtomicFile.hpp"
#include "VeyraCore/Support/BoundedFile.hpp"
#include "VeyraCore/Support/UTF8Decoding.hpp"

namespace veyra {

namespace {

template <class Number>
std::optional<Number> parseNumber(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::optional<std::string> readSmallFile(const std::string& path) {
    try {
        return readBoundedFile(path, kProcFileReadCap);
    } catch (const FileError&) {
        return std::nullopt;
    }
}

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
    std::string buffer(4096, '\0');
    const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (length <= 0) return std::nullopt;
    buffer.resize(static_cast<std::size_t>(length));
    // The kernel marks an executable that was removed with this suffix; but a file may also be named so. The
    // suffix stays when the file at the full path is the process's executable itself, so that a program named
    // "Safari (deleted)" is never taken for the "Safari" beside it.
    constexpr std::string_view deleted = " (deleted)";
    if (buffer.size() > deleted.size() && buffer.compare(buffer.size() - deleted.size(), deleted.size(), deleted) == 0 &&
        !sameFile(buffer, link)) {
        buffer.resize(buffer.size() - deleted.size());
    }
    return decodingUTF8Lossy(buffer);
}

std::optional<ProcFileSystem::Status> ProcFileSystem::status(int32_t pid) const {
    const auto contents = readSmallFile(root_ + "/" + std::to_string(pid) + "/stat");
    if (!contents) return std::nullopt;
    // "pid (command) state ppid ...": the command may hold spaces and parentheses, so the fields are counted from
    // the last ")"; the first field after it is field 3.
    const auto close = contents->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(contents->substr(close + 1));
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    constexpr std::size_t ppidField = 4, startField = 22, firstField = 3;
    if (words.size() < startField - firstField + 1) return std::nullopt;
    const auto ppid = parseNumber<int32_t>(words[ppidField - firstField]);
    const auto ticks = parseNumber<unsigned long long>(words[startField - firstField]);
    if (!ppid || !ticks) return std::nullopt;

    Status status{.ppid = *ppid, .startedAt = std::nullopt};
    const long hertz = ::sysconf(_SC_CLK_TCK);
    if (const auto boot = bootTime(); boot && hertz > 0) {
        const long long seconds = *boot + static_cast<long long>(*ticks / static_cast<unsigned long long>(hertz));
        if (seconds != 0) status.startedAt = Date(std::chrono::seconds(seconds));
    }
    return status;
}

std::optional<long long> ProcFileSystem::bootTime() const {
    const auto contents = readSmallFile(root_ + "/stat");
    if (!contents) return std::nullopt;
    std::istringstream lines(*contents);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("btime ", 0) == 0) return parseNumber<long long>(line.substr(6));
    }
    return std::nullopt;
}

}  // namespace veyra
