#pragma once

// The persistence group (--only persist): the launch lists a program under review can plant beside its own, against
// its own list alone, as the check meets them and as a scan does.

#include <vector>

#include "bench/BenchSupport.hpp"

namespace veyra::bench {

// Runs of each pair when the run is not --quick.
inline constexpr int kPersistRuns = 31;

// The persistence check as a scan runs it (in the collector, under the limit of a fast check) on a program whose
// launch folder holds its own list: alone, and beside each set of lists it can plant.
std::vector<Row> persistRows(const fs::path& folder, int runs);

// `veyra-cli scan PROGRAM --no-ai --no-store --json` of a program whose home's launch folder holds its own list beside
// the five lists of the persistence check's "planted lists" and each set of many small expanding lists (with
// `plantedOnly`, the five alone), against the same with its own list alone.
std::vector<Row> persistScanRows(const Options& options, const fs::path& folder, int runs, bool plantedOnly = false);

}  // namespace veyra::bench
