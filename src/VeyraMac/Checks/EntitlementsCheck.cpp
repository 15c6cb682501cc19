/*
 * Reports the entitlements a signed program claims. One signature inspection supplies the
 * entitlement dictionary and the hardened-runtime flag, and one lookup rule decides presence for
 * both the risky list and the notable list. Unsigned programs are skipped, and an inspection that
 * returns nothing is reported as a time-out.
 */
#include "VeyraMac/Checks/EntitlementsCheck.hpp"

#include <algorithm>
#include <vector>

#include "VeyraCore/Models/Fact.hpp"
#include "VeyraCore/Support/Stopwatch.hpp"
#include "VeyraCore/Support/WithTimeout.hpp"
#include "VeyraMac/Platform/CodeSignature.hpp"

namespace veyra {

EvidenceItem EntitlementsCheck::run(const Subject& subject, const CheckContext&, std::stop_token stop) const {
    const Stopwatch stopwatch;
    const auto info = CodeSignature::inspect(*platform_, subject.verificationPath(), stop);
    if (!info) throw TimeoutError();
    if (info->kind == SignerKind::unsigned_) {
        return EvidenceItem::skipped(key(), weight(), "not signed, no entitlements");
    }

    const auto present = [&](std::string_view name) {
        const auto found = info->entitlements.find(name);
        return found != info->entitlements.end() && found->second.boolValue() == true;
    };
    // Every risky entitlement is also in notable, so the cause of a warning always shows in the
    // summary.
    const bool anyRisky = std::any_of(risky.begin(), risky.end(), present);

    std::vector<std::string> notes;
    if (info->hardenedRuntime) notes.emplace_back("hardened runtime");
    // Notes start with hardened runtime, then follow notable's order: hardened runtime with
    // allow-jit and network.client gives "hardened runtime, JIT, network client".
    for (const auto& [name, label] : notable) {
        if (present(name)) notes.emplace_back(label);
    }
    std::string summary;
    for (const auto& note : notes) summary += (summary.empty() ? "" : ", ") + note;
    if (notes.empty()) summary = std::string("no notable entitlements") + (info->hardenedRuntime ? "" : ", no hardened runtime");

    return EvidenceItem{
        .key = key(),
        .status = anyRisky ? EvidenceStatus::warn : EvidenceStatus::info,
        .weight = weight(),
        .summary = summary,
        .raw = info->entitlements.empty() ? "(no entitlements)" : JSONValue(info->entitlements).string(true),
        .method = "kSecCodeInfoEntitlementsDict",
        .durationMs = stopwatch.elapsedMs(),
        .facts = {
            {Fact::hardenedRuntime, info->hardenedRuntime ? "true" : "false"},
            {Fact::sandboxed, present("com.apple.security.app-sandbox") ? "true" : "false"},
            {Fact::riskyEntitlements, anyRisky ? "true" : "false"},
        },
    };
}

}  // namespace veyra
