#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace veyra {

// Whether the path names a regular file (through links) this user may run. A path holding NUL names none.
bool isExecutableFile(const std::string& path);

// The argument list and the optional environment of a program about to start, as the NULL-terminated arrays of C
// strings that posix_spawn and exec take. Owns the strings.
class ExecArguments {
public:
    using Environment = std::map<std::string, std::string>;

    // The executable's path as the first argument, then the arguments; the environment as "KEY=value" entries.
    // Nothing when a C string cannot carry a text whole (an argument, key or value holding NUL) or a key is empty or
    // holds "=" (it would set another variable than the one named, or none).
    static std::optional<ExecArguments> make(const std::string& executable, const std::vector<std::string>& arguments,
                                             const std::optional<Environment>& environment);

    char* const* arguments() const { return arguments_.data(); }
    // The given environment, or `inherited` when none was given.
    char* const* environment(char** inherited) const { return environment_ ? environment_->data() : inherited; }

private:
    class CStrings {
    public:
        explicit CStrings(std::vector<std::string> texts);
        // A move takes the vectors' buffers along, so the pointers keep pointing at the same strings; a copy would not.
        CStrings(CStrings&&) = default;
        CStrings(const CStrings&) = delete;
        CStrings& operator=(const CStrings&) = delete;
        char* const* data() const { return pointers_.data(); }

    private:
        std::vector<std::string> texts_;
        std::vector<char*> pointers_;
    };

    ExecArguments(std::vector<std::string> arguments, std::optional<std::vector<std::string>> environment);

    CStrings arguments_;
    std::optional<CStrings> environment_;
};

}  // namespace veyra
