/*
 * Tests TimestampsCheck against a real temporary file, whose creation date is read back from the
 * file system, whose modification date is set back two days, and whose signing time comes from a
 * fake Security framework. Each run gets a platform whose clock is fixed relative to the creation
 * date, so every relative phrase is deterministic. The tests cover how the status and summary
 * depend on the file's age and the requested permission, phrasing in the user's language, dates
 * that are left out when unknown, reading a link's own dates, and the error for a missing file.
 */
#include "VeyraMac/Checks/TimestampsCheck.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "VeyraCore/Scoring/RelativeDatePhrase.hpp"
#include "VeyraCore/Support/AtomicFile.hpp"
#include "support/CheckContexts.hpp"
#include "support/FakeSecurityFramework.hpp"
#include "support/TempDir.hpp"

namespace veyra {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// Starts from the shared test context and changes only the prompt's service, which decides whether
// the permission counts as sensitive.
CheckContext askingFor(PermissionService service) {
    auto context = test::checkContext();
    context.prompt.service = service;
    return context;
}

void setModified(const std::filesystem::path& path, Date date, int flags = 0) {
    const auto since = date.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    // timespec keeps whole seconds and nanoseconds apart, so a date 1.25 s after the epoch becomes
    // {1, 250000000}.
    const long nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count();
    // utimensat takes the access time first and the modification time second; both get the same
    // value here.
    const timespec times[2] = {{seconds.count(), nanoseconds}, {seconds.count(), nanoseconds}};
    // Passing AT_SYMLINK_NOFOLLOW as flags changes a link's own times instead of its target's.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, flags), 0);
}

// A new file, its creation date as the file system keeps it, its modification date set two days before that,
// and a signature recording a signing time (in whole seconds) three hours before its creation.
struct NewFile {
    TempDir dir;
    // Members are initialised in declaration order, so the file exists before its creation date is
    // read on the next line.
    std::filesystem::path path = dir.write("tool", "x");
    Date created = *TimestampsCheck::fileDates(path).created;
    // Floored to whole seconds to match the signature's precision: a creation at 12:00:00.7 gives
    // a signing time of 09:00:00.
    Date signedAt = std::chrono::floor<std::chrono::seconds>(created) - 3h;
    // Runs after `created` has been read, so the backdated modification date stays 48 hours before
    // the real creation date.
    NewFile() { setModified(path, created - 48h); }

    // A platform whose clock stands at `now`, with the file signed or not.
    std::shared_ptr<Platform> platformAt(Date now, bool isSigned = true) const {
        const std::string signing = R"({"6": {"info": {"kSecCodeInfoTime": {"$date": ")" + iso8601(signedAt) + R"("}}}})";
        auto platform = test::platformWith(test::FakeSecurityFramework::fromJSON(
            isSigned ? R"({"paths": {")" + path.string() + R"(": {"signing": )" + signing + "}}}" : "{}"));
        // A frozen clock makes every "ago" phrase depend only on the offset chosen by the test.
        platform->now = [now] { return now; };
        return platform;
    }
};

TEST(TimestampsCheckTests, AFreshFileAskingForASensitivePermissionWarns) {
    const NewFile file;
    struct Case {
        std::chrono::seconds age;
        PermissionService service;
        EvidenceStatus status;
        std::string summary;
    };
    // Only the warn cases carry this prefix; info summaries list the dates alone.
    const std::string warning = "created minutes ago and asking for a sensitive permission: ";
    const std::vector<Case> cases = {
        {30s, PermissionService::microphone, EvidenceStatus::warn,
         warning + "created just now, modified 2 days ago, signed 3 hours ago"},
        {5min, PermissionService::microphone, EvidenceStatus::warn,
         warning + "created 5 minutes ago, modified 2 days ago, signed 3 hours ago"},
        {30s, PermissionService::calendar, EvidenceStatus::info,
         "created just now, modified 2 days ago, signed 3 hours ago"},
        {11min, PermissionService::camera, EvidenceStatus::info,
         "created 11 minutes ago, modified 2 days ago, signed 3 hours ago"},
        // A creation date in the future is recent.
        {-1h, PermissionService::keychain, EvidenceStatus::warn,
         warning + "created just now, modified 1 day ago, signed 2 hours ago"},
    };
    // Worked case: at 30 s the modification date lies 48 h plus 30 s back, which is phrased "2
    // days ago". At -1 h it lies 47 h back, which gives "1 day ago", and the signing time lies 2 h
    // back.
    for (const auto& c : cases) {
        // A new check is built for each case because the clock lives in the platform.
        const TimestampsCheck check("en", file.platformAt(file.created + c.age));
        EXPECT_EQ(check.run(test::subjectAt(file.path.string()), askingFor(c.service), {}),
                  (EvidenceItem{.key = "timestamps",
                                .status = c.status,
                                .weight = EvidenceWeight::low,
                                .summary = c.summary,
                                .method = "stat, kSecCodeInfoTime",
                                .durationMs = 0,
                                .facts = {{"file.createdAt", iso8601(file.created)}}}))
            << c.age.count();
    }
}

TEST(TimestampsCheckTests, PhrasesTheDatesInTheUsersLanguageAndLeavesOutThoseNotKnown) {
    const NewFile file;
    // Unsigned platform: the summary must then hold only the creation and modification phrases,
    // with no signing phrase.
    const Date now = file.created + 3h;
    const auto hebrew = TimestampsCheck("he", file.platformAt(now, false))
                            .run(test::subjectAt(file.path.string()), askingFor(PermissionService::camera), {});
    EXPECT_EQ(hebrew.summary, "created " + relativeDatePhrase(file.created, now, "he") + ", modified " +
                                  relativeDatePhrase(file.created - 48h, now, "he"));
    EXPECT_NE(hebrew.summary.find("\u05DC\u05E4\u05E0\u05D9"), std::string::npos);  // "before"

    // The process file system keeps no creation dates.
    const auto proc = TimestampsCheck("en", file.platformAt(now, false))
                          .run(test::subjectAt("/proc/self/status"), askingFor(PermissionService::camera), {});
    // With no creation date the summary begins at the modification phrase, and the file.createdAt
    // fact is dropped as well.
    EXPECT_TRUE(proc.summary.starts_with("modified ")) << proc.summary;
    EXPECT_TRUE(proc.facts.empty());
}

TEST(TimestampsCheckTests, ReadsTheLinkItselfAndFailsForAMissingFile) {
    const NewFile file;
    const auto link = file.dir.path() / "link";
    std::filesystem::create_symlink(file.path, link);
    // Gives the link its own modification date, 30 days back, without touching its target's
    // 48-hour one.
    setModified(link, file.created - 24h * 30, AT_SYMLINK_NOFOLLOW);
    EXPECT_EQ(TimestampsCheck::fileDates(link.string()).modified, file.created - 24h * 30);
    EXPECT_EQ(TimestampsCheck::fileDates(file.path.string()).modified, file.created - 48h);

    const TimestampsCheck check("en", file.platformAt(file.created));
    // run must throw FileError carrying errno and the system's error text for the path it was
    // given.
    try {
        check.run(test::subjectAt(file.dir.str() + "/gone"), askingFor(PermissionService::camera), {});
        FAIL() << "a missing file has no dates";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), ENOENT);
        EXPECT_EQ(error.description(), "cannot read the attributes of " + file.dir.str() + "/gone: No such file or directory");
    }
}

}  // namespace
}  // namespace veyra
