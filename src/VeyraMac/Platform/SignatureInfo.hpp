#pragma once

#include <optional>
#include <string>
#include <vector>

#include "VeyraCore/Models/SignerKind.hpp"
#include "VeyraCore/Support/Date.hpp"
#include "VeyraCore/Support/JSONValue.hpp"

namespace veyra {

// A program's code signature condensed into the facts the system uses. Every field starts at the value it keeps
// when nothing could be read for it.
struct SignatureInfo {
    SignerKind kind = SignerKind::unknown;        // who signed the code
    bool valid = false;                           // strict validation of every architecture passed
    std::optional<std::string> validationError{}; // why it could not be read or did not validate; "unsigned"
    std::optional<std::string> teamID{};          // the signing team identifier
    std::optional<std::string> leafSummary{};     // the leaf certificate's subject summary: the first of `chain`
    std::vector<std::string> chain{};             // certificates' subject summaries, leaf first; "?" for none
    std::optional<std::string> identifier{};      // the signing identifier
    bool isPlatformBinary = false;                // platform code of the operating system
    bool hardenedRuntime = false;                 // the hardened-runtime flag is set
    std::optional<Date> signingTime{};            // the signing time the signature records
    JSONValue::Object entitlements{};             // the entitlements, as JSON values

    // The publisher's human name taken from the leaf certificate's summary: nothing without a leaf; the whole
    // leaf when it has no ":"; else the text after the first ":", trimmed, without a trailing "(...)" group
    // ("Developer ID Application: Example Labs Inc. (AB12CD34EF)" gives "Example Labs Inc.").
    std::optional<std::string> publisherName() const;

    friend bool operator==(const SignatureInfo&, const SignatureInfo&) = default;
};

}  // namespace veyra
