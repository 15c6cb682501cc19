#include "support/AnalystFixtures.hpp"

#include <gtest/gtest.h>

#include "VeyraCore/Support/BoundedFile.hpp"
#include "support/SampleRecords.hpp"

namespace veyra::test {

EvidenceBundle sampleBundle(std::string subjectPath, std::string answerLanguage) {
    auto record = sampleRecord();
    auto subject = Subject::make({.path = std::move(subjectPath),
                                  .pid = 4242,
                                  .bundleID = "us.zoom.xos",
                                  .displayName = "zoom.us",
                                  .bundlePath = "/Applications/zoom.us.app",
                                  .resolver = {.strategy = "running_process_basename",
                                               .confidence = Confidence::high}});
    auto item = evidenceItem("codesign.identity", {{"signer.kind", "developerID"}, {"signer.teamID", "BJ4HAAB9B3"}});
    item.status = EvidenceStatus::pass;
    item.summary = "Developer ID: Zoom Video Communications, Inc. (BJ4HAAB9B3)";
    return EvidenceBundle::make({.prompt = record.prompt,
                                 .subject = std::move(subject),
                                 .evidence = {item},
                                 .hardScore = HardScoreResult{.score = HardScore::amber,
                                                              .reasons = {ScoreReason{.code = "signed.developer_id"}}},
                                 .hostileFields = EvidenceBundle::defaultHostileFields(),
                                 .answerLanguage = std::move(answerLanguage)});
}

std::string sampleVerdictJSON() {
    return sampleVerdict(VerdictKind::probablyLegitimate).toJSON().data();
}

std::string fixtureText(const std::string& relativePath) {
    const std::string path = std::string(VEYRA_FIXTURES) + "/" + relativePath;
    try {
        return readBoundedFile(path, 1 << 20);
    } catch (const std::exception& error) {
        ADD_FAILURE() << "cannot read " << path << ": " << error.what();
        return {};
    }
}

}  // namespace veyra::test
