#pragma once

#include <optional>
#include <string>

namespace veyra {

// The process's standard user defaults: small values the system remembers for this program between runs. Reading
// and writing never fail the caller; a value that cannot be read counts as absent. Safe to use from any thread.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    // The Boolean under `key`; nothing when the key is absent or holds something else.
    virtual std::optional<bool> boolean(const std::string& key) const = 0;
    virtual void setBoolean(const std::string& key, bool value) = 0;
    // Forgets the key; an absent key is fine.
    virtual void remove(const std::string& key) = 0;
};

}  // namespace veyra
