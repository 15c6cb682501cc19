#pragma once

// Scan records of the kind a history store holds after months of use: thirteen checks with their tool output, three
// derivations, a hard score and a verdict each, for 1,500 programs of 200 signing teams. The benchmarks time the
// store on them, and the tests read them back through both of the store's readers.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "VeyraCore/Store/ScanRecord.hpp"

namespace veyra::bench {

class RealisticRecords {
public:
    explicit RealisticRecords(uint64_t seed = 20250301);

    // The next record, started at the given time; its id is random.
    ScanRecord next(Date startedAt);

    // The signing team and file hash of some programs, to ask the store about.
    const std::vector<std::string>& teams() const { return teams_; }
    const std::vector<std::string>& hashes() const { return hashes_; }

private:
    std::mt19937_64 random_;
    std::vector<std::string> teams_;
    std::vector<std::string> hashes_;
};

// What writeRecords wrote.
struct WrittenRecords {
    std::size_t bytes = 0;
    std::string team;  // the team and the file hash of the record in the middle: a question with answers
    std::string hash;
};

// Writes `count` records into the folder as a history store names and encodes them, one a scan seven minutes
// before the other, the newest now.
WrittenRecords writeRecords(const std::filesystem::path& folder, int count, uint64_t seed = 20250301);

}  // namespace veyra::bench
