#pragma once

#include <string>
#include <string_view>

#include "VeyraCore/Support/Date.hpp"

namespace veyra {

// How long ago `date` was, seen from `now`, in words of the given locale ("3 hours ago", "לפני 3 שעות"): the
// largest of years, months, weeks, days, hours, minutes and seconds whose whole count is at least 1, the count
// truncated and always written as a number ("1 day ago", never "yesterday"), units written in full. Months and
// years are counted on the Gregorian calendar in UTC. A date after `now` is phrased as from now ("in 2 hours");
// an equal date as "0 seconds ago". A locale whose language the formatter has no data for is written in English.
std::string relativeDatePhrase(Date date, Date now, std::string_view locale);

}  // namespace veyra
