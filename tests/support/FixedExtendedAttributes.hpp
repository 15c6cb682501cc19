#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "VeyraMac/Platform/ExtendedAttributes.hpp"

namespace veyra::test {

// Attributes fixed by the test, by path and name. `sizes` may claim a size other than the stored value's, to show
// an attribute that changes between its size query and its read.
class FixedExtendedAttributes : public ExtendedAttributes {
public:
    std::optional<std::size_t> size(const std::string& path, const std::string& name) const override {
        if (const auto claimed = sizes.find({path, name}); claimed != sizes.end()) return claimed->second;
        const auto found = values.find({path, name});
        if (found == values.end()) return std::nullopt;
        return found->second.size();
    }

    std::optional<std::string> bytes(const std::string& path, const std::string& name,
                                     std::size_t capacity) const override {
        const auto found = values.find({path, name});
        if (found == values.end() || found->second.size() > capacity) return std::nullopt;
        return found->second;
    }

    std::map<std::pair<std::string, std::string>, std::string> values;
    std::map<std::pair<std::string, std::string>, std::size_t> sizes;
};

}  // namespace veyra::test
