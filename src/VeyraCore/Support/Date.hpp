#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace veyra {

// A point in time, as the system passes it between records.
using Date = std::chrono::system_clock::time_point;

// Seconds between 1970-01-01 and 2001-01-01 00:00:00 UTC, the reference date of numeric dates.
inline constexpr double kReferenceDateOffset = 978307200.0;

// "2026-12-14T15:39:00Z": ISO-8601 in UTC, whole seconds (the fraction is dropped).
std::string iso8601(Date date);
// Reads "yyyy-MM-ddTHH:mm:ssZ" (also with a fraction, or a "+hh:mm" / "-hh:mm" offset); nothing for anything else,
// for a day the month does not have (2025-02-31), and for a time the clock cannot hold (before 1678 or after 2261).
std::optional<Date> parseISO8601(std::string_view text);

// Seconds since 2001-01-01 00:00:00 UTC and back.
double secondsSinceReferenceDate(Date date);
Date dateFromReferenceSeconds(double seconds);

// Seconds since 1970 as a double and back. `dateFromSeconds1970` takes a time the clock can hold.
double secondsSince1970(Date date);
Date dateFromSeconds1970(double seconds);
// Seconds since 1970 as a point in time; nothing when the number is not finite or the clock cannot hold it.
std::optional<Date> representableDate(double secondsSince1970);

// Milliseconds between two points, truncated.
long long millisecondsBetween(Date start, Date end);

}  // namespace veyra
