#pragma once

#include <map>
#include <string>

#include "VeyraMac/Platform/Workspace.hpp"

namespace veyra::test {

// Running applications fixed by the test: bundle identifiers by process identifier.
class FakeWorkspace : public Workspace {
public:
    std::optional<std::string> bundleIdentifier(int32_t pid) const override {
        const auto found = bundleIdentifiers.find(pid);
        return found == bundleIdentifiers.end() ? std::nullopt : std::optional<std::string>(found->second);
    }

    std::map<int32_t, std::string> bundleIdentifiers;
};

}  // namespace veyra::test
