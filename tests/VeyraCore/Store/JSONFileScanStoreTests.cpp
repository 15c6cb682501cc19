#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <set>
#include <thread>
#include <utility>

#include "VeyraCore/Settings/DefaultPaths.hpp"
#include "VeyraCore/Store/JSONFileScanStore.hpp"
#include "VeyraCore/Support/AtomicFile.hpp"
#include "VeyraCore/Support/BoundedFile.hpp"
#include "support/ForeignFolder.hpp"
#include "support/SampleRecords.hpp"
#include "support/TempDir.hpp"
#include "support/TerminalStart.hpp"

using namespace veyra;
using veyra::test::at;
using veyra::test::evidenceItem;
using veyra::test::readFile;
using veyra::test::sampleRecord;
using veyra::test::sampleVerdict;
using veyra::test::TempDir;
namespace fs = std::filesystem;

namespace {

constexpr auto kDay = std::chrono::seconds(86'400);
constexpr auto kSecond = std::chrono::seconds(1);

// A store over a folder with a clock the test sets. The folder is made as the store makes it, private to the user,
// so that the files a test puts in it land in a folder the store uses whatever the machine's file mode mask.
struct Fixture {
    Fixture() { createFolders(folder()); }

    TempDir temp;
    Date now = at("2025-03-15T12:00:00Z");
    std::string timeZone = "UTC";

    fs::path folder() const { return temp.path() / "scans"; }
    JSONFileScanStore::Options options() {
        return {.now = [this] { return now; }, .timeZone = timeZone};
    }
    JSONFileScanStore open() { return JSONFileScanStore(folder(), options()); }
};

ScanRecord recordOf(Date startedAt, std::optional<std::string> sha256, std::optional<std::string> teamID = {}) {
    ScanRecord record = sampleRecord(startedAt);
    if (sha256) record.evidence.push_back(evidenceItem("sha256", {{"sha256", *sha256}}));
    if (teamID) record.evidence.push_back(evidenceItem("codesign.identity", {{"signer.teamID", *teamID}}));
    return record;
}

std::set<std::string> fileNames(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

std::vector<UUID> idsOf(const std::vector<ScanRecord>& records) {
    std::vector<UUID> ids;
    for (const auto& record : records) ids.push_back(record.id);
    return ids;
}

// An id whose last group is the number: ids given in one order sort in it.
UUID numberedId(int number) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", number);
    return *UUID::parse(text);
}

// Sets when a record's file was last written, as a save at that time would have.
void setWritten(const fs::path& folder, const ScanRecord& record, Date written) {
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(written.time_since_epoch()).count();
    const timespec time{.tv_sec = nanoseconds / 1'000'000'000, .tv_nsec = nanoseconds % 1'000'000'000};
    const timespec times[2] = {time, time};
    const auto path = folder / JSONFileScanStore::fileName(record.id);
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

ino_t inodeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_ino;
}

}  // namespace

TEST(JSONFileScanStore, CreatesItsFolderWithParentsAtTheFirstOperation) {
    TempDir temp;
    const DefaultPaths paths(temp.path() / "Support" / "Veyra", temp.str());
    JSONFileScanStore store(paths);
    EXPECT_EQ(store.directory(), temp.path() / "Support" / "Veyra" / "scans");
    EXPECT_FALSE(fs::exists(store.directory()));
    EXPECT_TRUE(store.all().empty());
    EXPECT_TRUE(fs::is_directory(store.directory()));
}

TEST(JSONFileScanStore, FolderThatCannotBeCreatedFailsOnlyTheFirstOperation) {
    TempDir temp;
    temp.write("data", "a file where the data folder should be");
    JSONFileScanStore store(temp.path() / "data" / "scans");
    EXPECT_THROW(store.all(), FileError);
    EXPECT_TRUE(store.all().empty());

    // A save names the folder it could not make, not the record file that could not be written into it.
    const ScanRecord record = recordOf(at("2025-03-01T10:00:00Z"), "ab12");
    try {
        store.save(record);
        ADD_FAILURE() << "saved";
    } catch (const FileError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "cannot create the folder " + (temp.path() / "data" / "scans").string() + ": Not a directory");
    }
    EXPECT_EQ(store.load(record.id), record);
    EXPECT_EQ(store.history(std::nullopt, "ab12").timesSeen, 1);
}

TEST(JSONFileScanStore, ForeignAndBrokenFilesAreSkippedAndLeftAlone) {
    Fixture f;
    const ScanRecord kept = recordOf(at("2025-03-01T10:00:00Z"), "ab12");
    const ScanRecord hidden = recordOf(at("2025-03-02T10:00:00Z"), "cd34");
    f.open().save(kept);
    const std::string valid = JSONFileScanStore::encode(recordOf(at("2025-03-03T10:00:00Z"), "ef56"));
    std::map<std::string, std::string> foreign = {
        {"notes.txt", valid},
        {"UPPER.JSON", valid},
        {"broken.json", "{\"id\": "},
        {"partial.json", [&] {
             JSONValue json = JSONValue::parse(valid);
             json.ifObject()->erase("fromCache");
             return json.string();
         }()},
        {"array.json", "[]"},
        {"empty.json", ""},
    };
    // Dates the clock cannot hold, or that no calendar has, make a broken record, never one of another time.
    for (const char* startedAt : {"9999-01-01T00:00:00Z", "1012-01-01T00:00:00Z", "2300-01-01T00:00:00Z",
                                  "2025-02-31T10:00:00Z"}) {
        JSONValue json = JSONValue::parse(valid);
        json.ifObject()->insert_or_assign("startedAt", JSONValue(startedAt));
        foreign.emplace(std::string("date ") + startedAt + ".json", json.string());
    }
    for (const auto& [name, content] : foreign) f.temp.write("scans/" + name, content);
    f.temp.write("scans/.hidden.json", JSONFileScanStore::encode(hidden));
    fs::create_directory(f.folder() / "folder.json");
    ASSERT_EQ(::mkfifo((f.folder() / "pipe.json").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", f.folder() / "endless.json");
    fs::create_symlink(f.folder() / "missing", f.folder() / "dangling.json");

    JSONFileScanStore store = f.open();
    const auto records = store.all();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], hidden);
    EXPECT_EQ(records[1], kept);

    store.save(recordOf(at("2025-03-04T10:00:00Z"), "0000"));
    store.purge(100'000);
    store.deleteRecord(kept.id);
    for (const auto& [name, content] : foreign) EXPECT_EQ(readFile(f.folder() / name), content) << name;
    EXPECT_TRUE(fs::is_directory(f.folder() / "folder.json"));
    EXPECT_TRUE(fs::is_fifo(f.folder() / "pipe.json"));
}

// A planted run of zeros, more than a document read whole may hold: as a whole file it is skipped, as an unknown
// member of a record it is checked and the record read, and neither holds up the other records.
TEST(JSONFileScanStore, PlantedRunsOfZerosAreSkippedOrReadAround) {
    Fixture f;
    std::string zeros = "[0";
    for (std::size_t i = 0; i < JSONValue::maxValues; ++i) zeros += ",0";
    zeros += "]";
    const ScanRecord kept = recordOf(at("2025-03-01T10:00:00Z"), "ab12");
    const ScanRecord padded = recordOf(at("2025-03-02T10:00:00Z"), "cd34");
    f.open().save(kept);
    f.temp.write("scans/zeros.json", zeros);
    f.temp.write("scans/padded.json", "{\"planted\" : " + zeros + "," + JSONFileScanStore::encode(padded).substr(1));

    const auto records = f.open().all();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], padded);
    EXPECT_EQ(records[1], kept);
    EXPECT_EQ(readFile(f.folder() / "zeros.json"), zeros);
}

// A planted record whose session holds more values than a store builds is read without it: listed, and its cost
// counted.
TEST(JSONFileScanStore, ARecordWithASessionOfTooManyValuesIsReadWithoutIt) {
    Fixture f;
    ScanRecord planted = recordOf(f.now, "ab12");
    planted.verdict = sampleVerdict(VerdictKind::malicious);
    planted.costUSD = 0.5;
    planted.analystSession = AnalystSession{.engine = "claude-api", .model = "m", .payload = "session"};
    std::string zeros = "[0";
    for (std::size_t i = 1; i < JSONValue::maxValues; ++i) zeros += ",0";
    zeros += "]";  // the array and its zeros: one value more than a store builds
    std::string text = JSONFileScanStore::encode(planted);
    const std::string payload = "\"payload\" : \"session\"";
    ASSERT_NE(text.find(payload), std::string::npos);
    text.replace(text.find(payload), payload.size(), "\"payload\" : " + zeros);
    f.temp.write("scans/" + JSONFileScanStore::fileName(planted.id), text);

    JSONFileScanStore store = f.open();
    planted.analystSession.reset();
    EXPECT_EQ(store.all(), std::vector<ScanRecord>{planted});
    EXPECT_DOUBLE_EQ(store.monthlySpend(), 0.5);
}

TEST(JSONFileScanStore, ReadsTheFolderOnceInItsLife) {
    Fixture f;
    const ScanRecord first = recordOf(at("2025-03-01T10:00:00Z"), "ab12");
    f.open().save(first);

    JSONFileScanStore store = f.open();
    EXPECT_EQ(store.load(first.id), first);
    fs::remove(f.folder() / JSONFileScanStore::fileName(first.id));
    const ScanRecord later = recordOf(at("2025-03-02T10:00:00Z"), "ab12");
    f.temp.write("scans/" + JSONFileScanStore::fileName(later.id), JSONFileScanStore::encode(later));

    EXPECT_EQ(store.load(first.id), first);
    EXPECT_EQ(store.load(later.id), std::nullopt);
    EXPECT_EQ(store.history(std::nullopt, "ab12").timesSeen, 1);
    EXPECT_EQ(f.open().history(std::nullopt, "ab12").timesSeen, 1) << "a new store reads the folder as it is now";
}

TEST(JSONFileScanStore, AWarmUpReadsTheFolderThenAndKeepsItsFailureForTheFirstOperation) {
    Fixture f;
    const ScanRecord first = recordOf(at("2025-03-01T10:00:00Z"), "ab12");
    f.open().save(first);
    JSONFileScanStore store = f.open();
    store.warmUp();
    const ScanRecord later = recordOf(at("2025-03-02T10:00:00Z"), "ab12");
    f.temp.write("scans/" + JSONFileScanStore::fileName(later.id), JSONFileScanStore::encode(later));
    EXPECT_EQ(store.history(std::nullopt, "ab12").timesSeen, 1) << "read at the warm-up, not again";
    store.warmUp();  // nothing left to do
    EXPECT_EQ(store.load(later.id), std::nullopt);

    // A folder that cannot be created: the warm-up says nothing, the first operation fails as it would have.
    TempDir temp;
    temp.write("data", "a file where the data folder should be");
    JSONFileScanStore blocked(temp.path() / "data" / "scans");
    EXPECT_NO_THROW(blocked.warmUp());
    EXPECT_THROW(blocked.history(std::nullopt, "ab12"), FileError);
    EXPECT_TRUE(blocked.all().empty());
    EXPECT_NO_THROW(blocked.warmUp());
    EXPECT_EQ(blocked.history(std::nullopt, "ab12").timesSeen, 0);
}

TEST(JSONFileScanStore, SaveWritesOneFileAndNeverTheOthers) {
    Fixture f;
    JSONFileScanStore store = f.open();
    const ScanRecord other = recordOf(at("2025-03-01T10:00:00Z"), "ab12");
    store.save(other);
    const fs::path otherFile = f.folder() / JSONFileScanStore::fileName(other.id);
    const ino_t otherInode = inodeOf(otherFile);

    ScanRecord record = recordOf(at("2025-03-02T10:00:00Z"), "cd34");
    store.save(record);
    record.userDecision = UserDecision::denied;
    record.finishedAt = at("2025-03-02T10:01:00Z");
    store.save(record);

    EXPECT_EQ(fileNames(f.folder()), (std::set<std::string>{JSONFileScanStore::fileName(other.id),
                                                            JSONFileScanStore::fileName(record.id)}));
    EXPECT_EQ(readFile(f.folder() / JSONFileScanStore::fileName(record.id)), JSONFileScanStore::encode(record));
    EXPECT_EQ(inodeOf(otherFile), otherInode);
    EXPECT_EQ(f.open().load(record.id), record);
}

TEST(JSONFileScanStore, TextThatIsNotUTF8IsSavedReplacedAndReadBackByANewStore) {
    Fixture f;
    ScanRecord record = recordOf(at("2025-03-01T10:00:00Z"), "ab12");
    record.prompt.title = "\xE2\x80\x9CZo\xFFom\xE2\x80\x9D would like to access the camera.";
    record.subject = Subject{.path = "/Applications/Zo\xC3om.app", .displayName = "Zo\xC3om\xE2\x82"};
    f.open().save(record);

    const auto loaded = f.open().load(record.id);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->prompt.title, "\xE2\x80\x9CZo\xEF\xBF\xBDom\xE2\x80\x9D would like to access the camera.");
    EXPECT_EQ(loaded->subject->displayName, "Zo\xEF\xBF\xBDom\xEF\xBF\xBD");
    EXPECT_EQ(loaded->subject->path, "/Applications/Zo\xEF\xBF\xBDom.app");
    EXPECT_EQ(loaded->evidence, record.evidence);
}

TEST(JSONFileScanStore, RecordIsKnownByTheIdentifierInsideItsFile) {
    Fixture f;
    const ScanRecord record = recordOf(at("2025-03-01T10:00:00Z"), "ab12");
    f.temp.write("scans/renamed.json", JSONFileScanStore::encode(record));

    JSONFileScanStore store = f.open();
    EXPECT_EQ(store.load(record.id), record);
    store.deleteRecord(record.id);
    EXPECT_EQ(store.load(record.id), std::nullopt);
    EXPECT_FALSE(fs::exists(f.folder() / "renamed.json"));
    EXPECT_EQ(f.open().load(record.id), std::nullopt) << "not back after the next start";
}

TEST(JSONFileScanStore, DeleteAndPurgeRemoveEveryCopyOfARecord) {
    // A sync or backup tool's copies ("<ID> 2.json") and the record's own file, besides a record of another id.
    Fixture f;
    const ScanRecord old = recordOf(f.now - 10 * kDay, "ab12");
    const ScanRecord deleted = recordOf(f.now, "cd34");
    const ScanRecord kept = recordOf(f.now, "ef56");
    for (const auto& record : {old, deleted, kept}) {
        const auto id = record.id.uuidString();
        f.temp.write("scans/" + JSONFileScanStore::fileName(record.id), JSONFileScanStore::encode(record));
        f.temp.write("scans/" + id + " 2.json", JSONFileScanStore::encode(record));
    }
    ScanRecord changedCopy = deleted;
    changedCopy.engine = "an older save";
    f.temp.write("scans/" + deleted.id.uuidString() + " 3.json", JSONFileScanStore::encode(changedCopy));

    {
        JSONFileScanStore store = f.open();
        store.deleteRecord(deleted.id);
        store.purge(1);
        EXPECT_EQ(store.all(), std::vector<ScanRecord>{kept});
    }
    EXPECT_EQ(f.open().all(), std::vector<ScanRecord>{kept}) << "nothing comes back at the next start";
    EXPECT_EQ(fileNames(f.folder()), (std::set<std::string>{JSONFileScanStore::fileName(kept.id),
                                                            kept.id.uuidString() + " 2.json"}));
}

TEST(JSONFileScanStore, RecordsAndNewFoldersArePrivate) {
    TempDir temp;
    const auto old = ::umask(022);
    JSONFileScanStore store(temp.path() / "Support" / "Veyra" / "scans");
    const ScanRecord record = recordOf(at("2025-03-01T10:00:00Z"), "ab12");
    store.save(record);
    ::umask(old);
    const auto modeOf = [](const fs::path& path) {
        struct stat info {};
        ::lstat(path.c_str(), &info);
        return info.st_mode & 07777;
    };
    EXPECT_EQ(modeOf(store.directory() / JSONFileScanStore::fileName(record.id)), 0600u);
    for (const auto& folder : {temp.path() / "Support", temp.path() / "Support" / "Veyra", store.directory()})
        EXPECT_EQ(modeOf(folder), 0700u) << folder;
}

// The history feeds the verdict, so the store keeps it only in a private folder of the user's own, as the log does:
// records that another user planted in a folder of theirs, or in one that anybody may write to, are never read as
// this user's history, and this user's records never go there. Root may give a folder to another user; anybody
// may tell a store that its folder's owner is someone else.
TEST(JSONFileScanStore, AFolderThatIsNotAPrivateFolderOfTheUsersOwnIsNeitherReadNorWritten) {
    struct Case {
        std::string name;
        mode_t mode;
        bool givenAway;  // given to another user (root only)
        bool ownerElsewhere;  // the store is told its folder's owner is another user
        bool link;            // a link to a private folder of the user's stands in its place
        bool used;
    };
    std::vector<Case> cases = {
        {"writable by others", 0777, false, false, false, false},
        {"writable by others, sticky", 01777, false, false, false, false},
        {"writable by its group", 0770, false, false, false, false},
        {"another user's, as the store is told", 0700, false, true, false, false},
        {"a link to a private folder", 0700, false, false, true, false},
        {"the user's, readable by others", 0755, false, false, false, true},
    };
    if (::geteuid() == 0) cases.push_back({"another user's", 0755, true, false, false, false});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        const auto target = c.link ? f.temp.path() / "elsewhere" : f.folder();
        const ScanRecord planted = recordOf(at("2025-03-01T10:00:00Z"), "ab12");
        f.temp.write(target.filename().string() + "/" + JSONFileScanStore::fileName(planted.id),
                     JSONFileScanStore::encode(planted));
        const int modeSet = ::chmod(target.c_str(), c.mode);
        EXPECT_EQ(modeSet, 0);
        if (modeSet != 0) continue;
        if (c.link) {
            fs::remove(f.folder());
            fs::create_directory_symlink(target, f.folder());
        }
        if (c.givenAway) {
            const int givenAway = ::chown(target.c_str(), 65534, 65534);
            EXPECT_EQ(givenAway, 0);
            if (givenAway != 0) continue;
        }
        auto options = f.options();
        if (c.ownerElsewhere) options.owner = ::geteuid() + 1;
        JSONFileScanStore store(f.folder(), options);
        const ScanRecord mine = recordOf(at("2025-03-02T10:00:00Z"), "ab12");
        const std::string refusal = f.folder().string() + " is not a private folder of its own";
        if (c.used) {
            EXPECT_EQ(store.history(std::nullopt, "ab12").timesSeen, 1);
            store.save(mine);
            EXPECT_TRUE(fs::exists(target / JSONFileScanStore::fileName(mine.id)));
            continue;
        }
        // The first operation says why; the others answer from what this store was given, never from the folder.
        try {
            store.all();
            ADD_FAILURE() << "read";
        } catch (const FileError& error) {
            EXPECT_EQ(std::string(error.what()), refusal);
        }
        EXPECT_EQ(store.history(std::nullopt, "ab12").timesSeen, 0);
        try {
            store.save(mine);
            ADD_FAILURE() << "saved";
        } catch (const FileError& error) {
            EXPECT_EQ(std::string(error.what()), refusal);
        }
        EXPECT_EQ(store.history(std::nullopt, "ab12").timesSeen, 1);
        EXPECT_EQ(fileNames(target), (std::set<std::string>{JSONFileScanStore::fileName(planted.id)}));
        // A warm-up keeps the refusal for the first operation.
        JSONFileScanStore warmed(f.folder(), options);
        EXPECT_NO_THROW(warmed.warmUp());
        EXPECT_THROW(warmed.history(std::nullopt, "ab12"), FileError);
    }
}

// Whoever owns a folder above the scans folder can rename the folder the store has just checked and put one of
// their own at its path. What the store reads, writes and removes is then still in the folder it checked: the
// records planted in the other folder are not read as this user's history, and this user's record does not go there.
TEST(JSONFileScanStore, AFolderPutInPlaceOfTheCheckedOneIsNeitherReadNorWritten) {
    for (const auto& way : test::foreignFolders()) {
        SCOPED_TRACE(way.name);
        Fixture f;
        const auto checked = f.temp.path() / "checked";
        const auto plantedAside = f.temp.path() / "planted";
        const ScanRecord own = recordOf(at("2025-03-01T10:00:00Z"), "ab12");
        const ScanRecord planted = recordOf(at("2025-03-02T10:00:00Z"), "ab12");
        f.temp.write("scans/" + JSONFileScanStore::fileName(own.id), JSONFileScanStore::encode(own));
        // The other folder holds a record under its own name and one under the name of the user's record.
        const std::set<std::string> plantedNames = {JSONFileScanStore::fileName(planted.id),
                                                    JSONFileScanStore::fileName(own.id)};

        bool swap = false;
        bool swapped = false;
        auto options = f.options();
        options.afterFolderChecked = [&] {
            if (!std::exchange(swap, false)) return;
            fs::rename(f.folder(), checked);
            fs::create_directory(f.folder());
            for (const auto& name : plantedNames) f.temp.write("scans/" + name, JSONFileScanStore::encode(planted));
            swapped = way.makeOf(f.folder());
        };
        // Puts the checked folder back at its path after an operation, the other one aside, for the next check.
        const auto putBack = [&] {
            fs::remove_all(plantedAside);
            fs::rename(f.folder(), plantedAside);
            fs::rename(checked, f.folder());
        };
        JSONFileScanStore store(f.folder(), options);

        swap = true;
        EXPECT_EQ(store.all(), std::vector<ScanRecord>{own});
        EXPECT_TRUE(swapped);
        if (!swapped) continue;
        putBack();

        const ScanRecord mine = recordOf(at("2025-03-03T10:00:00Z"), "ab12");
        swap = true;
        store.save(mine);
        EXPECT_EQ(fileNames(checked), (std::set<std::string>{JSONFileScanStore::fileName(own.id),
                                                             JSONFileScanStore::fileName(mine.id)}));
        EXPECT_EQ(fileNames(f.folder()), plantedNames);
        putBack();

        swap = true;
        store.deleteRecord(own.id);
        EXPECT_EQ(fileNames(checked), std::set<std::string>{JSONFileScanStore::fileName(mine.id)});
        EXPECT_EQ(fileNames(f.folder()), plantedNames);
        putBack();

        EXPECT_EQ(store.history(std::nullopt, "ab12").timesSeen, 1);
        EXPECT_EQ(f.open().all(), std::vector<ScanRecord>{mine});
    }
}

TEST(JSONFileScanStore, DeletingWhatIsNotThereSucceeds) {
    Fixture f;
    JSONFileScanStore store = f.open();
    EXPECT_NO_THROW(store.deleteRecord(UUID::random()));
    const ScanRecord record = recordOf(at("2025-03-01T10:00:00Z"), "ab12");
    store.save(record);
    fs::remove(f.folder() / JSONFileScanStore::fileName(record.id));
    EXPECT_NO_THROW(store.deleteRecord(record.id));
    EXPECT_TRUE(store.all().empty());
}

TEST(JSONFileScanStore, PurgeDeletesRecordsStartedBeforeTheCutoff) {
    Fixture f;
    JSONFileScanStore store = f.open();
    const ScanRecord atCutoff = recordOf(f.now - kDay, "a");
    const ScanRecord justBefore = recordOf(f.now - kDay - kSecond, "b");
    const ScanRecord recent = recordOf(f.now, "c");
    for (const auto& record : {atCutoff, justBefore, recent}) store.save(record);

    store.purge(1);
    EXPECT_EQ(store.load(justBefore.id), std::nullopt);
    EXPECT_FALSE(fs::exists(f.folder() / JSONFileScanStore::fileName(justBefore.id)));
    EXPECT_EQ(fileNames(f.folder()).size(), 2u);

    store.purge(0);
    EXPECT_EQ(store.all(), std::vector<ScanRecord>{recent});

    for (int64_t days : {std::numeric_limits<int64_t>::max(), int64_t{107'000}, int64_t{-107'000}}) {
        store.purge(days);
        EXPECT_EQ(store.all().size(), days > 0 ? 1u : 0u) << "a cutoff beyond the clock's range holds at its end";
    }
}

TEST(JSONFileScanStore, AllListsNewestFirstToTheWholeSecond) {
    Fixture f;
    ScanRecord older = recordOf(at("2025-03-01T10:00:00Z"), "a");
    ScanRecord newest = recordOf(at("2025-03-03T10:00:00Z"), "b");
    ScanRecord middle = recordOf(at("2025-03-02T10:00:00Z") + std::chrono::milliseconds(900), "c");
    JSONFileScanStore store = f.open();
    for (const auto& record : {older, newest, middle}) store.save(record);
    auto ids = [](const std::vector<ScanRecord>& records) {
        std::vector<UUID> result;
        for (const auto& record : records) result.push_back(record.id);
        return result;
    };
    EXPECT_EQ(ids(store.all()), (std::vector<UUID>{newest.id, middle.id, older.id}));

    const auto reread = f.open().all();
    EXPECT_EQ(ids(reread), (std::vector<UUID>{newest.id, middle.id, older.id}));
    EXPECT_EQ(reread[1].startedAt, at("2025-03-02T10:00:00Z"));
}

// Start times are stored to the second: scans made one after the other within a second come the one made last
// first, by what the store wrote (the order of its saves; read back, when each file was written), never by the ids
// the records carry, which here run against the order the scans were made in.
TEST(JSONFileScanStore, ScansStartedWithinTheSameSecondComeTheOneMadeLastFirst) {
    Fixture f;
    std::vector<ScanRecord> made;
    for (int i = 0; i < 6; ++i) {
        made.push_back(recordOf(f.now, "hash" + std::to_string(i)));
        made.back().id = numberedId(10 - i);
    }
    ScanRecord secondBefore = recordOf(f.now - kSecond, "hash");
    secondBefore.id = numberedId(99);
    const std::vector<UUID> newestFirst{made[5].id, made[4].id, made[3].id, made[2].id,
                                        made[1].id, made[0].id, secondBefore.id};

    JSONFileScanStore store = f.open();
    for (const auto& record : made) store.save(record);
    store.save(secondBefore);  // saved last, started a second earlier
    EXPECT_EQ(idsOf(store.all()), newestFirst);
    made[0].engine = "saved again";
    store.save(made[0]);
    EXPECT_EQ(idsOf(store.all()), newestFirst) << "a scan saved again keeps its place";
    store.save(recordOf(f.now, "new"));
    EXPECT_EQ(store.all().front().evidence.back().facts.at("sha256"), "new") << "a new scan comes first of its second";

    // Read back, the files tell the order: here as a clock running in steps of a millisecond wrote them, in another
    // order than the saves above.
    const std::vector<int> writtenInOrder{2, 5, 0, 3, 1, 4};
    for (std::size_t step = 0; step < writtenInOrder.size(); ++step)
        setWritten(f.folder(), made[writtenInOrder[step]], f.now + std::chrono::milliseconds(step));
    setWritten(f.folder(), secondBefore, f.now + kSecond);
    fs::remove(f.folder() / JSONFileScanStore::fileName(store.all().front().id));
    const auto reread = f.open().all();
    EXPECT_EQ(idsOf(reread), (std::vector<UUID>{made[4].id, made[1].id, made[3].id, made[0].id, made[5].id,
                                                made[2].id, secondBefore.id}));
    EXPECT_EQ(reread[3].engine, "saved again");
}

// The verdict cache and the history summary take the same scan as the newest of a second: each record here is
// known by its publisher's name, which the summary takes from the newest match.
TEST(JSONFileScanStore, TheCacheAndTheHistoryTakeTheScanMadeLastOfASecond) {
    Fixture f;
    std::vector<ScanRecord> made;
    for (int i = 0; i < 8; ++i) {
        made.push_back(recordOf(f.now, "ab12", "TEAM"));
        made.back().verdict = sampleVerdict(VerdictKind::legitimate);
        made.back().evidence.push_back(evidenceItem("publisher", {{"publisher.name", "Publisher " + std::to_string(i)}}));
        made.back().id = numberedId(10 - i);
    }
    const auto expectNewest = [&](JSONFileScanStore& store, const ScanRecord& newest) {
        EXPECT_EQ(store.cachedVerdict("ab12", PermissionService::camera, 30), newest);
        EXPECT_EQ(store.history("TEAM", "ab12").publisherName, newest.evidence.back().facts.at("publisher.name"));
    };
    JSONFileScanStore store = f.open();
    for (const auto& record : made) store.save(record);
    expectNewest(store, made[7]);

    // Read back, the scan whose file was written last, whichever that is.
    for (const std::size_t last : {std::size_t{0}, std::size_t{5}, std::size_t{2}}) {
        for (std::size_t index = 0; index < made.size(); ++index)
            setWritten(f.folder(), made[index], f.now + std::chrono::milliseconds(index == last ? 9 : index));
        JSONFileScanStore reread = f.open();
        expectNewest(reread, made[last]);
    }
}

TEST(JSONFileScanStore, CachedVerdictIsTheNewestOwnVerdictForTheFileAndServiceInTheWindow) {
    Fixture f;
    const Date cutoff = f.now - 30 * kDay;
    const auto withVerdict = [&](Date startedAt, std::optional<std::string> sha256) {
        ScanRecord record = recordOf(startedAt, std::move(sha256));
        record.verdict = sampleVerdict(VerdictKind::legitimate);
        return record;
    };
    ScanRecord noVerdict = recordOf(f.now, "ab12");
    ScanRecord copied = withVerdict(f.now, "ab12");
    copied.fromCache = true;
    ScanRecord otherService = withVerdict(f.now, "ab12");
    otherService.prompt.service = PermissionService::microphone;
    const ScanRecord otherFile = withVerdict(f.now, "cd34");
    const ScanRecord noHash = withVerdict(f.now, std::nullopt);
    const ScanRecord tooOld = withVerdict(cutoff - kSecond, "ab12");

    JSONFileScanStore store = f.open();
    for (const auto& record : {noVerdict, copied, otherService, otherFile, noHash, tooOld}) store.save(record);
    EXPECT_EQ(store.cachedVerdict("ab12", PermissionService::camera, 30), std::nullopt);

    const ScanRecord atCutoff = withVerdict(cutoff, "ab12");
    store.save(atCutoff);
    EXPECT_EQ(store.cachedVerdict("ab12", PermissionService::camera, 30), atCutoff);
    EXPECT_EQ(store.cachedVerdict("ab12", PermissionService::camera, 29), std::nullopt);

    const ScanRecord newer = withVerdict(cutoff + kDay, "ab12");
    store.save(newer);
    EXPECT_EQ(store.cachedVerdict("ab12", PermissionService::camera, 30), newer);
}

TEST(JSONFileScanStore, HistoryWithoutArgumentsMatchesNothing) {
    Fixture f;
    JSONFileScanStore store = f.open();
    store.save(recordOf(f.now, "ab12", "TEAM"));
    EXPECT_EQ(store.history(std::nullopt, std::nullopt), HistorySummary{});
    EXPECT_EQ(store.history("OTHER", "ffff"), HistorySummary{});
}

TEST(JSONFileScanStore, HistoryCountsTheTeamAndTheFile) {
    Fixture f;
    ScanRecord sameFileAllowed = recordOf(at("2025-03-01T10:00:00Z"), "ab12", "TEAM");
    sameFileAllowed.userDecision = UserDecision::allowed;
    sameFileAllowed.verdict = sampleVerdict(VerdictKind::legitimate);
    sameFileAllowed.evidence.push_back(evidenceItem("publisher", {{"publisher.name", "Zoom Video"}}));
    ScanRecord otherProgramDenied = recordOf(at("2025-03-02T10:00:00Z"), "cd34", "TEAM");
    otherProgramDenied.userDecision = UserDecision::denied;
    ScanRecord sameFileNoTeam = recordOf(at("2025-03-03T10:00:00Z"), "ab12");
    sameFileNoTeam.hardScore = HardScoreResult{.score = HardScore::amber};
    const ScanRecord unrelated = recordOf(at("2025-03-04T10:00:00Z"), "ef56", "OTHER");

    JSONFileScanStore store = f.open();
    for (const auto& record : {sameFileAllowed, otherProgramDenied, sameFileNoTeam, unrelated}) store.save(record);

    const HistorySummary both = store.history("TEAM", "ab12");
    EXPECT_EQ(both.timesSeen, 3);
    EXPECT_EQ(both.timesAllowed, 1);
    EXPECT_EQ(both.timesDenied, 1) << "decisions about other programs of the team count";
    EXPECT_EQ(both.lastSeen, sameFileNoTeam.startedAt);
    EXPECT_EQ(both.lastVerdict, std::nullopt) << "the newest match has no verdict; its hard score is not consulted";
    EXPECT_EQ(both.sameFileTimes, 2);
    EXPECT_EQ(both.sameFileLastSeen, sameFileNoTeam.startedAt);
    EXPECT_EQ(both.sameFileLastVerdict, VerdictKind::unknown) << "derived from the amber hard score";
    EXPECT_EQ(both.sameFileLastDecision, std::nullopt);
    EXPECT_EQ(both.publisherName, std::nullopt) << "older matches are not consulted";

    const HistorySummary fileOnly = store.history(std::nullopt, "ab12");
    EXPECT_EQ(fileOnly.timesSeen, 2);
    EXPECT_EQ(fileOnly.sameFileTimes, 2);

    const HistorySummary teamOnly = store.history("TEAM", std::nullopt);
    EXPECT_EQ(teamOnly.timesSeen, 2);
    EXPECT_EQ(teamOnly.lastSeen, otherProgramDenied.startedAt);
    EXPECT_EQ(teamOnly.sameFileTimes, 0) << "no hash given, though two matches share one";
    EXPECT_EQ(teamOnly.sameFileLastSeen, std::nullopt);
    EXPECT_EQ(teamOnly.sameFileLastVerdict, std::nullopt);
    EXPECT_EQ(teamOnly.sameFileLastDecision, std::nullopt);
}

TEST(JSONFileScanStore, HistoryTakesTheNewestSameFileScanAsItIs) {
    Fixture f;
    ScanRecord olderAllowed = recordOf(at("2025-03-01T10:00:00Z"), "ab12", "TEAM");
    olderAllowed.userDecision = UserDecision::allowed;
    ScanRecord newest = recordOf(at("2025-03-02T10:00:00Z"), "ab12", "TEAM");
    newest.verdict = sampleVerdict(VerdictKind::suspicious);
    newest.hardScore = HardScoreResult{.score = HardScore::green};
    newest.evidence.push_back(evidenceItem("codesign.identity", {{"signer.name", "Second item"}}));
    newest.evidence.insert(newest.evidence.begin(), evidenceItem("publisher", {}));
    newest.evidence[2].facts["signer.name"] = "Zoom Video Communications, Inc.";

    JSONFileScanStore store = f.open();
    store.save(olderAllowed);
    store.save(newest);
    HistorySummary summary = store.history("TEAM", "ab12");
    EXPECT_EQ(summary.lastVerdict, VerdictKind::suspicious);
    EXPECT_EQ(summary.sameFileLastVerdict, VerdictKind::suspicious) << "the verdict wins over the hard score";
    EXPECT_EQ(summary.sameFileLastDecision, std::nullopt) << "the newest decision is unknown";
    EXPECT_EQ(summary.publisherName, "Zoom Video Communications, Inc.")
        << "a publisher item without the name falls back to the signer";

    newest.verdict.reset();
    store.save(newest);
    EXPECT_EQ(store.history(std::nullopt, "ab12").sameFileLastVerdict, VerdictKind::probablyLegitimate);
    newest.hardScore->score = HardScore::red;
    newest.userDecision = UserDecision::denied;
    store.save(newest);
    summary = store.history(std::nullopt, "ab12");
    EXPECT_EQ(summary.sameFileLastVerdict, VerdictKind::malicious);
    EXPECT_EQ(summary.sameFileLastDecision, UserDecision::denied);
    newest.hardScore.reset();
    store.save(newest);
    EXPECT_EQ(store.history(std::nullopt, "ab12").sameFileLastVerdict, std::nullopt);
}

TEST(JSONFileScanStore, MonthlySpendSumsTheCalendarMonthInTheUsersTimeZone) {
    Fixture f;
    f.now = at("2025-03-15T12:00:00Z");
    f.timeZone = "America/New_York";  // UTC-5 until 9 March, UTC-4 after
    const auto costing = [](const char* startedAt, double cost) {
        ScanRecord record = sampleRecord(at(startedAt));
        record.costUSD = cost;
        return record;
    };
    {
        JSONFileScanStore store = f.open();
        EXPECT_EQ(store.monthlySpend(), 0);
        for (const auto& record : {costing("2025-03-01T04:59:59Z", 1000),   // 28 February, 23:59:59 local
                                   costing("2025-03-01T05:00:00Z", 0.5),    // 1 March, midnight local
                                   costing("2025-03-20T10:00:00Z", 0.25),   // later this month
                                   costing("2025-04-01T03:59:59Z", 0.125),  // 31 March, 23:59:59 local
                                   costing("2025-04-01T04:00:00Z", 2000),   // 1 April local
                                   costing("2024-03-15T12:00:00Z", 4000)})  // March of another year
            store.save(record);
        EXPECT_DOUBLE_EQ(store.monthlySpend(), 0.875);
    }
    f.timeZone = "UTC";
    EXPECT_DOUBLE_EQ(f.open().monthlySpend(), 1000.75);
    f.timeZone = "Asia/Tokyo";
    f.now = at("2025-03-31T15:00:00Z");  // 1 April in Tokyo
    EXPECT_DOUBLE_EQ(f.open().monthlySpend(), 2000.125);
}

TEST(JSONFileScanStore, MonthThatStartsAtADaylightSavingChangeStartsWithIt) {
    Fixture f;
    f.timeZone = "America/Asuncion";  // on 1 October 2017 the clocks went from midnight straight to one o'clock
    f.now = at("2017-10-15T12:00:00Z");
    JSONFileScanStore store = f.open();
    for (const auto& [startedAt, cost] : {std::pair{"2017-10-01T03:59:59Z", 1.0}, {"2017-10-01T04:00:00Z", 0.5}}) {
        ScanRecord record = sampleRecord(at(startedAt));
        record.costUSD = cost;
        store.save(record);
    }
    EXPECT_DOUBLE_EQ(store.monthlySpend(), 0.5);
}

TEST(JSONFileScanStore, ManyFilesLoadAlikeWhicheverThreadReadsThem) {
    Fixture f;
    std::vector<ScanRecord> saved;
    for (int i = 0; i < 200; ++i) {
        saved.push_back(recordOf(f.now - i * kSecond, "hash" + std::to_string(i % 7), "TEAM"));
        f.temp.write("scans/" + JSONFileScanStore::fileName(saved.back().id), JSONFileScanStore::encode(saved.back()));
    }
    for (int i = 0; i < 30; ++i) f.temp.write("scans/broken" + std::to_string(i) + ".json", "{");
    for (unsigned threads : {1u, 0u, 5u}) {
        JSONFileScanStore::Options options = f.options();
        options.readThreads = threads;
        JSONFileScanStore store(f.folder(), options);
        EXPECT_EQ(store.all(), saved) << threads;
        EXPECT_EQ(store.history(std::nullopt, "hash3").timesSeen, 29) << threads;
    }
}

TEST(JSONFileScanStore, FilesHoldingTheSameRecordLoadAlikeWhicheverThreadReadsThem) {
    // Forty records each saved under two names with different contents: the one of each pair that a single thread
    // reads later wins, also when several threads share the files.
    Fixture f;
    for (int i = 0; i < 200; ++i) {
        const ScanRecord record = recordOf(f.now - i * kSecond, "hash" + std::to_string(i));
        f.temp.write("scans/" + JSONFileScanStore::fileName(record.id), JSONFileScanStore::encode(record));
        if (i % 5 != 0) continue;
        ScanRecord copy = record;
        copy.engine = "copy";
        f.temp.write("scans/copy-" + std::to_string(i) + ".json", JSONFileScanStore::encode(copy));
    }
    JSONFileScanStore::Options options = f.options();
    options.readThreads = 1;
    const auto expected = JSONFileScanStore(f.folder(), options).all();
    ASSERT_EQ(expected.size(), 200u);
    for (unsigned threads : {0u, 3u, 8u}) {
        options.readThreads = threads;
        EXPECT_EQ(JSONFileScanStore(f.folder(), options).all(), expected) << threads;
    }
}

TEST(JSONFileScanStore, CallersOnManyThreadsAreServedOneAtATime) {
    Fixture f;
    JSONFileScanStore store = f.open();
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 8; ++i) {
                    store.save(recordOf(f.now, "ab12", "TEAM"));
                    store.history("TEAM", "ab12");
                }
            });
    }
    EXPECT_EQ(store.history("TEAM", "ab12").timesSeen, 32);
    EXPECT_EQ(f.open().all().size(), 32u);
    EXPECT_EQ(fileNames(f.folder()).size(), 32u) << "no temporary file is left";
}

namespace {

// An array `levels` deep around an empty array at the bottom.
JSONValue nestedArrays(int levels) {
    JSONValue value = JSONValue::array();
    for (int level = 1; level < levels; ++level) value = JSONValue(JSONValue::Array{std::move(value)});
    return value;
}

// What saving a record fails with, or nothing.
std::optional<std::string> saveFailure(JSONFileScanStore& store, const ScanRecord& record) {
    try {
        store.save(record);
    } catch (const EncodingError& error) {
        return error.description();
    }
    return std::nullopt;
}

}  // namespace

TEST(JSONFileScanStore, SavesThePayloadNestingItCanReadBackAndRefusesDeeper) {
    Fixture f;
    JSONFileScanStore store = f.open();
    ScanRecord deepest = recordOf(at("2025-03-01T10:00:00Z"), "ab12");
    deepest.analystSession = AnalystSession{.engine = "claude", .model = "m", .payload = nestedArrays(512)};
    ScanRecord deeper = recordOf(at("2025-03-02T10:00:00Z"), "cd34");
    deeper.analystSession = AnalystSession{.engine = "claude", .model = "m", .payload = nestedArrays(513)};

    EXPECT_EQ(saveFailure(store, deepest), std::nullopt);
    // Deeper: saved with the payload left out, and kept whole in memory.
    EXPECT_EQ(saveFailure(store, deeper), std::nullopt);
    EXPECT_EQ(store.load(deeper.id), deeper);
    ScanRecord savedDeeper = deeper;
    savedDeeper.analystSession->payload = "(left out: nested too deeply to save)";
    EXPECT_EQ(f.open().all(), (std::vector<ScanRecord>{savedDeeper, deepest}));
}

TEST(JSONFileScanStore, ARecordWithADeepToolInputIsSavedWithItsCostAndTheInputLeftOut) {
    // A model's tool input 512 levels deep inside a conversation: only that input is left out.
    Fixture f;
    ScanRecord record = recordOf(f.now, "ab12");
    record.costUSD = 0.5;
    const JSONValue call = JSONValue::object(
        {{"type", "tool_use"}, {"id", "t1"}, {"name", "get_parent_chain"}, {"input", nestedArrays(512)}});
    const JSONValue answer = JSONValue::object({{"type", "text"}, {"text", "Fine."}});
    const auto messages = [](const JSONValue& content) {
        return JSONValue::array({JSONValue::object({{"role", "user"}, {"content", "Evidence"}}),
                                 JSONValue::object({{"role", "assistant"}, {"content", content}})});
    };
    record.analystSession =
        AnalystSession{.engine = "claude-api", .model = "m", .payload = messages(JSONValue::array({answer, call}))};
    f.open().save(record);

    JSONFileScanStore reopened = f.open();
    const auto loaded = reopened.load(record.id);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->costUSD, 0.5);
    EXPECT_DOUBLE_EQ(reopened.monthlySpend(), 0.5);
    JSONValue leftOut = call;
    leftOut.ifObject()->insert_or_assign("input",
                                         JSONValue::object({{"note", "(left out: nested too deeply to save)"}}));
    EXPECT_EQ(loaded->analystSession->payload, messages(JSONValue::array({answer, leftOut})));

    // Too large a session: the whole payload is left out; too large a record without one still fails.
    auto options = f.options();
    options.recordReadCap = 4096;
    JSONFileScanStore small(f.folder(), options);
    ScanRecord talkative = recordOf(f.now, "cd34");
    talkative.costUSD = 0.25;
    talkative.analystSession = AnalystSession{.engine = "codex", .model = "", .payload = std::string(8192, 'x')};
    EXPECT_EQ(saveFailure(small, talkative), std::nullopt);
    const auto reread = JSONFileScanStore(f.folder(), options).load(talkative.id);
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->analystSession->payload, JSONValue("(left out: too large to save)"));
    EXPECT_EQ(reread->costUSD, 0.25);

    // A session of more values than a store builds when it reads one back (a long conversation of small turns,
    // each within what one answer may hold), though its file is well within the read cap: the payload is left out.
    ScanRecord longTalk = recordOf(f.now, "ef56");
    longTalk.costUSD = 0.75;
    JSONValue::Array turns(JSONValue::maxValues, JSONValue(0));
    longTalk.analystSession = AnalystSession{.engine = "claude-api", .model = "m", .payload = JSONValue(turns)};
    JSONFileScanStore store = f.open();
    EXPECT_EQ(saveFailure(store, longTalk), std::nullopt);
    const auto kept = f.open().load(longTalk.id);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->analystSession->payload, JSONValue("(left out: too large to save)"));
    EXPECT_EQ(kept->costUSD, 0.75);
}

TEST(JSONFileScanStore, SavesARecordFileUpToTheReadCapAndSkipsLargerFiles) {
    Fixture f;
    constexpr std::size_t cap = 8192;
    auto options = f.options();
    options.recordReadCap = cap;
    JSONFileScanStore store(f.folder(), options);
    ScanRecord record = recordOf(at("2025-03-01T10:00:00Z"), "ab12");
    record.verdictRejected = "";
    const std::size_t bare = JSONFileScanStore::encode(record).size();
    record.verdictRejected = std::string(cap - bare, 'x');
    EXPECT_EQ(saveFailure(store, record), std::nullopt);
    EXPECT_EQ(fs::file_size(f.folder() / JSONFileScanStore::fileName(record.id)), cap);

    ScanRecord larger = recordOf(at("2025-03-02T10:00:00Z"), "cd34");
    larger.verdictRejected = std::string(cap - bare + 1, 'x');
    EXPECT_EQ(saveFailure(store, larger), "cannot save the record " + larger.id.uuidString() +
                                              ": it takes 8193 bytes, more than the 8192 the history store reads back");
    EXPECT_EQ(JSONFileScanStore(f.folder(), options).all(), std::vector<ScanRecord>{record});

    // With the store's own cap of 64 MiB, a larger file is skipped like a broken one, without being read.
    EXPECT_EQ(JSONFileScanStore::Options{}.recordReadCap, std::size_t{64} << 20);
    const auto sparse = f.temp.write("scans/huge.json", "");
    fs::resize_file(sparse, kRecordReadCap + 1);
    const auto started = std::chrono::steady_clock::now();
    const auto records = f.open().all();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(records, std::vector<ScanRecord>{record});
}

TEST(JSONFileScanStore, TemporariesOfAKilledSaveGoOnceTheyAreAMinuteOld) {
    Fixture f;
    const auto old = f.temp.write("scans/.3F2504E0-4F89-11D3-9A0C-0305E82C3301.json.tmp-Ab12Cd", "{\"id\": ");
    const auto fresh = f.temp.write("scans/.3F2504E0-4F89-11D3-9A0C-0305E82C3302.json.tmp-Ef34Gh", "{");
    const auto hidden = f.temp.write("scans/.notes", "mine");
    const auto oldFolder = f.folder() / ".folder.tmp-x";
    fs::create_directory(oldFolder);
    const auto twoMinutesAgo = fs::file_time_type::clock::now() - std::chrono::minutes(2);
    for (const auto& path : {old, hidden, oldFolder}) fs::last_write_time(path, twoMinutesAgo);

    EXPECT_TRUE(f.open().all().empty());
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_TRUE(fs::exists(hidden));
    EXPECT_TRUE(fs::is_directory(oldFolder));
}

TEST(JSONFileScanStore, AnExitSignalDuringSavesLeavesEveryRecordWholeAndNoTemporaryFile) {
    // A program that saves three records in turn, ended by SIGINT at random moments: about a third land while a
    // temporary file exists.
    TempDir temp;
    const auto folder = temp.path() / "scans";
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> pause(0, 20);
    for (int run = 0; run < 12; ++run) {
        int ready[2];
        const int piped = ::pipe(ready);
        EXPECT_EQ(piped, 0);
        if (piped != 0) break;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ready[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, ready[0]);
        // As a terminal starts it, whatever this test was started with.
        const test::TerminalStart asFromATerminal;
        std::string program = VEYRA_SAVING_LOOP, argument = folder.string();
        char* argv[] = {program.data(), argument.data(), nullptr};
        pid_t pid = 0;
        const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, asFromATerminal.attributes(), argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ready[1]);
        char line[6] = {};
        const auto got = spawned == 0 ? ::read(ready[0], line, sizeof line) : 0;
        ::close(ready[0]);
        if (got == sizeof line) std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        int status = 0;
        if (spawned == 0) {
            ::kill(pid, got == sizeof line ? SIGINT : SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        EXPECT_EQ(spawned, 0);
        EXPECT_EQ(std::string(line, got > 0 ? static_cast<size_t>(got) : 0), "ready\n");
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "run " << run << ": status " << status;
        // The runs share the folder: the first run that goes wrong is the one reported.
        if (HasFailure()) break;

        for (const auto& name : fileNames(folder)) {
            EXPECT_EQ(name.find(".tmp-"), std::string::npos) << "run " << run << ": " << name;
            if (name.find(".tmp-") != std::string::npos) continue;
            EXPECT_NO_THROW({
                const auto record = ScanRecord::fromJSON(JSONValue::parse(readFile(folder / name)));
                EXPECT_TRUE(record.evidence.at(0).raw == std::string(64 * 1024, 'x'));
            }) << "run " << run << ": " << name;
        }
        EXPECT_EQ(fileNames(folder).size(), 3u) << "run " << run;
        if (HasFailure()) break;
    }
}
