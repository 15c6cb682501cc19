#pragma once

#include <optional>
#include <string>

#include "VeyraCore/Support/Coding.hpp"
#include "VeyraCore/Support/Hashing.hpp"
#include "VeyraCore/Support/JSONValue.hpp"
#include "VeyraCore/Models/PermissionService.hpp"

namespace veyra {

// One recognisable dialog-title form: a regular expression matched against the whole normalised title and the
// capture groups that hold the requester, the request phrase and, for some forms, the target.
struct PromptPattern {
    // Language tag of the titles this form recognises; "*" means any language.
    std::string locale{};
    std::string regex{};
    int requesterGroup = 1;
    int phraseGroup = 2;
    // Absent when the form names no target.
    std::optional<int> targetGroup{};
    // The service this form always means; absent when the service is read from the phrase.
    std::optional<PermissionService> service{};

    bool operator==(const PromptPattern&) const = default;
    std::size_t hash() const { return hashFields(locale, regex, requesterGroup, phraseGroup, targetGroup, service); }

    // Keys are the field names; "targetGroup" and "service" are left out when absent, the service as its raw value.
    JSONValue toJSON(const CodingOptions& options = {}) const;
    static PromptPattern fromJSON(const JSONValue& value, const CodingOptions& options = {});
};

}  // namespace veyra

VEYRA_STD_HASH(veyra::PromptPattern);
