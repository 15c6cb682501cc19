/*
 * Exercises AppLog: how each line is formatted, the in-memory ring of recent lines, the optional
 * echo to standard error, and the log file with its rotation and its refusal of anything but a
 * private plain file of its own. Most tests use a fixture whose log reads the real clock and
 * appends echoed text to a string, with a temporary folder for files. A line below the minimum
 * level is dropped. Otherwise it is kept in the ring, echoed if asked, and appended to the file
 * once configure has named one; configure also rotates an oversized file and writes lines held
 * before it. A refusal records why a folder or file was not used, and refusalAt reports the same
 * without changing anything.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <thread>

#include "VeyraCore/Support/AppLog.hpp"
#include "support/BusyFile.hpp"
#include "support/TempDir.hpp"

using namespace veyra;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The local time zone, set for the life of the object.
class ScopedTimeZone {
public:
    // Saves any existing TZ before overwriting it; tzset makes the C library read the variable
    // again, so local-time conversion in the code under test sees the new zone.
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) previous_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Restores the saved zone, or unsets TZ when none was set, so later tests see the process's
    // own zone again.
    ~ScopedTimeZone() {
        if (previous_) {
            ::setenv("TZ", previous_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    // Empty when TZ was unset at construction, which the destructor tells apart from a TZ that was
    // set to an empty value.
    std::optional<std::string> previous_;
};

class AppLogTest : public ::testing::Test {
protected:
    // The echo sink collects text instead of writing to stderr, so tests can compare exactly what
    // would be echoed; echoed is built after log, but the lambda touches it only when a line is
    // logged.
    AppLog log{[] { return std::chrono::system_clock::now(); },
               [this](std::string_view text) { echoed += std::string(text); }};
    std::string echoed;
    test::TempDir dir;

    // Reads the default file name in the temporary folder; tests that configure another name read
    // that file directly.
    std::string file() const { return test::readFile(dir.path() / "veyra.log"); }
};

// Returns the text after the first "] ", which in a formatted line is the message.
std::string lineMessage(const std::string& line) { return line.substr(line.find("] ") + 2); }

}  // namespace

// Raw values are lowercase and parsing is case-sensitive, so "Info" is not a level; the minimum
// level compares against the order debug < info < warn < error.
TEST(AppLogLevel, RawValues) {
    EXPECT_EQ(rawValue(LogLevel::warn), "warn");
    EXPECT_EQ(parseLogLevel("debug"), LogLevel::debug);
    EXPECT_EQ(parseLogLevel("error"), LogLevel::error);
    EXPECT_EQ(parseLogLevel("Info"), std::nullopt);
    EXPECT_LT(LogLevel::debug, LogLevel::info);
    EXPECT_LT(LogLevel::warn, LogLevel::error);
}

// A line holds the local date and time to the millisecond, the level padded to five characters,
// the bracketed category (even an empty one) and the message as given, newline included. 17:11:28Z
// two hours east becomes 19:11:28, and the added 123 ms shows as .123.
TEST(AppLogFormat, LineHoldsLocalTimeLevelCategoryAndMessage) {
    ScopedTimeZone zone("XYZ-2");  // two hours east of UTC
    const Date time = *parseISO8601("2026-12-13T17:11:28Z") + 123ms;
    struct Case { LogLevel level; const char* category; const char* expected; };
    const Case cases[] = {
        {LogLevel::info, "scan", "2026-12-13 19:11:28.123 INFO  [scan] a\nb"},
        {LogLevel::warn, "command", "2026-12-13 19:11:28.123 WARN  [command] a\nb"},
        {LogLevel::error, "x", "2026-12-13 19:11:28.123 ERROR [x] a\nb"},
        {LogLevel::debug, "", "2026-12-13 19:11:28.123 DEBUG [] a\nb"},
    };
    for (const auto& c : cases) EXPECT_EQ(AppLog::formatLine(time, c.level, c.category, "a\nb"), c.expected);

    // A log with a fixed clock yields the same text from info as formatLine does, and the ring
    // stores it without a trailing newline.
    AppLog log{[time] { return time; }, [](std::string_view) {}};
    log.info("scan", "hello");
    EXPECT_EQ(log.recentLines(1), std::vector<std::string>{"2026-12-13 19:11:28.123 INFO  [scan] hello"});
}

// The default minimum is above debug, so debug lines reach neither the ring, the file nor the
// echo, before or after configure. Lowering the minimum lets the next one reach all three, and the
// file and the echo end it with a newline.
TEST_F(AppLogTest, LinesBelowTheMinimumLevelGoNowhere) {
    log.setEchoToStderr(true);
    log.debug("scan", "hidden");
    log.configure(dir.path(), "veyra.log");
    log.debug("scan", "hidden too");
    EXPECT_TRUE(log.recentLines(10).empty());
    EXPECT_EQ(file(), "");
    EXPECT_EQ(echoed, "");

    log.setMinimumLevel(LogLevel::debug);
    log.debug("scan", "shown");
    ASSERT_EQ(log.recentLines(10).size(), 1u);
    EXPECT_NE(file().find(" DEBUG [scan] shown\n"), std::string::npos);
    EXPECT_NE(echoed.find(" DEBUG [scan] shown\n"), std::string::npos);
}

// After 601 lines the first has been dropped, so the oldest kept is "2". recentLines(n) gives the
// last n in order, never more than the 600 held, and none for zero.
TEST_F(AppLogTest, RingKeepsTheLatest600Lines) {
    for (int i = 1; i <= 601; ++i) log.info("t", std::to_string(i));
    const auto last = log.recentLines(5);
    ASSERT_EQ(last.size(), 5u);
    EXPECT_EQ(lineMessage(last.front()), "597");
    EXPECT_EQ(lineMessage(last.back()), "601");
    const auto all = log.recentLines(1000);
    ASSERT_EQ(all.size(), 600u);
    EXPECT_EQ(lineMessage(all.front()), "2");
    EXPECT_TRUE(log.recentLines(0).empty());
}

TEST_F(AppLogTest, LinesLoggedBeforeAFileIsSetAreWrittenWhenItIs) {
    for (int i = 1; i <= 700; ++i) log.info("t", std::to_string(i));
    EXPECT_FALSE(log.fileURL());
    const auto folder = dir.path() / "Library" / "Logs" / "Veyra";
    log.configure(folder, "veyra.log");
    EXPECT_EQ(log.fileURL(), folder / "veyra.log");
    log.info("t", "after");

    const std::string text = test::readFile(folder / "veyra.log");
    std::vector<std::string> messages;
    // Splits on newlines; any text after the last newline is ignored.
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        messages.push_back(lineMessage(text.substr(at, end - at)));
    }
    ASSERT_EQ(messages.size(), 601u);
    EXPECT_EQ(messages.front(), "101");
    EXPECT_EQ(messages[599], "700");
    EXPECT_EQ(messages.back(), "after");
}

// A file larger than rotateAt moves to the .1 name, replacing an older generation there, and an
// empty file takes its place; a file of exactly rotateAt stays, so rotation needs strictly more.
TEST_F(AppLogTest, ConfigureRotatesAFileOverTheLimit) {
    dir.write("veyra.log", std::string(3 * 1024 * 1024, 'a'));
    dir.write("veyra.1.log", "older generation");
    log.configure(dir.path(), "veyra.log");
    EXPECT_EQ(fs::file_size(dir.path() / "veyra.1.log"), 3u * 1024 * 1024);
    EXPECT_EQ(file(), "");

    // A file of exactly the limit stays.
    dir.write("other.log", std::string(AppLog::rotateAt, 'b'));
    log.configure(dir.path(), "other.log");
    EXPECT_EQ(fs::file_size(dir.path() / "other.log"), static_cast<uintmax_t>(AppLog::rotateAt));
    EXPECT_FALSE(fs::exists(dir.path() / "other.1.log"));
}

// A line is appended even when it carries the file past rotateAt, and the next write moves the
// file aside first. Starting 100 bytes under the limit, "fits" ends at or below it, the
// 100-character line crosses it and stays as the old file's last line, and "next" starts the new
// file.
TEST_F(AppLogTest, WriteThatCrossesTheLimitRotates) {
    dir.write("veyra.log", std::string(AppLog::rotateAt - 100, 'a'));
    log.configure(dir.path(), "veyra.log");
    log.info("t", "fits");                      // ends at or below the limit
    log.info("t", std::string(100, 'c'));       // crosses it
    log.info("t", "next");
    const std::string rotated = test::readFile(dir.path() / "veyra.1.log");
    EXPECT_GT(rotated.size(), static_cast<size_t>(AppLog::rotateAt));
    EXPECT_EQ(rotated.substr(rotated.size() - 101), std::string(100, 'c') + "\n");
    EXPECT_EQ(lineMessage(file()), "next\n");
}

// Each ".log" in the name gets ".1" before it, as "a.log.log" shows; a name with no ".log" gets
// ".1" appended, so the rotated name always differs from the file's.
TEST(AppLogRotation, RotatedNameIsNeverTheFileItself) {
    EXPECT_EQ(AppLog::rotatedName("veyra.log"), "veyra.1.log");
    EXPECT_EQ(AppLog::rotatedName("a.log.log"), "a.1.log.1.log");
    EXPECT_EQ(AppLog::rotatedName("trace"), "trace.1");
    EXPECT_EQ(AppLog::rotatedName("notes.txt"), "notes.txt.1");
}

// The old contents move to "trace.1", and "trace" is created again, empty.
TEST_F(AppLogTest, FileWithoutLogInItsNameRotatesBesideItself) {
    dir.write("trace", std::string(3 * 1024 * 1024, 'a'));
    log.configure(dir.path(), "trace");
    EXPECT_EQ(fs::file_size(dir.path() / "trace.1"), 3u * 1024 * 1024);
    EXPECT_EQ(fs::file_size(dir.path() / "trace"), 0u);
}

// A folder at the file's name cannot be opened. Lines held before that failing configure are given
// up, while lines logged after it are held and written by the next configure that succeeds; the
// ring keeps both.
TEST_F(AppLogTest, FileThatCannotBeOpenedLeavesTheLogOnItsBuffers) {
    fs::create_directories(dir.path() / "veyra.log");  // a folder where the file should be
    log.info("t", "dropped");
    log.configure(dir.path(), "veyra.log");
    log.info("t", "kept");
    log.configure(dir.path() / "elsewhere", "veyra.log");
    EXPECT_EQ(lineMessage(test::readFile(dir.path() / "elsewhere" / "veyra.log")), "kept\n");
    EXPECT_EQ(log.recentLines(10).size(), 2u);
}

// Uses lstat, so these are the permission bits of the entry itself, not of a link's target; a
// failed lstat leaves zero.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// With umask 022 the log file is still created with mode 0600. At configure, files left readable
// by others are changed to 0600, both the one rotated to .1 and the new one, and a small file that
// stays is changed too.
TEST_F(AppLogTest, TheFileAndItsRotatedGenerationArePrivate) {
    const auto old = ::umask(022);
    log.configure(dir.path(), "veyra.log");
    log.info("t", "one");
    EXPECT_EQ(modeOf(dir.path() / "veyra.log"), 0600u);

    // Logs an earlier version left readable to others are made private, the one rotated away as well.
    dir.write("big.log", std::string(3 * 1024 * 1024, 'a'));
    dir.write("small.log", "earlier\n");
    ::umask(old);
    log.configure(dir.path(), "big.log");
    EXPECT_EQ(fs::file_size(dir.path() / "big.1.log"), 3u * 1024 * 1024);
    EXPECT_EQ(modeOf(dir.path() / "big.1.log"), 0600u);
    EXPECT_EQ(modeOf(dir.path() / "big.log"), 0600u);
    log.configure(dir.path(), "small.log");
    EXPECT_EQ(modeOf(dir.path() / "small.log"), 0600u);
}

// Each case plants something at the log's name that is not a plain file of its own: a FIFO, a
// symlink to a file, to a missing target or to a device, or a second hard link to another file.
// configure must not open it, write through it or create the link's target. It still reports the
// path as fileURL, records a file refusal, and the entry is removed before the next case.
TEST_F(AppLogTest, NothingButAPlainFileOfItsOwnIsWrittenTo) {
    const auto outside = dir.write("outside/notes.txt", "mine\n");
    struct Case {
        const char* name;
        std::function<void()> plant;
    };
    const Case cases[] = {
        {"pipe", [&] { dir.fifo("logs/veyra.log"); }},
        {"symbolic link to a file", [&] { dir.link("logs/veyra.log", outside); }},
        {"symbolic link to nothing yet", [&] { dir.link("logs/veyra.log", dir.path() / "outside/new.txt"); }},
        {"hard link to a file", [&] {
             fs::remove(dir.path() / "logs/veyra.log");
             fs::create_hard_link(outside, dir.path() / "logs/veyra.log");
         }},
        {"device", [&] { dir.link("logs/veyra.log", "/dev/null"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(dir.path() / "logs");
        c.plant();
        log.info("t", "before");
        // A pipe nobody reads would hold an opening that waits for a reader: this returns at once.
        log.configure(dir.path() / "logs", "veyra.log");
        log.info("t", "after");
        EXPECT_EQ(log.fileURL(), dir.path() / "logs" / "veyra.log");
        EXPECT_EQ(test::readFile(outside), "mine\n");
        EXPECT_FALSE(fs::exists(dir.path() / "outside/new.txt"));
        EXPECT_EQ(lineMessage(log.recentLines(1).front()), "after");
        EXPECT_EQ(log.refusal(), (AppLog::Refusal{.path = dir.path() / "logs" / "veyra.log", .folder = false}));
        fs::remove(dir.path() / "logs/veyra.log");
    }
    // The log goes on once a file of its own can be made, starting with the line it held meanwhile.
    log.configure(dir.path() / "logs", "veyra.log");
    log.info("t", "written");
    const auto last = log.recentLines(2);
    EXPECT_EQ(lineMessage(last[0]), "after");
    // The file holds only the last held line and the new one, so lines held across the earlier
    // refused configures were given up.
    EXPECT_EQ(test::readFile(dir.path() / "logs" / "veyra.log"), last[0] + "\n" + last[1] + "\n");
    EXPECT_EQ(log.refusal(), std::nullopt);
}

// A plain file of its own that the system will not let be written (a running program refuses even root; a folder
// without write permission refuses anyone else) leaves the log off with the system's reason, not as a file that is
// not its own, and the probe tells the same without changing anything.
TEST_F(AppLogTest, AFileTheSystemWillNotLetBeWrittenIsRefusedWithItsReason) {
    const auto logs = dir.path() / "logs";
    const auto file = logs / "veyra.log";
    fs::create_directories(logs);
    ::chmod(logs.c_str(), 0700);
    {
        // The folder is 0700, so the only obstacle is the busy file, which fails with ETXTBSY.
        const test::BusyFile busy(file);
        ASSERT_TRUE(busy.refusesWriting());
        // Recorded to show that neither the probe nor configure truncated or rotated the file.
        const auto program = fs::file_size(file);
        const auto probed = AppLog::refusalAt(logs, "veyra.log");
        log.configure(logs, "veyra.log");
        const AppLog::Refusal refused{.path = file, .folder = false, .error = ETXTBSY};
        EXPECT_EQ(log.refusal(), refused);
        EXPECT_EQ(probed, refused);
        // describe shortens the home prefix to "~" and appends the system's message for errors
        // other than a refused permission.
        EXPECT_EQ(refused.describe(dir.str()), "~/logs/veyra.log is not writable (Text file busy)");
        EXPECT_EQ(fs::file_size(file), program);
    }
    fs::remove(file);
    // Root ignores folder permissions, so the read-only folder case runs only for other users; it
    // gives EACCES and creates no file.
    if (::geteuid() != 0) {
        ::chmod(logs.c_str(), 0500);
        const auto probed = AppLog::refusalAt(logs, "veyra.log");
        log.configure(logs, "veyra.log");
        const AppLog::Refusal refused{.path = file, .folder = false, .error = EACCES};
        EXPECT_EQ(log.refusal(), refused);
        EXPECT_EQ(probed, refused);
        EXPECT_FALSE(fs::exists(file));
        ::chmod(logs.c_str(), 0700);
    }
    // Once the file can be made the log goes on, starting with the line it held meanwhile.
    log.info("t", "held");
    EXPECT_EQ(AppLog::refusalAt(logs, "veyra.log"), std::nullopt);
    EXPECT_FALSE(fs::exists(file));  // the probe made nothing
    log.configure(logs, "veyra.log");
    EXPECT_EQ(log.refusal(), std::nullopt);
    EXPECT_EQ(lineMessage(test::readFile(file)), "held\n");

    // A refused permission is what "not writable" says; any other reason is the system's.
    for (const int error : {EACCES, EPERM}) {
        EXPECT_EQ((AppLog::Refusal{.path = "/Users/ann/Library/Logs/Veyra/veyra.log", .error = error}.describe("/Users/ann")),
                  "~/Library/Logs/Veyra/veyra.log is not writable");
    }
    EXPECT_EQ((AppLog::Refusal{.path = "/Users/ann/Library/Logs/Veyra/veyra.log", .error = EROFS}.describe("/Users/ann")),
              "~/Library/Logs/Veyra/veyra.log is not writable (Read-only file system)");
}

// Only a private folder of the user's own holds the log: nobody else can put a link or a pipe at its name there,
// and a link in its place is not followed.
TEST_F(AppLogTest, OnlyAPrivateFolderOfTheUsersOwnHoldsTheLog) {
    const auto logs = dir.path() / "logs";
    const auto elsewhere = dir.path() / "elsewhere";
    fs::create_directories(elsewhere);
    // Creates the folder, then sets its mode with chmod, so the umask cannot change the bits.
    const auto folderWithMode = [&](mode_t mode) {
        fs::create_directory(logs);
        ::chmod(logs.c_str(), mode);
    };
    struct Case {
        const char* name;
        std::function<void()> plant;
        bool used;
    };
    // Links, whether to a folder or dangling, folders writable by group or others, and a plain
    // file are all refused as a folder. A folder only the user can write is used even if others
    // can read it, and a missing one is created.
    std::vector<Case> cases = {
        {"link to a folder", [&] { fs::create_directory_symlink(elsewhere, logs); }, false},
        {"link to nothing yet", [&] { fs::create_directory_symlink(dir.path() / "nothing", logs); }, false},
        {"writable by its group", [&] { folderWithMode(0775); }, false},
        {"writable by others", [&] { folderWithMode(0757); }, false},
        {"a file", [&] { dir.write("logs", "mine\n"); }, false},
        {"the user's, readable by others", [&] { folderWithMode(0755); }, true},
        {"missing", [] {}, true},
    };
    // Root may give the folder to another user.
    if (::geteuid() == 0) cases.push_back({"another user's", [&] {
        folderWithMode(0700);
        ASSERT_EQ(::chown(logs.c_str(), 65534, 65534), 0);
    }, false});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.plant();
        const auto probed = AppLog::refusalAt(logs, "veyra.log");
        log.configure(logs, "veyra.log");
        log.info("t", "line");
        const auto refused = c.used ? std::nullopt : std::optional(AppLog::Refusal{.path = logs, .folder = true});
        EXPECT_EQ(log.refusal(), refused);
        EXPECT_EQ(probed, c.name == std::string("missing") ? std::nullopt : refused);
        EXPECT_EQ(fs::exists(logs / "veyra.log"), c.used);
        EXPECT_FALSE(fs::exists(elsewhere / "veyra.log"));
        EXPECT_FALSE(fs::exists(dir.path() / "nothing"));
        fs::remove_all(logs);
    }
    EXPECT_EQ((AppLog::Refusal{.path = "/Users/ann/Library/Logs/Veyra", .folder = true}.describe("/Users/ann")),
              "~/Library/Logs/Veyra is not a private folder of its own");
    EXPECT_EQ((AppLog::Refusal{.path = "/Users/ann/Library/Logs/Veyra/veyra.log", .folder = false}.describe("/Users/ann")),
              "~/Library/Logs/Veyra/veyra.log is not a plain file of its own");
}

// A file of the user's linked at the log's name past the limit is neither made private nor moved away.
TEST_F(AppLogTest, AHardLinkPastTheLimitIsNotRotatedNorItsModeChanged) {
    const auto outside = dir.write("outside/notes.txt", std::string(3 * 1024 * 1024, 'a'));
    ::chmod(outside.c_str(), 0644);
    fs::create_hard_link(outside, dir.path() / "veyra.log");
    // The link count of 2 marks the name as shared, so configure neither chmods nor rotates it,
    // though it is past the limit, and refuses it as a file.
    log.configure(dir.path(), "veyra.log");
    log.info("t", "line");
    EXPECT_EQ(modeOf(outside), 0644u);
    EXPECT_EQ(fs::file_size(outside), 3u * 1024 * 1024);
    EXPECT_EQ(fs::hard_link_count(outside), 2u);
    EXPECT_FALSE(fs::exists(dir.path() / "veyra.1.log"));
    EXPECT_EQ(log.refusal(), (AppLog::Refusal{.path = dir.path() / "veyra.log", .folder = false}));
}

// A message over messageLimit is cut after a whole character, here after a complete two-byte
// combining mark, and ends with "… (cut)". The result stays within the limit and no more than 16
// bytes under it.
TEST_F(AppLogTest, ALongMessageIsCutAtACharacterAndMarked) {
    log.configure(dir.path(), "veyra.log");
    // One character with endless combining marks: a single line of 12 MB would otherwise reach the file.
    std::string marks = "e";
    while (marks.size() < 12 * 1024 * 1024) marks += "\u0301";
    log.error("agent", marks);
    log.info("t", std::string(AppLog::messageLimit, 'x'));  // exactly the limit stays whole

    const auto lines = log.recentLines(2);
    ASSERT_EQ(lines.size(), 2u);
    const std::string cut = lineMessage(lines[0]);
    EXPECT_LE(cut.size(), AppLog::messageLimit);
    EXPECT_GT(cut.size(), AppLog::messageLimit - 16);
    EXPECT_TRUE(cut.ends_with("\u0301\u2026 (cut)")) << cut.substr(cut.size() - 20);
    EXPECT_EQ(lineMessage(lines[1]), std::string(AppLog::messageLimit, 'x'));
    EXPECT_EQ(file(), lines[0] + "\n" + lines[1] + "\n");
}

// Only lines logged after echo is turned on are copied, each as the ring's line plus a newline.
TEST_F(AppLogTest, EchoCopiesEveryLineToStandardError) {
    log.info("t", "quiet");
    log.setEchoToStderr(true);
    log.warn("t", "one");
    log.error("t", "two");
    const auto lines = log.recentLines(2);
    EXPECT_EQ(echoed, lines[0] + "\n" + lines[1] + "\n");
}

// Four threads log 200 lines each at the same time. Every file line must be 85 characters (23 of
// date and time, 7 for the spaces and padded level, 5 for "[tN] ", 50 of message), and there must
// be 800 of them, so no line is split by another or lost.
TEST_F(AppLogTest, ConcurrentLinesStayWhole) {
    log.configure(dir.path(), "veyra.log");
    {
        // The jthreads join when the vector leaves this block, so the file is read only after
        // every writer has finished.
        std::vector<std::jthread> writers;
        for (int t = 0; t < 4; ++t) {
            writers.emplace_back([this, t] {
                for (int i = 0; i < 200; ++i) log.info(std::string("t").append(std::to_string(t)), std::string(50, 'x'));
            });
        }
    }
    const std::string text = file();
    size_t lines = 0;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1, ++lines) {
        EXPECT_EQ(end - at, 23u + 7u + 5u + 50u);
    }
    EXPECT_EQ(lines, 800u);
}

// Each call to shared returns the same object.
TEST(AppLogShared, IsOneInstance) { EXPECT_EQ(&AppLog::shared(), &AppLog::shared()); }

// The start lies 1.5 s back on the steady clock; the wide upper bound allows for a slow machine.
TEST(ElapsedMs, CountsWholeMilliseconds) {
    const auto start = std::chrono::steady_clock::now() - 1500ms;
    EXPECT_GE(elapsedMs(start), 1500);
    EXPECT_LT(elapsedMs(start), 1500 + 10000);
}
