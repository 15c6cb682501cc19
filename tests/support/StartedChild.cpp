#include "support/StartedChild.hpp"

#include <thread>

#include "support/TempDir.hpp"

namespace veyra::test {

bool waitUntilChildIsProgram(pid_t pid, const std::filesystem::path& program, std::chrono::milliseconds bound) {
    std::error_code error;
    const auto expected = std::filesystem::canonical(program, error);
    if (error) return false;
    const auto proc = std::filesystem::path("/proc") / std::to_string(pid);
    const auto end = std::chrono::steady_clock::now() + bound;
    while (true) {
        // The executable first: once it is the program's, the command line read next is the program's too, empty
        // until the kernel has laid it out whole.
        const auto executable = std::filesystem::read_symlink(proc / "exe", error);
        if (!error && executable == expected && !readFile(proc / "cmdline").empty()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace veyra::test
