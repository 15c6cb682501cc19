#include "VeyraCore/Support/Date.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstdint>
#include <limits>
#include <ratio>
#include <type_traits>

namespace veyra {

namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

bool digits(std::string_view text, size_t at, size_t count, int& out) {
    if (at + count > text.size()) return false;
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    out = value;
    return true;
}

}  // namespace

std::string iso8601(Date date) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(date);
    const auto days = std::chrono::floor<std::chrono::days>(seconds);
    const std::chrono::year_month_day ymd{days};
    const std::chrono::hh_mm_ss hms{seconds - days};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()));
    return buffer;
}

std::optional<Date> parseISO8601(std::string_view text) {
    int year, month, day, hour, minute, second;
    if (text.size() < 20 || !digits(text, 0, 4, year) || text[4] != '-' || !digits(text, 5, 2, month) ||
        text[7] != '-' || !digits(text, 8, 2, day) || text[10] != 'T' || !digits(text, 11, 2, hour) ||
        text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second))
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 60)
        return std::nullopt;
    size_t pos = 19;
    long long nanoseconds = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        const size_t start = pos;
        long long scale = 100000000;  // digits past the ninth are dropped
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            nanoseconds += (text[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == start) return std::nullopt;
    }
    long long offsetSeconds = 0;
    if (pos < text.size() && text[pos] == 'Z') {
        ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        const int sign = text[pos] == '-' ? -1 : 1;
        int oh, om;
        if (!digits(text, pos + 1, 2, oh) || pos + 3 >= text.size() || text[pos + 3] != ':' ||
            !digits(text, pos + 4, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        offsetSeconds = sign * (oh * 3600LL + om * 60LL);
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != text.size()) return std::nullopt;
    const long long days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    const long long total = days * 86400 + hour * 3600LL + minute * 60LL + second - offsetSeconds;
    // The clock holds about 292 years on either side of 1970: a date beyond that is not a date of this system.
    const auto limit = std::chrono::duration_cast<std::chrono::seconds>(Date::duration::max()).count();
    if (total <= -limit || total >= limit) return std::nullopt;
    return Date{std::chrono::seconds{total}} +
           std::chrono::duration_cast<Date::duration>(std::chrono::nanoseconds{nanoseconds});
}

std::optional<Date> representableDate(double secondsSince1970) {
    // The clock counts nanoseconds in 64 bits: from 1677-09-21T00:12:43.145224192Z to 2262-04-11T23:47:16.854775807Z.
    // A time is held to the nanosecond toward zero, when that lies in between. In the last second either way, its
    // whole seconds and its fraction are each exact as doubles, and so is the fraction in nanoseconds (a double that
    // large is a multiple of 2^-19), so the bounds hold to the nanosecond.
    if (!std::isfinite(secondsSince1970)) return std::nullopt;
    using Ticks = Date::duration;
    static_assert(std::is_same_v<Ticks::period, std::nano> && std::is_same_v<Ticks::rep, int64_t>);
    constexpr int64_t kBillion = 1'000'000'000;
    constexpr int64_t kLastSecond = std::numeric_limits<int64_t>::max() / kBillion;
    const double whole = std::trunc(secondsSince1970);
    if (std::fabs(whole) > static_cast<double>(kLastSecond)) return std::nullopt;
    const auto seconds = static_cast<int64_t>(whole);
    // Short of the last second either way, the product in doubles cannot pass the bounds.
    if (std::abs(seconds) < kLastSecond) return dateFromSeconds1970(secondsSince1970);
    const auto nanoseconds = static_cast<int64_t>(std::trunc((secondsSince1970 - whole) * 1e9));
    if (seconds == kLastSecond && nanoseconds > std::numeric_limits<int64_t>::max() % kBillion) return std::nullopt;
    if (seconds == -kLastSecond && nanoseconds < std::numeric_limits<int64_t>::min() % kBillion) return std::nullopt;
    return Date{Ticks{seconds * kBillion + nanoseconds}};
}

double secondsSince1970(Date date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

Date dateFromSeconds1970(double seconds) {
    return Date{std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>{seconds})};
}

double secondsSinceReferenceDate(Date date) { return secondsSince1970(date) - kReferenceDateOffset; }

Date dateFromReferenceSeconds(double seconds) { return dateFromSeconds1970(seconds + kReferenceDateOffset); }

long long millisecondsBetween(Date start, Date end) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count();
}

}  // namespace veyra
