#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "VeyraMac/Platform/RunLoop.hpp"

namespace veyra::test {

// A run loop whose timers fire only when the test says so. Its thread is the one that made it.
class ManualRunLoop : public RunLoop {
public:
    struct Timer : RunLoopTimer {
        std::chrono::nanoseconds interval;
        std::chrono::nanoseconds tolerance;
        std::function<void()> action;
        bool valid = true;

        void invalidate() override { valid = false; }
    };

    bool isCurrent() const override { return std::this_thread::get_id() == owner_; }

    std::shared_ptr<RunLoopTimer> addRepeatingTimer(std::chrono::nanoseconds interval,
                                                    std::chrono::nanoseconds tolerance,
                                                    std::function<void()> action) override {
        auto timer = std::make_shared<Timer>();
        timer->interval = interval;
        timer->tolerance = tolerance;
        timer->action = std::move(action);
        timers.push_back(timer);
        return timer;
    }

    // Fires once each timer that is valid now, in the order they were added (a timer added meanwhile waits for
    // the next call); gives how many fired.
    int fire() {
        int fired = 0;
        const auto now = timers;
        for (const auto& timer : now) {
            if (!timer->valid) continue;
            timer->action();
            ++fired;
        }
        return fired;
    }

    // The timers not invalidated.
    std::vector<std::shared_ptr<Timer>> active() const {
        std::vector<std::shared_ptr<Timer>> result;
        for (const auto& timer : timers) {
            if (timer->valid) result.push_back(timer);
        }
        return result;
    }

    std::vector<std::shared_ptr<Timer>> timers;  // every timer ever added

private:
    std::thread::id owner_ = std::this_thread::get_id();
};

}  // namespace veyra::test
