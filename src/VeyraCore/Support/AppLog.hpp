#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeyraCore/Support/Date.hpp"
#include "VeyraCore/Support/FileDescriptor.hpp"

namespace veyra {

// Severity of a log line, in ascending order.
enum class LogLevel { debug, info, warn, error };

std::string rawValue(LogLevel level);                          // "debug", "info", "warn", "error"
std::optional<LogLevel> parseLogLevel(std::string_view text);  // exactly one of those texts

// The process-wide text log. Each line holds the local time, the level, a category and a message:
//     2026-12-13 19:11:28.123 INFO  [scan] message
// Lines go to the log file (private to the user, rotated past `rotateAt` bytes to a ".1.log" sibling), to a ring of
// the latest `recentLimit` lines and, when asked, to standard error. Lines logged before a file is set wait in a
// buffer of as many lines and are written when `configure` opens one. Nothing here ever fails its caller. Safe to
// use from any thread.
class AppLog {
public:
    using Level = LogLevel;
    using Clock = std::function<Date()>;
    using ErrorSink = std::function<void(std::string_view)>;

    static constexpr size_t recentLimit = 600;
    static constexpr int64_t rotateAt = 2 * 1024 * 1024;
    // The longest message a line carries, in bytes: a longer one is cut at a character and ends in "… (cut)", so
    // that one line cannot push the earlier ones out of the file at the next rotation.
    static constexpr size_t messageLimit = 16 * 1024;

    // The shared instance, created on first use and never destroyed.
    static AppLog& shared();

    // A log of its own (tests): `clock` gives the time of each line, `errorSink` receives the standard-error copy.
    explicit AppLog(Clock clock = {}, ErrorSink errorSink = {});
    AppLog(const AppLog&) = delete;
    AppLog& operator=(const AppLog&) = delete;

    void log(Level level, std::string_view category, std::string_view message);
    void debug(std::string_view category, std::string_view message) { log(Level::debug, category, message); }
    void info(std::string_view category, std::string_view message) { log(Level::info, category, message); }
    void warn(std::string_view category, std::string_view message) { log(Level::warn, category, message); }
    void error(std::string_view category, std::string_view message) { log(Level::error, category, message); }

    // Uses the file `fileName` in `directory` (both created when missing, the folder private), rotating it first
    // when it is over 2 MiB, and writes the buffered lines to it. A file that cannot be opened or made leaves the log
    // on its buffers; so does anything but a plain file of its own at that name (a link, a pipe, a device, a file
    // also linked under another name), which is never written to, rotated or changed, and anything but a private
    // folder of the user's own in place of `directory` (a link, another user's folder, one that others may write
    // to), which is neither followed nor used. `refusal()` then says which.
    void configure(const std::filesystem::path& directory, const std::string& fileName);

    // Why the log is off: the folder or the file that was not the log's own, or the file the system would not let
    // be opened or made for writing.
    struct Refusal {
        std::filesystem::path path;
        bool folder = false;
        // The system's error number when the file could not be opened or made for writing although nothing but a
        // plain file of its own stood at its name; 0 otherwise.
        int error = 0;
        // The path with the home folder shown as "~", then " is not a private folder of its own", " is not a
        // plain file of its own", or " is not writable" followed, unless the system refused a permission, by its
        // reason in parentheses (" is not writable (Text file busy)").
        std::string describe(std::string_view home) const;
        friend bool operator==(const Refusal&, const Refusal&) = default;
    };
    // What the last opening (by `configure` or at a rotation) refused; absent while a file is open or before
    // `configure`.
    std::optional<Refusal> refusal() const;
    // What `configure` would refuse at that place as it stands now, decided the same way and changing nothing (a
    // missing folder would be made, and so would a missing file in a folder that takes new files: no refusal).
    static std::optional<Refusal> refusalAt(const std::filesystem::path& directory, const std::string& fileName);

    // The last `count` lines of the ring, oldest first.
    std::vector<std::string> recentLines(size_t count) const;

    Level minimumLevel() const { return minimumLevel_.load(std::memory_order_relaxed); }
    void setMinimumLevel(Level level) { minimumLevel_.store(level, std::memory_order_relaxed); }
    bool echoToStderr() const { return echoToStderr_.load(std::memory_order_relaxed); }
    void setEchoToStderr(bool echo) { echoToStderr_.store(echo, std::memory_order_relaxed); }

    // The file in use; absent before `configure`.
    std::optional<std::filesystem::path> fileURL() const;

    // The name the file takes when it is rotated: every ".log" becomes ".1.log" ("veyra.log" -> "veyra.1.log");
    // a name without ".log" gets ".1" appended, so the rotated file is never the file itself.
    static std::string rotatedName(const std::string& fileName);

    // The line as written, without its line feed.
    static std::string formatLine(Date time, Level level, std::string_view category, std::string_view message);

private:
    void openLocked(const std::filesystem::path& directory, const std::string& fileName);
    void writeLocked(std::string_view bytes);
    static void appendBounded(std::deque<std::string>& lines, const std::string& line);

    Clock clock_;
    ErrorSink errorSink_;
    mutable std::mutex lock_;
    FileDescriptor handle_;
    std::deque<std::string> recent_;
    std::deque<std::string> unflushed_;
    int64_t bytesWritten_ = 0;
    std::optional<std::filesystem::path> fileURL_;
    std::optional<Refusal> refusal_;
    std::atomic<Level> minimumLevel_{Level::info};
    std::atomic<bool> echoToStderr_{false};
};

// Whole milliseconds from `since` to now, truncated toward zero.
int64_t elapsedMs(std::chrono::steady_clock::time_point since);

}  // namespace veyra
