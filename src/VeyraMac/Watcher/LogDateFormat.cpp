#include "VeyraMac/Watcher/LogDateFormat.hpp"

#include <cmath>
#include <map>
#include <mutex>
#include <utility>

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace veyra {

struct LogDateFormat::Formatter {
    // Null when ICU could not build the formatter: then nothing is read and the empty text is written.
    std::unique_ptr<icu::SimpleDateFormat> format;
};

namespace {

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

}  // namespace

LogDateFormat::LogDateFormat(std::string_view pattern, const std::string& timeZone) : formatter_(std::make_unique<Formatter>()) {
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(unicode(pattern), icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) return;
    format->adoptTimeZone(timeZone.empty() ? icu::TimeZone::createDefault()
                                           : icu::TimeZone::createTimeZone(unicode(timeZone)));
    format->setLenient(false);
    formatter_->format = std::move(format);
}

LogDateFormat::~LogDateFormat() = default;

std::optional<Date> LogDateFormat::parse(std::string_view text) const {
    if (!formatter_->format) return std::nullopt;
    const auto input = unicode(text);
    icu::ParsePosition position(0);
    // The const parse works on a copy of the formatter's calendar, so threads may share the formatter.
    const UDate millis = formatter_->format->parse(input, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
    // A time the clock cannot hold (about 292 years on either side of 1970) is no time of this system.
    if (!representableDate(millis / 1000)) return std::nullopt;
    // ICU's instants are whole milliseconds held in a double: round them to an integer before scaling to the clock.
    return Date(std::chrono::milliseconds(std::llround(millis)));
}

std::string LogDateFormat::format(Date date) const {
    if (!formatter_->format) return {};
    const auto millis = std::chrono::floor<std::chrono::milliseconds>(date.time_since_epoch()).count();
    icu::UnicodeString written;
    formatter_->format->format(static_cast<UDate>(millis), written);
    std::string utf8;
    written.toUTF8String(utf8);
    return utf8;
}

std::shared_ptr<const LogDateFormat> LogDateFormat::shared(std::string_view pattern, const std::string& timeZone) {
    static std::mutex lock;
    static std::map<std::pair<std::string, std::string>, std::shared_ptr<const LogDateFormat>> formats;
    std::lock_guard guard(lock);
    auto& format = formats[{std::string(pattern), timeZone}];
    if (!format) format = std::make_shared<const LogDateFormat>(pattern, timeZone);
    return format;
}

}  // namespace veyra
