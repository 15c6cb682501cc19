/*
 * Keeps boolean defaults in one JSON file. Each call reads the whole object afresh, and each
 * change rewrites the whole file; the mutex makes every read-modify-write within this process one
 * step.
 */
#include "VeyraMac/Platform/LinuxUserDefaults.hpp"

#include "VeyraCore/Support/AppLog.hpp"
#include "VeyraCore/Support/AtomicFile.hpp"
#include "VeyraCore/Support/BoundedFile.hpp"
#include "VeyraCore/Support/PrintableText.hpp"

namespace veyra {

JSONValue::Object LinuxUserDefaults::read() const {
    try {
        // A read `Error` and JSON that is not an object both end as an empty object.
        auto values = JSONValue::parse(readBoundedFile(file_, kSettingsReadCap)).objectValue();
        return values ? std::move(*values) : JSONValue::Object{};
    } catch (const Error&) {
        return {};
    }
}

void LinuxUserDefaults::write(const JSONValue::Object& values) {
    try {
        createFolders(file_.parent_path());
        // Mode 0600 lets only the owning user read the settings.
        writeFileAtomically(file_, JSONValue(values).data(true) + "\n", 0600);
    } catch (const Error& error) {
        AppLog::shared().error("app", "could not write the user defaults: " + printable(error.description()));
    }
}

std::optional<bool> LinuxUserDefaults::boolean(const std::string& key) const {
    std::lock_guard hold(lock_);
    const auto values = read();
    const auto found = values.find(key);
    return found == values.end() ? std::nullopt : found->second.boolValue();
}

void LinuxUserDefaults::setBoolean(const std::string& key, bool value) {
    std::lock_guard hold(lock_);
    auto values = read();
    // An unreadable or corrupt file reads as empty, so this write replaces it with a file holding
    // only this key.
    values[key] = value;
    write(values);
}

void LinuxUserDefaults::remove(const std::string& key) {
    std::lock_guard hold(lock_);
    auto values = read();
    // Removing an absent key writes nothing, so no file or folder gets created.
    if (values.erase(key) == 0) return;
    write(values);
}

}  // namespace veyra
