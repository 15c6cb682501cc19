#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

namespace veyra {

// Work that runs to its end on a thread of its own while callers wait for it only as long as they choose. The
// thread shares ownership of the result with every copy of the task, so a caller may stop waiting (a time limit,
// a stop request) and go away: the work finishes by itself and its result is kept for any other waiter, or
// dropped with the last owner. Any number of threads may wait on copies of one task at once.
//
// Whatever the work needs after its caller has gone it must own (capture shared pointers, not references).
template <class T>
class DetachedTask {
public:
    // Starts `work` on a new detached thread. Throws std::system_error when no thread can be started.
    template <class Work>
    static DetachedTask start(Work&& work) {
        DetachedTask task;
        std::thread([state = task.state_, body = std::function<T()>(std::forward<Work>(work))]() mutable {
            state->run(body);
        }).detach();
        return task;
    }

    // The work's value once it has ended (its exception rethrown); nothing when `stop` is requested first.
    std::optional<T> wait(std::stop_token stop = {}) const {
        std::unique_lock lock(state_->mutex);
        state_->done.wait(lock, stop, [&] { return state_->finished; });
        return take(lock);
    }

    // The same, giving up also when `limit` passes first.
    template <class Rep, class Period>
    std::optional<T> waitFor(std::chrono::duration<Rep, Period> limit, std::stop_token stop = {}) const {
        std::unique_lock lock(state_->mutex);
        state_->done.wait_for(lock, stop, limit, [&] { return state_->finished; });
        return take(lock);
    }

    bool finished() const {
        std::lock_guard lock(state_->mutex);
        return state_->finished;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable_any done;
        bool finished = false;
        std::optional<T> value;
        std::exception_ptr error;

        void run(std::function<T()>& body) {
            std::optional<T> result;
            std::exception_ptr failure;
            try {
                result.emplace(body());
            } catch (...) {
                failure = std::current_exception();
            }
            {
                std::lock_guard lock(mutex);
                value = std::move(result);
                error = failure;
                finished = true;
            }
            done.notify_all();
        }
    };

    DetachedTask() : state_(std::make_shared<State>()) {}

    std::optional<T> take(std::unique_lock<std::mutex>&) const {
        if (!state_->finished) return std::nullopt;
        if (state_->error) std::rethrow_exception(state_->error);
        return state_->value;
    }

    std::shared_ptr<State> state_;
};

}  // namespace veyra
