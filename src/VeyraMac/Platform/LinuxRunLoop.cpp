#include "VeyraMac/Platform/LinuxRunLoop.hpp"

#include <algorithm>
#include <condition_variable>
#include <list>
#include <mutex>

namespace veyra {
namespace {

using Clock = std::chrono::steady_clock;

// `from + interval`, held at the clock's end instead of overflowing.
Clock::time_point later(Clock::time_point from, std::chrono::nanoseconds interval) {
    const auto room = Clock::time_point::max() - from;
    return interval >= room ? Clock::time_point::max() : from + interval;
}

}  // namespace

struct LinuxRunLoop::State {
    struct Entry {
        std::chrono::nanoseconds interval;
        Clock::time_point due;
        std::function<void()> action;
    };

    std::mutex lock;
    std::condition_variable_any changed;
    std::list<std::shared_ptr<Entry>> timers;
    uint64_t generation = 0;  // counts the changes to `timers`, so a waiting loop notices them
};

class LinuxRunLoop::Timer : public RunLoopTimer {
public:
    Timer(std::weak_ptr<State> state, std::weak_ptr<State::Entry> entry)
        : state_(std::move(state)), entry_(std::move(entry)) {}

    void invalidate() override {
        const auto state = state_.lock();
        if (!state) return;
        {
            std::lock_guard guard(state->lock);
            const auto entry = entry_.lock();
            state->timers.remove(entry);
            ++state->generation;
        }
        state->changed.notify_all();
    }

private:
    std::weak_ptr<State> state_;
    std::weak_ptr<State::Entry> entry_;
};

LinuxRunLoop::LinuxRunLoop() : owner_(std::this_thread::get_id()), state_(std::make_shared<State>()) {}

LinuxRunLoop::~LinuxRunLoop() = default;

bool LinuxRunLoop::isCurrent() const { return std::this_thread::get_id() == owner_; }

std::shared_ptr<RunLoopTimer> LinuxRunLoop::addRepeatingTimer(std::chrono::nanoseconds interval,
                                                              std::chrono::nanoseconds,
                                                              std::function<void()> action) {
    // An interval below one nanosecond would fire without end; one nanosecond is the shortest there is.
    interval = std::max(interval, std::chrono::nanoseconds(1));
    auto entry = std::make_shared<State::Entry>(State::Entry{interval, later(Clock::now(), interval), std::move(action)});
    {
        std::lock_guard guard(state_->lock);
        state_->timers.push_back(entry);
        ++state_->generation;
    }
    state_->changed.notify_all();
    return std::make_shared<Timer>(state_, entry);
}

bool LinuxRunLoop::run(std::stop_token stop) {
    if (!isCurrent()) return false;
    // A long wait is cut into pieces of an hour, so no deadline is ever handed to the system at the clock's end.
    constexpr auto longestWait = std::chrono::hours(1);
    std::unique_lock guard(state_->lock);
    while (!stop.stop_requested()) {
        std::shared_ptr<State::Entry> next;
        for (const auto& timer : state_->timers) {
            if (!next || timer->due < next->due) next = timer;
        }
        const auto now = Clock::now();
        if (!next || next->due > now) {
            const auto until = next ? std::min(next->due, later(now, longestWait)) : later(now, longestWait);
            const auto seen = state_->generation;
            state_->changed.wait_until(guard, stop, until, [&] { return state_->generation != seen; });
            continue;
        }
        // Due: the next firing is one interval after this one, or one interval from now when the loop fell behind.
        const auto following = later(next->due, next->interval);
        next->due = following > now ? following : later(now, next->interval);
        auto action = next->action;
        guard.unlock();
        action();
        guard.lock();
    }
    return true;
}

}  // namespace veyra
