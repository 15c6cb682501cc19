/*
 * Turns the gap between two instants into a localised phrase through ICU. largestOffset picks a
 * signed count and unit: years and months come from calendar-field differences in GMT, and weeks
 * down to seconds come from truncating division of whole seconds. formatterLocale maps the
 * caller's locale text to one whose language ICU has data for, else English. relativeDatePhrase
 * passes both to a long-style RelativeDateTimeFormatter and returns the phrase as UTF-8, or an
 * empty string if the formatter fails.
 */
#include "VeyraCore/Scoring/RelativeDatePhrase.hpp"

#include <cstdint>
#include <memory>
#include <set>

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace veyra {

namespace {

// Languages the formatter has its own data for.
const std::set<std::string>& availableLanguages() {
    // Built once on the first call and shared by every later call. Only the language part is kept,
    // so a known language matches whatever region the caller adds.
    static const std::set<std::string> languages = [] {
        std::set<std::string> result;
        int32_t count = 0;
        const icu::Locale* locales = icu::Locale::getAvailableLocales(count);
        for (int32_t i = 0; i < count; ++i) result.insert(locales[i].getLanguage());
        return result;
    }();
    return languages;
}

icu::Locale formatterLocale(std::string_view text) {
    const icu::Locale locale(std::string(text).c_str());
    const std::string language = locale.getLanguage();
    // A bogus, empty or unlisted language falls back to "en". A known language keeps the caller's
    // region and script.
    if (locale.isBogus() || language.empty() || !availableLanguages().contains(language)) return icu::Locale("en");
    return locale;
}

UDate milliseconds(Date date) {
    return static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

struct Offset {
    int64_t count;
    URelativeDateTimeUnit unit;
};

// The largest unit with a whole count, counted from `now` towards `date` (negative for the past).
Offset largestOffset(Date date, Date now) {
    UErrorCode status = U_ZERO_ERROR;
    // GMT fixes month and year boundaries so they do not move with the machine's time zone. If the
    // calendar cannot be built, the code skips straight to the seconds-based units.
    icu::GregorianCalendar calendar(*icu::TimeZone::getGMT(), status);
    if (U_SUCCESS(status)) {
        calendar.setTime(milliseconds(now), status);
        const UDate target = milliseconds(date);
        // fieldDifference moves the calendar forward by the whole years it finds. That happens
        // only when years is 0 here, so months are still counted from `now`. Example: now
        // 2024-01-10, date 2023-03-01 gives 0 years and then -10 months.
        const int32_t years = calendar.fieldDifference(target, UCAL_YEAR, status);
        if (U_SUCCESS(status) && years != 0) return {years, UDAT_REL_UNIT_YEAR};
        const int32_t months = calendar.fieldDifference(target, UCAL_MONTH, status);
        if (U_SUCCESS(status) && months != 0) return {months, UDAT_REL_UNIT_MONTH};
    }
    // Milliseconds of each point first, so that no difference of two far-apart points overflows.
    const int64_t seconds = static_cast<int64_t>((milliseconds(date) - milliseconds(now)) / 1000);
    if (const int64_t weeks = seconds / (7 * 86400); weeks != 0) return {weeks, UDAT_REL_UNIT_WEEK};
    if (const int64_t days = seconds / 86400; days != 0) return {days, UDAT_REL_UNIT_DAY};
    if (const int64_t hours = seconds / 3600; hours != 0) return {hours, UDAT_REL_UNIT_HOUR};
    if (const int64_t minutes = seconds / 60; minutes != 0) return {minutes, UDAT_REL_UNIT_MINUTE};
    return {seconds, UDAT_REL_UNIT_SECOND};
}

}  // namespace

std::string relativeDatePhrase(Date date, Date now, std::string_view locale) {
    const Offset offset = largestOffset(date, now);
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(formatterLocale(locale), nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    icu::UnicodeString phrase;
    // formatNumeric keeps the count as a number, and its sign chooses past or future wording.
    if (U_SUCCESS(status)) formatter.formatNumeric(static_cast<double>(offset.count), offset.unit, phrase, status);
    std::string text;
    if (U_SUCCESS(status)) phrase.toUTF8String(text);
    return text;
}

}  // namespace veyra
