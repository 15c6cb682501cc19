/*
 * Checks relativeDatePhrase on pairs of ISO 8601 instants and a locale: it names the largest whole
 * unit that fits, truncated, with a numeric count, and falls back to English for an empty or
 * unknown locale.
 */
#include <gtest/gtest.h>

#include "VeyraCore/Scoring/RelativeDatePhrase.hpp"

using namespace veyra;
using namespace std::chrono_literals;

namespace {

// Dereferences the parse result unchecked, so every case string must be valid ISO 8601.
Date at(const char* iso) { return *parseISO8601(iso); }

}  // namespace

TEST(RelativeDatePhrase, LargestWholeUnitTruncatedAndNumeric) {
    struct Case { const char* date; const char* now; const char* locale; const char* expected; };
    // A gap of 3 h 0 min 1 s gives "3 hours", one second short of a whole year gives "11 months",
    // and a region suffix such as en_US or he_IL reads as its language.
    const Case cases[] = {
        {"2026-03-10T11:58:00Z", "2026-03-10T12:00:00Z", "en", "2 minutes ago"},
        {"2026-03-10T08:59:59Z", "2026-03-10T12:00:00Z", "en", "3 hours ago"},
        {"2026-03-09T12:00:00Z", "2026-03-10T12:00:00Z", "en", "1 day ago"},
        {"2026-03-04T12:00:01Z", "2026-03-10T12:00:00Z", "en", "5 days ago"},
        {"2026-02-25T12:00:00Z", "2026-03-10T12:00:00Z", "en", "1 week ago"},
        {"2026-02-10T12:00:01Z", "2026-03-10T12:00:00Z", "en", "3 weeks ago"},
        {"2026-02-10T12:00:00Z", "2026-03-10T12:00:00Z", "en", "1 month ago"},
        {"2026-02-28T00:00:00Z", "2026-03-31T12:00:00Z", "en", "1 month ago"},
        {"2025-03-10T12:00:01Z", "2026-03-10T12:00:00Z", "en", "11 months ago"},
        {"2025-03-10T12:00:00Z", "2026-03-10T12:00:00Z", "en", "1 year ago"},
        {"2020-01-01T00:00:00Z", "2026-03-10T12:00:00Z", "en_US", "6 years ago"},
        {"2026-03-10T08:59:59Z", "2026-03-10T12:00:00Z", "he", "לפני 3 שעות"},
        {"2026-03-08T12:00:00Z", "2026-03-10T12:00:00Z", "he_IL", "לפני יומיים"},
        {"2026-03-10T11:00:00Z", "2026-03-10T12:00:00Z", "he", "לפני שעה"},
        {"2026-03-10T08:59:59Z", "2026-03-10T12:00:00Z", "", "3 hours ago"},
        {"2026-03-10T08:59:59Z", "2026-03-10T12:00:00Z", "zz", "3 hours ago"},
    };
    for (const auto& c : cases) {
        // The date and locale are streamed into the failure message, since the cases carry no
        // name.
        EXPECT_EQ(relativeDatePhrase(at(c.date), at(c.now), c.locale), c.expected) << c.date << " " << c.locale;
    }
}
