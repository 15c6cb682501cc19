#pragma once

#include <exception>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "VeyraCore/Settings/Paths.hpp"
#include "VeyraCore/Support/BoundedFile.hpp"
#include "VeyraCore/Support/FileDescriptor.hpp"
#include "VeyraCore/Store/ScanStore.hpp"

namespace veyra {

// What a store takes from its surroundings; tests set a fixed clock and time zone.
struct JSONFileScanStoreOptions {
    std::function<Date()> now{};  // the current time; the system clock when empty
    std::string timeZone{};     // time zone of the calendar that bounds a month; the user's own when empty
    unsigned readThreads = 0;   // threads that read the folder's files; 0 chooses from the machine
    std::size_t recordReadCap = kRecordReadCap;  // the largest record file read, and so the largest one saved
    uid_t owner = ::geteuid();  // whose private folder the scans folder must be; this process's user
    std::function<void()> afterFolderChecked{};  // run each time the folder has been checked and opened; for tests
};

// The history store on disk: one pretty-printed JSON file per record, named "<ID>.json" in one folder. The folder
// is read once, at the first operation; from then on every question is answered from memory, and each save writes
// one file atomically. A file that cannot be read or does not hold a record is skipped, never changed or removed;
// so is a file larger than the record read cap (kRecordReadCap unless the options say otherwise) or nested deeper than a record's own levels around the values it holds.
// Temporary files that a killed save left behind (hidden names holding ".tmp-", older than a minute) are removed
// when the folder is read. The folder must be a private folder of the user's own, as the log's must: one of
// another user's, one that others may write to, or a link in its place is neither read nor written, since anyone
// who can put files in it could plant records that feed this user's verdicts. Each operation reaches the folder's
// files only through the folder it checked, kept open to its end, so that a folder put at the path after the check
// is never read or written. One operation runs at a time.
//
// Start times are stored to the whole second, so scans made one after the other within a second tie. Such ties go
// to the scan made last, known by what the store itself wrote, never by anything a record says of itself beyond
// its start: among the records it read, the one whose file was written last (the file's modification time, which
// the store's atomic write sets at each save); a record this store saves comes after every one it read, and among
// its own in the order it first saved them. Files written within the same tick of the file system's clock, or
// whose times a copy did not keep, fall back to the order of their ids.
class JSONFileScanStore final : public ScanStore {
public:
    using Options = JSONFileScanStoreOptions;

    // The "scans" folder of the data folder. Nothing is read or created until the first operation.
    explicit JSONFileScanStore(const Paths& paths, Options options = {});
    explicit JSONFileScanStore(std::filesystem::path directory, Options options = {});

    const std::filesystem::path& directory() const { return directory_; }

    // Writes "<ID>.json" with mode 0600. A record a store could not read back (nested deeper than the values' own
    // allowance plus the record's levels, or larger than the read cap) is saved with its analyst session's tool
    // inputs that nest too deeply, or else its whole session payload, replaced by a short note, and a warning
    // logged; when even that is too much, throws EncodingError, with the record in the index all the same.
    void save(const ScanRecord& record) override;
    std::optional<ScanRecord> load(const UUID& id) override;
    // Newest start first; scans that started within the same second, the one made last first.
    std::vector<ScanRecord> all() override;
    // Removes the record's file and every other file that held its id when the folder was read.
    void deleteRecord(const UUID& id) override;
    void purge(int64_t olderThanDays) override;
    std::optional<ScanRecord> cachedVerdict(const std::string& sha256, PermissionService service,
                                            int64_t withinDays) override;
    HistorySummary history(const std::optional<std::string>& teamID,
                           const std::optional<std::string>& sha256) override;
    double monthlySpend() override;
    // Reads the folder now, if no operation has yet; a failure to create it, or a folder that is not the user's
    // own, is kept for the first operation.
    void warmUp() override;

    // The content of a scan file: the record's JSON, pretty-printed, sorted keys, "/" unescaped, ISO-8601 times.
    static std::string encode(const ScanRecord& record);
    // The file name of a record: its id in upper case followed by ".json".
    static std::string fileName(const UUID& id);

private:
    void ensureLoaded();
    FileDescriptor checkedFolder() const;
    FileDescriptor prepareFolder() const;
    void removeLocked(int folder, const UUID& id);
    Date now() const;
    Date cutoff(int64_t days) const;

public:
    // A record in the index and the place of its scan in the order the scans were made (larger is later).
    struct Indexed {
        ScanRecord record;
        uint64_t made = 0;
    };

private:
    std::mutex mutex_;
    std::filesystem::path directory_;
    Options options_;
    std::unordered_map<UUID, Indexed> index_;
    uint64_t nextMade_ = 0;  // the place of the next record saved that the index does not hold
    std::unordered_map<UUID, std::vector<std::string>> filesOfRecord_;  // the name of each file read that held the id
    bool loaded_ = false;
    std::exception_ptr warmUpFailure_;  // what the warm-up's read failed with, for the first operation to throw
};

}  // namespace veyra
