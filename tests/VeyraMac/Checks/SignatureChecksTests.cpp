/*
 * Tests the macOS signature checks (signer identity, signature integrity, Gatekeeper,
 * entitlements, and revocation inside a collector batch) against a fake Security framework loaded
 * from a JSON fixture and fake codesign and spctl tools that replay recorded output. Most tests
 * build a SignedWorld, run one check on a subject path, and compare the resulting EvidenceItem's
 * key, weight, status, summary, facts, method and raw text with a table of cases. Gatekeeper
 * parsing is tested through assess(operand, text) without starting spctl, so the tables can feed
 * it crafted output. The fake tools record their argument lists, so tests can assert which path
 * reached codesign and spctl.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "VeyraCore/Evidence/Collector.hpp"
#include "VeyraCore/Support/Command.hpp"
#include "VeyraMac/Checks/EntitlementsCheck.hpp"
#include "VeyraMac/Checks/GatekeeperCheck.hpp"
#include "VeyraMac/Checks/RevocationCheck.hpp"
#include "VeyraMac/Checks/SignatureIntegrityCheck.hpp"
#include "VeyraMac/Checks/SignerIdentityCheck.hpp"
#include "support/CheckContexts.hpp"
#include "support/FakeSecurityFramework.hpp"
#include "support/FakeTool.hpp"

namespace veyra {
namespace {

using Facts = std::map<std::string, std::string>;
using test::FakeSecurityFramework;
using test::FakeTool;

// Reads a recorded tool output from the tools folder under the VEYRA_FIXTURES directory. The same
// text serves both as what a fake tool prints and as the raw text a check is expected to keep.
std::string fixture(const std::string& name) {
    return test::readFile(std::filesystem::path(VEYRA_FIXTURES) / "tools" / name);
}

// The signatures fixture with codesign and spctl standing in as recorded macOS output.
struct SignedWorld {
    // Members are initialised in declaration order, and the order matters: the fake tools are
    // created inside dir, and platform is built from security and from the tools' tool() values.
    // Moving dir or the tools below platform would hand unbuilt members to those constructors.
    test::TempDir dir;
    // Kept as a member as well as inside platform, so a test can later ask the fake how often it
    // validated a path.
    std::shared_ptr<FakeSecurityFramework> security = FakeSecurityFramework::fromFixture("signatures.json");
    // Each fake tool prints a fixed fixture to stderr. The identity cases expect the same codesign
    // text as raw for every path, even a missing one, so its output does not depend on the
    // arguments.
    FakeTool codesign{dir, "codesign", {.stderr = fixture("codesign-dvvv-example.txt")}};
    FakeTool spctl{dir, "spctl", {.stderr = fixture("spctl-accepted-notarized.txt")}};
    std::shared_ptr<Platform> platform = test::platformWith(
        security, SystemTools{.codesign = codesign.tool(), .spctl = spctl.tool()});

    // Builds a fresh Check over the shared platform on every call, with the default check context
    // and an empty final argument. Any state that persists across calls therefore lives in the
    // platform or the fakes, not in the check.
    template <class Check>
    EvidenceItem run(const std::string& path) const {
        return Check(platform).run(test::subjectAt(path), test::checkContext(), {});
    }
};

// teamID and bundle.id appear among the facts only when the signature supplies them, while
// signer.kind and entitlements.hardenedRuntime are present in every case. Known publishers pass,
// ad-hoc and unsigned code warn, and an unreadable or unclassifiable signature is an error.
TEST(SignerIdentityCheckTests, EachSignerKindGivesItsStatusSummaryAndFacts) {
    struct Case {
        std::string path;
        EvidenceStatus status;
        std::string summary;
        Facts facts;
    };
    // The Broken.app row passes here although the integrity test fails it, and Odd.app errors here
    // although its seal is valid. Identity and validity are judged independently.
    const std::vector<Case> cases = {
        {"/Applications/Example.app", EvidenceStatus::pass, "Developer ID: Example Labs Inc. (AB12CD34EF)",
         {{"signer.kind", "developerID"}, {"signer.teamID", "AB12CD34EF"}, {"signer.name", "Example Labs Inc."},
          {"bundle.id", "com.example.app"}, {"entitlements.hardenedRuntime", "true"}}},
        {"/Applications/NoTeam.app", EvidenceStatus::pass, "Developer ID: Solo Dev (no Team ID)",
         {{"signer.kind", "developerID"}, {"signer.name", "Solo Dev"}, {"entitlements.hardenedRuntime", "false"}}},
        {"/Applications/Store.app", EvidenceStatus::pass, "App Store: Apple Mac OS Application Signing",
         {{"signer.kind", "appStore"}, {"signer.teamID", "ST0R3T3AM1"},
          {"signer.name", "Apple Mac OS Application Signing"}, {"bundle.id", "com.example.store"},
          {"entitlements.hardenedRuntime", "false"}}},
        {"/System/Applications/Calculator.app", EvidenceStatus::pass, "Apple (system software)",
         {{"signer.kind", "apple"}, {"signer.name", "Software Signing"}, {"bundle.id", "com.apple.calculator"},
          {"entitlements.hardenedRuntime", "true"}}},
        {"/usr/local/bin/adhoc-tool", EvidenceStatus::warn, "ad-hoc signature: identifies no publisher",
         {{"signer.kind", "adhoc"}, {"bundle.id", "adhoc-tool"}, {"entitlements.hardenedRuntime", "false"}}},
        {"/usr/local/bin/plain-tool", EvidenceStatus::warn, "not signed",
         {{"signer.kind", "unsigned"}, {"entitlements.hardenedRuntime", "false"}}},
        {"/nowhere/Missing.app", EvidenceStatus::error, "signature could not be read: code object not found",
         {{"signer.kind", "unknown"}, {"entitlements.hardenedRuntime", "false"}}},
        // A broken seal does not hide who signed it.
        {"/Applications/Broken.app", EvidenceStatus::pass, "Developer ID: Broken Co (BR0K3NT3AM)",
         {{"signer.kind", "developerID"}, {"signer.teamID", "BR0K3NT3AM"}, {"signer.name", "Broken Co"},
          {"bundle.id", "com.example.broken"}, {"entitlements.hardenedRuntime", "false"}}},
        // A valid signature whose leaf no rule knows: nothing to append to the summary.
        {"/Applications/Odd.app", EvidenceStatus::error, "signature could not be read",
         {{"signer.kind", "unknown"}, {"signer.name", "Odd Ltd"}, {"bundle.id", "com.example.odd"},
          {"entitlements.hardenedRuntime", "false"}}},
    };
    // One world serves every case, so codesign's run log grows with each case. Only its first
    // entry is checked below.
    SignedWorld world;
    for (const auto& c : cases) {
        const auto item = world.run<SignerIdentityCheck>(c.path);
        // Key, weight, method and raw are the same for every case. Only status, summary and facts
        // vary with the signature.
        EXPECT_EQ(item.key, EvidenceKey("codesign.identity")) << c.path;
        EXPECT_EQ(item.weight, EvidenceWeight::critical) << c.path;
        EXPECT_EQ(item.status, c.status) << c.path;
        EXPECT_EQ(item.summary, c.summary) << c.path;
        EXPECT_EQ(item.facts, c.facts) << c.path;
        EXPECT_EQ(item.method, "SecCodeCopySigningInformation") << c.path;
        EXPECT_EQ(item.raw, fixture("codesign-dvvv-example.txt")) << c.path;
    }
    // The first run belongs to Example.app because that is the table's first row. codesign is
    // given -dvvv followed by the path.
    EXPECT_EQ(world.codesign.runs().front(), (std::vector<std::string>{"-dvvv", "/Applications/Example.app"}));
}

// The bundle path is the one verified; codesign that cannot start only loses the raw text.
TEST(SignerIdentityCheckTests, ACodesignThatCannotRunLeavesNoRawText) {
    // Pointing codesign at a file that does not exist in the temp dir makes the tool fail to
    // start.
    SignedWorld world;
    world.platform->tools.codesign.path = world.dir.str() + "/no-codesign";
    // The subject is the executable inside the bundle, and bundlePath names the bundle root. The
    // expected summary is the bundle's signer, read from the fake framework and not from codesign.
    auto subject = test::subjectAt("/Applications/Example.app/Contents/MacOS/Example");
    subject.bundlePath = "/Applications/Example.app";
    const auto item = SignerIdentityCheck(world.platform).run(subject, test::checkContext(), {});
    EXPECT_EQ(item.summary, "Developer ID: Example Labs Inc. (AB12CD34EF)");
    // A codesign that cannot start leaves raw empty instead of throwing, unlike spctl in the
    // Gatekeeper run test below.
    EXPECT_EQ(item.raw, std::nullopt);
}

TEST(SignatureIntegrityCheckTests, ValidityIsTestedBeforeTheKind) {
    struct Case {
        std::string path;
        EvidenceStatus status;
        std::string summary;
        std::optional<std::string> raw;
        std::string method;
        Facts facts;
    };
    const std::vector<Case> cases = {
        {"/Applications/Example.app", EvidenceStatus::pass, "valid on disk, satisfies its designated requirement",
         "codesign --verify --strict --deep \"/Applications/Example.app\"\n(valid)",
         "SecStaticCodeCheckValidity (strict)", {{"signature.valid", "true"}}},
        {"/Applications/Odd.app", EvidenceStatus::pass, "valid on disk, satisfies its designated requirement",
         "codesign --verify --strict --deep \"/Applications/Odd.app\"\n(valid)",
         "SecStaticCodeCheckValidity (strict)", {{"signature.valid", "true"}}},
        {"/Applications/Broken.app", EvidenceStatus::fail,
         "signature is BROKEN: a sealed resource is missing or invalid", "a sealed resource is missing or invalid",
         "SecStaticCodeCheckValidity (strict)", {{"signature.valid", "false"}}},
        {"/usr/local/bin/plain-tool", EvidenceStatus::skipped, "nothing to verify: not signed", std::nullopt,
         "SecStaticCodeCheckValidity", {}},
        {"/nowhere/Missing.app", EvidenceStatus::error, "code object not found", std::nullopt,
         "SecStaticCodeCheckValidity", {}},
        {"/Applications/Unreadable.app", EvidenceStatus::error, "invalid signature", std::nullopt,
         "SecStaticCodeCheckValidity", {}},
    };
    SignedWorld world;
    for (const auto& c : cases) {
        const auto item = world.run<SignatureIntegrityCheck>(c.path);
        EXPECT_EQ(item.key, EvidenceKey("codesign.verify")) << c.path;
        EXPECT_EQ(item.weight, EvidenceWeight::critical) << c.path;
        EXPECT_EQ(item.status, c.status) << c.path;
        EXPECT_EQ(item.summary, c.summary) << c.path;
        EXPECT_EQ(item.raw, c.raw) << c.path;
        EXPECT_EQ(item.method, c.method) << c.path;
        EXPECT_EQ(item.facts, c.facts) << c.path;
    }
}

// spctl's answer about an operand, and the item it must give.
struct SpctlCase {
    // operand is the path as passed to spctl, text is spctl's full output, and notarized is the
    // expected value of the single "notarized" fact: "true", "false" or "unknown".
    std::string operand;
    std::string text;
    EvidenceStatus status;
    std::string summary;
    std::string notarized;
};

// Calls assess directly with the given output, so spctl never runs. Every item must keep the text
// unchanged as raw, use the fixed method, key and weight, and carry exactly one fact.
void expectAssessments(const std::vector<SpctlCase>& cases) {
    SignedWorld world;
    const GatekeeperCheck check(world.platform);
    for (const auto& c : cases) {
        const auto item = check.assess(c.operand, c.text);
        EXPECT_EQ(item.status, c.status) << c.text;
        EXPECT_EQ(item.summary, c.summary) << c.text;
        EXPECT_EQ(item.facts, (Facts{{"notarized", c.notarized}})) << c.text;
        EXPECT_EQ(item.raw, c.text);
        EXPECT_EQ(item.method, "spctl --assess --type execute");
        EXPECT_EQ(item.key, EvidenceKey("spctl"));
        EXPECT_EQ(item.weight, EvidenceWeight::high);
    }
}

// Acceptance gives notarized "true" only for the "Notarized Developer ID" or "Apple System"
// sources; a plain "Developer ID" source gives "unknown". Any rejection gives "false" unless a
// notarized source line is present. Empty output falls back to "rejected" with warn. The CRLF case
// shows that carriage returns and a blank line do not disturb the source line.
TEST(GatekeeperCheckTests, SpctlsAnswersBecomeStatusSummaryAndNotarization) {
    const std::vector<SpctlCase> cases = {
        {"/Applications/Example.app", fixture("spctl-accepted-notarized.txt"), EvidenceStatus::pass,
         "Gatekeeper accepts it (Notarized Developer ID)", "true"},
        {"/System/Applications/Calculator.app", "/System/Applications/Calculator.app: accepted\nsource=Apple System\n",
         EvidenceStatus::pass, "Gatekeeper accepts it (Apple System)", "true"},
        {"/Applications/Example.app", "/Applications/Example.app: accepted\r\n\r\nsource=Developer ID\r\n",
         EvidenceStatus::pass, "Gatekeeper accepts it (Developer ID)", "unknown"},
        // No line names the operand: the verdict is the first line that is neither a source nor an origin, from
        // after its last ": ".
        {"/x", "accepted", EvidenceStatus::pass, "Gatekeeper accepts it (accepted)", "unknown"},
        {"/x", "origin=Developer ID Application: E (T)\n/elsewhere: rejected\n", EvidenceStatus::warn,
         "Gatekeeper would reject it: rejected", "false"},
        {"/Applications/Broken.app", fixture("spctl-rejected.txt"), EvidenceStatus::warn,
         "Gatekeeper would reject it: rejected", "false"},
        // Rejected output that still names the notarized source.
        {"/x", "source=Notarized Developer ID\n/x: rejected\n", EvidenceStatus::warn,
         "Gatekeeper would reject it: rejected", "true"},
        {"/x", "", EvidenceStatus::warn, "Gatekeeper would reject it: rejected", "false"},
        // Its line says "rejected", but a bare executable is not assessed at all.
        {"/usr/local/bin/tool", fixture("spctl-not-an-app.txt"), EvidenceStatus::neutral,
         "not an app bundle; Gatekeeper does not assess bare executables", "unknown"},
    };
    // Each row's operand also decides which line counts as the verdict, since the parser looks for
    // the line that names it.
    expectAssessments(cases);
}

// Real assessments of programs whose own paths hold the words the verdict is made of: only what spctl says after
// the path counts, and notarisation only on its "source=" line.
TEST(GatekeeperCheckTests, WordsInTheProgramsPathAreNotTheVerdict) {
    // This path contains "accepted" and the next one contains "Notarized Developer ID", so a
    // parser that searched the whole text for those words would misread every row below.
    const std::string offer = "/Users/jane/Downloads/offer accepted/Example.app";
    const std::string volume = "/Volumes/Notarized Developer ID/Example.app";
    // An origin line has a ": " of its own, which must not be taken for a verdict line.
    const std::string origin = "origin=Developer ID Application: Example Corp (AB12CD34EF)\n";
    // The revoked rows show that any word after the operand other than "accepted" is reported as
    // the rejection reason verbatim. The last row passes an operand with a trailing "/" while
    // spctl echoes it without one, and the verdict is still found.
    const std::vector<SpctlCase> cases = {
        {offer, offer + ": rejected\nsource=Unnotarized Developer ID\n" + origin, EvidenceStatus::warn,
         "Gatekeeper would reject it: rejected", "false"},
        {offer, offer + ": CSSMERR_TP_CERT_REVOKED\n", EvidenceStatus::warn,
         "Gatekeeper would reject it: CSSMERR_TP_CERT_REVOKED", "false"},
        {volume, volume + ": rejected\nsource=Unnotarized Developer ID\n" + origin, EvidenceStatus::warn,
         "Gatekeeper would reject it: rejected", "false"},
        {volume, volume + ": accepted\nsource=Developer ID\n" + origin, EvidenceStatus::pass,
         "Gatekeeper accepts it (Developer ID)", "unknown"},
        {"/Applications/Example.app", "/Applications/Example.app: CSSMERR_TP_CERT_REVOKED\n", EvidenceStatus::warn,
         "Gatekeeper would reject it: CSSMERR_TP_CERT_REVOKED", "false"},
        // A path with line breaks in it cannot lend its lines to the verdict or the source.
        {"/Volumes/v\nsource=Notarized Developer ID\nx: accepted\nY.app",
         "/Volumes/v\nsource=Notarized Developer ID\nx: accepted\nY.app: rejected\nsource=no usable signature\n",
         EvidenceStatus::warn, "Gatekeeper would reject it: rejected", "false"},
        // spctl echoing a folder with its final "/": the path's own words and lines stay out of the verdict.
        {"/Users/jane/Downloads/accepted/Evil.app",
         "/Users/jane/Downloads/accepted/Evil.app/: rejected\nsource=no usable signature\n", EvidenceStatus::warn,
         "Gatekeeper would reject it: rejected", "false"},
        {"/Volumes/v\nsource=Notarized Developer ID\nx: accepted\nY.app",
         "/Volumes/v\nsource=Notarized Developer ID\nx: accepted\nY.app/: rejected\n", EvidenceStatus::warn,
         "Gatekeeper would reject it: rejected", "false"},
        {"/Applications/Example.app/", "/Applications/Example.app: accepted\nsource=Developer ID\n",
         EvidenceStatus::pass, "Gatekeeper accepts it (Developer ID)", "unknown"},
    };
    // Every row must leave the path's own words out of both the summary and the notarized fact.
    expectAssessments(cases);
}

// With assessments disabled ("Anywhere", spctl --master-disable) spctl accepts every program without assessing it.
TEST(GatekeeperCheckTests, ASwitchedOffGatekeeperVouchesForNothing) {
    // When an accepted verdict comes with this override line, the status is neutral whatever the
    // source says. notarized is still read from a source line: "true" for a notarized source and
    // "unknown" otherwise, even for "Apple System", which gives "true" when Gatekeeper is on.
    const std::string app = "/Applications/Example.app";
    const std::string off = "Gatekeeper is switched off on this Mac; it did not assess this program";
    // The override is recognised only as a line of spctl's output. A rejected verdict with the
    // override still warns.
    const std::string disabled = "override=security disabled\n";
    const std::vector<SpctlCase> cases = {
        {app, app + ": accepted\n" + disabled, EvidenceStatus::neutral, off, "unknown"},
        {app, app + ": accepted\n" + disabled + "source=no usable signature\n", EvidenceStatus::neutral, off, "unknown"},
        {app, app + ": accepted\n" + disabled + "source=Notarized Developer ID\n", EvidenceStatus::neutral, off, "true"},
        {app, app + ": accepted\nsource=Apple System\n" + disabled, EvidenceStatus::neutral, off, "unknown"},
        // The override spelled inside the program's path is not spctl's.
        {"/Volumes/v\noverride=security disabled\nx: accepted\nY.app",
         "/Volumes/v\noverride=security disabled\nx: accepted\nY.app: rejected\nsource=no usable signature\n",
         EvidenceStatus::warn, "Gatekeeper would reject it: rejected", "false"},
        {app, app + ": rejected\n" + disabled, EvidenceStatus::warn, "Gatekeeper would reject it: rejected", "false"},
    };
    expectAssessments(cases);
}

// "does not seem to be an app" said of an application bundle is Gatekeeper refusing that app; said of a bare
// executable, an XPC service or an app extension, it only means spctl does not assess it.
TEST(GatekeeperCheckTests, NotAnAppIsARejectionOnlyForAnApplicationBundle) {
    // The verdict begins with "rejected", and the operand's suffix alone decides how it is read.
    const std::string verdict = "rejected (the code is valid but does not seem to be an app)";
    const std::string origin = "origin=Developer ID Application: Example Corp (AB12CD34EF)\n";
    struct Case {
        std::string operand;
        bool rejected;
    };
    // The ".app" suffix matches whatever its case, with or without a trailing "/", and also on a
    // relative name. XPC services, app extensions and executables inside a bundle are all treated
    // as bare executables.
    const std::vector<Case> cases = {
        {"/Applications/Console Tool.app", true},
        {"/Applications/Console Tool.APP/", true},
        {"Console Tool.App", true},
        {"/usr/local/bin/console-tool", false},
        {"/Applications/Example.app/Contents/XPCServices/Helper.xpc", false},
        {"/Applications/Example.app/Contents/PlugIns/Share.appex", false},
        {"/Applications/Example.app/Contents/MacOS/Example", false},
    };
    SignedWorld world;
    const GatekeeperCheck check(world.platform);
    for (const auto& c : cases) {
        // Output is built as operand, ": ", verdict and an origin line, so the verdict line always
        // names the operand exactly.
        const auto item = check.assess(c.operand, c.operand + ": " + verdict + "\n" + origin);
        if (c.rejected) {
            EXPECT_EQ(item.status, EvidenceStatus::warn) << c.operand;
            EXPECT_EQ(item.summary, "Gatekeeper would reject it: " + verdict) << c.operand;
            EXPECT_EQ(item.facts, (Facts{{"notarized", "false"}})) << c.operand;
        } else {
            EXPECT_EQ(item.status, EvidenceStatus::neutral) << c.operand;
            EXPECT_EQ(item.summary, "not an app bundle; Gatekeeper does not assess bare executables") << c.operand;
            EXPECT_EQ(item.facts, (Facts{{"notarized", "unknown"}})) << c.operand;
        }
    }
}

// Like the identity check, Gatekeeper assesses the bundle root, not the executable the subject
// points at. spctl's arguments are fixed, with the path last.
TEST(GatekeeperCheckTests, RunsSpctlOnTheVerificationPathAndFailsWhenItCannotStart) {
    SignedWorld world;
    auto subject = test::subjectAt("/Applications/Example.app/Contents/MacOS/Example");
    subject.bundlePath = "/Applications/Example.app";
    const auto item = GatekeeperCheck(world.platform).run(subject, test::checkContext(), {});
    EXPECT_EQ(item.summary, "Gatekeeper accepts it (Notarized Developer ID)");
    EXPECT_EQ(world.spctl.runs().front(),
              (std::vector<std::string>{"--assess", "--type", "execute", "-vv", "/Applications/Example.app"}));

    // With spctl pointing at a missing file, run throws CommandError instead of returning an item.
    // A failed assessment cannot be reported as a mere lack of raw text.
    world.platform->tools.spctl.path = world.dir.str() + "/no-spctl";
    EXPECT_THROW(GatekeeperCheck(world.platform).run(subject, test::checkContext(), {}), CommandError);
}

// A relative path that begins with "-" reaches codesign and spctl behind "./", so neither reads it as an option, and
// spctl's answer is read against the path as it was passed.
TEST(SignatureChecksTests, APathThatLooksLikeAnOptionStillNamesTheProgram) {
    // A dedicated fake spctl echoes the "./"-prefixed path, because the check reads the verdict
    // against the path it actually passed.
    SignedWorld world;
    const FakeTool spctl(world.dir, "spctl-relative",
                         {.stderr = "./-Example.app: rejected\nsource=Unnotarized Developer ID\n"});
    world.platform->tools.spctl = spctl.tool();
    const auto subject = test::subjectAt("-Example.app");
    // Only the side effect on codesign is checked here. The world's codesign ran nothing before,
    // so its log must hold exactly this one run.
    SignerIdentityCheck(world.platform).run(subject, test::checkContext(), {});
    EXPECT_EQ(world.codesign.runs(), (std::vector<std::vector<std::string>>{{"-dvvv", "./-Example.app"}}));
    const auto item = GatekeeperCheck(world.platform).run(subject, test::checkContext(), {});
    EXPECT_EQ(spctl.runs(), (std::vector<std::vector<std::string>>{
                                {"--assess", "--type", "execute", "-vv", "./-Example.app"}}));
    // The verdict is found even though the subject was "-Example.app" and spctl answered about
    // "./-Example.app".
    EXPECT_EQ(item.summary, "Gatekeeper would reject it: rejected");
}

// Entitlements of one signature at "/p", as a fixture's JSON text, with the hardened runtime on or off.
std::shared_ptr<Platform> entitled(const std::string& entitlements, bool hardened) {
    // Splices raw JSON: entitlements must be a complete JSON value, and the trailing braces close
    // the objects opened before it. The flags value is 65536 when hardened and 0 otherwise, and a
    // single Developer ID certificate is always present.
    return test::platformWith(FakeSecurityFramework::fromJSON(
        R"({"paths": {"/p": {"signing": {"6": {"info": {"kSecCodeInfoFlags": )" +
        std::string(hardened ? "65536" : "0") +
        R"(, "kSecCodeInfoCertificates": [{"$certificate": "Developer ID Application: E"}],
            "kSecCodeInfoEntitlementsDict": )" + entitlements + "}}}}}}"));
}

// get-task-allow, disable-library-validation and allow-dyld-environment-variables set
// entitlements.risky to "true" and raise the status from info to warn. The summary starts with
// "hardened runtime" when the flag is on, and "network client" comes after JIT and debuggable.
// With no notable entitlements and no hardened runtime the summary says both.
TEST(EntitlementsCheckTests, NotableEntitlementsAreNamedAndRiskyOnesWarn) {
    struct Case {
        std::string entitlements;
        bool hardened;
        EvidenceStatus status;
        std::string summary;
        Facts facts;
    };
    // All three facts are present in every case, as "true" or "false" strings.
    const auto facts = [](const char* hardened, const char* sandbox, const char* risky) {
        return Facts{{"entitlements.hardenedRuntime", hardened}, {"entitlements.sandbox", sandbox},
                     {"entitlements.risky", risky}};
    };
    // The non-boolean row shows that a string "yes", a false value and an array holding true all
    // leave the entitlement unnamed and the sandbox fact "false".
    const std::vector<Case> cases = {
        {R"({"com.apple.security.network.client": true, "com.apple.security.cs.allow-jit": true})", true,
         EvidenceStatus::info, "hardened runtime, JIT, network client", facts("true", "false", "false")},
        {R"({"com.apple.security.network.client": true, "com.apple.security.cs.allow-jit": true,
             "com.apple.security.get-task-allow": true})", true, EvidenceStatus::warn,
         "hardened runtime, JIT, debuggable (get-task-allow), network client", facts("true", "false", "true")},
        {R"({"com.apple.security.cs.disable-library-validation": true, "com.apple.security.app-sandbox": true})",
         false, EvidenceStatus::warn, "sandboxed, loads unsigned libraries", facts("false", "true", "true")},
        {R"({"com.apple.security.cs.allow-dyld-environment-variables": true})", false, EvidenceStatus::warn,
         "dyld environment variables", facts("false", "false", "true")},
        // Only the boolean true counts.
        {R"({"com.apple.security.app-sandbox": "yes", "com.apple.security.get-task-allow": false,
             "com.apple.security.device.camera": [true]})", false, EvidenceStatus::info,
         "no notable entitlements, no hardened runtime", facts("false", "false", "false")},
        {R"({})", true, EvidenceStatus::info, "hardened runtime", facts("true", "false", "false")},
    };
    for (const auto& c : cases) {
        // Each case gets its own platform holding one signature at "/p", so no case can see
        // another's entitlements.
        const auto item = EntitlementsCheck(entitled(c.entitlements, c.hardened))
                              .run(test::subjectAt("/p"), test::checkContext(), {});
        EXPECT_EQ(item.status, c.status) << c.entitlements;
        EXPECT_EQ(item.summary, c.summary) << c.entitlements;
        EXPECT_EQ(item.facts, c.facts) << c.entitlements;
        EXPECT_EQ(item.method, "kSecCodeInfoEntitlementsDict");
        EXPECT_EQ(item.weight, EvidenceWeight::medium);
    }
}

TEST(EntitlementsCheckTests, RawTextAndTheUnsignedAndUnreadableCases) {
    SignedWorld world;
    // raw is the entitlements dictionary pretty-printed with two-space indentation and " : "
    // between key and value.
    EXPECT_EQ(world.run<EntitlementsCheck>("/Applications/Store.app").raw,
              "{\n  \"com.apple.security.app-sandbox\" : true\n}");
    // Unsigned code yields exactly the item the skipped factory builds, so every field, not only
    // the status, is compared.
    EXPECT_EQ(world.run<EntitlementsCheck>("/usr/local/bin/plain-tool"),
              EvidenceItem::skipped("entitlements", EvidenceWeight::medium, "not signed, no entitlements"));
    // A path whose signature cannot be read is reported as info with no entitlements, not as an
    // error, and raw says so.
    const auto unreadable = world.run<EntitlementsCheck>("/nowhere/Missing.app");
    EXPECT_EQ(unreadable.status, EvidenceStatus::info);
    EXPECT_EQ(unreadable.summary, "no notable entitlements, no hardened runtime");
    EXPECT_EQ(unreadable.raw, "(no entitlements)");
}

// The signature checks of one scan meet in the cache: one strict validation of the path for all of them.
TEST(SignatureChecksTests, ACollectorBatchInspectsTheSignatureOnce) {
    // Items come back in the order the checks are listed, which the expected summaries below rely
    // on. Revocation is tested only here, through its summary.
    SignedWorld world;
    const Collector collector({std::make_shared<SignerIdentityCheck>(world.platform),
                               std::make_shared<SignatureIntegrityCheck>(world.platform),
                               std::make_shared<GatekeeperCheck>(world.platform),
                               std::make_shared<RevocationCheck>(world.platform),
                               std::make_shared<EntitlementsCheck>(world.platform)},
                              {});
    const auto items = collector.collect(test::subjectAt("/Applications/Example.app"), test::checkContext(), false, {});
    std::vector<std::string> summaries;
    for (const auto& item : items) summaries.push_back(item.key.rawValue + ": " + item.summary);
    EXPECT_EQ(summaries, (std::vector<std::string>{
                             "codesign.identity: Developer ID: Example Labs Inc. (AB12CD34EF)",
                             "codesign.verify: valid on disk, satisfies its designated requirement",
                             "spctl: Gatekeeper accepts it (Notarized Developer ID)",
                             "revocation: certificate not revoked",
                             "entitlements: hardened runtime, JIT, network client",
                         }));
    // Counts the fake framework's validations of this path with the flag value 17. A count of one
    // means the five checks shared one cached validation instead of each validating on its own.
    EXPECT_EQ(world.security->validations("/Applications/Example.app", 17), 1);
}

}  // namespace
}  // namespace veyra
