#pragma once

#include <memory>
#include <string>
#include <vector>

#include "VeyraCore/Evidence/EvidenceCheck.hpp"
#include "VeyraMac/Platform/Platform.hpp"

namespace veyra {

// Whether the program starts itself: the launch-agent and launch-daemon property lists that name its path, its
// bundle or its bundle identifier. Writes "persistence.present". Never throws: unreadable folders and unreadable,
// malformed or hostile lists are passed over.
class PersistenceCheck final : public EvidenceCheck {
public:
    // The standard launch folders under the platform's home folder.
    explicit PersistenceCheck(std::shared_ptr<const Platform> platform = Platform::shared());
    // Other launch folders, searched in order (tests).
    PersistenceCheck(std::vector<std::string> folders, std::shared_ptr<const Platform> platform);

    EvidenceKey key() const override { return EvidenceKey::persistence; }
    EvidenceWeight weight() const override { return EvidenceWeight::medium; }
    EvidenceItem run(const Subject& subject, const CheckContext& context, std::stop_token stop) const override;

    // home + "/Library/LaunchAgents", "/Library/LaunchAgents", "/Library/LaunchDaemons".
    static std::vector<std::string> standardFolders(const std::string& home);

private:
    std::vector<std::string> folders_;
    std::shared_ptr<const Platform> platform_;
};

}  // namespace veyra
