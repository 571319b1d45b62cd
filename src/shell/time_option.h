// The times that options take: seconds ("90", "7.25"), minutes and seconds
// ("1:30", "1:30.5") or hours, minutes and seconds ("1:02:03.25"), the last
// field with a fraction. After a colon, the minutes and the seconds have two
// digits and stay below 60; the first field has as many digits as it needs.
// Plain seconds are any decimal number, as the options took them before.
#pragma once

#include <optional>
#include <string>

namespace fmdeck {

// The time in seconds, or none for a text that is no time.
std::optional<double> parseTime(const std::string& text);

// How the options' help names the forms.
inline constexpr const char* timeForms = "S, M:SS or H:MM:SS";

}  // namespace fmdeck
