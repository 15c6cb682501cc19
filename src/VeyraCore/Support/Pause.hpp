#pragma once

#include <chrono>
#include <stop_token>

namespace veyra {

// Sleeps for `duration` on the monotonic clock, waking early when `stop` is asked to stop (also when that was asked
// before the call). True when the whole duration passed, false when the stop request cut it short. A zero or
// negative duration returns true at once.
bool pause(std::chrono::nanoseconds duration, std::stop_token stop = {});

}  // namespace veyra
