/*
 * Checks how UserLocale turns a given environment map into a language tag, a formatting locale and
 * a formatted date. Each case passes the variables in directly, so the process's own locale plays
 * no part. The C and POSIX locales fall back to English defaults.
 */
#include "veyra-cli/UserLocale.hpp"

#include <gtest/gtest.h>

namespace veyra::cli {
namespace {

using Environment = std::map<std::string, std::string>;

TEST(UserLocaleTests, ThePreferredLanguageIsTheFirstVariableSetAndNotEmpty) {
    // The first non-empty variable wins, and its value is trimmed. For example, "fr_CA:de" keeps
    // only fr_CA and becomes fr-CA. An empty LANGUAGE is passed over, so LC_ALL's he_IL beats
    // LANG's de_DE. The codeset and the @euro modifier are both dropped.
    const std::vector<std::pair<Environment, std::string>> cases = {
        {{}, "en"},
        {{{"LANG", "en_US.UTF-8"}}, "en-US"},
        {{{"LANG", "he_IL.UTF-8@euro"}}, "he-IL"},
        {{{"LANGUAGE", "fr_CA:de"}, {"LC_ALL", "he_IL.UTF-8"}}, "fr-CA"},
        {{{"LANGUAGE", ""}, {"LC_ALL", "he_IL"}, {"LANG", "de_DE"}}, "he-IL"},
        {{{"LC_MESSAGES", "pt_BR.UTF-8"}, {"LANG", "de_DE"}}, "pt-BR"},
        {{{"LANG", "C"}}, "en"},
        {{{"LANG", "POSIX"}}, "en"},
        {{{"LC_ALL", "C.UTF-8"}, {"LANG", "de_DE"}}, "en"},
        {{{"LANGUAGE", "he"}}, "he"},
    };
    for (const auto& [environment, expected] : cases) {
        // The environment is printed with a failure so the failing case can be named.
        EXPECT_EQ(UserLocale::preferredLanguage(environment), expected) << ::testing::PrintToString(environment);
    }
}

TEST(UserLocaleTests, TheFormattingLocaleSkipsLanguageAndMessages) {
    // LC_ALL outranks LC_TIME, and LC_TIME outranks LANG.
    const std::vector<std::pair<Environment, std::string>> cases = {
        {{}, "en_US"},
        {{{"LANGUAGE", "fr"}, {"LC_MESSAGES", "de_DE"}}, "en_US"},
        {{{"LC_TIME", "he_IL.UTF-8"}, {"LANG", "en_GB"}}, "he_IL"},
        {{{"LC_ALL", "de_DE.UTF-8"}, {"LC_TIME", "he_IL"}}, "de_DE"},
        {{{"LANG", "C.UTF-8"}}, "en_US"},
    };
    for (const auto& [environment, expected] : cases) {
        EXPECT_EQ(UserLocale::formattingLocale(environment), expected) << ::testing::PrintToString(environment);
    }
}

TEST(UserLocaleTests, DatesUseTheMediumDateAndShortTimeOfTheLocaleInTheGivenZone) {
    const Date date{std::chrono::seconds(1'800'000'000)};  // 2027-01-15T08:00:00Z
    EXPECT_EQ(UserLocale::dateAndTime(date, "en_US", "UTC"), "Jan 15, 2027, 8:00\u202FAM");
    // 08:00 UTC is 10:00 in Jerusalem in January, which is UTC+2. The en_US form puts a narrow
    // no-break space before AM.
    EXPECT_EQ(UserLocale::dateAndTime(date, "en_GB", "Asia/Jerusalem"), "15 Jan 2027, 10:00");
    EXPECT_EQ(UserLocale::dateAndTime(date, "de_DE", "UTC"), "15.01.2027, 08:00");
}

}  // namespace
}  // namespace veyra::cli
