#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "VeyraCore/Evidence/CheckContext.hpp"
#include "VeyraCore/Models/EvidenceItem.hpp"
#include "VeyraCore/Models/Subject.hpp"

namespace veyra::test {

// A context for running checks and derivations: a camera prompt from `requesterName`, default settings, the
// built-in publishers, an empty in-memory secret store, no history and a 4-second limit.
CheckContext checkContext(const std::string& requesterName = "Tool");

// A subject at `path` with the given display name (the last path component when empty).
Subject subjectAt(const std::string& path, const std::string& displayName = "");

// An item of any key that carries only these facts.
EvidenceItem factsItem(const std::string& key, std::map<std::string, std::string> facts);

}  // namespace veyra::test
