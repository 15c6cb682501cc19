#pragma once

#include <filesystem>
#include <vector>

#include "VeyraCore/Publishers/Publisher.hpp"
#include "VeyraCore/Settings/Paths.hpp"
#include "VeyraCore/Support/FileIntegrity.hpp"

namespace veyra {

// The user's corrections and additions to the built-in publishers, kept signed in "publishers.json".
// Stricter than the settings file: with a key, an unsigned file counts as tampered, and an undecodable file is an
// error rather than an empty list.
struct PublisherOverridesStore {
    std::filesystem::path url;
    FileIntegrity integrity;

    PublisherOverridesStore(std::filesystem::path url, FileIntegrity integrity)
        : url(std::move(url)), integrity(std::move(integrity)) {}
    // "publishers.json" in the data folder.
    PublisherOverridesStore(const Paths& paths, FileIntegrity integrity)
        : PublisherOverridesStore(paths.applicationSupport() / "publishers.json", std::move(integrity)) {}

    struct Loaded {
        std::vector<Publisher> publishers;
        IntegrityState state;
    };
    // The stored overrides and how far they can be trusted; a tampered file gives no overrides. Throws FileError
    // when the file exists but cannot be read, DecodingError when it is not a JSON array of publishers.
    Loaded load() const;
    // Writes the list (and its signature, or removes a stale one). Throws FileError or EncodingError.
    void save(const std::vector<Publisher>& publishers) const;
};

}  // namespace veyra
