#pragma once

#include <optional>
#include <string>
#include <variant>

#include "VeyraCore/Support/Coding.hpp"
#include "VeyraCore/Support/Hashing.hpp"

namespace veyra {

// Who drew a dialog. In JSON: {"system": {"bundleID": ...}} or {"unverified": {"owner": ..., "path": ...,
// "signer": ...}}.
struct DialogOrigin {
    // A system dialog process: platform code signed by the operating system's maker, with a trusted identifier.
    struct System {
        std::string bundleID{};
        friend bool operator==(const System&, const System&) = default;
    };
    // Any other process: the window owner's name, its executable path and a one-line summary of its signer.
    struct Unverified {
        std::string owner{};
        std::optional<std::string> path{};
        std::optional<std::string> signer{};
        friend bool operator==(const Unverified&, const Unverified&) = default;
    };

    std::variant<System, Unverified> value;

    static DialogOrigin system(std::string bundleID) { return {System{std::move(bundleID)}}; }
    static DialogOrigin unverified(std::string owner, std::optional<std::string> path = std::nullopt,
                                   std::optional<std::string> signer = std::nullopt) {
        return {Unverified{std::move(owner), std::move(path), std::move(signer)}};
    }

    bool isSystem() const { return std::holds_alternative<System>(value); }
    template <class Case>
    const Case* as() const {
        return std::get_if<Case>(&value);
    }

    friend bool operator==(const DialogOrigin&, const DialogOrigin&) = default;
    std::size_t hash() const;

    JSONValue toJSON(const CodingOptions& options = {}) const;
    // Fails with "Invalid number of keys found, expected one." unless exactly one case key is present.
    static DialogOrigin fromJSON(const JSONValue& value, const CodingOptions& options = {});
};

}  // namespace veyra

VEYRA_STD_HASH(veyra::DialogOrigin);
