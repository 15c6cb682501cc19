#pragma once

// The property-list group (--only plist): Info.plist files of references, each read in process and scanned in an
// application against a plain one of the same size.

#include <string>
#include <vector>

#include "bench/BenchSupport.hpp"

namespace veyra::bench {

// Info.plist files of entity and character references, each beside a plain one of the same size: 8 MiB (2 MiB with
// --quick) of "&amp;", of "&#x41;", and of plain text with one "&amp;" every 64 bytes.
struct ReferencesApp {
    std::string figure;
    fs::path app;
    fs::path plain;
};

std::vector<ReferencesApp> referencesApps(const Options& options, const fs::path& folder);

// The reader's own cost: PropertyListValue::readFile of each Info.plist against the plain one, interleaved, in this
// process. Every one must be read.
void plistReadRows(const Options& options, const std::vector<ReferencesApp>& apps);

// The scan of an application whose Info.plist holds references against the same application with a plain Info.plist
// of the same size, each pair of scans interleaved, on one CPU and on one CPU shared with two busy loops. Every
// Info.plist must be read every time.
void infoPlistRows(const Options& options, const std::vector<ReferencesApp>& apps, const fs::path& folder);

}  // namespace veyra::bench
