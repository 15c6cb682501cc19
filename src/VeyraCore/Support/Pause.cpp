#include "VeyraCore/Support/Pause.hpp"

#include <condition_variable>
#include <mutex>

namespace veyra {

bool pause(std::chrono::nanoseconds duration, std::stop_token stop) {
    if (duration <= std::chrono::nanoseconds::zero()) return true;
    const auto deadline = std::chrono::steady_clock::now() + duration;
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    // Nothing notifies but the stop request, so the predicate is false until the deadline or the stop.
    woken.wait_until(lock, stop, deadline, [] { return false; });
    return std::chrono::steady_clock::now() >= deadline;
}

}  // namespace veyra
