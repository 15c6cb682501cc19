#pragma once

#include <map>
#include <string>

#include "VeyraCore/Support/Date.hpp"

namespace veyra::cli {

// The user's language and formatting preferences, as the POSIX locale variables of an environment state them.
namespace UserLocale {

// The preferred language as a tag: the first entry of the first of LANGUAGE (colon-separated), LC_ALL,
// LC_MESSAGES and LANG that is set and not empty, without codeset and modifier and with "_" as "-"
// ("en_US.UTF-8" gives "en-US"); "C", "POSIX", "C.<codeset>" and nothing set give "en".
std::string preferredLanguage(const std::map<std::string, std::string>& environment);

// The ICU locale dates are formatted in: the first of LC_ALL, LC_TIME and LANG that is set and not empty, without
// codeset and modifier ("he_IL.UTF-8" gives "he_IL"); "C", "POSIX", "C.<codeset>" and nothing set give "en_US".
std::string formattingLocale(const std::map<std::string, std::string>& environment);

// The date in ICU's medium date style and short time style of `locale`, in the ICU time zone `timeZone` (empty
// for the machine's own), for example "Jan 15, 2027, 8:00 AM" in en_US and UTC.
std::string dateAndTime(Date date, const std::string& locale, const std::string& timeZone);

}  // namespace UserLocale

}  // namespace veyra::cli
