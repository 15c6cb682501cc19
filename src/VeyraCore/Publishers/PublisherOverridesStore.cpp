/*
 * Loads and saves publisher overrides as a JSON array, reading and writing it through
 * FileIntegrity. load tells three cases apart: an absent file gives no overrides and a state that
 * depends on whether a key exists; a tampered file gives no overrides; any other file is parsed.
 */
#include "VeyraCore/Publishers/PublisherOverridesStore.hpp"

#include "VeyraCore/Support/AtomicFile.hpp"

namespace veyra {

PublisherOverridesStore::Loaded PublisherOverridesStore::load() const {
    std::error_code error;
    // The error_code form does not throw, and it yields false when the check fails, so such a file
    // is treated as absent.
    if (!std::filesystem::exists(url, error)) {
        return {{}, integrity.canVerify() ? IntegrityState::verified : IntegrityState::unverifiable};
    }
    auto contents = integrity.read(url);
    // A missing signature passes only when no key can verify.
    if (contents.state == IntegrityState::tampered ||
        (contents.state == IntegrityState::missingSignature && integrity.canVerify())) {
        return {{}, IntegrityState::tampered};
    }
    const JSONValue document = JSONValue::parse(contents.data);
    const auto* array = document.ifArray();
    if (array == nullptr) throw DecodingError("publishers: expected a JSON array");
    std::vector<Publisher> publishers;
    publishers.reserve(array->size());
    for (const auto& element : *array) publishers.push_back(Publisher::fromJSON(element));
    // The integrity state is passed on with the list, for example unverifiable when there is no
    // key.
    return {std::move(publishers), contents.state};
}

void PublisherOverridesStore::save(const std::vector<Publisher>& publishers) const {
    createFolders(url.parent_path());
    JSONValue::Array array;
    array.reserve(publishers.size());
    for (const auto& publisher : publishers) array.push_back(publisher.toJSON());
    const std::string text =
        JSONValue(std::move(array)).write(JSONWriteOptions{.pretty = true, .escapeSlashes = true, .exactIntegers = true});
    integrity.write(text, url);
}

}  // namespace veyra
