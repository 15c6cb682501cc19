#pragma once

#include <filesystem>
#include <optional>

namespace veyra::test {

// Puts the shared log back as it was when this was made: the file it wrote to and whether it echoed to standard
// error. A scan points the shared log at the log file in its home folder; a test's home is a temporary folder, and a
// log left pointing there would keep a removed file open, and be pointed there again, making the folder anew, by the
// next test that put back what it found. When the log had no file, it is left with none: it is pointed where no
// folder can be made, so that it keeps its lines in memory as before any file was set.
class KeptSharedLog {
public:
    KeptSharedLog();
    ~KeptSharedLog();
    KeptSharedLog(const KeptSharedLog&) = delete;
    KeptSharedLog& operator=(const KeptSharedLog&) = delete;

private:
    std::optional<std::filesystem::path> file_;
    bool echo_ = false;
};

}  // namespace veyra::test
