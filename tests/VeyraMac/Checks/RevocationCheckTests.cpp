#include "VeyraMac/Checks/RevocationCheck.hpp"

#include <gtest/gtest.h>

#include <future>

#include "support/CheckContexts.hpp"
#include "support/FakeSecurityFramework.hpp"

namespace veyra {
namespace {

using Outcome = RevocationCheck::ValidationOutcome;
using test::FakeSecurityFramework;

constexpr uint32_t revocationFlags = 0x40000011;
constexpr const char* method = "SecStaticCodeCheckValidityWithErrors + kSecCSEnforceRevocationChecks";

TEST(RevocationCheckTests, OutcomesAreClassifiedByCodeThenByTheirWords) {
    struct Case {
        Outcome outcome;
        EvidenceStatus status;
    };
    const std::vector<Case> cases = {
        {{.status = 0}, EvidenceStatus::pass},
        {{.status = -67820}, EvidenceStatus::fail},
        {{.status = -2147409652}, EvidenceStatus::fail},
        {{.status = -67061, .errorCode = -66992}, EvidenceStatus::fail},
        {{.status = -67820, .description = "certificate not revoked"}, EvidenceStatus::fail},
        {{.status = -67050, .description = "CSSMERR_TP_CERT_REVOKED: the certificate has been revoked"},
         EvidenceStatus::fail},
        {{.status = -1, .description = "REVOKED"}, EvidenceStatus::fail},
        {{.status = -1, .description = "status: revoked."}, EvidenceStatus::fail},
        {{.status = -1, .description = "certificate not revoked"}, EvidenceStatus::info},
        {{.status = -1, .description = "an un-revoked certificate"}, EvidenceStatus::info},
        {{.status = -1, .description = "unrevoked"}, EvidenceStatus::info},
        {{.status = -1, .description = "revokedness unknown"}, EvidenceStatus::info},
        {{.status = -1, .description = "irrevoked"}, EvidenceStatus::info},
        {{.status = -67061, .description = "invalid signature (code or signature have been modified)"},
         EvidenceStatus::info},
        {{.status = -67061}, EvidenceStatus::info},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RevocationCheck::classify(c.outcome).status, c.status) << c.outcome.description.value_or("");
    }
    EXPECT_EQ(RevocationCheck::classify({.status = 0}),
              (RevocationCheck::Classification{EvidenceStatus::pass, "certificate not revoked",
                                               {{"signature.revoked", "false"}}}));
    EXPECT_EQ(RevocationCheck::classify({.status = -67820}),
              (RevocationCheck::Classification{EvidenceStatus::fail, "Apple revoked the signing certificate",
                                               {{"signature.revoked", "true"}}}));
    EXPECT_EQ(RevocationCheck::classify({.status = -1}),
              (RevocationCheck::Classification{EvidenceStatus::info, "revocation could not be checked", {}}));
}

// The description of a broken seal quotes the files it names; a file called "revoked" is no revocation, while the
// word outside the paths still counts.
TEST(RevocationCheckTests, PathsQuotedInTheDescriptionAreNotWords) {
    struct Case {
        std::string description;
        EvidenceStatus status;
    };
    const std::vector<Case> cases = {
        {"Error Domain=NSOSStatusErrorDomain Code=-67054 \"a sealed resource is missing or invalid\" "
         "UserInfo={SecCSArchitecture=x86_64, NSURL=file:///Applications/Foo.app/, SecCSResourceModified=(\n"
         "    \"/Applications/Foo.app/Contents/Resources/revoked.png\"\n)}",
         EvidenceStatus::info},
        {"a sealed resource is missing or invalid (/Applications/Foo.app/Contents/Resources/Revoked)",
         EvidenceStatus::info},
        {"file modified: '/Users/jane/My Stuff/revoked.txt',/tmp/revoked", EvidenceStatus::info},
        {"NSURL=FILE:///Volumes/revoked/Foo.app/ invalid", EvidenceStatus::info},
        {"file modified: \u201C/Applications/Foo.app/revoked\u201D", EvidenceStatus::info},
        {"CSSMERR_TP_CERT_REVOKED (/Applications/Foo.app)", EvidenceStatus::fail},
        {"/Applications/Foo.app: certificate revoked", EvidenceStatus::fail},
        {"(/Applications/Foo.app)revoked", EvidenceStatus::fail},
        // File names with white space and parentheses in them, named whole by the framework.
        {"file modified: /Applications/Cert Check.app/Contents/Resources/Badge revoked.png", EvidenceStatus::info},
        {"file modified: /Applications/Cert Check.app/Contents/Resources/Status (revoked).tiff", EvidenceStatus::info},
        {"file modified: /Applications/Cert Check.app/Contents/Resources/en.lproj/Show revoked certificates.nib",
         EvidenceStatus::info},
        {"Error Domain=NSOSStatusErrorDomain Code=-67054 \"a sealed resource is missing or invalid\" "
         "UserInfo={SecCSArchitecture=x86_64, SecCSResourceModified=( "
         "\"/Applications/Cert Check.app/Contents/Resources/Badge revoked.png\" )}",
         EvidenceStatus::info},
        {"In subcomponent: /Applications/Cert Check.app/Contents/Library/LoginItems/Badge revoked.app\n"
         "file modified: /Applications/Cert Check.app/Contents/Library/LoginItems/Badge revoked.app/Contents/MacOS/x",
         EvidenceStatus::info},
        {"In subcomponent: /Applications/Cert Check.app/Contents/Frameworks/Status (revoked).framework",
         EvidenceStatus::info},
        {"file added: /A.app/Contents/Resources/a revoked b\nFILE MISSING: /A.app/Contents/Resources/(revoked)\n"
         "SecCSResourceAdded=( \"  file:///A.app/x \\\" revoked\" )",
         EvidenceStatus::info},
        // The nested code named as a file URL in the error object's user info, parentheses and all, in the form
        // with the framework's message and in the one without ("(null)").
        {"Error Domain=NSOSStatusErrorDomain Code=-67062 \"code has no resources but signature indicates they must "
         "be present\" UserInfo={SecComponentPath=file:///Applications/Cert%20Check.app/Contents/Frameworks/"
         "Status%20(revoked).framework/, SecCSArchitecture=arm64}",
         EvidenceStatus::info},
        {"Error Domain=NSOSStatusErrorDomain Code=-67062 \"(null)\" UserInfo={SecCSArchitecture=arm64, "
         "SecComponentPath=file:///Applications/Cert%20Check.app/Contents/Frameworks/Status%20(revoked).framework/}",
         EvidenceStatus::info},
        // The framework's own message, quoted, and the lines after a named file still count.
        {"Error Domain=NSOSStatusErrorDomain Code=-2147409652 \"CSSMERR_TP_CERT_REVOKED\" "
         "UserInfo={SecComponentPath=file:///Applications/Cert%20Check.app/Contents/Frameworks/Sparkle.framework/, "
         "SecCSArchitecture=arm64}",
         EvidenceStatus::fail},
        {"Error Domain=NSOSStatusErrorDomain Code=-67050 \"CSSMERR_TP_CERT_REVOKED: the certificate has been "
         "revoked\" UserInfo={SecCSArchitecture=x86_64, NSURL=file:///Applications/Cert%20Check.app/}",
         EvidenceStatus::fail},
        {"file modified: /Applications/Cert Check.app/Contents/Resources/Badge.png\nthe certificate has been revoked",
         EvidenceStatus::fail},
        {"In subcomponent: /Applications/Cert Check.app/Contents/Frameworks/Badge.framework\n"
         "the certificate has been revoked",
         EvidenceStatus::fail},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RevocationCheck::classify({.status = -67054, .description = c.description}).status, c.status)
            << c.description;
    }
}

// The framework names nested code and the files of a broken seal in the error's user info, as URLs relative to the
// bundle's Contents folder ("relative -- base"), file URLs, lists of either or plain paths. A name there reads as the
// same text without it, whatever words it holds, while the framework's own words around it still count.
TEST(RevocationCheckTests, NamesInTheUserInfoReadAsTheTextWithoutThem) {
    struct Form {
        std::string text;  // "{url}" stands for the name escaped in a URL, "{path}" for the name as it is in a path
        EvidenceStatus status;
    };
    const std::string contents = " -- file:///Applications/Cert%20Check.app/Contents/";
    const std::vector<Form> forms = {
        {"Error Domain=NSOSStatusErrorDomain Code=-67062 \"code has no resources but signature indicates they must be "
         "present\" UserInfo={SecComponentPath=Frameworks/{url}.framework" + contents + ", SecCSArchitecture=arm64}",
         EvidenceStatus::info},
        {"Error Domain=NSOSStatusErrorDomain Code=-67062 \"(null)\" UserInfo={SecCSArchitecture=arm64, "
         "SecComponentPath=Library/LoginItems/{url}.app" + contents + "}",
         EvidenceStatus::info},
        {"Error Domain=NSOSStatusErrorDomain Code=-67054 \"a sealed resource is missing or invalid\" "
         "UserInfo=0x600003b1c0c0 {SecCSArchitecture=x86_64, SecCSResourceAltered=(\n    \"Resources/{url}.tiff" +
             contents + "\",\n    \"Resources/Badge.png" + contents +
             "\"\n), NSURL=file:///Applications/Cert%20Check.app/}",
         EvidenceStatus::info},
        {"Error Domain=NSOSStatusErrorDomain Code=-67054 \"(null)\" UserInfo={SecCSResourceAdded=(\n    \"PlugIns/"
         "{url}.appex" + contents + "\"\n), SecCSResourceMissing=(\n    \"Resources/en.lproj/{url}.nib" + contents +
             "\"\n), SecCSArchitecture=arm64}",
         EvidenceStatus::info},
        {"Error Domain=NSOSStatusErrorDomain Code=-67054 \"a sealed resource is missing or invalid\" "
         "UserInfo={SecCSResourceModified=(\n    \"/Applications/Cert Check.app/Contents/Resources/{path}.png\",\n"
         "    \"/Applications/Cert Check.app/Contents/Resources/Badge.png\"\n), SecCSArchitecture=x86_64}",
         EvidenceStatus::info},
        {"Error Domain=NSOSStatusErrorDomain Code=-67062 \"(null)\" UserInfo={NSFilePath=/Applications/Cert Check.app/"
         "Contents/XPCServices/{path}.xpc, NSURL=file:///Applications/Cert%20Check.app/Contents/XPCServices/"
         "{url}.xpc/}",
         EvidenceStatus::info},
        // A key the check has no name for, whose value is a URL.
        {"Error Domain=NSOSStatusErrorDomain Code=-67062 \"(null)\" UserInfo={SecCSNestedCode=Frameworks/{url}."
         "framework" + contents + ", SecCSArchitecture=arm64}",
         EvidenceStatus::info},
        // A revocation said in the framework's words, in its message or in the error under it, beside the names.
        {"Error Domain=NSOSStatusErrorDomain Code=-67050 \"CSSMERR_TP_CERT_REVOKED\" UserInfo={SecComponentPath="
         "Frameworks/{url}.framework" + contents + ", SecCSArchitecture=arm64}",
         EvidenceStatus::fail},
        {"Error Domain=NSOSStatusErrorDomain Code=-67050 \"the certificate has been revoked\" UserInfo=0x600003b1c0c0 "
         "{SecCSResourceAltered=(\n    \"Resources/{url}.tiff" + contents + "\"\n), SecComponentPath=Frameworks/"
         "{url}.framework" + contents + "}",
         EvidenceStatus::fail},
        {"Error Domain=NSOSStatusErrorDomain Code=-67050 \"(null)\" UserInfo=0x600003b1c0c0 {SecCSResourceAltered=(\n"
         "    \"Resources/{url}.tiff" + contents +
             "\"\n), NSUnderlyingError=0x600003c7c0f0 \"CSSMERR_TP_CERT_REVOKED\"}",
         EvidenceStatus::fail},
        {"Error Domain=NSOSStatusErrorDomain Code=-67050 \"(null)\" UserInfo={SecComponentPath=Frameworks/{url}."
         "framework" + contents + ", NSUnderlyingError=0x600003c7c0f0 {Error Domain=NSOSStatusErrorDomain "
         "Code=-2147409652 \"CSSMERR_TP_CERT_REVOKED\" UserInfo={SecComponentPath=Frameworks/{url}.framework/"
         "Versions/A" + contents + "}}}",
         EvidenceStatus::fail},
        {"Error Domain=NSOSStatusErrorDomain Code=-67050 \"(null)\" UserInfo={NSFilePath=/Applications/Cert Check.app/"
         "Contents/Frameworks/{path}.framework, NSUnderlyingError=0x600003c7c0f0 {Error "
         "Domain=NSOSStatusErrorDomain Code=-2147409652 \"CSSMERR_TP_CERT_REVOKED\" UserInfo={NSFilePath="
         "/Applications/Cert Check.app/Contents/{path}}}}",
         EvidenceStatus::fail},
    };
    struct Name {
        std::string path;
        std::string url;
    };
    const std::vector<Name> names = {
        {"Status (revoked)", "Status%20(revoked)"},
        {"Status, revoked", "Status,%20revoked"},
        {"Cert's revoked", "Cert's%20revoked"},
        {"REVOKED", "REVOKED"},
        {"Status (unrevoked)", "Status%20(unrevoked)"},
        {"Status (not-revoked", "Status%20(not-revoked"},
        {"Status, unrevoked)", "Status,%20unrevoked)"},
        {"Status} revoked", "Status%7D%20revoked"},
    };
    const auto fill = [](std::string text, const Name& name) {
        for (const auto& [marker, value] : {std::pair{"{url}", name.url}, std::pair{"{path}", name.path}}) {
            for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size())) {
                text.replace(at, std::string_view(marker).size(), value);
            }
        }
        return text;
    };
    const auto summary = [](const std::string& description) {
        return RevocationCheck::classify({.status = -67050, .description = description}).summary;
    };
    for (const auto& form : forms) {
        const auto without = summary(fill(form.text, {}));
        EXPECT_EQ(without, form.status == EvidenceStatus::fail ? "Apple revoked the signing certificate"
                                                               : "revocation could not be checked")
            << form.text;
        for (const auto& name : names) {
            const auto description = fill(form.text, name);
            EXPECT_EQ(summary(description), without) << description;
        }
    }
}

// A value ends where its user info lays out its end, not at a ", " or ")" inside it; one that is not laid out as
// expected is read no further than the next key or its line, so the framework's words after it still count.
TEST(RevocationCheckTests, UserInfoValuesEndWhereTheirLayoutEnds) {
    struct Case {
        std::string description;
        EvidenceStatus status;
    };
    const std::vector<Case> cases = {
        // A quoted entry holding ", ", a key and ")" of its own.
        {"Error Domain=NSOSStatusErrorDomain Code=-67054 \"(null)\" UserInfo={SecCSResourceModified=(\n    "
         "\"/Applications/Cert Check.app/Contents/Resources/a, NSURL=b) (revoked) \\\"c\\\".png\",\n    "
         "\"/Applications/Cert Check.app/Contents/Resources/Badge.png\"\n), SecCSArchitecture=x86_64}",
         EvidenceStatus::info},
        // The Core Foundation form with a debug description, which is the framework's.
        {"Error Domain=NSOSStatusErrorDomain Code=-67050 \"(null)\" (the certificate has been revoked) "
         "UserInfo=0x600003b1c0c0 {SecComponentPath=Frameworks/Status%20(unrevoked).framework -- "
         "file:///Applications/Cert%20Check.app/Contents/}",
         EvidenceStatus::fail},
        // A list that is never closed ends after its last whole entry, before the next key.
        {"Error Domain=NSOSStatusErrorDomain Code=-67050 \"(null)\" UserInfo=0x600003b1c0c0 {SecCSResourceAltered=(\n"
         "    \"Resources/Status%20(unrevoked).tiff -- file:///Applications/Cert%20Check.app/Contents/\", "
         "NSUnderlyingError=0x600003c7c0f0 \"CSSMERR_TP_CERT_REVOKED\"}",
         EvidenceStatus::fail},
        {"Error Domain=NSOSStatusErrorDomain Code=-67054 \"(null)\" UserInfo={SecCSResourceAltered=(\n    \"Resources/"
         "Status%20(revoked).tiff -- file:///Applications/Cert%20Check.app/Contents/\"",
         EvidenceStatus::info},
        // A quoted entry that is not closed ends with its line or at the next key.
        {"Error Domain=NSOSStatusErrorDomain Code=-67050 \"(null)\" UserInfo={SecCSResourceAltered=(\n    \"Resources/"
         "Status%20(unrevoked).tiff -- file:///Applications/Cert%20Check.app/Contents/\n), NSUnderlyingError="
         "0x600003c7c0f0 \"CSSMERR_TP_CERT_REVOKED\"}",
         EvidenceStatus::fail},
        {"Error Domain=NSOSStatusErrorDomain Code=-67050 \"(null)\" UserInfo={SecCSResourceAltered=(\"Resources/"
         "Status%20(unrevoked).tiff, NSUnderlyingError=0x600003c7c0f0 \"CSSMERR_TP_CERT_REVOKED\"}",
         EvidenceStatus::fail},
        // A path followed by the framework's words is no value that names a file.
        {"Error Domain=NSOSStatusErrorDomain Code=-67050 \"(null)\" UserInfo={SecCSArchitecture=arm64, "
         "NSLocalizedDescription=/Applications/Cert Check.app: the certificate has been revoked}",
         EvidenceStatus::fail},
        // A parenthesis a URL holds opens nothing.
        {"Error Domain=NSOSStatusErrorDomain Code=-67050 \"(null)\" UserInfo={NSURL=file:///Applications/"
         "Status%20(unrevoked.app/, NSUnderlyingError=0x600003c7c0f0 {Error Domain=NSOSStatusErrorDomain "
         "Code=-2147409652 \"CSSMERR_TP_CERT_REVOKED\" UserInfo={SecCSArchitecture=arm64}}}",
         EvidenceStatus::fail},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RevocationCheck::classify({.status = -67050, .description = c.description}).status, c.status)
            << c.description;
    }
    // A revocation code decides by itself, whatever the names say.
    const Outcome coded{.status = -67050,
                        .errorCode = -67820,
                        .description = "Error Domain=NSOSStatusErrorDomain Code=-67820 \"(null)\" UserInfo={"
                                       "SecComponentPath=Frameworks/Status%20(unrevoked).framework -- "
                                       "file:///Applications/Cert%20Check.app/Contents/}"};
    EXPECT_EQ(RevocationCheck::classify(coded).status, EvidenceStatus::fail);
}

TEST(RevocationCheckTests, ValidationReportsTheErrorObjectOrTheStatusMessage) {
    const auto security = FakeSecurityFramework::fromJSON(R"({
        "messages": {"-67068": "code object not found", "-67030": "invalid Info.plist"},
        "paths": {
            "/ok": {},
            "/revoked": {"validity": {"0x40000011": {"status": -67050, "error": {
                "domain": "NSOSStatusErrorDomain", "code": -67820, "description": "certificate revoked"}}}},
            "/plain": {"validity": {"0x40000011": {"status": -67030}}}
        }})");
    EXPECT_EQ(RevocationCheck::validate(*security, "/ok"), Outcome{});
    EXPECT_EQ(RevocationCheck::validate(*security, "/revoked"),
              (Outcome{-67050, "NSOSStatusErrorDomain", -67820, "certificate revoked"}));
    EXPECT_EQ(RevocationCheck::validate(*security, "/plain"), (Outcome{-67030, {}, {}, "invalid Info.plist"}));
    EXPECT_EQ(RevocationCheck::validate(*security, "/missing"), (Outcome{-67068, {}, {}, "code object not found"}));
    EXPECT_EQ(security->validations("/ok", revocationFlags), 1);
}

TEST(RevocationCheckTests, OnlyCertificateSignaturesAreValidated) {
    const auto platform = test::platformWith(FakeSecurityFramework::fromFixture("signatures.json"));
    const RevocationCheck check(platform);
    const auto run = [&](const std::string& path) { return check.run(test::subjectAt(path), test::checkContext(), {}); };
    for (const auto* path : {"/usr/local/bin/adhoc-tool", "/usr/local/bin/plain-tool", "/nowhere/Missing.app"}) {
        EXPECT_EQ(run(path), EvidenceItem::skipped("revocation", EvidenceWeight::critical, "no certificate to revoke"))
            << path;
    }
    EXPECT_EQ(run("/System/Applications/Calculator.app"),
              EvidenceItem::skipped("revocation", EvidenceWeight::critical,
                                    "Apple software; not subject to Developer ID revocation"));

    auto valid = run("/Applications/Example.app");
    valid.durationMs = 0;
    EXPECT_EQ(valid, (EvidenceItem{.key = "revocation", .status = EvidenceStatus::pass,
                                   .weight = EvidenceWeight::critical, .summary = "certificate not revoked",
                                   .method = method, .facts = {{"signature.revoked", "false"}}}));
}

TEST(RevocationCheckTests, AnAppStoreSignatureIsValidatedAndItsRevocationFails) {
    const auto platform = test::platformWith(FakeSecurityFramework::fromJSON(R"({"paths": {"/Store.app": {
        "validity": {"0x40000011": {"status": -67820, "error": {
            "domain": "NSOSStatusErrorDomain", "code": -67820, "description": "CSSMERR_TP_CERT_REVOKED"}}},
        "signing": {"6": {"info": {"kSecCodeInfoCertificates": [{"$certificate": "Apple Mac OS Application Signing"}]}}}
    }}})"));
    const auto item = RevocationCheck(platform).run(test::subjectAt("/Store.app"), test::checkContext(), {});
    EXPECT_EQ(item.status, EvidenceStatus::fail);
    EXPECT_EQ(item.summary, "Apple revoked the signing certificate");
    EXPECT_EQ(item.raw, "CSSMERR_TP_CERT_REVOKED");
    EXPECT_EQ(item.facts, (std::map<std::string, std::string>{{"signature.revoked", "true"}}));
}

// The check returns at its limit; the validation goes on by itself and its late result is dropped.
TEST(RevocationCheckTests, AValidationPastTheLimitIsLeftRunning) {
    const auto security = FakeSecurityFramework::fromFixture("signatures.json");
    std::promise<void> release;
    auto released = release.get_future().share();
    auto ended = std::make_shared<std::promise<void>>();
    security->onValidity = [released, ended](const std::string&, uint32_t flags) {
        if (flags != revocationFlags) return;
        released.wait();
        ended->set_value();
    };
    const auto platform = test::platformWith(security);
    const auto limit = std::chrono::milliseconds(100);
    const auto item =
        RevocationCheck(platform, limit).run(test::subjectAt("/Applications/Example.app"), test::checkContext(), {});
    EXPECT_EQ(item.status, EvidenceStatus::info);
    EXPECT_EQ(item.summary, "revocation could not be checked");
    EXPECT_EQ(item.raw, "timed out");
    EXPECT_EQ(item.method, method);
    EXPECT_TRUE(item.facts.empty());
    EXPECT_GE(item.durationMs, 100);
    EXPECT_LT(item.durationMs, 100 + 10000);

    auto finished = ended->get_future();
    release.set_value();
    finished.wait();
}

}  // namespace
}  // namespace veyra
