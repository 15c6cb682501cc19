#pragma once

#include <memory>
#include <stop_token>
#include <thread>

#include "VeyraMac/Platform/RunLoop.hpp"

namespace veyra {

// A run loop of the thread that made it (the program's main thread when `main` builds the platform): timers fire
// only while that thread is inside `run`, one at a time, in the order they fall due.
class LinuxRunLoop : public RunLoop {
public:
    LinuxRunLoop();
    ~LinuxRunLoop() override;

    bool isCurrent() const override;
    std::shared_ptr<RunLoopTimer> addRepeatingTimer(std::chrono::nanoseconds interval,
                                                    std::chrono::nanoseconds tolerance,
                                                    std::function<void()> action) override;

    // Fires the timers as they fall due until `stop` is requested. Returns false at once when called from any
    // other thread than the loop's own, true when stopped.
    bool run(std::stop_token stop);

private:
    struct State;
    class Timer;
    std::thread::id owner_;
    std::shared_ptr<State> state_;
};

}  // namespace veyra
