#pragma once

#include <map>
#include <string>
#include <string_view>

#include "VeyraCore/Store/ScanRecord.hpp"

namespace veyra::test {

// A point in time from its ISO-8601 text ("2025-03-01T14:05:09Z"); fails the test for any other text.
Date at(std::string_view iso8601Text);

// An evidence item with the key and facts; the other fields are plain.
EvidenceItem evidenceItem(std::string key, std::map<std::string, std::string> facts = {});

// A record as a new scan starts it: a camera prompt in English, no subject, no evidence, decision unknown.
ScanRecord sampleRecord(Date startedAt = at("2025-03-01T14:05:09Z"));

// A record with every member present: subject, candidates, evidence with raw output, hard score, headline,
// verdict, rejection, engine and model, decision, 64-bit token counts, messages, an analyst session and fromCache.
ScanRecord fullRecord();

// A verdict of the kind, with texts filled in.
Verdict sampleVerdict(VerdictKind kind, std::string headline = "It is the video app it says it is.");

}  // namespace veyra::test
