#pragma once

#include <stop_token>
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
    // ("<path>/Contents/MacOS/<executable>"); otherwise, and when the declared name is not one path component,
    // the subject's path unchanged.
    static std::string executablePath(const Subject& subject);

    // The file's SHA-256 as 64 lower-case hexadecimal digits, read in 4 MiB chunks. Only a regular file is read
    // (opened without blocking, so a pipe or a device never holds the hash). Throws CommandError
    // "cannot open <path>" when the file cannot be opened; FileError "cannot read <path>: Is a directory" for a
    // folder and "cannot read <path>: not a regular file" for anything else that is no regular file; the read's
    // own error when a read fails; and an Error when `stop` is requested, which is looked at between chunks.
    static std::string digest(const std::string& path, std::stop_token stop = {});

    // `digest` computed on a thread of its own; the caller waits for it. A stop request ends the thread at the next
    // chunk.
    static std::string digestOnOwnThread(const std::string& path, std::stop_token stop = {});
};

}  // namespace veyra
