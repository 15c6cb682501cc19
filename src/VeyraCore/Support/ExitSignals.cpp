#include "VeyraCore/Support/ExitSignals.hpp"

#include <chrono>
#include <mutex>
#include <pthread.h>
#include <set>
#include <signal.h>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "VeyraCore/Support/AtomicFile.hpp"
#include "VeyraCore/Support/Command.hpp"

namespace veyra {

namespace {

// How long an ending waits for an atomic write under way (a scan's record) to put its file in place: a record is
// written and flushed in far less, and a write stuck on a slow disk must not hold the user's Ctrl-C.
constexpr auto kWriteGrace = std::chrono::seconds(2);

// The folders to remove, and those to empty, when an exit signal ends the process. Never destroyed, as the list of
// running children: the signal may come while the process runs its exit.
struct FoldersToRemove {
    std::mutex mutex;
    std::set<std::string> folders;
    std::multiset<std::string> emptied;  // once for each run that uses the folder

    static FoldersToRemove& shared() {
        static auto* const list = new FoldersToRemove;
        return *list;
    }
};

bool ignored(int signal) {
    struct sigaction current {};
    return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

[[noreturn]] void endOn(const sigset_t& signals) {
    int received = 0;
    while (::sigwait(&signals, &received) != 0) {
    }
    // SIGKILL at once, no grace: nothing reads what a child does from here on, and a child that would not stop on
    // a polite request would hold the user's Ctrl-C.
    Command::endRunningChildren();
    finishAtomicWritesForExit(kWriteGrace);
    {
        // Kept locked until the end, so that no owner removes a folder at the same time.
        auto& list = FoldersToRemove::shared();
        list.mutex.lock();
        for (const auto& folder : list.folders) removeFolderTree(folder);
        for (auto folder = list.emptied.begin(); folder != list.emptied.end();
             folder = list.emptied.upper_bound(*folder)) {
            emptyFolder(*folder);
        }
    }
    // SIGQUIT's default action would also write a core file, which would hold the keys in this process's memory.
    const struct rlimit noCore {};
    ::setrlimit(RLIMIT_CORE, &noCore);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    ::sigemptyset(&defaults.sa_mask);
    ::sigaction(received, &defaults, nullptr);
    sigset_t one;
    ::sigemptyset(&one);
    ::sigaddset(&one, received);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(received);
    ::_exit(128 + received);
}

}  // namespace

void removeOnExitSignal(const std::string& folder) {
    auto& list = FoldersToRemove::shared();
    const std::lock_guard lock(list.mutex);
    list.folders.insert(folder);
}

void keepOnExitSignal(const std::string& folder) {
    auto& list = FoldersToRemove::shared();
    const std::lock_guard lock(list.mutex);
    list.folders.erase(folder);
}

void emptyOnExitSignal(const std::string& folder) {
    auto& list = FoldersToRemove::shared();
    const std::lock_guard lock(list.mutex);
    list.emptied.insert(folder);
}

void keepContentsOnExitSignal(const std::string& folder) {
    auto& list = FoldersToRemove::shared();
    const std::lock_guard lock(list.mutex);
    if (const auto found = list.emptied.find(folder); found != list.emptied.end()) list.emptied.erase(found);
}

bool endChildrenOnExitSignals() {
    sigset_t signals;
    ::sigemptyset(&signals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        if (!ignored(signal)) ::sigaddset(&signals, signal);
    }
    sigset_t previous;
    if (::pthread_sigmask(SIG_BLOCK, &signals, &previous) != 0) return false;
    try {
        std::thread([signals] { endOn(signals); }).detach();
    } catch (const std::system_error&) {
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return false;
    }
    return true;
}

}  // namespace veyra
