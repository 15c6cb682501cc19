#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "VeyraCore/Analyst/ToolHandler.hpp"
#include "VeyraCore/Platform/ProcessInspector.hpp"
#include "VeyraMac/Platform/Platform.hpp"

// The six tools through which an analyst may look at the program under review on the machine: its entitlements,
// its launch chain, its network connections, its Info.plist, its persistence items and the folders in which it
// has files open. Each works on the scan's subject only (the model names no program, path or process: every input
// is ignored) and never throws: a failure is an object with an "error" text. Every text of a result shows the home
// folder as "~" where it stands as a whole path, as the evidence bundle does.
namespace veyra::MacTools {

// get_entitlements, get_parent_chain, list_network_connections, read_info_plist, find_persistence and
// list_open_files, in that order, on the process-wide platform. Only get_parent_chain uses `processes`.
std::vector<ToolHandler> handlers(std::shared_ptr<ProcessInspector> processes);
// The same on a platform of the caller's: its signature cache, its lsof, its home folder and its clock.
std::vector<ToolHandler> handlers(std::shared_ptr<ProcessInspector> processes,
                                  std::shared_ptr<const Platform> platform);

struct OpenFileFolders {
    std::vector<std::string> folders{};  // ascending, at most the limit; the home folder shown as "~"
    int64_t fileCount = 0;             // distinct files counted
    friend bool operator==(const OpenFileFolders&, const OpenFileFolders&) = default;
};

// The folders of the open files that lie in user data locations (under the home folder, "/Volumes" or "/Users"),
// caches and libraries left out, and how many distinct files those are. File names never leave it. An empty home
// (or "/") counts as none, so it never makes every path user data.
OpenFileFolders openFileFolders(const std::vector<std::string>& paths, std::string_view home, std::size_t limit);

}  // namespace veyra::MacTools
