#pragma once

#include <chrono>
#include <memory>

#include "VeyraMac/Platform/Platform.hpp"
#include "support/FixedProcessInspector.hpp"
#include "support/TempDir.hpp"

namespace veyra::test {

// The operating system as a test sets it: the processes and installed applications it lists, a tool table, a home
// folder of its own and a clock that stands still. `platform()` hands the whole to the code under test.
class FakePlatform {
public:
    // The time the clock shows until a test moves it: 2027-01-15T08:00:00Z.
    static inline const Date kNow = Date(std::chrono::seconds(1'800'000'000));

    FakePlatform();

    // No process and no application until the test lists some; a test may put a subclass of its own in their place.
    std::shared_ptr<FixedProcessInspector> processes = std::make_shared<FixedProcessInspector>();
    std::shared_ptr<FixedApplicationFinder> applications = std::make_shared<FixedApplicationFinder>();
    // This machine's file system, until a test puts one of its own in its place (one that refuses a folder).
    std::shared_ptr<FileAccess> files = std::make_shared<LinuxFileAccess>();
    // Every tool at a path where nothing lies (a run fails as for a missing tool) with the shipped time limits,
    // until the test points one at a fake tool.
    SystemTools tools;
    // An empty folder, removed with the fake.
    TempDir home;
    Date now = kNow;

    // A platform object holding the seams above and the tool table, home folder and time as they are now.
    std::shared_ptr<const Platform> platform() const;
};

}  // namespace veyra::test
