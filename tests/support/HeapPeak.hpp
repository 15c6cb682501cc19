#pragma once

#include <cstddef>
#include <cstdint>

namespace veyra::test {

// The largest number of heap bytes that the calling thread held at once, counted from construction: what it
// allocated less what it freed of that, at the worst moment. Other threads' allocations (a loopback server's) are
// not counted. Counting needs the AddressSanitizer's allocator hooks; without them `available()` is false.
class HeapPeak {
public:
    HeapPeak();
    ~HeapPeak();
    HeapPeak(const HeapPeak&) = delete;
    HeapPeak& operator=(const HeapPeak&) = delete;

    static bool available();

    // Bytes above what the thread held at construction.
    std::size_t bytes() const;
    // Where the largest block the thread allocated since construction begins (the first of the largest), or 0.
    std::uintptr_t largestBlock() const;
};

}  // namespace veyra::test
