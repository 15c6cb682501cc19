#include "support/HeapPeak.hpp"

#include <algorithm>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define VEYRA_HEAP_HOOKS 1
// The AddressSanitizer runtime's allocator interface (its header is not always installed).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*onAllocate)(const volatile void*, std::size_t),
                                              void (*onFree)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const void* pointer);
}
#endif

namespace veyra::test {

namespace {

struct Counter {
    bool counting = false;
    std::ptrdiff_t held = 0;
    std::ptrdiff_t peak = 0;
    std::size_t largestSize = 0;
    std::uintptr_t largestBlock = 0;
};

thread_local Counter counter;

#if defined(VEYRA_HEAP_HOOKS)
void onAllocate(const volatile void* pointer, std::size_t size) {
    if (!counter.counting) return;
    counter.held += static_cast<std::ptrdiff_t>(size);
    counter.peak = std::max(counter.peak, counter.held);
    if (size > counter.largestSize) {
        counter.largestSize = size;
        counter.largestBlock = reinterpret_cast<std::uintptr_t>(pointer);
    }
}

// A block allocated before counting began and freed during it lowers the count below the start: that is fine,
// the peak is still measured from the start.
void onFree(const volatile void* pointer) {
    if (!counter.counting || pointer == nullptr) return;
    counter.held -= static_cast<std::ptrdiff_t>(__sanitizer_get_allocated_size(const_cast<const void*>(pointer)));
}

bool installHooks() {
    return __sanitizer_install_malloc_and_free_hooks(onAllocate, onFree) != 0;
}
#endif

}  // namespace

bool HeapPeak::available() {
#if defined(VEYRA_HEAP_HOOKS)
    static const bool installed = installHooks();
    return installed;
#else
    return false;
#endif
}

HeapPeak::HeapPeak() {
    counter = Counter{};
    counter.counting = available();
}

HeapPeak::~HeapPeak() { counter.counting = false; }

std::size_t HeapPeak::bytes() const { return static_cast<std::size_t>(counter.peak); }

std::uintptr_t HeapPeak::largestBlock() const { return counter.largestBlock; }

}  // namespace veyra::test
