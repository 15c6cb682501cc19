#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "VeyraCore/Evidence/ScanDigests.hpp"
#include "VeyraCore/Models/HistorySummary.hpp"
#include "VeyraCore/Models/PermissionPrompt.hpp"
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
};

}  // namespace veyra
