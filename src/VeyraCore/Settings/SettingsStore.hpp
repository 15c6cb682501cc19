#pragma once

#include "VeyraCore/Settings/Settings.hpp"

namespace veyra {

// Where the settings are kept.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // May throw an Error.
    virtual Settings load() const = 0;
    // May throw an Error.
    virtual void save(const Settings& settings) const = 0;
};

}  // namespace veyra
