#pragma once

#include <optional>
#include <string>

#include "VeyraCore/Support/Hashing.hpp"
#include "VeyraCore/Models/PermissionService.hpp"

namespace veyra {

// What the prompt parser read from a dialog title.
struct ParsedPrompt {
    // Requester name, blanks trimmed.
    std::string requester{};
    // Request phrase, blanks trimmed.
    std::string phrase{};
    // The pattern's service, else the service the phrase names.
    PermissionService service = PermissionService::other;
    // The target group's text as matched; absent when the pattern has none or it took no part.
    std::optional<std::string> target{};
    // The pattern's language tag, "*" given as "und".
    std::string locale{};
    // Zero-based position of the matching pattern in the parser's list.
    int patternIndex = 0;

    bool operator==(const ParsedPrompt&) const = default;
    std::size_t hash() const { return hashFields(requester, phrase, service, target, locale, patternIndex); }
};

}  // namespace veyra

VEYRA_STD_HASH(veyra::ParsedPrompt);
