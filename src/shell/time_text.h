// Times as the user gives them to every option that takes one (--start,
// --seconds, --fade, --snapshot-after) and as the program prints them:
// seconds ("40", "2.5"), minutes and seconds ("0:40", "1:05.3") or hours,
// minutes and seconds ("1:02:03.5"). After a colon, minutes and seconds are
// one or two digits below 60; the first field has any number of digits, and
// only the last may have a fraction. What the program prints reads back as
// the same time.
//
// Plain functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fmdeck {

// The time in seconds that is all of the text; nothing for anything else
// (an empty text, a sign before a colon's form, a field of 60, an
// exponent in a colon's form, a number that is not finite).
std::optional<double> parseTime(std::string_view text);

// A finite decimal number that is all of the text ("2.5", "-3", "1e1"), as
// a time in seconds is written, and the options of other numbers too.
std::optional<double> decimalNumber(std::string_view text);

// "2:05.3" (or "1:02:05.3"), to the tenth of a second, for lengths shown to
// the user.
std::string minutesAndSeconds(double seconds);

}  // namespace fmdeck
