#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VeyraCore/Analyst/Analyst.hpp"
#include "VeyraCore/Analyst/ToolHandler.hpp"
#include "VeyraCore/Evidence/Collector.hpp"
#include "VeyraCore/Models/EvidenceItem.hpp"
#include "VeyraCore/Models/Subject.hpp"
#include "VeyraCore/Publishers/PublisherDirectory.hpp"
#include "VeyraCore/Resolver/RequesterResolver.hpp"
#include "VeyraCore/Settings/Paths.hpp"
#include "VeyraCore/Settings/SecretStore.hpp"
#include "VeyraCore/Settings/Settings.hpp"
#include "VeyraCore/Store/ScanStore.hpp"

namespace veyra {

// Everything one scan needs, built by the embedding program. The pipeline only reads it; the store, the secret
// store, the analyst and the paths are shared references that copies of the environment keep sharing.
struct ScanEnvironment {
    // The tools an analyst may call for one subject and its evidence; may be called from any thread.
    using ToolHandlers =
        std::function<std::vector<ToolHandler>(const std::optional<Subject>& subject,
                                                const std::vector<EvidenceItem>& evidence)>;

    RequesterResolver resolver;                 // maps a requester name to a program
    Collector collector;                        // the checks in declared order and the derivations
    std::shared_ptr<Analyst> analyst{};         // absent (null) when none is configured or AI is off
    ToolHandlers toolHandlers{};                // empty: no tools
    std::shared_ptr<ScanStore> store{};         // absent (null) when the run must not store anything
    Settings settings{};                        // already overridden by command-line options
    PublisherDirectory publishers;              // given to every check
    std::shared_ptr<SecretStore> secrets{};     // where checks read API keys
    std::shared_ptr<const Paths> paths{};       // the home folder redacts what an analyst sees
    std::string locale{};                       // language of the headline texts and of the analyst's answer
};

}  // namespace veyra
