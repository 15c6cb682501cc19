#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace veyra {

// A timer added to a run loop. Dropping the handle does not stop it; `invalidate` does.
class RunLoopTimer {
public:
    virtual ~RunLoopTimer() = default;

    // Called on the run loop's thread (also from the timer's own action), no firing follows once this returns;
    // from another thread, a firing already under way may still finish. Safe from any thread.
    virtual void invalidate() = 0;
};

// The main thread's run loop: the one thread on which the platform's interface work happens, and the timers that
// fire on it.
class RunLoop {
public:
    virtual ~RunLoop() = default;

    // Whether the caller runs on this run loop's thread.
    virtual bool isCurrent() const = 0;

    // Adds a timer that calls `action` on this run loop's thread every `interval`, the first time one interval from
    // now, until invalidated. It may fire up to `tolerance` late so that wake-ups can be coalesced; it also fires
    // while menus or modal loops run.
    virtual std::shared_ptr<RunLoopTimer> addRepeatingTimer(std::chrono::nanoseconds interval,
                                                            std::chrono::nanoseconds tolerance,
                                                            std::function<void()> action) = 0;
};

}  // namespace veyra
