#include "VeyraCore/Evidence/VirusTotalCheck.hpp"

#include "VeyraCore/Evidence/Sha256Check.hpp"
#include "VeyraCore/Models/Fact.hpp"
#include "VeyraCore/Support/Stopwatch.hpp"

namespace veyra {

EvidenceItem VirusTotalCheck::run(const Subject& subject, const CheckContext& context, std::stop_token stop) const {
    if (!context.settings.virusTotalEnabled || context.settings.localOnly) {
        return EvidenceItem::skipped(key(), weight(), "VirusTotal is off");
    }
    const auto apiKey = context.secrets ? context.secrets->secret(SecretKey::virusTotalAPIKey) : std::nullopt;
    if (!apiKey) return EvidenceItem::skipped(key(), weight(), "no VirusTotal API key");

    const Stopwatch stopwatch;
    const auto digest = Sha256Check::askDigest(Sha256Check::executablePath(subject, context), context).wait(stop);
    const auto report = client_.lookup(digest, *apiKey, std::move(stop));

    EvidenceStatus status = EvidenceStatus::info;
    if (report.found) {
        status = report.malicious >= 3   ? EvidenceStatus::fail
                 : report.malicious >= 1 ? EvidenceStatus::warn
                                         : EvidenceStatus::pass;
    }
    return EvidenceItem{.key = key(),
                        .status = status,
                        .weight = weight(),
                        .summary = report.summary,
                        .raw = std::nullopt,
                        .method = "GET " + client_.domain() + "/api/v3/files/<sha256>",
                        .durationMs = stopwatch.elapsedMs(),
                        .facts = {{Fact::virusTotalDetections, std::to_string(report.malicious)}}};
}

}  // namespace veyra
