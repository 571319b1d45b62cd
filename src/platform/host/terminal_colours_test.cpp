/*
 * Checks how a terminal's colour depth is found and how 16 text colours are then shown at that
 * depth. The first test feeds made-up environments and terminfo facts to `colour_depth_for`; the
 * next two test the colour arithmetic on fixed numbers. The style tests build a `TerminalColours`
 * for a depth, give it its 16 colours with `set_text_colours`, and only then ask `style` for
 * foreground and background pairs. The last test turns single colours into escape sequences with
 * `append_sgr`, which needs no text colours. The tests share nothing but a constant palette, so
 * they can run in any order.
 */
#include "platform/host/terminal_colours.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace fmdeck {
namespace {

TEST(TerminalColours, DepthFromWhatTheTerminalSays) {
    struct Case {
        std::map<std::string, std::string> environment;
        // No value means that terminfo has nothing for the terminal, which differs from an entry
        // that reports no colours: `no_colours` gives `none`, while an empty optional with an
        // unknown TERM gives `ansi_8`.
        std::optional<TerminfoFacts> terminfo;
        ColourDepth depth;
    };
    const TerminfoFacts colours_256{256, false};
    const TerminfoFacts colours_16{16, false};
    const TerminfoFacts colours_8{8, false};
    const TerminfoFacts no_colours{-1, false};
    const TerminfoFacts rgb{256, true};
    // Several rows differ in one fact, so that the fact alone moves the result. `VTE_VERSION`
    // counts as a number: 7006 lifts `xterm-256color` to direct colour, 3405 leaves it at 256.
    // Where terminfo is silent the name in TERM still counts, as `screen-256color` gives 256 and
    // `xterm-direct` gives direct.
    const Case cases[] = {
        {{{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}},
         colours_256,
         ColourDepth::direct},
        {{{"TERM", "xterm-256color"}, {"COLORTERM", "24bit"}}, colours_256, ColourDepth::direct},
        {{{"TERM", "xterm-256color"}}, colours_256, ColourDepth::palette_256},
        {{{"TERM", "tmux-256color"}}, rgb, ColourDepth::direct},  // terminfo's RGB or Tc
        {{{"TERM", "xterm-kitty"}}, std::nullopt, ColourDepth::direct},
        {{{"TERM", "xterm-direct"}}, std::nullopt, ColourDepth::direct},
        {{{"TERM", "xterm-256color"}, {"VTE_VERSION", "7006"}}, colours_256, ColourDepth::direct},
        {{{"TERM", "xterm-256color"}, {"VTE_VERSION", "3405"}},
         colours_256,
         ColourDepth::palette_256},
        {{{"TERM", "xterm-256color"}, {"KONSOLE_VERSION", "230804"}},
         colours_256,
         ColourDepth::direct},
        {{{"TERM", "xterm-256color"}, {"WT_SESSION", "x"}}, colours_256, ColourDepth::direct},
        // Behind tmux the outer terminal's variables do not count.
        {{{"TERM", "tmux-256color"}, {"TMUX", "/tmp/t,1,0"}, {"VTE_VERSION", "7006"}},
         colours_256,
         ColourDepth::palette_256},
        {{{"TERM", "screen-256color"}, {"TERM_PROGRAM", "WezTerm"}},
         std::nullopt,
         ColourDepth::palette_256},
        {{{"TERM", "xterm"}, {"XTERM_VERSION", "XTerm(379)"}}, colours_8, ColourDepth::direct},
        // The terminal's own count.
        {{{"TERM", "xterm-16color"}}, colours_16, ColourDepth::ansi_16},
        {{{"TERM", "xterm"}}, colours_8, ColourDepth::ansi_8},
        {{{"TERM", "screen"}}, colours_8, ColourDepth::ansi_8},
        {{{"TERM", "linux"}}, colours_8, ColourDepth::ansi_8},
        {{{"TERM", "vt100"}}, no_colours, ColourDepth::none},
        {{{"TERM", "vt220"}}, no_colours, ColourDepth::none},
        {{{"TERM", "unknown-to-terminfo"}}, std::nullopt, ColourDepth::ansi_8},
        {{}, std::nullopt, ColourDepth::ansi_8},
        // NO_COLOR set and not empty wins over all the terminal says.
        {{{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}, {"NO_COLOR", "1"}},
         rgb,
         ColourDepth::none},
        {{{"TERM", "xterm-256color"}, {"NO_COLOR", ""}}, colours_256, ColourDepth::palette_256},
    };
    for (const Case& c : cases) {
        // Answers as `getenv` does: null for a variable that is not set, an empty string for one
        // set to nothing. The `NO_COLOR` rows need that difference. The pointer stays valid
        // because it points into the case's own map, which outlives the call.
        const auto lookup = [&](const char* name) -> const char* {
            const auto found = c.environment.find(name);
            return found != c.environment.end() ? found->second.c_str() : nullptr;
        };
        // One row has an empty environment, so the failure message must check that TERM was found
        // before printing it.
        const auto term = c.environment.find("TERM");
        EXPECT_EQ(colour_depth_for(lookup, c.terminfo), c.depth)
            << (term != c.environment.end() ? term->second : "no TERM") << " with "
            << c.environment.size() << " variables";
    }
}

// Pairs of Sharma, Wu and Dalal's test data for CIEDE2000, across the hue
// angle's wrap and the blue region's rotation.
TEST(TerminalColours, Ciede2000AsPublished) {
    struct Case {
        CieLab first, second;
        double difference;
    };
    // The fifth and sixth rows differ only by 0.0002 in one coordinate, yet the result drops from
    // 4.8045 to 4.7461: the hues lie almost opposite each other, and the mean hue jumps as their
    // difference passes 180 degrees. The third row has a colour without any hue, where both chroma
    // coordinates are 0.
    const Case cases[] = {
        {{50, 2.6772, -79.7751}, {50, 0, -82.7485}, 2.0425},
        {{50, -1.3802, -84.2814}, {50, 0, -82.7485}, 1.0000},
        {{50, 0, 0}, {50, -1, 2}, 2.3669},
        {{50, 2.49, -0.001}, {50, -2.49, 0.0011}, 7.2195},
        {{50, -0.001, 2.49}, {50, 0.0009, -2.49}, 4.8045},
        {{50, -0.001, 2.49}, {50, 0.0011, -2.49}, 4.7461},
        {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
        {{90.8027, -2.0831, 1.441}, {91.1528, -1.6435, 0.0447}, 1.4441},
        {{2.0776, 0.0795, -1.135}, {0.9033, -0.0636, -0.5514}, 0.9082},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(ciede2000(c.first, c.second), c.difference, 1e-4) << c.difference;
        // The difference must not depend on the order of the two colours, which a slip in the sign
        // or wrap of the hue angle would break. The tolerance matches the four decimals of the
        // expected values.
        EXPECT_NEAR(ciede2000(c.second, c.first), c.difference, 1e-4) << c.difference;
    }
    // Black on white is the top of the scale: (1 + 0.05) / (0 + 0.05) = 21. The grey in the next
    // line falls just short of the 4.5 that the contrast test below uses as its ceiling.
    EXPECT_NEAR(contrast_ratio(0x000000, 0xFFFFFF), 21.0, 1e-9);
    EXPECT_NEAR(contrast_ratio(0x777777, 0xFFFFFF), 4.48, 0.01);
}

TEST(TerminalColours, NearestPaletteEntries) {
    // In xterm's palette black, white and pure red also occur among the first 16 entries, but the
    // results expected here are those of the colour cube: 16, 231 and 196. The grey 0x80 comes
    // from the grey ramp: 8 + 10 * (244 - 232) = 128.
    EXPECT_EQ(nearest_palette_colour(0x000000, ColourDepth::palette_256), 16);
    EXPECT_EQ(nearest_palette_colour(0xFFFFFF, ColourDepth::palette_256), 231);
    EXPECT_EQ(nearest_palette_colour(0x808080, ColourDepth::palette_256), 244);
    EXPECT_EQ(nearest_palette_colour(0xFF0000, ColourDepth::palette_256), 196);
    EXPECT_EQ(nearest_palette_colour(0xCD0000, ColourDepth::ansi_16), 1);
    EXPECT_EQ(nearest_palette_colour(0xFAFAFA, ColourDepth::ansi_16), 15);
    // The same near-white falls to entry 7 here, because the bright entries 8 to 15 are out of
    // reach with eight colours.
    EXPECT_EQ(nearest_palette_colour(0xFAFAFA, ColourDepth::ansi_8), 7);
    EXPECT_EQ(xterm_colour(12), 0x5C5CFFu);
    // The cube's index is 16 + 36 * red + 6 * green + blue, each from 0 to 5. Level 0 is 0 and
    // level n above it is 55 + 40 * n, so 5, 3, 1 give 255, 175, 95, which is 0xFFAF5F.
    EXPECT_EQ(xterm_colour(16 + 36 * 5 + 6 * 3 + 1), 0xFFAF5Fu);
    EXPECT_EQ(xterm_colour(255), 0xEEEEEEu);
}

// The player's 16 colours as 8-bit levels.
constexpr std::array<uint32_t, 16> player_colours = {
    0x000000, 0x000041, 0xAE9EFF, 0x283D51, 0xB6FBC2, 0x7D9E92, 0x656579, 0x797992,
    0x4D4D69, 0xFFEF92, 0xCEBE92, 0x9A8E92, 0x594D8E, 0x8E4D6D, 0x9E9EB6, 0xE7E7FF,
};

// Every text colour on every background, as shown with xterm's palette:
// never below the VGA's own contrast or 4.5:1, whichever is lower, and
// never in its background's entry unless the two colours are one.
TEST(TerminalColours, TextKeepsItsContrastOnEveryBackground) {
    // Direct colour is left out because the loop reads the style's colours back as palette
    // indexes.
    for (const ColourDepth depth :
         {ColourDepth::palette_256, ColourDepth::ansi_16, ColourDepth::ansi_8}) {
        TerminalColours terminal(depth);
        terminal.set_text_colours(player_colours);
        for (int b = 0; b < 16; ++b) {
            for (int f = 0; f < 16; ++f) {
                const CellStyle style =
                    terminal.style(static_cast<uint8_t>(f), static_cast<uint8_t>(b), true);
                if (depth == ColourDepth::ansi_8) {
                    // Only the background is held below 8; a foreground may still use a bright
                    // entry at this depth.
                    ASSERT_LT(style.background, 8u);
                }
                const double shown = contrast_ratio(xterm_colour(style.foreground & 0xFF),
                                                    xterm_colour(style.background & 0xFF));
                // A pair that is weak to begin with need only stay as good as it was: 0x000041 on
                // black has about 1.08:1, so no more is asked of it, while 0xE7E7FF on black is
                // far above the ceiling and is held to 4.5.
                const double wanted =
                    std::min(contrast_ratio(player_colours[f], player_colours[b]), 4.5);
                // The small allowance absorbs rounding where the shown contrast equals the wanted
                // one.
                EXPECT_GE(shown, wanted - 1e-9)
                    << "depth " << static_cast<int>(depth) << ", " << b << "/" << f;
                // This works both ways: different colours must not merge into one entry, and a
                // colour on itself must stay invisible.
                EXPECT_EQ(style.foreground == style.background, f == b)
                    << "depth " << static_cast<int>(depth) << ", " << b << "/" << f;
            }
        }
    }
}

// What the player's screen tells apart by colour alone stays apart: the
// meter's unlit, lit and outermost cells (0/12, 0/2, 0/10), the progress
// bar's two parts (5/0, 15/0), a selected and an unselected line (4/0 and
// 0/4, 7/0 and 0/7). With colour by the colours or a stand-in; without,
// by attributes and stand-ins.
TEST(TerminalColours, WhatTheScreenTellsApartStaysApart) {
    struct Apart {
        uint8_t foreground, background;
        bool ink;
        uint8_t other_foreground, other_background;
    };
    // The rows put the foreground first, while the comment above and the failure messages put the
    // background first: {12, 0, true, 2, 0} is 0/12 against 0/2. The last pair sets the rest of
    // the progress bar against the backdrop.
    const Apart pairs[] = {
        {12, 0, true, 2, 0}, {12, 0, true, 10, 0}, {2, 0, true, 10, 0}, {0, 5, false, 0, 15},
        {0, 4, true, 4, 0},  {0, 7, true, 7, 0},   {0, 5, false, 0, 3},
    };
    for (const ColourDepth depth : {ColourDepth::direct, ColourDepth::palette_256,
                                    ColourDepth::ansi_16, ColourDepth::ansi_8, ColourDepth::none}) {
        TerminalColours terminal(depth);
        terminal.set_text_colours(player_colours);
        for (const Apart& p : pairs) {
            const CellStyle one = terminal.style(p.foreground, p.background, p.ink);
            const CellStyle other = terminal.style(p.other_foreground, p.other_background, p.ink);
            // A cell without ink shows nothing of its foreground, so a difference there does not
            // count as visible.
            const bool colours_apart =
                p.ink ? one.foreground != other.foreground || one.background != other.background
                      : one.background != other.background;
            const bool look_apart = one.bold != other.bold || one.reverse != other.reverse ||
                                    one.stand_in != other.stand_in;
            EXPECT_TRUE((depth != ColourDepth::none && colours_apart) || look_apart)
                << "depth " << static_cast<int>(depth) << ": " << int{p.background} << "/"
                << int{p.foreground} << " and " << int{p.other_background} << "/"
                << int{p.other_foreground};
        }
    }
}

TEST(TerminalColours, WithoutColourAttributesAndStandInsCarryTheScreen) {
    TerminalColours mono(ColourDepth::none);
    mono.set_text_colours(player_colours);
    struct Case {
        uint8_t foreground, background;
        bool ink;
        CellStyle style;
    };
    const Case cases[] = {
        {12, 0, true, {0, 0, false, false, StandIn::faint}},  // an unlit meter cell
        {2, 0, true, {0, 0, false, false, StandIn::own}},     // a lit one
        {10, 0, true, {0, 0, true, false, StandIn::own}},     // the outermost, lit
        {0, 5, false, {0, 0, false, false, StandIn::shade}},  // the progress bar to come
        {0, 15, false, {0, 0, false, true, StandIn::own}},    // and played
        {0, 7, true, {0, 0, false, true, StandIn::own}},      // a selected file
        {7, 0, true, {0, 0, false, false, StandIn::own}},     // and one not
        {15, 11, true, {0, 0, true, false, StandIn::own}},    // the title
        {0, 3, false, {0, 0, false, false, StandIn::own}},    // the backdrop
        {0, 0, true, {0, 0, false, false, StandIn::own}},     // the shadow's frame: unseen
        {2, 11, false, {0, 0, false, false, StandIn::own}},   // the panel
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mono.style(c.foreground, c.background, c.ink), c.style)
            << int{c.background} << "/" << int{c.foreground};
    }
}

// Two text colours a step apart fall on one entry of 16: the darker shows
// its faint stand-in, the lighter its own.
TEST(TerminalColours, TheDarkerOfTwoColoursOnOneEntryShowsFaint) {
    std::array<uint32_t, 16> colours = player_colours;
    // The lighter colour is exactly xterm's entry 12, and the darker is only 2, 2 and 7 levels
    // below it, so both are nearest to that entry.
    colours[1] = 0x5A5AF8;
    colours[2] = 0x5C5CFF;
    TerminalColours terminal(ColourDepth::ansi_16);
    terminal.set_text_colours(colours);
    const CellStyle darker = terminal.style(1, 0, true);
    const CellStyle lighter = terminal.style(2, 0, true);
    EXPECT_EQ(darker.foreground, lighter.foreground);
    EXPECT_EQ(darker.stand_in, StandIn::faint);
    EXPECT_EQ(lighter.stand_in, StandIn::own);
    EXPECT_EQ(terminal.style(1, 0, false).stand_in, StandIn::own);  // empty: nothing to show
}

TEST(TerminalColours, EscapeSequencesOfEachDepth) {
    struct Case {
        ColourDepth depth;
        bool foreground;
        // An RGB value for direct colour, a palette index for the other depths.
        uint32_t colour;
        std::string sequence;
    };
    // Direct colour splits the value into decimal bytes: 0x28, 0x3D, 0x51 become 40, 61, 81. The
    // short forms add the index to 30 or 40, and from 8 on add the index less 8 to 90 or 100:
    // foreground 9 gives 91, background 15 gives 107. Foreground 12 gives 94 even at `ansi_8`.
    const Case cases[] = {
        {ColourDepth::direct, true, 0x283D51, "\x1b[38;2;40;61;81m"},
        {ColourDepth::direct, false, 0x000000, "\x1b[48;2;0;0;0m"},
        {ColourDepth::palette_256, true, 24, "\x1b[38;5;24m"},
        {ColourDepth::palette_256, false, 231, "\x1b[48;5;231m"},
        {ColourDepth::ansi_16, true, 1, "\x1b[31m"},
        {ColourDepth::ansi_16, true, 9, "\x1b[91m"},
        {ColourDepth::ansi_16, false, 7, "\x1b[47m"},
        {ColourDepth::ansi_16, false, 15, "\x1b[107m"},
        {ColourDepth::ansi_8, true, 12, "\x1b[94m"},
        {ColourDepth::ansi_8, false, 7, "\x1b[47m"},
        {ColourDepth::none, true, 7, ""},
    };
    for (const Case& c : cases) {
        std::string out;
        TerminalColours(c.depth).append_sgr(out, c.foreground, c.colour);
        EXPECT_EQ(out, c.sequence) << c.colour;
    }
}

}  // namespace
}  // namespace fmdeck
