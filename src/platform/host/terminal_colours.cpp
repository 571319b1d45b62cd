/*
 * Decides how many colours the terminal offers and fits the 16 text colours to them so that text
 * stays readable. The depth found from the environment and terminfo is fixed when a
 * TerminalColours is built; set_text_colours must then supply the colours before style describes a
 * cell, and append_sgr writes a colour from that style as an escape sequence. For the palette
 * depths, backgrounds are matched as soon as the colours change, while the text colours over a
 * background are chosen when a cell first needs them and kept until the next change. Direct colour
 * passes the colours through, and without colour the look follows from luminance alone.
 */
#include "platform/host/terminal_colours.h"

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace fmdeck {

namespace {

// xterm's 256 colours past the first 16: a 6x6x6 cube at these levels from
// entry 16, and 24 greys 8, 18, ... 238 from entry 232.
constexpr std::array<int, 6> cube_levels = {0, 95, 135, 175, 215, 255};
// The cube fills entries 16 to 231 (6 x 6 x 6 = 216), and the greys run from 232 to 255.
constexpr int first_cube_entry = 16;
constexpr int first_grey_entry = 232;

// xterm's default 16 colours.
// clang-format off
constexpr std::array<uint32_t, 16> ansi_16 = {
    0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD, 0x00CDCD, 0xE5E5E5,
    0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00, 0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};
// clang-format on

// The contrast that text keeps at least, where the VGA gives it as much.
constexpr double text_contrast = 4.5;
// Below this a glyph is faint: the contrast WCAG asks of graphics.
constexpr double graphics_contrast = 3.0;
// Relative luminances: a background below `dark` stays dark without colour;
// from `light` on a colour is light (bold text, a reversed empty cell).
constexpr double dark = 0.15;
constexpr double light = 0.5;

// Undoes the sRGB transfer curve, from a channel of 0-255 to linear light of 0-1. Channels up to
// 10 (10 / 255 = 0.039) fall on the straight part near black, the others on the power curve.
double linear(int channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// WCAG's relative luminance of an sRGB colour.
double luminance(uint32_t rgb) {
    // The weights add up to 1, so white has luminance 1 and black 0. The shift binds tighter than
    // the mask, so each term isolates one channel.
    return 0.2126 * linear(rgb >> 16 & 0xFF) + 0.7152 * linear(rgb >> 8 & 0xFF) +
           0.0722 * linear(rgb & 0xFF);
}

double radians(double degrees) {
    return degrees * std::numbers::pi / 180;
}

// Keeps the CIELAB value beside the colour, so a search over the list converts each palette entry
// only once.
struct Entry {
    uint8_t number;
    uint32_t rgb;
    CieLab lab;
};

// The entries a depth chooses from, as backgrounds or as text.
std::vector<Entry> entries_of(ColourDepth depth, bool foreground) {
    // Direct colour and no colour leave the range empty, so a caller that may pass them has to
    // test for an empty list.
    std::vector<Entry> entries;
    int first = 0;
    int end = 0;
    switch (depth) {
        case ColourDepth::palette_256:
            first = first_cube_entry;
            end = 256;
            break;
        case ColourDepth::ansi_16:
            end = 16;
            break;
        case ColourDepth::ansi_8:
            end = foreground ? 16 : 8;
            break;
        case ColourDepth::direct:
        case ColourDepth::none:
            break;
    }
    // The counter is an int because the end, 256, does not fit in the uint8_t that holds an entry
    // number.
    for (int i = first; i < end; ++i) {
        const uint32_t rgb = xterm_colour(static_cast<uint8_t>(i));
        entries.push_back({static_cast<uint8_t>(i), rgb, cielab_of(rgb)});
    }
    return entries;
}

// The list must not be empty, since the search starts from its front. On a tie the lower entry
// stays, as only a strictly smaller difference replaces it. The reference points into the list and
// must not outlive it.
const Entry& nearest(const std::vector<Entry>& entries, uint32_t rgb) {
    const CieLab colour = cielab_of(rgb);
    const Entry* best = &entries.front();
    double best_difference = ciede2000(colour, best->lab);
    for (const Entry& entry : entries) {
        const double difference = ciede2000(colour, entry.lab);
        if (difference < best_difference) {
            best = &entry;
            best_difference = difference;
        }
    }
    return *best;
}

bool ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

// sRGB (D65) to CIELAB.
CieLab cielab_of(uint32_t rgb) {
    // Linear RGB goes to XYZ, divided by the D65 white point so that white comes out near 1 in
    // each component and therefore has l = 100 with a and b close to 0.
    const double r = linear(rgb >> 16 & 0xFF), g = linear(rgb >> 8 & 0xFF), b = linear(rgb & 0xFF);
    const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    const auto f = [](double t) {
        // Below epsilon a straight line replaces the cube root, whose slope grows without limit at
        // zero. Black gives f(0) = 16 / 116, which makes l exactly the 0 it should be, up to
        // rounding.
        constexpr double epsilon = 216.0 / 24389.0;
        constexpr double kappa = 24389.0 / 27.0;
        return t > epsilon ? std::cbrt(t) : (kappa * t + 16) / 116;
    };
    const double fx = f(x), fy = f(y), fz = f(z);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// The CIEDE2000 colour difference (kL = kC = kH = 1).
double ciede2000(const CieLab& p, const CieLab& q) {
    const double c1 = std::hypot(p.a, p.b), c2 = std::hypot(q.a, q.b);
    const double c_mean7 = std::pow((c1 + c2) / 2, 7);
    // Stretches the a axis for colours of low chroma. Two greys give c_mean7 = 0 and g = 0.5, and
    // the constant 25^7 keeps the divisor above zero; for strong colours g falls towards 0.
    const double g = 0.5 * (1 - std::sqrt(c_mean7 / (c_mean7 + std::pow(25.0, 7))));
    const double a1 = (1 + g) * p.a, a2 = (1 + g) * q.a;
    const double c1p = std::hypot(a1, p.b), c2p = std::hypot(a2, q.b);
    // Hue angle in degrees from 0 up to 360; atan2 alone would give negative angles for the lower
    // half. A grey has no hue and gets 0.
    const auto hue = [](double b, double a) {
        if (a == 0 && b == 0) {
            return 0.0;
        }
        const double h = std::atan2(b, a) * 180 / std::numbers::pi;
        return h < 0 ? h + 360 : h;
    };
    const double h1 = hue(p.b, a1), h2 = hue(q.b, a2);
    // When either colour is grey its hue means nothing: the hue difference becomes 0, and h_mean
    // stays the plain sum, which is the other colour's hue because a grey's is 0.
    const bool achromatic = c1p * c2p == 0;
    // Takes the shorter way round the circle: hues 350 and 10 differ by -340, which becomes 20.
    double dh = h2 - h1;
    if (achromatic) {
        dh = 0;
    } else if (dh > 180) {
        dh -= 360;
    } else if (dh < -180) {
        dh += 360;
    }
    const double dl = q.l - p.l;
    const double dc = c2p - c1p;
    const double dhh = 2 * std::sqrt(c1p * c2p) * std::sin(radians(dh / 2));
    const double l_mean = (p.l + q.l) / 2;
    const double c_mean = (c1p + c2p) / 2;
    double h_mean = h1 + h2;
    if (!achromatic) {
        if (std::fabs(h1 - h2) <= 180) {
            h_mean = (h1 + h2) / 2;
        } else {
            // Averages across the wrap at 360: for 350 and 10 the sum is 360, so the mean is (360
            // - 360) / 2 = 0 and not 180 on the opposite side.
            h_mean = h1 + h2 < 360 ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
        }
    }
    const double t =
        1 - 0.17 * std::cos(radians(h_mean - 30)) + 0.24 * std::cos(radians(2 * h_mean)) +
        0.32 * std::cos(radians(3 * h_mean + 6)) - 0.20 * std::cos(radians(4 * h_mean - 63));
    // Peaks at a mean hue of 275, in the blues, and fades quickly on both sides. Through rt it
    // ties the chroma and hue differences together there, where treating them separately fits
    // perception badly.
    const double rotation = 30 * std::exp(-std::pow((h_mean - 275) / 25, 2));
    const double c_mean_7 = std::pow(c_mean, 7);
    const double rc = 2 * std::sqrt(c_mean_7 / (c_mean_7 + std::pow(25.0, 7)));
    const double l50 = (l_mean - 50) * (l_mean - 50);
    // Lightness differences count in full around l = 50 and for less towards black and white,
    // because sl grows with the distance from 50.
    const double sl = 1 + 0.015 * l50 / std::sqrt(20 + l50);
    const double sc = 1 + 0.045 * c_mean;
    const double sh = 1 + 0.015 * c_mean * t;
    const double rt = -std::sin(radians(2 * rotation)) * rc;
    return std::sqrt(std::pow(dl / sl, 2) + std::pow(dc / sc, 2) + std::pow(dhh / sh, 2) +
                     rt * (dc / sc) * (dhh / sh));
}

uint32_t xterm_colour(uint8_t entry) {
    if (entry < 16) {
        return ansi_16[entry];
    }
    if (entry >= first_grey_entry) {
        const auto grey = static_cast<uint32_t>(8 + 10 * (entry - first_grey_entry));
        return grey << 16 | grey << 8 | grey;
    }
    // The offset into the cube is a number in base 6 with red as its highest digit. Entry 208
    // gives 192, with digits 5, 2 and 0, so levels 255, 135 and 0: 0xFF8700.
    const int cube = entry - first_cube_entry;
    return static_cast<uint32_t>(cube_levels[cube / 36] << 16 | cube_levels[cube / 6 % 6] << 8 |
                                 cube_levels[cube % 6]);
}

// The order of the arguments does not matter. The 0.05 keeps black from dividing by zero and sets
// the top of the scale: white on black is 1.05 / 0.05 = 21.
double contrast_ratio(uint32_t first, uint32_t second) {
    const double a = luminance(first), b = luminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// The checks are in order of precedence and the first that applies decides. COLORTERM and terminfo
// come before the multiplexer test, so they count inside tmux too, while guesses from the
// terminal's name or its variables do not.
ColourDepth colour_depth_for(const std::function<const char*(const char*)>& environment,
                             const std::optional<TerminfoFacts>& terminfo) {
    // An unset variable reads as an empty one. The view does not copy, so the text that
    // `environment` returns has to stay valid until the function ends.
    const auto value = [&](const char* name) -> std::string_view {
        const char* text = environment(name);
        return text != nullptr ? text : "";
    };
    if (!value("NO_COLOR").empty()) {
        return ColourDepth::none;
    }
    const std::string_view colorterm = value("COLORTERM");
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
        // An unset VTE_VERSION becomes an empty string, which atoi turns into 0, so it fails the
        // comparison. The std::string is there because atoi needs terminated text.
        if (ends_with(term, "-direct") || !value("KONSOLE_VERSION").empty() ||
            !value("WT_SESSION").empty() || !value("KITTY_WINDOW_ID").empty() ||
            !value("XTERM_VERSION").empty() ||
            std::atoi(std::string(value("VTE_VERSION")).c_str()) >= 3600) {
            return ColourDepth::direct;
        }
    }
    // A TERM such as "screen-256color" is enough even without a terminfo entry.
    if ((terminfo && terminfo->colours >= 256) || term.find("256color") != std::string_view::npos) {
        return ColourDepth::palette_256;
    }
    // Must stay ahead of the comparisons below, which read the entry without testing for it.
    if (!terminfo) {
        return ColourDepth::ansi_8;
    }
    // Counts between the steps round down: 88 colours are treated as 16, and fewer than 8 as none.
    return terminfo->colours >= 16  ? ColourDepth::ansi_16
           : terminfo->colours >= 8 ? ColourDepth::ansi_8
                                    : ColourDepth::none;
}

ColourDepth colour_depth_from_environment() {
    const char* term = std::getenv("TERM");
    return colour_depth_for([](const char* name) { return std::getenv(name); },
                            read_terminfo(term != nullptr ? term : ""));
}

// Gives 0 for direct colour and no colour, which looks the same as entry 0, so the caller has to
// know that the depth has a palette.
uint8_t nearest_palette_colour(uint32_t rgb, ColourDepth depth) {
    const std::vector<Entry> entries = entries_of(depth, false);
    return entries.empty() ? 0 : nearest(entries, rgb).number;
}

TerminalColours::TerminalColours(ColourDepth depth) : depth_(depth) {}

void TerminalColours::set_text_colours(const std::array<uint32_t, 16>& rgb) {
    // known_ is needed because rgb_ starts out as zeros: a first set of 16 blacks would otherwise
    // look unchanged.
    if (known_ && rgb == rgb_) {
        return;
    }
    rgb_ = rgb;
    known_ = true;
    // A row depends on the text colours and on the background's entry, so each one is stale once
    // the colours change.
    row_chosen_.fill(false);
    if (depth_ == ColourDepth::direct || depth_ == ColourDepth::none) {
        return;
    }
    const std::vector<Entry> backgrounds = entries_of(depth_, false);
    for (int i = 0; i < 16; ++i) {
        background_[i] = nearest(backgrounds, rgb[i]).number;
    }
}

// The text colours over one background: each the nearest entry that keeps
// its contrast, then which of them fall on the entry of a lighter one.
void TerminalColours::choose_row(uint8_t background) {
    const std::vector<Entry> entries = entries_of(depth_, true);
    const uint32_t shown_background = xterm_colour(static_cast<uint8_t>(background_[background]));
    std::array<uint32_t, 16>& row = foreground_[background];
    for (int f = 0; f < 16; ++f) {
        // Compares colours and not indices, so two indices that hold the same RGB value also
        // vanish into each other.
        if (rgb_[f] == rgb_[background]) {
            row[f] = background_[background];  // meant to vanish
            continue;
        }
        // A pair with a contrast of 2:1 has to keep only 2:1, a pair with 12:1 has to keep 4.5:1.
        // Black and white are among the text entries of each palette depth, and one of them
        // reaches about 4.58:1 against whatever background is shown, so the target can be met.
        const double wanted = std::min(contrast_ratio(rgb_[f], rgb_[background]), text_contrast);
        const CieLab colour = cielab_of(rgb_[f]);
        const Entry* best = nullptr;
        double best_difference = 0;
        for (const Entry& entry : entries) {
            // Contrast is measured against the entry shown, not the colour asked for, and the
            // small margin absorbs rounding. The separate test on the number is needed because two
            // different colours of equal luminance want only 1:1, which the background's own entry
            // would satisfy.
            if (entry.number == background_[background] ||
                contrast_ratio(entry.rgb, shown_background) < wanted - 1e-9) {
                continue;
            }
            const double difference = ciede2000(colour, entry.lab);
            if (best == nullptr || difference < best_difference) {
                best = &entry;
                best_difference = difference;
            }
        }
        row[f] = best != nullptr ? best->number : nearest(entries, rgb_[f]).number;
    }
    // Runs after the row is complete, since each colour is compared with the final entries of the
    // others. Over black in 256 colours, 0x808080 and 0x828282 both land on entry 244, so the
    // darker one is marked faint.
    for (int f = 0; f < 16; ++f) {
        faint_[background][f] = false;
        for (int lighter = 0; lighter < 16; ++lighter) {
            if (row[lighter] == row[f] && rgb_[lighter] != rgb_[f] &&
                luminance(rgb_[lighter]) > luminance(rgb_[f])) {
                faint_[background][f] = true;
            }
        }
    }
    row_chosen_[background] = true;
}

CellStyle TerminalColours::style(uint8_t foreground, uint8_t background, bool ink) {
    // Keeps both indices within the 16-element arrays.
    foreground &= 15;
    background &= 15;
    switch (depth_) {
        case ColourDepth::none:
            return monochrome(foreground, background, ink);
        case ColourDepth::direct:
            return {rgb_[foreground], rgb_[background]};
        case ColourDepth::palette_256:
        case ColourDepth::ansi_16:
        case ColourDepth::ansi_8:
            break;
    }
    // Choosing a row compares 16 colours with the whole palette, so it is done once per background
    // in use and not for each cell.
    if (!row_chosen_[background]) {
        choose_row(background);
    }
    CellStyle style{foreground_[background][foreground], background_[background]};
    // Only a cell with ink has a glyph to replace; an empty one shows just its background.
    if (ink && faint_[background][foreground]) {
        style.stand_in = StandIn::faint;
    }
    return style;
}

CellStyle TerminalColours::monochrome(uint8_t foreground, uint8_t background, bool ink) const {
    const uint32_t text = rgb_[foreground], ground = rgb_[background];
    const double text_luminance = luminance(text), ground_luminance = luminance(ground);
    // A dark ground is left alone even under darker text: 0x0000AA has a luminance of about 0.03,
    // below the limit of 0.15, so black text on it is not reversed.
    const bool lighter_ground = ground_luminance > text_luminance && ground_luminance >= dark;
    CellStyle style;
    // Text in the colour of its ground is invisible, so it is treated like an empty cell. Over
    // black text, a ground of 0xAAAAAA (luminance about 0.40) gives the shade, while white gives
    // reverse video.
    if (!ink || text == ground) {
        if (lighter_ground) {
            if (ground_luminance >= light) {
                style.reverse = true;
            } else {
                style.stand_in = StandIn::shade;
            }
        }
        return style;
    }
    style.reverse = lighter_ground;
    style.bold = !style.reverse && text_luminance >= light;
    if (!style.reverse && !style.bold && contrast_ratio(text, ground) < graphics_contrast) {
        style.stand_in = StandIn::faint;
    }
    return style;
}

// `colour` must come from a style of the same depth: it is read as 0xRRGGBB in direct colour and
// as an entry number with a palette.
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
        case ColourDepth::ansi_16:
        case ColourDepth::ansi_8: {
            // Entries 8-15 use the bright codes, 60 above the normal ones: text in entry 12 gives
            // 30 + 60 + 4 = 94, a background in entry 3 gives 43. With 8 colours the backgrounds
            // chosen stay below 8, so they keep to 40-47.
            const int base = (foreground ? 30 : 40) + (colour >= 8 ? 60 : 0);
            out += "\x1b[" + std::to_string(base + static_cast<int>(colour & 7)) + 'm';
            return;
        }
        case ColourDepth::none:
            return;
    }
}

}  // namespace fmdeck
