#pragma once

#include <chrono>
#include <cstdint>

namespace veyra {

// Elapsed time since construction, on the monotonic clock.
class Stopwatch {
public:
    Stopwatch() : start_(std::chrono::steady_clock::now()) {}

    std::chrono::steady_clock::duration elapsed() const { return std::chrono::steady_clock::now() - start_; }
    // Whole milliseconds, truncated toward zero.
    int64_t elapsedMs() const { return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed()).count(); }

private:
    std::chrono::steady_clock::time_point start_;
};

}  // namespace veyra
