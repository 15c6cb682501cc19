#include "support/TerminalStart.hpp"

#include <csignal>
#include <initializer_list>

namespace veyra::test {

TerminalStart::TerminalStart() {
    posix_spawnattr_init(&attributes_);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (const int each : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&defaults, each);
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setsigdefault(&attributes_, &defaults);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

TerminalStart::~TerminalStart() { posix_spawnattr_destroy(&attributes_); }

}  // namespace veyra::test
