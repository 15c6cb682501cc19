#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VeyraCore/Models/HistorySummary.hpp"
#include "VeyraCore/Models/PermissionPrompt.hpp"
#include "VeyraCore/Store/ScanRecord.hpp"
#include "VeyraCore/Support/UUID.hpp"

namespace veyra {

// The history store: every scan record, and the questions later scans ask of them. Every operation may be called
// from any thread and may throw an error derived from veyra::Error.
class ScanStore {
public:
    virtual ~ScanStore() = default;

    // Stores the record under its id, replacing an earlier copy.
    virtual void save(const ScanRecord& record) = 0;
    virtual std::optional<ScanRecord> load(const UUID& id) = 0;
    // Every record, newest start first.
    virtual std::vector<ScanRecord> all() = 0;
    // Forgets the record; an unknown id is not an error.
    virtual void deleteRecord(const UUID& id) = 0;
    // Deletes the records started more than `days` days before now.
    virtual void purge(int64_t olderThanDays) = 0;
    // The newest record with a verdict of its own for this file and service, started within `withinDays` days.
    virtual std::optional<ScanRecord> cachedVerdict(const std::string& sha256, PermissionService service,
                                                    int64_t withinDays) = 0;
    // What earlier scans of the signing team or of the same file found.
    virtual HistorySummary history(const std::optional<std::string>& teamID,
                                   const std::optional<std::string>& sha256) = 0;
    // US dollars spent on the scans started in the current calendar month.
    virtual double monthlySpend() = 0;

    // Prepares the store for the operations to come, so that a scan can have it done on a thread of its own while
    // it checks (the JSON file store reads its folder). Not one of the operations above: it reports nothing and
    // never throws, and what fails here fails the first operation instead, exactly as it would have without it.
    // Does nothing by default.
    virtual void warmUp() {}
};

}  // namespace veyra
