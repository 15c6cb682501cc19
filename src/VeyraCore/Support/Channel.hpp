#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>

namespace veyra {

// An unbounded, thread-safe stream of values: any thread pushes, one consumer pops. After end() no more values are
// accepted; the consumer still receives what was queued before.
template <class T>
class Channel {
public:
    // Queues a value; false (and the value dropped) once the channel has ended.
    bool push(T value) {
        {
            std::lock_guard lock(mutex_);
            if (ended_) return false;
            queue_.push_back(std::move(value));
        }
        ready_.notify_one();
        return true;
    }

    // Waits for the next value; absent once the channel has ended and is drained, or when stop is requested.
    std::optional<T> pop(std::stop_token stop = {}) {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, stop, [&] { return !queue_.empty() || ended_; });
        if (queue_.empty()) return std::nullopt;
        T value = std::move(queue_.front());
        queue_.pop_front();
        return value;
    }

    // The next value if one is queued, without waiting.
    std::optional<T> tryPop() {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return std::nullopt;
        T value = std::move(queue_.front());
        queue_.pop_front();
        return value;
    }

    void end() {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        ready_.notify_all();
    }

    bool hasEnded() const {
        std::lock_guard lock(mutex_);
        return ended_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable_any ready_;
    std::deque<T> queue_;
    bool ended_ = false;
};

}  // namespace veyra
