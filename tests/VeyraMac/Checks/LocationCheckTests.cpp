/*
 * LocationCheck is tested here as it sorts a program's folder into standard, suspicious or unknown
 * by fixed path prefixes and the home folder, and reports the class as a medium-weight "location"
 * row. classify is tested alone with the home folder passed in. run is tested through a Platform
 * whose home is set, for the status of each class and the folder shown in the summary.
 */
#include "VeyraMac/Checks/LocationCheck.hpp"

#include <gtest/gtest.h>

#include "support/CheckContexts.hpp"

namespace veyra {
namespace {

TEST(LocationCheckTests, ClassifiesThePathByItsFirstMatchingRule) {
    struct Case {
        std::string path;
        std::string locationClass;
        std::string reason;
    };
    // Rules apply in order and the first match wins: .cargo/bin is a known install path although
    // it is hidden, while .cargo itself only matches the hidden-folder rule. The home folder
    // itself is not inside the home folder and falls through to unusual.
    const std::vector<Case> cases = {
        {"/Applications/Zoom.app", "standard", "standard location"},
        {"/Library/PrivilegedHelperTools/com.example.helper", "standard", "standard location"},
        {"/usr/local/bin/tool", "standard", "standard location"},
        {"/private/var/folders/xy/T/tool", "suspicious", "temporary folder"},
        {"/tmp/tool", "suspicious", "temporary folder"},
        {"/Users/jane/Applications/Tool.app", "standard", "known install path"},
        {"/Users/jane/.cargo/bin/tool", "standard", "known install path"},
        {"/Users/jane/Downloads/tool", "suspicious", "not an install location"},
        {"/Users/jane/Library/Caches/x/tool", "suspicious", "not an install location"},
        {"/Users/jane/.hidden/tool", "suspicious", "hidden folder"},
        {"/Users/jane/Projects/tool", "unknown", "inside the home folder"},
        {"/Volumes/Disk/tool", "unknown", "unusual location"},
        {"/Users/jane", "unknown", "unusual location"},
        // Exact, case-sensitive prefixes, and the home folder only as a whole component.
        {"/applications/Tool.app", "unknown", "unusual location"},
        {"/Users/janet/Downloads/tool", "unknown", "unusual location"},
        {"/Users/jane/downloads/tool", "unknown", "inside the home folder"},
        {"/Users/jane/.cargo/tool", "suspicious", "hidden folder"},
    };
    for (const auto& c : cases) {
        // The home folder is an argument here, so classify needs no Platform.
        EXPECT_EQ(LocationCheck::classify(c.path, "/Users/jane"), (LocationCheck::Classification{c.locationClass, c.reason}))
            << c.path;
    }
}

TEST(LocationCheckTests, SummarisesTheFolderWithTheHomeFolderShortened) {
    auto platform = std::make_shared<Platform>();
    platform->home = "/Users/jane";
    const LocationCheck check(platform);
    struct Case {
        Subject subject;
        EvidenceStatus status;
        std::string summary;
        std::string locationClass;
    };
    // For a bundled program the folder shown is the one holding the bundle, not Contents/MacOS.
    auto bundled = test::subjectAt("/Applications/Tool.app/Contents/MacOS/Tool");
    bundled.bundlePath = "/Applications/Tool.app";
    // Status follows the class: suspicious warns, standard passes, unknown is info. A home folder
    // prefix becomes "~" only as a whole component.
    const std::vector<Case> cases = {
        {test::subjectAt("/Users/jane/Downloads/tool"), EvidenceStatus::warn, "~/Downloads (not an install location)",
         "suspicious"},
        {bundled, EvidenceStatus::pass, "/Applications (standard location)", "standard"},
        {test::subjectAt("/Users/jane/Projects/tool"), EvidenceStatus::info, "~/Projects (inside the home folder)",
         "unknown"},
        // Another user's folder whose name begins with the home folder's stays whole.
        {test::subjectAt("/Users/janet/bin/tool"), EvidenceStatus::info, "/Users/janet/bin (unusual location)",
         "unknown"},
    };
    for (const auto& c : cases) {
        const auto item = check.run(c.subject, test::checkContext(), {});
        // No raw text, and the class is the only fact.
        EXPECT_EQ(item, (EvidenceItem{.key = "location",
                                      .status = c.status,
                                      .weight = EvidenceWeight::medium,
                                      .summary = c.summary,
                                      .method = "path classification",
                                      .durationMs = 0,
                                      .facts = {{"location.class", c.locationClass}}}));
    }
}

}  // namespace
}  // namespace veyra
