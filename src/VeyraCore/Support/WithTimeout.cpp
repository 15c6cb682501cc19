#include "VeyraCore/Support/WithTimeout.hpp"

namespace veyra::detail {

TimeLimitWatch::TimeLimitWatch(std::chrono::steady_clock::duration limit)
    : deadline_(std::chrono::steady_clock::now() + limit) {
    watcher_ = std::thread([this, deadline = deadline_] {
        bool struck = false;
        {
            std::unique_lock lock(mutex_);
            changed_.wait_until(lock, deadline, [this] { return finished_; });
            if (!finished_) struck = struck_ = true;
        }
        if (struck) source_.request_stop();
    });
}

TimeLimitWatch::~TimeLimitWatch() { finish(); }

bool TimeLimitWatch::finish() {
    {
        std::lock_guard lock(mutex_);
        if (!finished_ && std::chrono::steady_clock::now() >= deadline_) struck_ = true;
        finished_ = true;
    }
    changed_.notify_all();
    if (watcher_.joinable()) watcher_.join();
    std::lock_guard lock(mutex_);
    return struck_;
}

}  // namespace veyra::detail
