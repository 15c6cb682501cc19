#pragma once

#include <chrono>
#include <filesystem>
#include <sys/types.h>

namespace veyra::test {

// Waits until the child `pid`, just started, has become `program`: its executable is that file and its command line
// is laid out. posix_spawn returns as soon as the child has left this process's memory in its exec, before the kernel
// has set out the new program's arguments, so for a moment (on a busy core, for a while) /proc/<pid>/cmdline reads
// empty and what is read of the child is not yet the program's. Looks again after a short pause until then; false
// when `bound` passes first, as it does for a child that ended without becoming the program.
bool waitUntilChildIsProgram(pid_t pid, const std::filesystem::path& program,
                             std::chrono::milliseconds bound = std::chrono::seconds(30));

}  // namespace veyra::test
