#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "VeyraCore/Support/Date.hpp"

namespace veyra {

// One fixed date pattern (Unicode date-pattern syntax) read and written as the system log writes its times: the
// "en_US_POSIX" locale, not lenient, in one time zone, which applies whenever a text carries no zone of its own.
// A time zone is an ICU zone identifier ("UTC", "Europe/Berlin"); the empty text stands for the machine's zone.
// Reading and writing may happen from several threads at once.
class LogDateFormat {
public:
    LogDateFormat(std::string_view pattern, const std::string& timeZone);
    ~LogDateFormat();
    LogDateFormat(const LogDateFormat&) = delete;
    LogDateFormat& operator=(const LogDateFormat&) = delete;

    // The instant the text names when the pattern reads the whole text; nothing when it reads only part of it or
    // none, or when the instant lies beyond what a `Date` holds (before 1678 or after 2262).
    std::optional<Date> parse(std::string_view text) const;
    // The instant written with the pattern (sub-millisecond parts dropped).
    std::string format(Date date) const;

    // The formatter of a pattern and zone, made on first use and shared from then on.
    static std::shared_ptr<const LogDateFormat> shared(std::string_view pattern, const std::string& timeZone);

private:
    struct Formatter;
    std::unique_ptr<Formatter> formatter_;
};

}  // namespace veyra
