#pragma once

#include <memory>
#include <optional>
#include <string>

#include "VeyraCore/Evidence/EvidenceCheck.hpp"
#include "VeyraCore/Support/Date.hpp"
#include "VeyraMac/Platform/Platform.hpp"

namespace veyra {

// When the program's file was created, modified and signed, in words relative to the platform's clock; warns when
// a file created minutes ago asks for a sensitive permission. Writes "file.createdAt" when the file system keeps a
// creation date.
class TimestampsCheck final : public EvidenceCheck {
public:
    // `locale` is the user's, in which the relative dates are phrased ("en", "he"). The signing time comes from
    // the platform's signature cache.
    explicit TimestampsCheck(std::string locale, std::shared_ptr<const Platform> platform = Platform::shared())
        : locale_(std::move(locale)), platform_(std::move(platform)) {}

    EvidenceKey key() const override { return EvidenceKey::timestamps; }
    EvidenceWeight weight() const override { return EvidenceWeight::low; }
    // Throws FileError when the file's attributes cannot be read.
    EvidenceItem run(const Subject& subject, const CheckContext& context, std::stop_token stop) const override;

    // A file's creation and modification dates, read without following a final symbolic link. The creation date
    // is absent where the file system keeps none or gives 0. Throws FileError when the attributes cannot be read.
    struct FileDates {
        std::optional<Date> created;
        std::optional<Date> modified;
    };
    static FileDates fileDates(const std::string& path);

private:
    std::string locale_;
    std::shared_ptr<const Platform> platform_;
};

}  // namespace veyra
