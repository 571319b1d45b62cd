/*
 * Decides how many colours the terminal takes and maps the 16 text colours onto them.
 * colour_depth_for picks the depth from environment variables and terminfo. set_text_colours then
 * stores a best and a second choice for each text colour, cell picks a pair from these for a
 * character, and append_sgr writes one as an escape sequence. The meaning of a stored colour
 * depends on depth_: 0xRRGGBB for direct colour, otherwise a palette number. So cell and
 * append_sgr have to be used on the same object, after set_text_colours.
 */
#include "platform/host/terminal_colours.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

namespace fmdeck {

namespace {

// xterm's 256 colours past the first 16: a 6x6x6 cube at these levels from
// entry 16, and 24 greys 8, 18, ... 238 from entry 232.
constexpr std::array<int, 6> cube_levels = {0, 95, 135, 175, 215, 255};
constexpr int first_cube_entry = 16;
constexpr int first_grey_entry = 232;

// xterm's default 16 colours.
// clang-format off
constexpr std::array<uint32_t, 16> ansi_16 = {
    0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD, 0x00CDCD, 0xE5E5E5,
    0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00, 0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};
// clang-format on

// Below this chroma a colour counts as grey and may take any entry; above
// it an entry must be within this hue angle and keep half the chroma.
constexpr double grey_chroma = 8.0;
// Distance alone may prefer a grey or a neighbouring hue; these limits keep a dim red red while
// some entry allows it.
constexpr double hue_tolerance_degrees = 30.0;

struct Lab {
    double l = 0;
    double a = 0;
    double b = 0;
    double chroma() const { return std::hypot(a, b); }
    // In degrees from -180 to 180, and without meaning near the grey axis, where a and b are
    // almost 0.
    double hue() const { return std::atan2(b, a) * 180 / std::numbers::pi; }
};

// sRGB (D65) to CIELAB.
Lab lab_of(uint32_t rgb) {
    // Undoes the sRGB gamma, as the matrix below holds for linear light only.
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double r = linear(rgb >> 16 & 0xFF), g = linear(rgb >> 8 & 0xFF), b = linear(rgb & 0xFF);
    // x and z are divided by the D65 white point, so white comes to about 1, 1, 1 and greys get a
    // and b near 0.
    const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    const auto f = [](double t) {
        constexpr double epsilon = 216.0 / 24389.0;
        constexpr double kappa = 24389.0 / 27.0;
        // The straight part near zero gives black its L of 0: f(0) is 16 / 116, and 116 * f(0) -
        // 16 is 0.
        return t > epsilon ? std::cbrt(t) : (kappa * t + 16) / 116;
    };
    const double fx = f(x), fy = f(y), fz = f(z);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

double distance(const Lab& p, const Lab& q) {
    return std::hypot(p.l - q.l, p.a - q.a, p.b - q.b);
}

double hue_difference(double h1, double h2) {
    const double d = std::fabs(h1 - h2);
    // Angles wrap round: 170 and -170 are 340 apart by subtraction but 20 on the circle.
    return d > 180 ? 360 - d : d;
}

struct Entry {
    // The number sent to the terminal, which is not the index in the list: with 256 colours index
    // 0 is entry 16.
    uint8_t number;
    Lab lab;
};

std::vector<Entry> palette_of(ColourDepth depth) {
    std::vector<Entry> entries;
    if (depth == ColourDepth::ansi_16) {
        for (int i = 0; i < 16; ++i) {
            entries.push_back({static_cast<uint8_t>(i), lab_of(ansi_16[i])});
        }
        return entries;
    }
    // Counts the cube in base 6 with red as the highest digit: i = 67 has the digits 1, 5, 1, so
    // entry 83 is 95, 255, 95. The first 16 entries are left out of this list and so are never
    // chosen.
    for (int i = 0; i < 216; ++i) {
        const auto rgb = static_cast<uint32_t>(cube_levels[i / 36] << 16 |
                                               cube_levels[i / 6 % 6] << 8 | cube_levels[i % 6]);
        entries.push_back({static_cast<uint8_t>(first_cube_entry + i), lab_of(rgb)});
    }
    for (int i = 0; i < 24; ++i) {
        const auto grey = static_cast<uint32_t>(8 + 10 * i);
        entries.push_back(
            {static_cast<uint8_t>(first_grey_entry + i), lab_of(grey << 16 | grey << 8 | grey)});
    }
    return entries;
}

// The nearest two entries for `rgb`, among those of its hue where it has any.
std::pair<uint8_t, uint8_t> nearest_two(uint32_t rgb, const std::vector<Entry>& entries) {
    const Lab colour = lab_of(rgb);
    const bool hued = colour.chroma() >= grey_chroma;
    // The nearest entry but `passed_over`, of the colour's hue or of any.
    const auto nearest = [&](bool keep_hue, int passed_over) {
        // Stays -1 when no entry passes the limits, which makes `either` search again without
        // them.
        int best = -1;
        double best_distance = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
            const Lab& lab = entries[i].lab;
            if (static_cast<int>(i) == passed_over ||
                (keep_hue && (lab.chroma() < colour.chroma() / 2 ||
                              hue_difference(lab.hue(), colour.hue()) > hue_tolerance_degrees))) {
                continue;
            }
            const double d = distance(colour, lab);
            // A tie keeps the earlier entry, so the result does not change between calls.
            if (best < 0 || d < best_distance) {
                best = static_cast<int>(i);
                best_distance = d;
            }
        }
        return best;
    };
    const auto either = [&](int passed_over) {
        const int found = hued ? nearest(true, passed_over) : -1;
        return found >= 0 ? found : nearest(false, passed_over);
    };
    // -1 equals no index, so nothing is passed over the first time. The second search leaves out
    // the best, so the two differ; the lists hold 16 or 240 entries, so both are found.
    const int best = either(-1);
    const int second = either(best);
    return {entries[static_cast<size_t>(best)].number, entries[static_cast<size_t>(second)].number};
}

bool ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

ColourDepth colour_depth_for(const std::function<const char*(const char*)>& environment,
                             const std::optional<TerminfoFacts>& terminfo) {
    const auto value = [&](const char* name) -> std::string_view {
        const char* text = environment(name);
        return text != nullptr ? text : "";
    };
    const std::string_view colorterm = value("COLORTERM");
    // Comes before the multiplexer check, so it counts inside tmux or screen as well.
    if (colorterm == "truecolor" || colorterm == "24bit") {
        return ColourDepth::direct;
    }
    if (terminfo && terminfo->direct_colour) {
        return ColourDepth::direct;
    }
    const std::string_view term = value("TERM");
    // Behind tmux or screen the outer terminal's variables are stale: the
    // multiplexer draws the screen, with its own colours.
    const bool multiplexer = !value("TMUX").empty() || !value("STY").empty() ||
                             term.starts_with("screen") || term.starts_with("tmux");
    if (!multiplexer) {
        const std::string_view program = value("TERM_PROGRAM");
        for (const std::string_view known : {"xterm-kitty", "xterm-ghostty", "wezterm", "alacritty",
                                             "foot", "foot-extra", "contour", "iterm2"}) {
            if (term == known) {
                return ColourDepth::direct;
            }
        }
        for (const std::string_view known : {"iTerm.app", "WezTerm", "ghostty", "vscode"}) {
            if (program == known) {
                return ColourDepth::direct;
            }
        }
        // For these variables being set and not empty is enough. VTE_VERSION is compared as a
        // number, and atoi makes 0 of an unset one.
        if (ends_with(term, "-direct") || !value("KONSOLE_VERSION").empty() ||
            !value("WT_SESSION").empty() || !value("KITTY_WINDOW_ID").empty() ||
            !value("XTERM_VERSION").empty() ||
            std::atoi(std::string(value("VTE_VERSION")).c_str()) >= 3600) {
            return ColourDepth::direct;
        }
    }
    // Multiplexers reach this too: "screen-256color" gets 256 colours even without terminfo.
    if ((terminfo && terminfo->colours >= 256) || term.find("256color") != std::string_view::npos) {
        return ColourDepth::palette_256;
    }
    return ColourDepth::ansi_16;
}

ColourDepth colour_depth_from_environment() {
    const char* term = std::getenv("TERM");
    return colour_depth_for([](const char* name) { return std::getenv(name); },
                            read_terminfo(term != nullptr ? term : ""));
}

uint8_t nearest_palette_colour(uint32_t rgb, ColourDepth depth) {
    // Builds the whole list on each call. ColourDepth::direct gets the list for 256 colours, as
    // palette_of tells only ansi_16 apart.
    return nearest_two(rgb, palette_of(depth)).first;
}

void TerminalColours::set_text_colours(const std::array<uint32_t, 16>& rgb) {
    // known_ makes the first call fill the tables even if the colours equal what rgb_ held from
    // the start.
    if (known_ && rgb == rgb_) {
        return;
    }
    rgb_ = rgb;
    known_ = true;
    if (depth_ == ColourDepth::direct) {
        best_ = rgb;
        second_ = rgb;
        return;
    }
    const std::vector<Entry> entries = palette_of(depth_);
    for (int i = 0; i < 16; ++i) {
        const auto [best, second] = nearest_two(rgb[i], entries);
        best_[i] = best;
        second_[i] = second;
    }
}

TerminalColours::Pair TerminalColours::cell(uint8_t foreground, uint8_t background) const {
    Pair pair{best_[foreground & 15], best_[background & 15]};
    // Two different text colours may share a nearest entry, which would hide the character. The
    // foreground then takes its second choice, which differs from the shared one. Text whose two
    // colours are equal to begin with stays invisible.
    if (pair.foreground == pair.background && rgb_[foreground & 15] != rgb_[background & 15]) {
        pair.foreground = second_[foreground & 15];
    }
    return pair;
}

void TerminalColours::append_sgr(std::string& out, bool foreground, uint32_t colour) const {
    switch (depth_) {
        case ColourDepth::direct:
            out += foreground ? "\x1b[38;2;" : "\x1b[48;2;";
            out += std::to_string(colour >> 16 & 0xFF) + ';' + std::to_string(colour >> 8 & 0xFF) +
                   ';' + std::to_string(colour & 0xFF) + 'm';
            return;
        case ColourDepth::palette_256:
            out += foreground ? "\x1b[38;5;" : "\x1b[48;5;";
            out += std::to_string(colour) + 'm';
            return;
        case ColourDepth::ansi_16: {
            // Colours 8 to 15 use the bright codes, 60 higher: foreground 9 is 30 + 60 + 1 = 91,
            // and background 9 is 101.
            const int base = (foreground ? 30 : 40) + (colour >= 8 ? 60 : 0);
            out += "\x1b[" + std::to_string(base + static_cast<int>(colour & 7)) + 'm';
            return;
        }
    }
}

}  // namespace fmdeck
