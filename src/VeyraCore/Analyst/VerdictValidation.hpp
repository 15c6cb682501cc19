#pragma once

#include <string>
#include <variant>

#include "VeyraCore/Support/Hashing.hpp"
#include "VeyraCore/Models/Verdict.hpp"

namespace veyra {

// What the verdict validator made of an analyst's verdict: accepted (the verdict to use, possibly adjusted) or
// rejected with a short reason.
class VerdictValidation {
public:
    struct Accepted {
        Verdict verdict;
        friend bool operator==(const Accepted&, const Accepted&) = default;
    };
    struct Rejected {
        std::string reason;
        friend bool operator==(const Rejected&, const Rejected&) = default;
    };

    static VerdictValidation accepted(Verdict verdict) { return VerdictValidation(Accepted{std::move(verdict)}); }
    static VerdictValidation rejected(std::string reason) { return VerdictValidation(Rejected{std::move(reason)}); }

    bool isAccepted() const { return std::holds_alternative<Accepted>(outcome_); }
    // The verdict to use; nullptr when rejected.
    const Verdict* acceptedVerdict() const {
        const auto* accepted = std::get_if<Accepted>(&outcome_);
        return accepted ? &accepted->verdict : nullptr;
    }
    // Why the verdict was rejected; nullptr when accepted.
    const std::string* rejectionReason() const {
        const auto* rejected = std::get_if<Rejected>(&outcome_);
        return rejected ? &rejected->reason : nullptr;
    }
    const std::variant<Accepted, Rejected>& outcome() const { return outcome_; }

    friend bool operator==(const VerdictValidation&, const VerdictValidation&) = default;
    std::size_t hash() const {
        if (const auto* verdict = acceptedVerdict()) return hashFields(0, *verdict);
        return hashFields(1, *rejectionReason());
    }

private:
    explicit VerdictValidation(std::variant<Accepted, Rejected> outcome) : outcome_(std::move(outcome)) {}

    std::variant<Accepted, Rejected> outcome_;
};

}  // namespace veyra

VEYRA_STD_HASH(veyra::VerdictValidation);
