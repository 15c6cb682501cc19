#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "VeyraCore/Evidence/ScanDigests.hpp"
#include "VeyraCore/Models/HistorySummary.hpp"
#include "VeyraCore/Models/PermissionPrompt.hpp"
#include "VeyraCore/Platform/BundleInfo.hpp"
#include "VeyraCore/Publishers/PublisherDirectory.hpp"
#include "VeyraCore/Settings/SecretStore.hpp"
#include "VeyraCore/Settings/Settings.hpp"

namespace veyra {

// What every check and derivation of one scan is given.
struct CheckContext {
    PermissionPrompt prompt;
    Settings settings;
    PublisherDirectory publishers;
    std::shared_ptr<SecretStore> secrets;
    std::optional<HistorySummary> history{};
    std::chrono::milliseconds timeout{std::chrono::seconds(4)};  // the limit of each single check
    // The file digests of the scan, shared by the checks that hash the subject's file (fast and slow alike); absent,
    // each such check reads the file by itself.
    std::shared_ptr<ScanDigests> digests{};
    // The facts of the subject's bundle, read once when the subject was made, so that every check of the scan goes by
    // the same facts (a program racing the scan cannot show each check another list) and none reads the Info.plist
    // within its time limit; absent, a check that needs them reads them itself.
    std::optional<BundleInfo> subjectBundle{};

    // The facts of the bundle at `folder`: `subjectBundle` when it is that folder's, else read now
    // (`BundleInfo::readOrInferred`).
    std::optional<BundleInfo> bundleFacts(const std::string& folder) const {
        if (subjectBundle && subjectBundle->bundlePath == folder) return subjectBundle;
        return BundleInfo::readOrInferred(folder);
    }
};

}  // namespace veyra
