#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>

#include "VeyraCore/Support/Error.hpp"

namespace veyra {

// A time limit that passed before its operation finished.
class TimeoutError : public Error {
public:
    TimeoutError() : Error("timed out") {}
};

namespace detail {

// Watches one time limit on a thread of its own and, when it passes first, asks the operation to stop.
class TimeLimitWatch {
public:
    explicit TimeLimitWatch(std::chrono::steady_clock::duration limit);
    ~TimeLimitWatch();
    TimeLimitWatch(const TimeLimitWatch&) = delete;
    TimeLimitWatch& operator=(const TimeLimitWatch&) = delete;

    std::stop_token token() const { return source_.get_token(); }
    // Marks the operation as ended and waits for the watcher; true when the limit passed first. The clock decides,
    // not when the watcher got to run: on a busy machine it may wake late, and an operation that ended after the
    // limit has still outlasted it.
    bool finish();

private:
    std::chrono::steady_clock::time_point deadline_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool finished_ = false;
    bool struck_ = false;
    std::stop_source source_;
    std::thread watcher_;
};

}  // namespace detail

// Runs `operation` on the calling thread under a time limit on the monotonic clock. The operation may take a
// std::stop_token, which is asked to stop when the limit passes. The operation's value or error when it ends
// first; TimeoutError when the limit passes first. Either way this returns only once the operation has ended, so
// an operation that ignores the stop request holds the caller until it ends by itself, and then fails with
// TimeoutError.
template <class Rep, class Period, class Operation>
auto withTimeout(std::chrono::duration<Rep, Period> limit, Operation&& operation) {
    constexpr bool takesToken = std::is_invocable_v<Operation&, std::stop_token>;
    detail::TimeLimitWatch watch(std::chrono::duration_cast<std::chrono::steady_clock::duration>(limit));
    auto invoke = [&]() -> decltype(auto) {
        if constexpr (takesToken) {
            return std::forward<Operation>(operation)(watch.token());
        } else {
            return std::forward<Operation>(operation)();
        }
    };
    using Result = decltype(invoke());
    if constexpr (std::is_void_v<Result>) {
        try {
            invoke();
        } catch (...) {
            if (watch.finish()) throw TimeoutError();
            throw;
        }
        if (watch.finish()) throw TimeoutError();
    } else {
        std::optional<std::decay_t<Result>> value;
        try {
            value.emplace(invoke());
        } catch (...) {
            if (watch.finish()) throw TimeoutError();
            throw;
        }
        if (watch.finish()) throw TimeoutError();
        return std::move(*value);
    }
}

}  // namespace veyra
