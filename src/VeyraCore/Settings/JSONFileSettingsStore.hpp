#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "VeyraCore/Settings/Paths.hpp"
#include "VeyraCore/Settings/SettingsStore.hpp"
#include "VeyraCore/Support/FileIntegrity.hpp"

namespace veyra {

// The settings in "settings.json" in the data folder, with its keyed signature.
class JSONFileSettingsStore final : public SettingsStore {
public:
    // Unsigned: nothing is verified.
    explicit JSONFileSettingsStore(const Paths& paths)
        : JSONFileSettingsStore(paths, FileIntegrity::unverifiable) {}
    JSONFileSettingsStore(const Paths& paths, FileIntegrity integrity)
        : url(paths.applicationSupport() / "settings.json"), integrity(std::move(integrity)) {}

    struct Checked {
        Settings settings;
        IntegrityState state;
        // Why the file's content gave the defaults when it was read but could not be decoded (not JSON, not an
        // object, a wrong type or value); the text may quote the file.
        std::optional<std::string> undecodable;
    };
    // The settings and how far they can be trusted. A missing, tampered or undecodable file gives the defaults; so
    // does a file whose signature cannot be read while a key is set (reported as tampered). Only a file that exists
    // but cannot be read throws (FileError).
    Checked loadChecked() const;

    // The settings of loadChecked().
    Settings load() const override { return loadChecked().settings; }
    // Creates the folder, writes pretty JSON with sorted keys and escaped slashes, and signs it (or removes a stale
    // signature). Throws FileError or EncodingError.
    void save(const Settings& settings) const override;

    std::filesystem::path url;
    FileIntegrity integrity;
};

}  // namespace veyra
