#include "VeyraCore/Store/JSONFileScanStore.hpp"

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "VeyraCore/Store/ScanRecordReader.hpp"
#include "VeyraCore/Support/AppLog.hpp"
#include "VeyraCore/Support/AtomicFile.hpp"
#include "VeyraCore/Support/BoundedFile.hpp"
#include "VeyraCore/Support/FolderListing.hpp"
#include "VeyraCore/Support/PathText.hpp"
#include "VeyraCore/Support/PrivateFolder.hpp"

namespace veyra {

namespace fs = std::filesystem;

namespace {

// A record file nests the values it holds (an analyst session's payload) this many levels deeper than the value
// alone: the record object and the session object around the payload.
constexpr int kRecordNesting = 2;
constexpr int kRecordDepth = JSONValue::maxDepth + kRecordNesting;

// What stands in a saved record for an analyst's session, or one tool input of it, that the store could not read
// back: the rest of the record (its cost above all) is kept.
constexpr std::string_view kLeftOutTooDeep = "(left out: nested too deeply to save)";
constexpr std::string_view kLeftOutTooLarge = "(left out: too large to save)";

// Temporary files of a save (".<name>.tmp-XXXXXX") older than this were left by a save that was killed midway.
constexpr auto kAbandonedTemporaryAge = std::chrono::minutes(1);

// Below this many files the folder is read on the calling thread.
constexpr size_t kFilesPerThread = 64;
constexpr unsigned kMaxReadThreads = 8;

// The record a file holds; nothing when the file cannot be read or does not hold a record.
// `text` and `reader` are the thread's own, reused from file to file.
std::optional<ScanRecord> readRecord(int folder, const std::string& name, std::size_t cap, std::string& text,
                                     ScanRecordReader& reader) {
    try {
        readBoundedFileAt(folder, name, cap, text);
        return reader.read(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string recordText(const JSONValue& value) {
    return value.write(JSONWriteOptions{.pretty = true, .escapeSlashes = false, .exactIntegers = true});
}

// The text of a record file, or the reason a store could not read it back: nested deeper than the record reader
// goes, a session holding more values than it builds, or larger than its read cap.
struct Encoded {
    std::string text;
    std::optional<std::string> refusal;
    bool tooDeep = false;
};

Encoded encodedForSaving(const ScanRecord& record, std::size_t cap) {
    const JSONValue value = record.toJSON();
    if (value.nestsDeeperThan(kRecordDepth)) {
        return {.text = {},
                .refusal = "cannot save the record " + record.id.uuidString() + ": it nests deeper than " +
                           std::to_string(kRecordDepth) + " levels, more than the history store reads back",
                .tooDeep = true};
    }
    if (record.analystSession && record.analystSession->payload.holdsMoreValuesThan(JSONValue::maxValues)) {
        return {.text = {},
                .refusal = "cannot save the record " + record.id.uuidString() + ": its analyst session holds more than " +
                           std::to_string(JSONValue::maxValues) + " values, more than the history store reads back",
                .tooDeep = false};
    }
    Encoded encoded{.text = recordText(value), .refusal = std::nullopt, .tooDeep = false};
    if (encoded.text.size() > cap) {
        encoded.refusal = "cannot save the record " + record.id.uuidString() + ": it takes " +
                          std::to_string(encoded.text.size()) + " bytes, more than the " + std::to_string(cap) +
                          " the history store reads back";
    }
    return encoded;
}

// Replaces every tool input (an "input" member) that nests deeper than the value at its place may; `levels` is
// what `value` itself may nest. A replaced input stays an object, so that a conversation holding it can go on.
void leaveOutDeepToolInputs(JSONValue& value, int levels) {
    if (auto* elements = value.ifArray()) {
        for (auto& element : *elements) leaveOutDeepToolInputs(element, levels - 1);
    } else if (auto* members = value.ifObject()) {
        for (auto& [key, member] : *members) {
            if (key == "input" && member.nestsDeeperThan(levels - 1)) {
                member = JSONValue::object({{"note", kLeftOutTooDeep}});
            } else {
                leaveOutDeepToolInputs(member, levels - 1);
            }
        }
    }
}

// The record with what made it unsavable left out of its analyst session: first only the tool inputs nested too
// deeply, then, when that is not enough, the whole session payload. Nothing when the record still cannot be saved.
std::optional<std::string> savableText(const ScanRecord& record, const Encoded& refused, std::size_t cap) {
    if (!record.analystSession) return std::nullopt;
    ScanRecord reduced = record;
    if (refused.tooDeep) {
        leaveOutDeepToolInputs(reduced.analystSession->payload, JSONValue::maxDepth);
        if (auto encoded = encodedForSaving(reduced, cap); !encoded.refusal) return std::move(encoded.text);
    }
    reduced.analystSession->payload = JSONValue(refused.tooDeep ? kLeftOutTooDeep : kLeftOutTooLarge);
    if (auto encoded = encodedForSaving(reduced, cap); !encoded.refusal) return std::move(encoded.text);
    return std::nullopt;
}

bool isAbandonedTemporary(int folder, const std::string& name) {
    if (name.empty() || name.front() != '.' || name.find(".tmp-") == std::string::npos) return false;
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) return false;
#ifdef __APPLE__
    const auto& time = info.st_mtimespec;
#else
    const auto& time = info.st_mtim;
#endif
    using Clock = std::chrono::system_clock;
    const Clock::time_point written(std::chrono::duration_cast<Clock::duration>(
        std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec)));
    return Clock::now() - written > kAbandonedTemporaryAge;
}

// A file of the folder to read, and when it was last written (nanoseconds since 1970 by the file system's clock).
struct ListedFile {
    std::string name;
    int64_t written = 0;
};

int64_t modificationTime(const struct stat& info) {
#ifdef __APPLE__
    const auto& time = info.st_mtimespec;
#else
    const auto& time = info.st_mtim;
#endif
    return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Reads the files into the index, on several threads when there are many. Each record goes into the index as soon
// as it is read, so that no second list of all records is ever held; when two files hold the same id, the one
// later in the listing wins, as when they are read one after the other. Then every record is given its place in
// the order the scans were made: by when the file it came from was written, and the id where that ties. Returns
// the number of places given.
uint64_t readRecords(int folder, const std::vector<ListedFile>& files, unsigned threadsWanted, std::size_t cap,
                     std::unordered_map<UUID, JSONFileScanStore::Indexed>& index,
                     std::unordered_map<UUID, std::vector<std::string>>& filesOfRecord) {
    unsigned threads = threadsWanted != 0 ? threadsWanted
                                          : std::clamp(std::thread::hardware_concurrency(), 1u, kMaxReadThreads);
    threads = static_cast<unsigned>(std::min<size_t>(threads, files.size() / kFilesPerThread + 1));
    index.reserve(index.size() + files.size());
    std::mutex mutex;
    std::unordered_map<UUID, size_t> places;  // the place in the listing of the file each indexed record came from
    places.reserve(files.size());
    std::atomic<size_t> next{0};
    const auto work = [&] {
        std::string text;
        ScanRecordReader reader(kRecordDepth);
        for (size_t i = next++; i < files.size(); i = next++) {
            auto record = readRecord(folder, files[i].name, cap, text, reader);
            if (!record) continue;
            std::lock_guard lock(mutex);
            filesOfRecord[record->id].push_back(files[i].name);
            const auto [place, first] = places.try_emplace(record->id, i);
            if (!first) {
                if (place->second > i) continue;
                place->second = i;
            }
            const UUID id = record->id;
            index.insert_or_assign(id, JSONFileScanStore::Indexed{.record = std::move(*record), .made = 0});
        }
    };
    std::vector<std::jthread> helpers;
    try {
        for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
    } catch (const std::system_error&) {
        // No more threads to be had: the ones started and this one share the files.
    }
    work();
    for (auto& helper : helpers) helper.join();

    std::vector<std::pair<int64_t, UUID>> written;
    written.reserve(places.size());
    for (const auto& [id, place] : places) written.emplace_back(files[place].written, id);
    std::sort(written.begin(), written.end());
    uint64_t made = 0;
    for (const auto& [time, id] : written) index.at(id).made = made++;
    return made;
}

// Whether `a` is the newer of two records: the later start, or the same start and the scan made later.
bool newer(const JSONFileScanStore::Indexed& a, const JSONFileScanStore::Indexed& b) {
    if (a.record.startedAt != b.record.startedAt) return a.record.startedAt > b.record.startedAt;
    return a.made > b.made;
}

std::optional<std::string> publisherNameOf(const ScanRecord& record) {
    const std::string* name = record.firstItemFact(EvidenceKey::publisher, Fact::publisherName);
    if (name == nullptr) name = record.firstItemFact(EvidenceKey::signerIdentity, Fact::signerName);
    if (name == nullptr) return std::nullopt;
    return *name;
}

// Whether a fact is recorded and equals the given text.
bool recordedAs(const std::string* recorded, const std::string& given) {
    return recorded != nullptr && *recorded == given;
}

const std::string* recordedHash(const ScanRecord& record) {
    return record.firstItemFact(EvidenceKey::sha256, Fact::sha256);
}

const std::string* recordedTeam(const ScanRecord& record) {
    return record.firstItemFact(EvidenceKey::signerIdentity, Fact::signerTeamID);
}

VerdictKind verdictKindOf(HardScore score) {
    switch (score) {
        case HardScore::red: return VerdictKind::malicious;
        case HardScore::green: return VerdictKind::probablyLegitimate;
        case HardScore::amber: return VerdictKind::unknown;
    }
    return VerdictKind::unknown;
}

Date dateFromMilliseconds(UDate milliseconds) {
    return Date{std::chrono::duration_cast<Date::duration>(std::chrono::milliseconds{static_cast<int64_t>(milliseconds)})};
}

// The first instant of the calendar month that holds `now`, and the first instant of the next one, in the user's
// calendar with the given time zone (the default one when empty).
std::pair<Date, Date> monthAround(Date now, const std::string& timeZone) {
    std::unique_ptr<icu::TimeZone> zone(timeZone.empty()
                                            ? icu::TimeZone::createDefault()
                                            : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(zone.release(), icu::Locale::getDefault(), status));
    if (U_FAILURE(status) || !calendar) throw Error("the calendar is not available");
    // A midnight that a daylight-saving change skips starts the day at the change.
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    const auto millisecondsSince1970 =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    calendar->setTime(static_cast<UDate>(millisecondsSince1970), status);
    calendar->set(UCAL_DAY_OF_MONTH, 1);
    calendar->set(UCAL_HOUR_OF_DAY, 0);
    calendar->set(UCAL_MINUTE, 0);
    calendar->set(UCAL_SECOND, 0);
    calendar->set(UCAL_MILLISECOND, 0);
    const UDate start = calendar->getTime(status);
    calendar->add(UCAL_MONTH, 1, status);
    const UDate end = calendar->getTime(status);
    if (U_FAILURE(status)) throw Error("the calendar could not compute the month");
    return {dateFromMilliseconds(start), dateFromMilliseconds(end)};
}

}  // namespace

JSONFileScanStore::JSONFileScanStore(const Paths& paths, Options options)
    : JSONFileScanStore(paths.applicationSupport() / "scans", std::move(options)) {}

JSONFileScanStore::JSONFileScanStore(fs::path directory, Options options)
    : directory_(std::move(directory)), options_(std::move(options)) {}

FileDescriptor JSONFileScanStore::checkedFolder() const {
    FileDescriptor folder = openPrivateFolder(directory_, options_.owner);
    if (folder && options_.afterFolderChecked) options_.afterFolderChecked();
    return folder;
}

FileDescriptor JSONFileScanStore::prepareFolder() const {
    createFolders(directory_);
    FileDescriptor folder = checkedFolder();
    if (!folder) throw FileError(directory_.string().append(notAPrivateFolder), EACCES);
    return folder;
}

std::string JSONFileScanStore::encode(const ScanRecord& record) { return recordText(record.toJSON()); }

std::string JSONFileScanStore::fileName(const UUID& id) { return id.uuidString() + ".json"; }

Date JSONFileScanStore::now() const { return options_.now ? options_.now() : std::chrono::system_clock::now(); }

Date JSONFileScanStore::cutoff(int64_t days) const {
    // Exact to the clock's tick; a number of days that reaches beyond the clock's range holds at its end.
    using Ticks = Date::duration::rep;
    constexpr Ticks ticksPerDay = std::chrono::duration_cast<Date::duration>(std::chrono::days{1}).count();
    Ticks span = 0;
    Ticks result = 0;
    if (__builtin_mul_overflow(days, ticksPerDay, &span) ||
        __builtin_sub_overflow(now().time_since_epoch().count(), span, &result))
        return days > 0 ? Date::min() : Date::max();
    return Date{Date::duration{result}};
}

void JSONFileScanStore::warmUp() {
    std::lock_guard lock(mutex_);
    if (loaded_) return;
    try {
        ensureLoaded();
    } catch (...) {
        warmUpFailure_ = std::current_exception();
    }
}

void JSONFileScanStore::ensureLoaded() {
    if (loaded_) {
        if (warmUpFailure_) std::rethrow_exception(std::exchange(warmUpFailure_, nullptr));
        return;
    }
    loaded_ = true;

    const FileDescriptor folder = prepareFolder();

    auto names = entryNames(folder.get());
    if (!names) return;  // a folder that cannot be listed counts as empty
    std::vector<ListedFile> files;
    for (auto& name : *names) {
        if (isAbandonedTemporary(folder.get(), name)) {
            ::unlinkat(folder.get(), name.c_str(), 0);
            continue;
        }
        if (pathExtension(name) != "json") continue;
        // Only regular files (also through a link) are read: a pipe or a device under a record's name would hold
        // the store forever or never end.
        struct stat info {};
        if (::fstatat(folder.get(), name.c_str(), &info, 0) == 0 && S_ISREG(info.st_mode))
            files.push_back(ListedFile{.name = std::move(name), .written = modificationTime(info)});
    }

    nextMade_ = readRecords(folder.get(), files, options_.readThreads, options_.recordReadCap, index_, filesOfRecord_);
}

void JSONFileScanStore::save(const ScanRecord& record) {
    std::lock_guard lock(mutex_);
    ensureLoaded();
    // A scan keeps its place when its record is saved again; a new one comes after every other.
    if (const auto found = index_.find(record.id); found != index_.end())
        found->second.record = record;
    else
        index_.emplace(record.id, Indexed{.record = record, .made = nextMade_++});
    // What a store saves, a new store must read back: nothing deeper or larger than its reader takes is written.
    // An analyst's session is the one part that can grow so (a model's tool input nested hundreds deep, a long
    // conversation); the record is then saved without it rather than lost with its cost.
    auto encoded = encodedForSaving(record, options_.recordReadCap);
    if (encoded.refusal) {
        auto reduced = savableText(record, encoded, options_.recordReadCap);
        if (!reduced) throw EncodingError(*encoded.refusal);
        AppLog::shared().warn("store", *encoded.refusal + "; saved it with part of the analyst session left out");
        encoded.text = std::move(*reduced);
    }
    // The folder may have failed to be made, or been refused, when the store was read (that failure went to an
    // earlier operation): a save that cannot be made names the folder and why, not the record file that could not
    // go into it.
    const FileDescriptor folder = prepareFolder();
    // Records hold the paths, verdicts and conversations of the user's scans: no one else may read them.
    writeFileAtomically(folder.get(), directory_, fileName(record.id), encoded.text, 0600);
}

std::optional<ScanRecord> JSONFileScanStore::load(const UUID& id) {
    std::lock_guard lock(mutex_);
    ensureLoaded();
    const auto found = index_.find(id);
    if (found == index_.end()) return std::nullopt;
    return found->second.record;
}

std::vector<ScanRecord> JSONFileScanStore::all() {
    std::lock_guard lock(mutex_);
    ensureLoaded();
    std::vector<const Indexed*> order;
    order.reserve(index_.size());
    for (const auto& [id, entry] : index_) order.push_back(&entry);
    std::sort(order.begin(), order.end(), [](const Indexed* a, const Indexed* b) { return newer(*a, *b); });
    std::vector<ScanRecord> records;
    records.reserve(order.size());
    for (const Indexed* entry : order) records.push_back(entry->record);
    return records;
}

void JSONFileScanStore::removeLocked(int folder, const UUID& id) {
    index_.erase(id);
    // Every file that held the record goes, not only the one named after it: a copy ("<ID> 2.json", made by a
    // sync or a backup tool) would bring it back at the next start.
    std::vector<std::string> files{fileName(id)};
    if (const auto found = filesOfRecord_.find(id); found != filesOfRecord_.end()) {
        files.insert(files.end(), found->second.begin(), found->second.end());
        filesOfRecord_.erase(found);
    }
    // The record is gone from the history either way: a file that cannot be removed, or a folder that is no
    // longer the user's own, is left as it is.
    if (folder < 0) return;
    for (const auto& file : files) ::unlinkat(folder, file.c_str(), 0);
}

void JSONFileScanStore::deleteRecord(const UUID& id) {
    std::lock_guard lock(mutex_);
    ensureLoaded();
    const FileDescriptor folder = checkedFolder();
    removeLocked(folder.get(), id);
}

void JSONFileScanStore::purge(int64_t olderThanDays) {
    std::lock_guard lock(mutex_);
    ensureLoaded();
    const Date limit = cutoff(olderThanDays);
    std::vector<UUID> old;
    for (const auto& [id, entry] : index_)
        if (entry.record.startedAt < limit) old.push_back(id);
    if (old.empty()) return;
    const FileDescriptor folder = checkedFolder();
    for (const auto& id : old) removeLocked(folder.get(), id);
}

std::optional<ScanRecord> JSONFileScanStore::cachedVerdict(const std::string& sha256, PermissionService service,
                                                           int64_t withinDays) {
    std::lock_guard lock(mutex_);
    ensureLoaded();
    const Date limit = cutoff(withinDays);
    const Indexed* newest = nullptr;
    for (const auto& [id, entry] : index_) {
        const ScanRecord& record = entry.record;
        if (!record.verdict) continue;
        if (!recordedAs(recordedHash(record), sha256)) continue;
        if (record.prompt.service != service) continue;
        if (record.startedAt < limit) continue;
        if (record.fromCache) continue;
        if (newest == nullptr || newer(entry, *newest)) newest = &entry;
    }
    if (newest == nullptr) return std::nullopt;
    return newest->record;
}

HistorySummary JSONFileScanStore::history(const std::optional<std::string>& teamID,
                                          const std::optional<std::string>& sha256) {
    std::lock_guard lock(mutex_);
    ensureLoaded();
    HistorySummary summary;
    const Indexed* newestMatch = nullptr;
    const Indexed* newestSameFileMatch = nullptr;
    for (const auto& [id, entry] : index_) {
        const ScanRecord& record = entry.record;
        const bool sameFile = sha256 && recordedAs(recordedHash(record), *sha256);
        const bool sameTeam = !sameFile && teamID && recordedAs(recordedTeam(record), *teamID);
        if (!sameFile && !sameTeam) continue;
        ++summary.timesSeen;
        if (record.userDecision == UserDecision::allowed) ++summary.timesAllowed;
        if (record.userDecision == UserDecision::denied) ++summary.timesDenied;
        if (newestMatch == nullptr || newer(entry, *newestMatch)) newestMatch = &entry;
        if (sameFile) {
            ++summary.sameFileTimes;
            if (newestSameFileMatch == nullptr || newer(entry, *newestSameFileMatch)) newestSameFileMatch = &entry;
        }
    }
    const ScanRecord* newest = newestMatch ? &newestMatch->record : nullptr;
    const ScanRecord* newestSameFile = newestSameFileMatch ? &newestSameFileMatch->record : nullptr;
    if (newest != nullptr) {
        summary.lastSeen = newest->startedAt;
        if (newest->verdict) summary.lastVerdict = newest->verdict->verdict;
        summary.publisherName = publisherNameOf(*newest);
    }
    if (newestSameFile != nullptr) {
        summary.sameFileLastSeen = newestSameFile->startedAt;
        if (newestSameFile->verdict)
            summary.sameFileLastVerdict = newestSameFile->verdict->verdict;
        else if (newestSameFile->hardScore)
            summary.sameFileLastVerdict = verdictKindOf(newestSameFile->hardScore->score);
        if (newestSameFile->userDecision != UserDecision::unknown)
            summary.sameFileLastDecision = newestSameFile->userDecision;
    }
    return summary;
}

double JSONFileScanStore::monthlySpend() {
    std::lock_guard lock(mutex_);
    ensureLoaded();
    const auto [start, end] = monthAround(now(), options_.timeZone);
    double total = 0;
    for (const auto& [id, entry] : index_)
        if (entry.record.startedAt >= start && entry.record.startedAt < end) total += entry.record.costUSD;
    return total;
}

}  // namespace veyra
