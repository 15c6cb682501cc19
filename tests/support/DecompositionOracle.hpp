#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/PropertyListOracle.hpp"

namespace veyra::test {

// CoreFoundation's CFUniCharDecompose, with the HFS+ flag and into UTF-8 as its file-system representation of a path
// calls it on macOS, as the judge of `fileSystemRepresentation`. The oracle is a small Swift program
// (tools/decomposition-oracle) that looks the function up in the Swift toolchain's Foundation.

// The oracle's path when this build has one (swiftc was found when it was configured); absent otherwise.
std::optional<std::string> decompositionOracle();

// In a test: the oracle, as `oracle`, where this build has one; the test skips, in one line, where it has none, and
// fails there in a build that requires its oracles.
#define REQUIRE_DECOMPOSITION_ORACLE(oracle)                                                                     \
    const auto oracle = ::veyra::test::decompositionOracle();                                                   \
    if (!oracle && ::veyra::test::oraclesRequired())                                                            \
        GTEST_FAIL() << "the oracle this build requires is missing: CoreFoundation's decomposition of paths is " \
                        "not compared";                                                                          \
    if (!oracle) GTEST_SKIP() << "no Swift toolchain: CoreFoundation's decomposition of paths is not compared"

// Every code point CoreFoundation decomposes into something other than itself, with the UTF-8 bytes it gives (a
// code point it fails on with none), from one run of the oracle. Throws when it cannot run.
std::map<char32_t, std::optional<std::string>> decompositionsOfEveryCodePoint(const std::string& oracle);
// CoreFoundation's decomposition of each text (UTF-8), in order, from one run of the oracle; absent where it fails.
std::vector<std::optional<std::string>> decompositionsOf(const std::string& oracle, const std::vector<std::string>& texts);

}  // namespace veyra::test
