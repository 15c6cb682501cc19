#include "VeyraCore/Support/ExitSignals.hpp"

#include <pthread.h>
#include <signal.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "VeyraCore/Support/Command.hpp"

namespace veyra {

namespace {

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

bool endChildrenOnExitSignals() {
    sigset_t signals;
    ::sigemptyset(&signals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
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
