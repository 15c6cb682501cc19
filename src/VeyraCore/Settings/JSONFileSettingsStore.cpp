#include "VeyraCore/Settings/JSONFileSettingsStore.hpp"

#include "VeyraCore/Support/AtomicFile.hpp"

namespace veyra {

JSONFileSettingsStore::Checked JSONFileSettingsStore::loadChecked() const {
    std::error_code error;
    if (!std::filesystem::exists(url, error)) {
        return {Settings{}, integrity.canVerify() ? IntegrityState::verified : IntegrityState::unverifiable,
                std::nullopt};
    }
    auto contents = integrity.read(url);
    // With a usable key a missing signature counts as tampering: whoever can change the file can remove its
    // sidecar as well, so a file without one is as untrusted as a file with a wrong one.
    if (contents.state == IntegrityState::tampered || contents.state == IntegrityState::missingSignature)
        return {Settings{}, IntegrityState::tampered, std::nullopt};
    std::optional<std::string> undecodable;
    auto settings = Settings::merging(Settings{}, contents.data, &undecodable);
    return {std::move(settings), contents.state, std::move(undecodable)};
}

void JSONFileSettingsStore::save(const Settings& settings) const {
    createFolders(url.parent_path());
    integrity.write(encodeRecord(settings, TextOptions{.pretty = true, .escapeSlashes = true}), url);
}

}  // namespace veyra
