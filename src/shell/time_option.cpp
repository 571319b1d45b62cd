/*
 * Turns an option's text into seconds in one of two ways. A text without a colon goes whole to
 * decimalNumber; one with colons is split from the left, and each field after the first must pass
 * sixtieths before it joins the running total. A field that fails ends the parse with no value.
 */
#include "shell/time_option.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "shell/render_settings.h"

namespace fmdeck {
namespace {

bool allDigits(std::string_view text) {
    for (const char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) {
            return false;
        }
    }
    // An empty text is refused here, which is what turns away ":30" and "1:30.".
    return !text.empty();
}

// A field after a colon: two digits below 60, or, the last one, with a
// fraction after them.
std::optional<double> sixtieths(std::string_view field, bool last) {
    const size_t point = field.find('.');
    const std::string_view whole = field.substr(0, point);
    // The first digit alone settles the range: two digits that start with 0 to 5 are 00 to 59.
    if (whole.size() != 2 || !allDigits(whole) || whole[0] > '5') {
        return std::nullopt;
    }
    if (point == std::string_view::npos) {
        return (whole[0] - '0') * 10 + (whole[1] - '0');
    }
    if (!last || !allDigits(field.substr(point + 1))) {
        return std::nullopt;
    }
    return std::strtod(std::string(field).c_str(), nullptr);
}

}  // namespace

std::optional<double> parseTime(const std::string& text) {
    if (text.find(':') == std::string::npos) {
        return decimalNumber(text);
    }
    std::string_view rest(text);
    const size_t first = rest.find(':');
    const std::string_view lead = rest.substr(0, first);
    if (!allDigits(lead) || lead.size() > 9) {
        return std::nullopt;
    }
    double seconds = std::strtod(std::string(lead).c_str(), nullptr);
    rest.remove_prefix(first + 1);
    for (int fields = 1;; ++fields) {
        const size_t colon = rest.find(':');
        if (fields == 2 && colon != std::string_view::npos) {
            return std::nullopt;  // three colons
        }
        const std::optional<double> field =
            sixtieths(rest.substr(0, colon), colon == std::string_view::npos);
        if (!field) {
            return std::nullopt;
        }
        // "1:02:03.25" goes 1, then 1 * 60 + 2 = 62, then 62 * 60 + 3.25 = 3723.25.
        seconds = seconds * 60 + *field;
        if (colon == std::string_view::npos) {
            return seconds;
        }
        rest.remove_prefix(colon + 1);
    }
}

}  // namespace fmdeck
