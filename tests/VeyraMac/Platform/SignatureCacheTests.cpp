#include "VeyraMac/Platform/SignatureCache.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <latch>
#include <thread>

#include "support/FakeSecurityFramework.hpp"
#include "support/TempDir.hpp"

namespace veyra {
namespace {

using test::FakeSecurityFramework;

constexpr uint32_t strictAll = 17;

// Sets a file's modification time to the given second and nanosecond.
void setModified(const std::string& path, time_t seconds, long nanoseconds) {
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A developer-ID signature at `path`.
std::shared_ptr<FakeSecurityFramework> signedAt(const std::string& path) {
    return FakeSecurityFramework::fromJSON(R"({"paths": {")" + path + R"json(": {"signing": {"6": {"info": {
        "kSecCodeInfoTeamIdentifier": "AB12CD34EF",
        "kSecCodeInfoCertificates": [{"$certificate": "Developer ID Application: Example Labs Inc. (AB12CD34EF)"}]
    }}}}}})json");
}

TEST(SignatureCacheTests, AnUnchangedFileIsInspectedOnceAndANewDateInspectsAgain) {
    test::TempDir dir;
    const auto path = dir.write("Tool", "x").string();
    setModified(path, 1700000000, 100);
    const auto security = signedAt(path);
    SignatureCache cache(security);

    const auto first = cache.inspect(path);
    EXPECT_EQ(first.kind, SignerKind::developerID);
    EXPECT_EQ(cache.inspect(path), first);
    EXPECT_EQ(security->creations(path), 1);

    // One nanosecond later within the same second still counts as a change.
    setModified(path, 1700000000, 101);
    cache.inspect(path);
    EXPECT_EQ(security->creations(path), 2);
    cache.inspect(path);
    EXPECT_EQ(security->creations(path), 2);
}

// A file replaced while its inspection runs keeps the date from before, so the next request inspects the new file.
TEST(SignatureCacheTests, AFileChangedDuringItsInspectionIsInspectedAgain) {
    test::TempDir dir;
    const auto path = dir.write("Tool", "x").string();
    setModified(path, 1700000000, 500);
    const auto security = signedAt(path);
    security->onValidity = [&](const std::string&, uint32_t) {
        if (security->creations(path) == 1) setModified(path, 1700000000, 501);
    };
    SignatureCache cache(security);

    cache.inspect(path);
    cache.inspect(path);
    EXPECT_EQ(security->creations(path), 2);
    cache.inspect(path);
    EXPECT_EQ(security->creations(path), 2);
}

// Any process of the user can put a modification date back: a file swapped in at the same path, or rewritten in
// place, is still another file to the cache.
TEST(SignatureCacheTests, AFileSwappedWithItsDateRestoredIsInspectedAgain) {
    test::TempDir dir;
    const auto path = dir.write("Tool", "signed").string();
    setModified(path, 1700000000, 100);
    const auto security = signedAt(path);
    SignatureCache cache(security);
    cache.inspect(path);
    const auto before = SignatureCache::stamp(path);
    EXPECT_EQ(before.modified, SignatureCache::modificationDate(path));
    EXPECT_EQ(before.size, 6);

    // Another file of the same size moved over it, its date set to the old one.
    const auto swapped = dir.write("Swapped", "forged").string();
    setModified(swapped, 1700000000, 100);
    std::filesystem::rename(swapped, path);
    const auto after = SignatureCache::stamp(path);
    ASSERT_EQ(after.modified, before.modified);
    EXPECT_NE(after.inode, before.inode);
    cache.inspect(path);
    EXPECT_EQ(security->creations(path), 2);
    cache.inspect(path);
    EXPECT_EQ(security->creations(path), 2);

    // The same file rewritten in place, its date set back: only the status-change date tells. The pause lets the
    // kernel's coarse clock move on.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    dir.write("Tool", "forgeD");
    setModified(path, 1700000000, 100);
    const auto rewritten = SignatureCache::stamp(path);
    ASSERT_EQ(rewritten.modified, after.modified);
    ASSERT_EQ(rewritten.inode, after.inode);
    EXPECT_NE(rewritten.changed, after.changed);
    cache.inspect(path);
    EXPECT_EQ(security->creations(path), 3);
}

// A folder on the path exchanged between the stamp and the inspection (a process of the user's can do that): what
// is inspected is not the file the stamp describes. The answer is not valid and nothing is stored, so the first
// file, put back, never passes for the one that was inspected.
TEST(SignatureCacheTests, AFolderExchangedDuringAnInspectionStoresNothing) {
    test::TempDir dir;
    const auto root = std::filesystem::canonical(dir.path());
    dir.write("current/Tool", "plain");
    dir.write("exchanged/Tool", "signed");
    const auto current = root / "current", exchanged = root / "exchanged";
    const auto exchange = [&] {
        ASSERT_EQ(::renameat2(AT_FDCWD, current.c_str(), AT_FDCWD, exchanged.c_str(), RENAME_EXCHANGE), 0);
    };
    const auto path = (current / "Tool").string();
    const auto security = signedAt("/signed");
    std::atomic<bool> exchangeFirst = true;
    security->answersAs = [&](const std::string& inspected) -> std::optional<std::string> {
        if (exchangeFirst.exchange(false)) exchange();
        if (test::readFile(inspected) == "signed") return "/signed";
        return std::nullopt;
    };
    SignatureCache cache(security);

    const auto answer = cache.inspect(path);
    EXPECT_EQ(answer, SignatureInfo{.validationError = std::string(SignatureCache::changedWhileInspected)});
    EXPECT_EQ(cache.count(), 0u);
    exchange();
    const auto again = cache.inspect(path);
    EXPECT_FALSE(again.valid);
    EXPECT_EQ(again.kind, SignerKind::unknown);
    EXPECT_EQ(security->creations(path), 2);
    EXPECT_EQ(cache.count(), 1u);
}

// An inspection that started first but finishes last must not put its older file's entry back over the newer one.
TEST(SignatureCacheTests, AnInspectionThatFinishesLastKeepsTheOneThatStartedLater) {
    test::TempDir dir;
    const auto path = dir.write("Tool", "x").string();
    setModified(path, 1700000000, 100);
    const auto security = signedAt(path);
    std::latch started(1);
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<int> validations{0};
    security->onValidity = [&](const std::string&, uint32_t) {
        if (validations++ > 0) return;
        started.count_down();
        released.wait();
    };
    SignatureCache cache(security);

    auto older = std::async(std::launch::async, [&] { return cache.inspect(path); });
    started.wait();
    setModified(path, 1700000000, 200);
    cache.inspect(path);  // starts after the first and finishes before it
    EXPECT_EQ(security->creations(path), 2);
    release.set_value();
    older.get();
    cache.inspect(path);
    EXPECT_EQ(security->creations(path), 2);
}

TEST(SignatureCacheTests, ConcurrentRequestsForOnePathShareOneInspection) {
    test::TempDir dir;
    const auto path = dir.write("Tool", "x").string();
    const auto security = signedAt(path);
    std::latch started(1);
    std::promise<void> release;
    auto released = release.get_future().share();
    security->onValidity = [&](const std::string&, uint32_t) {
        started.count_down();
        released.wait();
    };
    SignatureCache cache(security);

    auto first = std::async(std::launch::async, [&] { return cache.inspect(path); });
    started.wait();
    auto second = std::async(std::launch::async, [&] { return cache.inspect(path); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // lets the second request reach the cache
    release.set_value();
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(security->creations(path), 1);
}

// A caller that stops waiting leaves the inspection running; its result is stored for the next request.
TEST(SignatureCacheTests, AStoppedWaitLeavesTheInspectionToFinishAndBeStored) {
    test::TempDir dir;
    const auto path = dir.write("Tool", "x").string();
    const auto security = signedAt(path);
    std::promise<void> release;
    auto released = release.get_future().share();
    security->onValidity = [released](const std::string&, uint32_t) { released.wait(); };
    SignatureCache cache(security);

    std::stop_source stop;
    auto waiting = std::async(std::launch::async, [&] { return cache.inspect(path, stop.get_token()); });
    stop.request_stop();
    EXPECT_EQ(waiting.get(), std::nullopt);
    release.set_value();
    EXPECT_EQ(cache.inspect(path).kind, SignerKind::developerID);
    EXPECT_EQ(security->creations(path), 1);
    EXPECT_EQ(security->validations(path, strictAll), 1);
}

// Paths are keys as given; unreadable ones share the earliest date and stay until the cache empties at 65.
TEST(SignatureCacheTests, The65thEntryEmptiesTheCache) {
    const auto security = FakeSecurityFramework::fromJSON("{}");
    SignatureCache cache(security);
    EXPECT_EQ(SignatureCache::modificationDate("/nowhere/0"), Date::min());
    for (int index = 0; index < 64; ++index) cache.inspect("/nowhere/" + std::to_string(index));
    cache.inspect("/nowhere/0");
    EXPECT_EQ(cache.count(), 64u);
    EXPECT_EQ(security->creations("/nowhere/0"), 1);

    cache.inspect("/nowhere/64");
    EXPECT_EQ(cache.count(), 0u);
    cache.inspect("/nowhere/0");
    EXPECT_EQ(security->creations("/nowhere/0"), 2);
    cache.inspect("/nowhere//0");
    EXPECT_EQ(security->creations("/nowhere//0"), 1);
}

}  // namespace
}  // namespace veyra
