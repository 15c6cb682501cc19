#pragma once

#include <string>

#include "VeyraCore/Evidence/EvidenceCheck.hpp"

namespace veyra {

// The SHA-256 of the file a subject actually runs, reported as the fact "sha256".
class Sha256Check final : public EvidenceCheck {
public:
    EvidenceKey key() const override { return EvidenceKey::sha256; }
    EvidenceWeight weight() const override { return EvidenceWeight::base; }
    EvidenceItem run(const Subject& subject, const CheckContext& context, std::stop_token stop) const override;

    // For an application bundle, the executable its bundle information names
    // ("<path>/Contents/MacOS/<executable>"); otherwise the subject's path unchanged.
    static std::string executablePath(const Subject& subject);

    // The file's SHA-256 as 64 lower-case hexadecimal digits, read in 4 MiB chunks. Throws CommandError
    // "cannot open <path>" when the file cannot be opened, and the read's own error when a read fails.
    static std::string digest(const std::string& path);

    // `digest` computed on a thread of its own; the caller waits for it. The work is not cancellable: a large
    // file holds the caller until it is read.
    static std::string digestOnOwnThread(const std::string& path);
};

}  // namespace veyra
