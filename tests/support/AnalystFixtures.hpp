#pragma once

#include <string>

#include "VeyraCore/Models/EvidenceBundle.hpp"
#include "VeyraCore/Models/Verdict.hpp"

namespace veyra::test {

// A small bundle: a camera prompt for Zoom, the subject at `subjectPath`, one signing item, an amber score.
EvidenceBundle sampleBundle(std::string subjectPath = "/Applications/zoom.us.app/Contents/MacOS/zoom.us",
                            std::string answerLanguage = "en");

// The JSON text a model answers with for sampleVerdict(probablyLegitimate).
std::string sampleVerdictJSON();

// The text of a fixture file under tests/fixtures ("analyst/system-prompt.txt").
std::string fixtureText(const std::string& relativePath);

}  // namespace veyra::test
