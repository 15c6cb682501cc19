#include "VeyraCore/Support/DetachedLaunch.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "VeyraCore/Support/DescriptorLimit.hpp"
#include "VeyraCore/Support/ExecArguments.hpp"
#include "VeyraCore/Support/FileDescriptor.hpp"

extern char** environ;

namespace veyra {
namespace {

[[noreturn]] void failLaunch(const std::string& executable, int code) {
    throw CommandError("cannot launch " + executable + ": " + std::strerror(code));
}

// A descriptor closed on exec and above the standard ones, so that putting /dev/null on 0, 1 and 2 in the child
// never replaces it.
int aboveStandardDescriptors(int fd, const std::string& executable) {
    if (fd > STDERR_FILENO) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    ::close(fd);
    if (moved < 0) failLaunch(executable, error);
    return moved;
}

// Writes the error code to the parent, the only thing a failing child tells it.
void report(int fd, int code) {
    while (::write(fd, &code, sizeof code) < 0 && errno == EINTR) {
    }
}

// Runs in the grandchild, between fork and exec: only calls that are safe after a fork in a threaded process.
[[noreturn]] void becomeProgram(const char* path, char* const* arguments, char* const* environment, int devNull,
                                int reportFd, int highestFd) {
    ::setsid();
    for (int standard = STDIN_FILENO; standard <= STDERR_FILENO; ++standard) {
        if (::dup2(devNull, standard) < 0) {
            report(reportFd, errno);
            ::_exit(127);
        }
    }
    // The report descriptor moves to 3 (still closed on exec); every descriptor above it is closed.
    if (reportFd != STDERR_FILENO + 1) {
#if defined(__APPLE__)
        // macOS has no dup3: the copy is marked once made (nothing else runs in this process meanwhile).
        const bool moved = ::dup2(reportFd, STDERR_FILENO + 1) >= 0 &&
                           ::fcntl(STDERR_FILENO + 1, F_SETFD, FD_CLOEXEC) == 0;
#else
        const bool moved = ::dup3(reportFd, STDERR_FILENO + 1, O_CLOEXEC) >= 0;
#endif
        if (!moved) {
            report(reportFd, errno);
            ::_exit(127);
        }
        reportFd = STDERR_FILENO + 1;
    }
#if defined(__APPLE__)
    // macOS has no close_range: every one is closed on its own.
    for (int fd = STDERR_FILENO + 2; fd < highestFd; ++fd) ::close(fd);
#else
    if (::close_range(STDERR_FILENO + 2, ~0U, 0) != 0) {
        for (int fd = STDERR_FILENO + 2; fd < highestFd; ++fd) ::close(fd);
    }
#endif
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    ::sigemptyset(&defaults.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &defaults, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(path, arguments, environment);
    report(reportFd, errno);
    ::_exit(127);
}

}  // namespace

void launchDetached(const std::string& executable, const std::vector<std::string>& arguments,
                    const std::optional<Command::Environment>& environment) {
    if (!isExecutableFile(executable)) throw CommandError("not executable: " + executable);

    const auto exec = ExecArguments::make(executable, arguments,
                                          environment ? *environment
                                                      : Command::inheritable(Command::environment(environ)));
    if (!exec) failLaunch(executable, EINVAL);

    // Where the child closes its descriptors one by one, it closes those below this bound.
    const int highestFd = descriptorLimit();

    const int nullFd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nullFd < 0) failLaunch(executable, errno);
    const FileDescriptor devNull(aboveStandardDescriptors(nullFd, executable));
    int ends[2];
#if defined(__APPLE__)
    // macOS has no pipe2: the ends are marked once made (a child another thread starts meanwhile closes them on
    // its own way to its program, as every child of this process does).
    if (::pipe(ends) != 0) failLaunch(executable, errno);
    FileDescriptor readEnd(ends[0]);
    FileDescriptor writeEnd(ends[1]);
    for (const int end : ends) {
        if (::fcntl(end, F_SETFD, FD_CLOEXEC) != 0) failLaunch(executable, errno);
    }
#else
    if (::pipe2(ends, O_CLOEXEC) != 0) failLaunch(executable, errno);
    FileDescriptor readEnd(ends[0]);
    FileDescriptor writeEnd(ends[1]);
#endif
    readEnd.reset(aboveStandardDescriptors(readEnd.release(), executable));
    writeEnd.reset(aboveStandardDescriptors(writeEnd.release(), executable));

    // No signal handler of this process may run in a child before the grandchild has restored the defaults.
    sigset_t all, previous;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t middle = ::fork();
    if (middle == 0) {
        const pid_t program = ::fork();
        if (program < 0) report(writeEnd.get(), errno);
        if (program != 0) ::_exit(program < 0 ? 1 : 0);
        becomeProgram(executable.c_str(), exec->arguments(), exec->environment(environ),
                      devNull.get(), writeEnd.get(), highestFd);
    }
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    writeEnd.close();
    if (middle < 0) failLaunch(executable, forkError);

    // The middle child exits at once; a process that ignores SIGCHLD has it reaped already.
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    // The write end closes at the program's exec (or with the grandchild); an error code arrives before that.
    int code = 0;
    std::size_t received = 0;
    while (received < sizeof code) {
        const ssize_t n = ::read(readEnd.get(), reinterpret_cast<char*>(&code) + received, sizeof code - received);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        received += static_cast<std::size_t>(n);
    }
    if (received == sizeof code) failLaunch(executable, code);
}

}  // namespace veyra
