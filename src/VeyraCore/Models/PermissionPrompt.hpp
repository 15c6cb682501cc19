#pragma once

#include <optional>
#include <string>

#include "VeyraCore/Support/Coding.hpp"
#include "VeyraCore/Support/Hashing.hpp"
#include "VeyraCore/Models/PermissionService.hpp"
#include "VeyraCore/Support/Date.hpp"

namespace veyra {

// One permission request as the system understood it.
struct PermissionPrompt {
    std::string title{};  // exactly as read, not normalised
    std::optional<std::string> body{};
    std::string requesterName{};
    PermissionService service = PermissionService::other;
    std::string requestPhrase{};          // the words after the program's name ("make changes")
    std::optional<std::string> target{};  // the object of the request, when the dialog names one
    std::string locale{};                 // "en" or "und": the language of the pattern that recognised it
    Date detectedAt{};

    friend bool operator==(const PermissionPrompt&, const PermissionPrompt&) = default;
    std::size_t hash() const;

    JSONValue toJSON(const CodingOptions& options = {}) const;
    static PermissionPrompt fromJSON(const JSONValue& value, const CodingOptions& options = {});
    static PermissionPrompt fromJSON(JSONValue&& value, const CodingOptions& options = {});
};

}  // namespace veyra

VEYRA_STD_HASH(veyra::PermissionPrompt);
