/*
 * Reads the POSIX locale variables from a given environment map, reduces a locale name to its
 * language and territory, and formats dates through ICU. preferredLanguage and formattingLocale
 * share the same lookup and reduction, and differ in the variables they consult, the separator and
 * the fallback.
 */
#include "veyra-cli/UserLocale.hpp"

#include <memory>
#include <optional>
#include <string_view>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace veyra::cli::UserLocale {

namespace {

// The first variable of `names` that is set and not empty.
std::optional<std::string> firstSet(const std::map<std::string, std::string>& environment,
                                    std::initializer_list<const char*> names) {
    // The order of `names` is the priority: the first listed that is set and non-empty wins, so
    // LANGUAGE set to "" falls through to the next name.
    for (const char* name : names) {
        const auto found = environment.find(name);
        if (found != environment.end() && !found->second.empty()) return found->second;
    }
    return std::nullopt;
}

// "ll_CC.codeset@modifier" without its codeset and modifier; nothing for the C and POSIX locales.
std::optional<std::string> languageAndTerritory(std::string_view name) {
    // For example, "de_DE.UTF-8@euro" is cut at its first '.' or '@', giving "de_DE". "C.UTF-8"
    // gives "C" and then nothing.
    const auto end = name.find_first_of(".@");
    const auto base = name.substr(0, end);
    if (base.empty() || base == "C" || base == "POSIX") return std::nullopt;
    return std::string(base);
}

}  // namespace

std::string preferredLanguage(const std::map<std::string, std::string>& environment) {
    auto value = firstSet(environment, {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"});
    if (!value) return "en";
    std::string_view first(*value);
    // Only the part before the first ':' counts, so "fr_CA:en" becomes "fr-CA". A leading ':'
    // leaves an empty part, which falls back to "en".
    first = first.substr(0, first.find(':'));
    auto tag = languageAndTerritory(first);
    if (!tag) return "en";
    for (auto& character : *tag) {
        if (character == '_') character = '-';
    }
    return *tag;
}

std::string formattingLocale(const std::map<std::string, std::string>& environment) {
    const auto value = firstSet(environment, {"LC_ALL", "LC_TIME", "LANG"});
    if (!value) return "en_US";
    return languageAndTerritory(*value).value_or("en_US");
}

std::string dateAndTime(Date date, const std::string& locale, const std::string& timeZone) {
    const icu::Locale icuLocale(locale.c_str());
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, icuLocale));
    // When ICU cannot build a formatter for the locale, the ISO 8601 form is returned instead.
    if (format == nullptr) return iso8601(date);
    format->adoptTimeZone(timeZone.empty() ? icu::TimeZone::createDefault()
                                           : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
    // ICU's UDate counts milliseconds since the Unix epoch, so the date is cut to whole
    // milliseconds first; duration_cast truncates any finer part.
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    icu::UnicodeString text;
    format->format(static_cast<UDate>(milliseconds), text);
    std::string result;
    text.toUTF8String(result);
    return result;
}

}  // namespace veyra::cli::UserLocale
