/*
 * Tests AccessibilityPermission against a Platform whose trust check, user defaults, workspace and
 * tccutil are fakes held by PermissionRig. The reported state combines the live trust answer with
 * a remembered boolean stored under kKey: trusted gives granted, untrusted with the flag set gives
 * stale, and anything else gives missing. Other tests check that noting a grant writes only once,
 * and that reset always clears the flag but needs a bundle identifier to act. The settings URLs
 * and the opening of the settings page are checked too.
 */
#include <gtest/gtest.h>

#include "VeyraMac/Platform/AccessibilityPermission.hpp"
#include "support/FakeAccessibilityTrust.hpp"
#include "support/FakeTool.hpp"
#include "support/FakeUserDefaults.hpp"
#include "support/FakeWorkspace.hpp"

namespace veyra {
namespace {

using namespace std::chrono_literals;
using test::FakeTool;
using State = AccessibilityPermission::State;

// Tests seed and read this defaults key directly to set up and observe the remembered grant.
constexpr const char* kKey = "accessibilityGrantedOnce";

struct PermissionRig {
    // Wires the shared fakes into the platform, so tests can change the fakes after construction
    // and the platform sees the changes.
    PermissionRig() {
        platform.accessibilityTrust = trust;
        platform.defaults = defaults;
        platform.workspace = workspace;
    }
    // A tccutil that behaves as told, bounded by a short time-out.
    const FakeTool& tccutil(const FakeTool::Behaviour& behaviour) {
        // emplace replaces any earlier fake; the 300 ms limit lets the hanging case, which sleeps
        // 30 s, end quickly.
        tool.emplace(dir, "tccutil", behaviour);
        platform.tools.tccutil = tool->tool(300ms);
        return *tool;
    }

    test::TempDir dir;
    // Starts untrusted, so a fresh rig reports missing.
    std::shared_ptr<test::FakeAccessibilityTrust> trust = std::make_shared<test::FakeAccessibilityTrust>(false);
    std::shared_ptr<test::FakeUserDefaults> defaults = std::make_shared<test::FakeUserDefaults>();
    std::shared_ptr<test::FakeWorkspace> workspace = std::make_shared<test::FakeWorkspace>();
    Platform platform;
    std::optional<FakeTool> tool;
};

TEST(AccessibilityPermissionTests, StateFollowsTrustAndTheRememberedGrant) {
    struct Case {
        bool trusted;
        std::optional<bool> flag;
        State state;
    };
    // Trust overrides the flag, and a flag stored as false counts the same as an absent one.
    const Case cases[] = {
        {true, std::nullopt, State::granted},
        {false, true, State::stale},
        {false, std::nullopt, State::missing},
        {true, true, State::granted},
        {false, false, State::missing},
    };
    for (const auto& c : cases) {
        PermissionRig rig;
        rig.trust->trusted = c.trusted;
        if (c.flag) rig.defaults->booleans[kKey] = *c.flag;
        SCOPED_TRACE(std::to_string(c.trusted) + " " + (c.flag ? std::to_string(*c.flag) : "absent"));
        EXPECT_EQ(AccessibilityPermission::state(rig.platform), c.state);
        // isGranted follows trust alone, and wasGrantedBefore follows the flag alone, with an
        // absent flag read as false.
        EXPECT_EQ(AccessibilityPermission::isGranted(rig.platform), c.trusted);
        EXPECT_EQ(AccessibilityPermission::wasGrantedBefore(rig.platform), c.flag.value_or(false));
    }
}

TEST(AccessibilityPermissionTests, NotingTheGrantWritesOnlyOnce) {
    PermissionRig rig;
    AccessibilityPermission::noteGranted(rig.platform);
    AccessibilityPermission::noteGranted(rig.platform);
    // The second call sees the stored flag and skips the write.
    EXPECT_EQ(rig.defaults->writes, 1);
    EXPECT_EQ(rig.defaults->booleans, (std::map<std::string, bool>{{kKey, true}}));
    // The flag is set but trust is still false, so the state is stale.
    EXPECT_EQ(AccessibilityPermission::state(rig.platform), State::stale);
}

TEST(AccessibilityPermissionTests, ResetForgetsTheGrantWhateverTheToolDid) {
    struct Case {
        const char* name;
        FakeTool::Behaviour behaviour;
        bool missingTool = false;
    };
    const Case cases[] = {
        {"succeeds", {.stdout = "Successfully reset Accessibility approval status for dev.veyra.Veyra\n"}},
        {"fails", {.stderr = "tccutil: No such bundle identifier \"dev.veyra.Veyra\"\n", .status = 1}},
        {"hangs", {.sleepSeconds = 30}},
        {"is missing", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PermissionRig rig;
        rig.platform.mainBundleIdentifier = "dev.veyra.Veyra";
        rig.defaults->booleans[kKey] = true;
        const auto& tool = rig.tccutil(c.behaviour);
        // Points the tool at a path that does not exist after setup, so no run is recorded.
        if (c.missingTool) rig.platform.tools.tccutil.path = (rig.dir.path() / "no-tccutil").string();

        AccessibilityPermission::reset(rig.platform);
        // The flag is removed whether tccutil succeeded, failed, timed out or was never found.
        EXPECT_TRUE(rig.defaults->booleans.empty());
        EXPECT_EQ(AccessibilityPermission::state(rig.platform), State::missing);
        const auto expectedRuns = c.missingTool ? std::vector<std::vector<std::string>>{}
                                                : std::vector<std::vector<std::string>>{
                                                      {"reset", "Accessibility", "dev.veyra.Veyra"}};
        EXPECT_EQ(tool.runs(), expectedRuns);
    }
}

TEST(AccessibilityPermissionTests, ResetWithoutABundleIdentifierDoesNothing) {
    PermissionRig rig;
    rig.defaults->booleans[kKey] = true;
    const auto& tool = rig.tccutil({});
    // Without a bundle identifier, reset runs no tool and writes nothing, so the flag survives and
    // the state stays stale.
    AccessibilityPermission::reset(rig.platform);
    EXPECT_TRUE(tool.runs().empty());
    EXPECT_EQ(rig.defaults->writes, 0);
    EXPECT_EQ(AccessibilityPermission::state(rig.platform), State::stale);

    // The shipped Linux platform has no bundle identifier either.
    EXPECT_EQ(Platform::makeLinux(rig.dir.str())->mainBundleIdentifier, std::nullopt);
}

TEST(AccessibilityPermissionTests, SettingsPagesAndOpeningThem) {
    EXPECT_EQ(AccessibilityPermission::settingsURL(),
              "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility");
    EXPECT_EQ(AccessibilityPermission::fullDiskAccessSettingsURL(),
              "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles");

    PermissionRig rig;
    rig.workspace->acceptsURLs = false;  // a refusal is ignored
    AccessibilityPermission::openSystemSettings(rig.platform);
    // The URL is recorded exactly once, with no retry after the refusal.
    EXPECT_EQ(rig.workspace->openedURLs, std::vector<std::string>{AccessibilityPermission::settingsURL()});
}

}  // namespace
}  // namespace veyra
