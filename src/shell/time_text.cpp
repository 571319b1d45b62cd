/*
 * Reads times typed as text and writes them in the colon form. Text without a colon is taken by
 * decimalNumber; with colons, parseTime cuts it into fields, sets the last field's fraction aside,
 * folds the whole fields together in base 60 and adds the fraction at the end. minutesAndSeconds
 * goes the other way, from a count of tenths. A text that breaks a rule gives an empty optional.
 */
#include "shell/time_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fmdeck {
namespace {

bool allDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::optional<double> decimalNumber(std::string_view text) {
    // strtod alone would also take leading spaces, "inf", "nan" and hexadecimal; this character
    // set keeps them out.
    if (text.empty() || text.find_first_not_of("0123456789.+-eE") != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    // The end check refuses leftovers such as "1.5.5", and isfinite refuses "1e999", which strtod
    // turns into infinity.
    if (end != copy.c_str() + copy.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> parseTime(std::string_view text) {
    if (text.find(':') == std::string_view::npos) {
        return decimalNumber(text);
    }
    std::vector<std::string_view> fields;
    for (size_t from = 0;;) {
        const size_t colon = text.find(':', from);
        // When no colon is left, the length is huge and substr clips it to the rest of the text.
        fields.push_back(text.substr(from, colon - from));
        if (colon == std::string_view::npos) {
            break;
        }
        from = colon + 1;
    }
    if (fields.size() > 3) {
        return std::nullopt;
    }
    // The last field: one or two digits, then perhaps a fraction.
    std::string_view last = fields.back();
    std::string_view fraction;
    if (const size_t dot = last.find('.'); dot != std::string_view::npos) {
        fraction = last.substr(dot + 1);
        last = last.substr(0, dot);
        if (!allDigits(fraction)) {
            return std::nullopt;
        }
    }
    fields.back() = last;
    double seconds = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        const std::string_view field = fields[i];
        if (!allDigits(field) || (i > 0 && field.size() > 2)) {
            return std::nullopt;
        }
        const double value = std::strtod(std::string(field).c_str(), nullptr);
        if (i > 0 && value >= 60) {
            return std::nullopt;
        }
        seconds = seconds * 60 + value;
    }
    if (!fraction.empty()) {
        seconds += std::strtod(("0." + std::string(fraction)).c_str(), nullptr);
    }
    // A first field of several hundred digits overflows to infinity.
    if (!std::isfinite(seconds)) {
        return std::nullopt;
    }
    return seconds;
}

std::string minutesAndSeconds(double seconds) {
    // Rounding comes before the split, so that 59.96 becomes 600 tenths and prints "1:00.0", not
    // "0:60.0". Below zero counts as zero.
    const double tenths = std::round(std::max(seconds, 0.0) * 10);
    const auto whole = static_cast<int64_t>(tenths / 10);
    const auto tenth = static_cast<int>(tenths - static_cast<double>(whole) * 10);
    char text[48];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%d",
                      static_cast<long long>(whole / 3600), static_cast<long long>(whole / 60 % 60),
                      static_cast<long long>(whole % 60), tenth);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld.%d", static_cast<long long>(whole / 60),
                      static_cast<long long>(whole % 60), tenth);
    }
    return text;
}

}  // namespace fmdeck
