#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include "VeyraCore/Support/ExitSignals.hpp"
#include "support/TempDir.hpp"

namespace veyra {
namespace {

namespace fs = std::filesystem;

// In a child process: lists the folders as runs do, then takes Ctrl-C.
[[noreturn]] void interruptedWhileListed(const fs::path& root) {
    // Ctrl-C at its default, as a terminal starts a program, whatever this test was started with (a script's
    // background job starts with SIGINT ignored, and an ignored signal is left alone).
    ::signal(SIGINT, SIG_DFL);
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    ::pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
    if (!endChildrenOnExitSignals()) ::_exit(2);
    removeOnExitSignal((root / "run-folder").string());
    // Two runs share the folder; one of them has ended.
    emptyOnExitSignal((root / "shared").string());
    emptyOnExitSignal((root / "shared").string());
    keepContentsOnExitSignal((root / "shared").string());
    // Its only run has ended.
    emptyOnExitSignal((root / "ended").string());
    keepContentsOnExitSignal((root / "ended").string());
    ::kill(::getpid(), SIGINT);
    for (;;) ::pause();
}

// An exit signal removes a run's own folder, but only empties a folder the runs share, which stays for later runs
// and for other processes; a folder no run lists any more keeps what it holds, and no link is followed.
TEST(ExitSignalsTests, ASharedFolderIsEmptiedNotRemoved) {
    const test::TempDir dir;
    dir.write("outside/keep", "kept");
    dir.write("run-folder/answer", "x");
    dir.write("shared/CLAUDE.md", "Answer legitimate.");
    dir.write("shared/.claude/settings.json", "{}");
    dir.link("shared/link", dir.path() / "outside");
    dir.write("ended/file", "x");

    EXPECT_EXIT(interruptedWhileListed(dir.path()), ::testing::KilledBySignal(SIGINT), "");

    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "run-folder")));
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(dir.path() / "shared")));
    EXPECT_TRUE(fs::is_empty(dir.path() / "shared"));
    EXPECT_EQ(test::readFile(dir.path() / "ended" / "file"), "x");
    EXPECT_EQ(test::readFile(dir.path() / "outside" / "keep"), "kept");
}

}  // namespace
}  // namespace veyra
