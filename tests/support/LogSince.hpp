#pragma once

#include <string>
#include <vector>

namespace veyra::test {

// The shared application log's lines of one category written after this object was made, each as
// "LEVEL message" ("INFO opening Terminal to install Codex CLI"), so that tests run in one process do not see each
// other's lines.
class LogSince {
public:
    explicit LogSince(std::string category);
    std::vector<std::string> lines() const;

private:
    std::string category_;
    std::string marker_;
};

}  // namespace veyra::test
