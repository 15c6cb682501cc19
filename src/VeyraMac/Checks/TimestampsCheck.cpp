/*
 * Describes when the subject's file was created, modified and signed, each as a phrase relative to
 * the platform's current time, in an info item. File dates come from statx, which throws on
 * failure, and the signing time comes from the signature reader, which may yield nothing. A file
 * created less than ten minutes before now raises the item to a warning when the prompt asks for a
 * sensitive service.
 */
#include "VeyraMac/Checks/TimestampsCheck.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "VeyraCore/Models/Fact.hpp"
#include "VeyraCore/Scoring/RelativeDatePhrase.hpp"
#include "VeyraCore/Support/AtomicFile.hpp"
#include "VeyraCore/Support/Joined.hpp"
#include "VeyraMac/Platform/CodeSignature.hpp"

namespace veyra {

namespace {

// Ages below 60 seconds read "just now"; a file created within 600 seconds (10 minutes) of now
// counts as recent.
constexpr auto justNowLimit = std::chrono::seconds(60);
constexpr auto recentLimit = std::chrono::seconds(600);

Date dateOf(const struct statx_timestamp& stamp) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(stamp.tv_sec) +
                                                           std::chrono::nanoseconds(stamp.tv_nsec)));
}

}  // namespace

TimestampsCheck::FileDates TimestampsCheck::fileDates(const std::string& path) {
    // c_str() would end the path at the embedded NUL and read a different file, so the path is
    // refused with EINVAL.
    if (path.find('\0') != std::string::npos) throw FileError("cannot read the attributes of " + path + ": " + std::strerror(EINVAL), EINVAL);
    struct statx attributes {};
    // AT_SYMLINK_NOFOLLOW reads the dates of a link itself, not of what it points to.
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &attributes) != 0) {
        const int code = errno;
        throw FileError("cannot read the attributes of " + path + ": " + std::strerror(code), code);
    }
    FileDates dates;
    // A birth time of zero seconds is taken as no creation date, so created stays empty.
    if ((attributes.stx_mask & STATX_BTIME) != 0 && attributes.stx_btime.tv_sec != 0) {
        dates.created = dateOf(attributes.stx_btime);
    }
    if ((attributes.stx_mask & STATX_MTIME) != 0) dates.modified = dateOf(attributes.stx_mtime);
    return dates;
}

EvidenceItem TimestampsCheck::run(const Subject& subject, const CheckContext& context, std::stop_token stop) const {
    const std::string& target = subject.verificationPath();
    const auto [created, modified] = fileDates(target);
    // Nothing when the check is stopped while the signature is read; the collector then reports the time-out.
    const auto signature = CodeSignature::inspect(*platform_, target, stop);
    const auto signedAt = signature ? signature->signingTime : std::nullopt;
    const Date now = platform_->now();

    const auto relative = [&](Date date) {
        // A date in the future gives a negative age, so it also reads "just now".
        return now - date < justNowLimit ? std::string("just now") : relativeDatePhrase(date, now, locale_);
    };
    std::vector<std::string> parts;
    if (created) parts.push_back("created " + relative(*created));
    if (modified) parts.push_back("modified " + relative(*modified));
    if (signedAt) parts.push_back("signed " + relative(*signedAt));

    EvidenceItem item{.key = key(), .status = EvidenceStatus::info, .weight = weight(),
                      .method = "stat, kSecCodeInfoTime", .durationMs = 0};
    std::string prefix;
    if (created) {
        item.facts[Fact::createdAt] = iso8601(*created);
        // A creation date in the future counts as recent.
        if (now - *created < recentLimit && isSensitive(context.prompt.service)) {
            item.status = EvidenceStatus::warn;
            prefix = "created minutes ago and asking for a sensitive permission: ";
        }
    }
    item.summary = prefix + joined(parts, ", ");
    return item;
}

}  // namespace veyra
