#pragma once

#include <spawn.h>

namespace veyra::test {

// Spawn attributes that start a program as a terminal does: nothing blocked and the exit signals (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT) at their defaults, whatever this test was started with (a script's background job starts with
// SIGINT ignored, and a child would keep that).
class TerminalStart {
public:
    TerminalStart();
    ~TerminalStart();
    TerminalStart(const TerminalStart&) = delete;
    TerminalStart& operator=(const TerminalStart&) = delete;

    const posix_spawnattr_t* attributes() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

}  // namespace veyra::test
