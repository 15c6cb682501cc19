#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/PropertyListOracle.hpp"

namespace veyra::test {

// CoreFoundation's CFBundle as the judge of which information list a bundle's facts come from and which program it
// runs. The oracle is a small Swift program (tools/bundle-oracle) that opens each folder with CFBundleCreate and
// prints, one line a folder, CFBundleIdentifier of the dictionary CFBundleGetInfoDictionary gives ("-" for none, "?"
// for one that is no text), a tab, and the path of CFBundleCopyExecutableURL ("-" for none); "!" alone for a folder
// CFBundleCreate refuses. Bytes outside printable ASCII, and "\", are written as \xHH.
//
// The Linux build names two things otherwise than macOS: its executables folder is "Linux" where macOS's is "MacOS",
// and it has no platform list ("Info-macos.plist"). `forLinux` prepares a bundle for it, and `fromLinux` maps its
// answer back.

// The oracle's path when this build has one (swiftc was found when it was configured); absent otherwise.
std::optional<std::string> bundleOracle();

// In a test: the oracle, as `oracle`, where this build has one; the test skips, in one line, where it has none, and
// fails there in a build that requires its oracles (`oraclesRequired`).
#define REQUIRE_BUNDLE_ORACLE(oracle)                                                                           \
    const auto oracle = ::veyra::test::bundleOracle();                                                         \
    if (!oracle && ::veyra::test::oraclesRequired())                                                           \
        GTEST_FAIL() << "the oracle this build requires is missing: CoreFoundation's reading of bundles is not " \
                        "compared";                                                                             \
    if (!oracle) GTEST_SKIP() << "no Swift toolchain: CoreFoundation's reading of bundles is not compared"

// The oracle's line for each folder, in order, all read by one run of it. Throws when it cannot run, takes longer
// than a minute (a list it opens that never ends), or answers with another number of lines.
std::vector<std::string> bundleOracleReadings(const std::string& oracle, const std::vector<std::string>& folders);

// Puts a link "Linux" to "MacOS" beside every "MacOS" folder below the bundle, so that the Linux build looks for
// programs where macOS looks.
void forLinux(const std::string& bundle);
// The oracle's line with every "Linux" path component it looked in named "MacOS", and "//" in its program path
// folded, which names the same file.
std::string fromLinux(std::string line);

}  // namespace veyra::test
