#include "support/OpenFileLimit.hpp"

#include <string>

#include "support/TempDir.hpp"

namespace veyra::test {

rlim_t OpenFileLimit::raise() {
    const rlim_t most = std::stoull("0" + readFile("/proc/sys/fs/nr_open"));
    if (const rlimit widest{most, most}; most <= previous_.rlim_max || ::setrlimit(RLIMIT_NOFILE, &widest) != 0) {
        const rlimit hard{previous_.rlim_max, previous_.rlim_max};
        ::setrlimit(RLIMIT_NOFILE, &hard);
    }
    rlimit now{};
    ::getrlimit(RLIMIT_NOFILE, &now);
    return now.rlim_cur;
}

void OpenFileLimit::setSoft(rlim_t value) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = value;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace veyra::test
