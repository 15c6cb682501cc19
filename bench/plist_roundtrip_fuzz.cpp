// Writes random value trees as XML property lists in random conforming ways, reads each back, and stops at the first
// list that does not read as its tree, printing the list. Usage: plist_roundtrip_fuzz <seed> [iterations, default
// 100000]. Prints the seed, the lists read and the time taken; exits 1 on a mismatch.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "VeyraCore/PropertyList/PropertyListValue.hpp"
#include "support/PropertyListWriter.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <seed> [iterations]\n", argv[0]);
        return 2;
    }
    const uint64_t seed = std::strtoull(argv[1], nullptr, 10);
    const uint64_t iterations = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 100000;
    using veyra::PropertyListValue;
    std::mt19937_64 random(seed);
    const auto started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration writing{}, reading{};
    for (uint64_t i = 0; i < iterations; ++i) {
        const auto before = std::chrono::steady_clock::now();
        const auto tree = veyra::test::randomPropertyListValue(random);
        const auto written = veyra::test::randomXMLPropertyList(tree, random);
        const auto between = std::chrono::steady_clock::now();
        const auto parsed = PropertyListValue::parse(written.bytes);
        const auto bounded = PropertyListValue::parseWithin(written.bytes, {.values = 1u << 20, .textBytes = 1u << 24});
        reading += std::chrono::steady_clock::now() - between;
        writing += between - before;
        const char* failure = !parsed                                   ? "not read"
                              : !(*parsed == tree)                      ? "read as another tree"
                              : !(bounded.value == parsed)              ? "read otherwise within limits"
                              : bounded.values != written.values        ? "values miscounted"
                              : bounded.textBytes != written.textBytes ? "text miscounted"
                                                                        : nullptr;
        if (failure != nullptr) {
            std::printf("seed %llu, list %llu: %s\n", static_cast<unsigned long long>(seed),
                        static_cast<unsigned long long>(i), failure);
            std::fwrite(written.bytes.data(), 1, written.bytes.size(), stdout);
            std::printf("\n");
            return 1;
        }
    }
    const auto secondsOf = [](std::chrono::steady_clock::duration span) {
        return std::chrono::duration<double>(span).count();
    };
    std::printf("seed %llu: %llu lists read as written in %.2f s (writing %.2f s, reading %.2f s)\n",
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(iterations),
                secondsOf(std::chrono::steady_clock::now() - started), secondsOf(writing), secondsOf(reading));
    return 0;
}
