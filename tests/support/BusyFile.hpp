#pragma once

#include <filesystem>
#include <sys/types.h>

namespace veyra::test {

// A plain file of the caller's own at `path` (replacing what is there) that nobody may open for writing, not even
// root: a copy of the system's sleep program, kept running until the object goes. The system refuses to write to a
// program while it runs ("Text file busy"), where chmod denies root nothing.
class BusyFile {
public:
    explicit BusyFile(const std::filesystem::path& path);
    ~BusyFile();
    BusyFile(const BusyFile&) = delete;
    BusyFile& operator=(const BusyFile&) = delete;

    // Whether the system refuses to open it for writing (only Linux does for a running program).
    bool refusesWriting() const;

private:
    std::filesystem::path path_;
    pid_t pid_ = -1;
};

}  // namespace veyra::test
