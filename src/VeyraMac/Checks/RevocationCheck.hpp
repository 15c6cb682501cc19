#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "VeyraCore/Evidence/EvidenceCheck.hpp"
#include "VeyraCore/Support/Hashing.hpp"
#include "VeyraMac/Platform/Platform.hpp"

namespace veyra {

// Whether Apple revoked the certificate that signed the subject: the signature validated once more with
// revocation checking enforced. Only Developer ID and App Store signatures are checked. The validation runs on
// a detached thread that owns what it uses; the check waits for it at most `limit` (3 seconds as shipped) and
// then reports that revocation could not be checked, leaving the validation to finish unheeded. Never throws.
class RevocationCheck final : public EvidenceCheck {
public:
    // What the revocation-enforcing validation returned.
    struct ValidationOutcome {
        int32_t status = 0;                         // 0: valid
        std::optional<std::string> errorDomain{};   // the returned error's domain
        std::optional<int64_t> errorCode{};         // the returned error's code
        std::optional<std::string> description{};  // the error's description, or the status message

        friend bool operator==(const ValidationOutcome&, const ValidationOutcome&) = default;
        std::size_t hash() const { return hashFields(status, errorDomain, errorCode, description); }
    };

    struct Classification {
        EvidenceStatus status = EvidenceStatus::info;
        std::string summary{};
        std::map<std::string, std::string> facts{};

        friend bool operator==(const Classification&, const Classification&) = default;
        std::size_t hash() const { return hashFields(status, summary, facts); }
    };

    // Statuses that by themselves mean the certificate was revoked.
    static constexpr std::array<int64_t, 3> revokedCodes = {-2147409652, -67820, -66992};
    static constexpr std::chrono::milliseconds standardLimit{3000};

    RevocationCheck() : RevocationCheck(Platform::shared()) {}
    explicit RevocationCheck(std::shared_ptr<const Platform> platform,
                             std::chrono::milliseconds limit = standardLimit)
        : platform_(std::move(platform)), limit_(limit) {}

    EvidenceKey key() const override { return EvidenceKey::revocation; }
    EvidenceWeight weight() const override { return EvidenceWeight::critical; }
    EvidenceItem run(const Subject& subject, const CheckContext& context, std::stop_token stop) const override;

    // Validates the code at `path` with revocation checks enforced; blocks as long as the framework takes.
    static ValidationOutcome validate(const std::string& path);  // the process-wide platform
    static ValidationOutcome validate(SecurityFramework& security, const std::string& path);

    // Revoked (fail), not revoked (pass) or could not be checked (info).
    static Classification classify(const ValidationOutcome& outcome);

private:
    std::shared_ptr<const Platform> platform_;
    std::chrono::milliseconds limit_;
};

}  // namespace veyra

VEYRA_STD_HASH(veyra::RevocationCheck::ValidationOutcome);
VEYRA_STD_HASH(veyra::RevocationCheck::Classification);
