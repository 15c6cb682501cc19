/*
 * Tests the permission-service vocabulary and the permission-prompt record. Each service has a raw
 * value matched exactly, a short name matched regardless of case, an optional TCC service name and
 * a sensitivity flag. Prompts encode with absent optional texts left out and decode strictly. They
 * can write the detection time either as a date string or as seconds from a reference date.
 */
#include <gtest/gtest.h>

#include <set>

#include "VeyraCore/Models/PermissionPrompt.hpp"
#include "VeyraCore/Models/PermissionService.hpp"

using namespace veyra;

namespace {

// Whole seconds keep the date exact through both the text form and the numeric date form.
const Date kSeen = Date{std::chrono::seconds{1797262740}};  // 2026-12-14T15:39:00Z

PermissionPrompt samplePrompt() {
    return PermissionPrompt{.title = "\"Terminal\" would like to access the camera.",
                            .requesterName = "Terminal",
                            .service = PermissionService::camera,
                            .requestPhrase = "access the camera",
                            .locale = "en",
                            .detectedAt = kSeen};
}

}  // namespace

TEST(PermissionService, ShortNameLookup) {
    struct Case {
        const char* text;
        std::optional<PermissionService> expected;
    };
    const Case cases[] = {
        {"FULLDISKACCESS", PermissionService::fullDiskAccess},
        {"Camera", PermissionService::camera},
        {"inputmonitoring", PermissionService::inputMonitoring},
        {"SystemPolicyAllFiles", std::nullopt},
        {" camera", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(permissionServiceFromShortName(c.text), c.expected) << c.text;
}

TEST(PermissionService, RawValueLookupIsExact) {
    EXPECT_EQ(parsePermissionService("Camera"), PermissionService::camera);
    EXPECT_EQ(parsePermissionService("camera"), std::nullopt);
    // A raw value need not match the case name, as contacts reads "AddressBook".
    EXPECT_EQ(parsePermissionService("AddressBook"), PermissionService::contacts);
}

TEST(PermissionService, NamesAndSensitivity) {
    EXPECT_EQ(tccServiceName(PermissionService::inputMonitoring), "kTCCServiceListenEvent");
    EXPECT_EQ(tccServiceName(PermissionService::fullDiskAccess), "kTCCServiceSystemPolicyAllFiles");
    // These services have no TCC name, so the lookup yields nullopt.
    for (auto s : {PermissionService::keychain, PermissionService::adminRights, PermissionService::other})
        EXPECT_EQ(tccServiceName(s), std::nullopt) << shortName(s);

    const std::set<PermissionService> sensitive = {PermissionService::fullDiskAccess,  PermissionService::camera,
                                                   PermissionService::microphone,      PermissionService::screenCapture,
                                                   PermissionService::inputMonitoring, PermissionService::accessibility,
                                                   PermissionService::keychain,        PermissionService::adminRights};
    std::set<std::string> raws, shorts;
    // For every service, sensitivity must match the hand-written set, and both the raw name and
    // the short name must map back to the same service.
    for (auto s : allPermissionServices()) {
        EXPECT_EQ(isSensitive(s), sensitive.count(s) == 1) << shortName(s);
        EXPECT_EQ(parsePermissionService(rawValue(s)), s);
        EXPECT_EQ(permissionServiceFromShortName(shortName(s)), s);
        raws.insert(rawValue(s));
        shorts.insert(shortName(s));
    }
    // Twenty-three distinct raw names and twenty-three distinct short names mean that no two
    // services share either kind of name.
    EXPECT_EQ(raws.size(), 23u);
    EXPECT_EQ(shorts.size(), 23u);
    EXPECT_EQ(allPermissionServices().front(), PermissionService::networkVolumes);
    EXPECT_EQ(allPermissionServices().back(), PermissionService::other);
}

TEST(PermissionPrompt, JSONLeavesOutAbsentTextsAndUsesRawService) {
    // body and target are absent from the sample, so they are missing from the text; the service
    // is written by its raw value.
    EXPECT_EQ(
        encodeRecord(samplePrompt()),
        R"({"detectedAt":"2026-12-14T15:39:00Z","locale":"en","requestPhrase":"access the camera",)"
        R"("requesterName":"Terminal","service":"Camera","title":"\"Terminal\" would like to access the camera."})");
    auto full = samplePrompt();
    full.body = "Explain why.";
    full.target = "Finder";
    EXPECT_EQ(decodeRecord<PermissionPrompt>(encodeRecord(full)), full);
    EXPECT_EQ(decodeRecord<PermissionPrompt>(encodeRecord(samplePrompt())), samplePrompt());
}

TEST(PermissionPrompt, ReferenceSecondsDateForm) {
    const CodingOptions numeric{.dates = DateForm::referenceSeconds};
    const auto json = samplePrompt().toJSON(numeric);
    // In numeric form the date is a double counting seconds from the reference date, so the Unix
    // seconds are shifted by kReferenceDateOffset.
    EXPECT_EQ(*json["detectedAt"], JSONValue(1797262740.0 - kReferenceDateOffset));
    EXPECT_EQ(PermissionPrompt::fromJSON(json, numeric), samplePrompt());
}

TEST(PermissionPrompt, StrictReading) {
    auto json = samplePrompt().toJSON();
    auto withoutLocale = json;
    withoutLocale.ifObject()->erase("locale");
    EXPECT_THROW(PermissionPrompt::fromJSON(withoutLocale), DecodingError);
    // Lowercase, abbreviated and empty service texts all fail, because reading accepts only the
    // exact raw value.
    for (const char* service : {"camera", "Cam", ""}) {
        auto bad = json;
        (*bad.ifObject())["service"] = service;
        EXPECT_THROW(PermissionPrompt::fromJSON(bad), DecodingError) << service;
    }
}

TEST(PermissionPrompt, DetectionTimeCounts) {
    auto later = samplePrompt();
    // The detection time takes part in equality, so prompts one second apart differ.
    later.detectedAt += std::chrono::seconds{1};
    EXPECT_NE(later, samplePrompt());
}
