#include "support/CheckContexts.hpp"

#include "VeyraCore/Publishers/BuiltinPublishers.hpp"
#include "VeyraCore/Settings/InMemorySecretStore.hpp"

namespace veyra::test {

CheckContext checkContext(const std::string& requesterName) {
    return CheckContext{
        .prompt = PermissionPrompt{.title = "\u201C" + requesterName + "\u201D would like to access the camera.",
                                   .requesterName = requesterName,
                                   .service = PermissionService::camera,
                                   .requestPhrase = "access the camera",
                                   .locale = "en"},
        .settings = Settings(),
        .publishers = PublisherDirectory(BuiltinPublishers::all(), {}),
        .secrets = std::make_shared<InMemorySecretStore>(),
        .history = std::nullopt,
        .timeout = std::chrono::seconds(4),
    };
}

Subject subjectAt(const std::string& path, const std::string& displayName) {
    Subject::Fields fields{.path = path};
    if (!displayName.empty()) fields.displayName = displayName;
    return Subject::make(std::move(fields));
}

EvidenceItem factsItem(const std::string& key, std::map<std::string, std::string> facts) {
    return EvidenceItem{.key = key,
                        .status = EvidenceStatus::info,
                        .weight = EvidenceWeight::base,
                        .summary = key,
                        .durationMs = 0,
                        .facts = std::move(facts)};
}

}  // namespace veyra::test
