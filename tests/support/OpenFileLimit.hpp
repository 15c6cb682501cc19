#pragma once

#include <sys/resource.h>

namespace veyra::test {

// This process's open-file limits for the life of the object: what a test sets is put back afterwards.
class OpenFileLimit {
public:
    OpenFileLimit() { ::getrlimit(RLIMIT_NOFILE, &previous_); }
    ~OpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &previous_); }
    OpenFileLimit(const OpenFileLimit&) = delete;
    OpenFileLimit& operator=(const OpenFileLimit&) = delete;

    // Raises the soft limit to the hard one, and both to the most the kernel allows where this process may (as
    // root, outside a container that forbids it); returns the soft limit now.
    rlim_t raise();

    static void setSoft(rlim_t value);

private:
    rlimit previous_{};
};

}  // namespace veyra::test
