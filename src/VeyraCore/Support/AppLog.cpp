#include "VeyraCore/Support/AppLog.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "VeyraCore/Support/PathText.hpp"
#include "VeyraCore/Support/PrintableText.hpp"
#include "VeyraCore/Support/PrivateFolder.hpp"
#include "VeyraCore/Support/UTF8Decoding.hpp"

namespace veyra {

std::string rawValue(LogLevel level) {
    switch (level) {
        case LogLevel::debug: return "debug";
        case LogLevel::info: return "info";
        case LogLevel::warn: return "warn";
        case LogLevel::error: return "error";
    }
    return "info";
}

std::optional<LogLevel> parseLogLevel(std::string_view text) {
    for (auto level : {LogLevel::debug, LogLevel::info, LogLevel::warn, LogLevel::error}) {
        if (rawValue(level) == text) return level;
    }
    return std::nullopt;
}

namespace {

std::string levelColumn(LogLevel level) {
    switch (level) {
        case LogLevel::debug: return "DEBUG";
        case LogLevel::info: return "INFO ";
        case LogLevel::warn: return "WARN ";
        case LogLevel::error: return "ERROR";
    }
    return "INFO ";
}

// A file the log may write to, rotate and make private: a plain file under this one name. Another name for the
// same file (a hard link) would carry the log's lines, or a change of its mode, to a file that is not the log's.
bool isOwnFile(const struct stat& info) { return S_ISREG(info.st_mode) && info.st_nlink == 1; }

// A log made readable to others by an earlier version becomes the user's alone. Never fails.
void makePrivate(int fd, const struct stat& info) {
    if ((info.st_mode & 077) != 0) ::fchmod(fd, 0600);
}

void makePrivate(int folder, const char* name) {
    const FileDescriptor handle{::openat(folder, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC)};
    struct stat info {};
    if (handle && ::fstat(handle.get(), &info) == 0 && isOwnFile(info)) makePrivate(handle.get(), info);
}

// Creates the log's folder when it is missing: its parents as they come, the folder itself private.
void createLogFolder(const std::filesystem::path& directory) {
    std::error_code ignored;
    std::filesystem::create_directories(directory.parent_path(), ignored);
    ::mkdir(directory.c_str(), 0700);
}

// Moves a log file of its own that has grown past the limit to its rotated name. A link is never followed to decide
// it, and a file linked under another name is neither made private nor moved.
void rotateIfFull(int folder, const std::string& fileName) {
    struct stat info {};
    if (::fstatat(folder, fileName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && isOwnFile(info) &&
        info.st_size > AppLog::rotateAt) {
        const std::string rotated = AppLog::rotatedName(fileName);
        makePrivate(folder, fileName.c_str());
        ::unlinkat(folder, rotated.c_str(), 0);
        ::renameat(folder, fileName.c_str(), folder, rotated.c_str());
    }
}

// The log file at its place, opened for appending, or why the log is off there.
struct LogOpening {
    FileDescriptor file{};
    std::optional<AppLog::Refusal> refusal{};
};

// Opens the log file `fileName` in `directory`. Making it (`make`), a missing folder and file are created and a full
// file is rotated first, and the file is made the user's alone, as its lines name the programs scanned and what
// was found. Probing, nothing is created or changed: a missing folder counts as one that would be made, a missing
// file as one that would be made when the folder takes new files, and an existing file is opened only when it is a
// plain file of its own, and then closed unwritten. Both ways come to the same decision, so a probe tells what the
// log would do.
//
// Whatever another program put at the file's place cannot hold the log or divert it: a link is not followed, a pipe
// does not block the opening, and anything but a plain file of its own (a pipe, a device, a folder, a file that is
// also linked under another name) is not written to. A file that the system will not let be opened or made for
// writing is refused with the system's error.
LogOpening openLog(const std::filesystem::path& directory, const std::string& fileName, bool make) {
    const std::filesystem::path path = directory / fileName;
    const auto notOwn = [&](bool folder) {
        return LogOpening{.refusal = AppLog::Refusal{.path = folder ? directory : path, .folder = folder}};
    };
    const auto notWritable = [&](int error) {
        return LogOpening{.refusal = AppLog::Refusal{.path = path, .folder = false, .error = error}};
    };
    const char* name = fileName.c_str();

    if (make) createLogFolder(directory);
    // Only a private folder of the user's own holds the log, so that nobody else can put a file or a link at its
    // name. The file is then reached through the folder, which cannot be swapped for another after this check.
    const FileDescriptor folder = openPrivateFolder(directory);
    if (!folder) {
        struct stat info {};
        if (!make && ::lstat(directory.c_str(), &info) != 0 && errno == ENOENT) return {};
        return notOwn(true);
    }
    if (make) rotateIfFull(folder.get(), fileName);

    struct stat info {};
    const bool present = ::fstatat(folder.get(), name, &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (present && !isOwnFile(info)) return notOwn(false);
    if (!present && !make) {
        if (errno != ENOENT) return notWritable(errno);
        if (::faccessat(folder.get(), ".", W_OK | X_OK, AT_EACCESS) != 0) return notWritable(errno);
        return {};
    }
    FileDescriptor file{::openat(folder.get(), name,
                                 O_WRONLY | O_APPEND | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC |
                                     (make ? O_CREAT : 0),
                                 0600)};
    if (!file) {
        const int error = errno;
        // Something other than a plain file of its own may have taken the name meanwhile.
        if (::fstatat(folder.get(), name, &info, AT_SYMLINK_NOFOLLOW) == 0 && !isOwnFile(info)) return notOwn(false);
        return notWritable(error);
    }
    if (::fstat(file.get(), &info) != 0 || !isOwnFile(info)) return notOwn(false);
    if (!make) return {};
    makePrivate(file.get(), info);
    return {.file = std::move(file)};
}

// A message of at most `AppLog::messageLimit` bytes: a longer one is cut at a character and marked.
std::string_view boundedMessage(std::string_view message, std::string& cut) {
    if (message.size() <= AppLog::messageLimit) return message;
    static constexpr std::string_view mark = "\u2026 (cut)";
    cut.assign(utf8Prefix(message, AppLog::messageLimit - mark.size())).append(mark);
    return cut;
}

}  // namespace

AppLog& AppLog::shared() {
    static AppLog* const instance = new AppLog();
    return *instance;
}

AppLog::AppLog(Clock clock, ErrorSink errorSink) : clock_(std::move(clock)), errorSink_(std::move(errorSink)) {
    if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
    if (!errorSink_) errorSink_ = [](std::string_view text) { writeFully(STDERR_FILENO, text); };
}

std::string AppLog::formatLine(Date time, Level level, std::string_view category, std::string_view message) {
    using namespace std::chrono;
    const auto sinceEpoch = time.time_since_epoch();
    auto seconds = floor<std::chrono::seconds>(sinceEpoch);
    const auto millis = duration_cast<milliseconds>(sinceEpoch - seconds).count();
    const std::time_t whole = static_cast<std::time_t>(seconds.count());
    std::tm local{};
    localtime_r(&whole, &local);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(millis));
    std::string line;
    line.reserve(40 + category.size() + message.size());
    line.append(stamp).append(" ").append(levelColumn(level)).append(" [");
    line.append(category).append("] ").append(message);
    return line;
}

std::string AppLog::rotatedName(const std::string& fileName) {
    static const std::string from = ".log", to = ".1.log";
    std::string result;
    size_t at = 0;
    for (size_t found; (found = fileName.find(from, at)) != std::string::npos; at = found + from.size()) {
        result.append(fileName, at, found - at).append(to);
    }
    result.append(fileName, at, std::string::npos);
    if (result == fileName) result += ".1";
    return result;
}

void AppLog::appendBounded(std::deque<std::string>& lines, const std::string& line) {
    lines.push_back(line);
    while (lines.size() > recentLimit) lines.pop_front();
}

void AppLog::writeLocked(std::string_view bytes) {
    if (!handle_) return;
    bytesWritten_ += writeFully(handle_.get(), bytes);
}

void AppLog::log(Level level, std::string_view category, std::string_view message) {
    if (level < minimumLevel()) return;
    std::string cut;
    const std::string line = formatLine(clock_(), level, category, boundedMessage(message, cut));
    bool echo = false;
    {
        std::lock_guard guard(lock_);
        appendBounded(recent_, line);
        if (!handle_) {
            appendBounded(unflushed_, line);
        } else {
            writeLocked(line + "\n");
            // Rotation happens under the same lock, so two writers that cross the size together rotate once.
            if (bytesWritten_ > rotateAt && fileURL_) {
                const auto file = *fileURL_;
                openLocked(file.parent_path(), file.filename().string());
            }
        }
        echo = echoToStderr();
    }
    if (echo) errorSink_(line + "\n");
}

void AppLog::configure(const std::filesystem::path& directory, const std::string& fileName) {
    std::lock_guard guard(lock_);
    openLocked(directory, fileName);
}

void AppLog::openLocked(const std::filesystem::path& directory, const std::string& fileName) {
    handle_.reset();
    bytesWritten_ = 0;
    refusal_.reset();
    auto opening = openLog(directory, fileName, true);
    handle_ = std::move(opening.file);
    refusal_ = std::move(opening.refusal);
    struct stat info {};
    if (handle_ && ::fstat(handle_.get(), &info) == 0) bytesWritten_ = info.st_size;

    if (handle_ && !unflushed_.empty()) {
        std::string pending;
        for (const auto& line : unflushed_) pending.append(line).append("\n");
        writeLocked(pending);
    }
    unflushed_.clear();
    fileURL_ = directory / fileName;
}

std::string AppLog::Refusal::describe(std::string_view home) const {
    std::string text = printable(abbreviatingHome(path.string(), home));
    if (folder) return text.append(notAPrivateFolder);
    if (error == 0) return text + " is not a plain file of its own";
    text += " is not writable";
    // A refused permission is what "not writable" says; any other reason is the system's own.
    if (error != EACCES && error != EPERM) text.append(" (").append(std::strerror(error)).append(")");
    return text;
}

std::optional<AppLog::Refusal> AppLog::refusal() const {
    std::lock_guard guard(lock_);
    return refusal_;
}

std::optional<AppLog::Refusal> AppLog::refusalAt(const std::filesystem::path& directory, const std::string& fileName) {
    return openLog(directory, fileName, false).refusal;
}

std::vector<std::string> AppLog::recentLines(size_t count) const {
    std::lock_guard guard(lock_);
    const size_t taken = std::min(count, recent_.size());
    return std::vector<std::string>(recent_.end() - static_cast<std::ptrdiff_t>(taken), recent_.end());
}

std::optional<std::filesystem::path> AppLog::fileURL() const {
    std::lock_guard guard(lock_);
    return fileURL_;
}

int64_t elapsedMs(std::chrono::steady_clock::time_point since) {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now() - since).count();
}

}  // namespace veyra
