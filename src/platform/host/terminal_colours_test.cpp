/*
 * Checks the steps a text colour takes on its way to the terminal: a depth is chosen from the
 * environment and terminfo, colours become palette entries, a cell's two colours are kept apart,
 * and the result is written as an escape sequence. The steps are tested separately on fixed
 * inputs, with a map standing in for the process's environment. The text colours must be set
 * before a cell is asked for, since its colours come from them.
 */
#include "platform/host/terminal_colours.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace fmdeck {
namespace {

// With the same 256-colour terminfo, VTE_VERSION 7006 gives direct colour and 3405 does not, so
// the version's value counts and not just its presence. The last row has neither variables nor a
// terminfo entry and still gets 16 colours.
TEST(TerminalColours, DepthFromWhatTheTerminalSays) {
    struct Case {
        std::map<std::string, std::string> environment;
        std::optional<TerminfoFacts> terminfo;
        ColourDepth depth;
    };
    // The number is the colour count, the flag terminfo's claim to 24-bit colour. The flag
    // outweighs the count: rgb also counts 256 yet gives direct colour.
    const TerminfoFacts colours_256{256, false};
    const TerminfoFacts colours_8{8, false};
    const TerminfoFacts rgb{256, true};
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
        {{{"TERM", "xterm"}}, colours_8, ColourDepth::ansi_16},
        {{{"TERM", "linux"}}, colours_8, ColourDepth::ansi_16},
        {{{"TERM", "dumb"}}, TerminfoFacts{}, ColourDepth::ansi_16},
        {{}, std::nullopt, ColourDepth::ansi_16},
    };
    for (const Case& c : cases) {
        // Null stands for an unset variable, as with getenv. The pointer leads into the map's own
        // string, which outlives the call.
        const auto lookup = [&](const char* name) -> const char* {
            const auto found = c.environment.find(name);
            return found != c.environment.end() ? found->second.c_str() : nullptr;
        };
        const auto term = c.environment.find("TERM");
        EXPECT_EQ(colour_depth_for(lookup, c.terminfo), c.depth)
            << (term != c.environment.end() ? term->second : "no TERM") << " with "
            << c.environment.size() << " variables";
    }
}

// The player's 16 colours as 8-bit levels.
constexpr std::array<uint32_t, 16> player_colours = {
    0x000000, 0x000041, 0xAE9EFF, 0x283D51, 0xB6FBC2, 0x7D9E92, 0x656579, 0x797992,
    0x4D4D69, 0xFFEF92, 0xCEBE92, 0x9A8E92, 0x594D8E, 0x8E4D6D, 0x9E9EB6, 0xE7E7FF,
};

// Expects an entry from 16 up. A cube entry is 16 + 36r + 6g + b with levels 0 to 5, and is grey
// when the three are equal: 231 leaves 215, which is 5, 5, 5; 24 leaves 8, which is 0, 1, 2.
bool is_grey_entry(uint8_t entry) {
    if (entry >= 232) {
        return true;
    }
    const int cube = entry - 16;
    return cube / 36 == cube / 6 % 6 && cube / 6 % 6 == cube % 6;
}

TEST(TerminalColours, PaletteColoursKeepTheirHue) {
    // Black and white are the first and last entries of the cube. 244 is step 12 of the grey ramp,
    // 8 + 12 * 10 = 128 or 0x80 exactly, and 196 is 16 + 5 * 36, red alone at its top level.
    EXPECT_EQ(nearest_palette_colour(0x000000, ColourDepth::palette_256), 16);
    EXPECT_EQ(nearest_palette_colour(0xFFFFFF, ColourDepth::palette_256), 231);
    EXPECT_EQ(nearest_palette_colour(0x808080, ColourDepth::palette_256), 244);  // a grey
    EXPECT_EQ(nearest_palette_colour(0xFF0000, ColourDepth::palette_256), 196);
    // The screen's blue-grey background: a steel blue, not the grey 58 that
    // is nearer in plain distance.
    EXPECT_EQ(nearest_palette_colour(0x283D51, ColourDepth::palette_256), 24);
    // Each colour of the player's with a clear hue stays off the greys;
    // taupe (11) is all but grey and may take one.
    for (int i = 0; i < 16; ++i) {
        const uint8_t entry = nearest_palette_colour(player_colours[i], ColourDepth::palette_256);
        EXPECT_GE(entry, 16) << "colour " << i;
        // Black is left out because its entry, 16, is itself a grey of the cube.
        if (i != 0 && i != 11) {
            EXPECT_FALSE(is_grey_entry(entry)) << "colour " << i << " became " << int{entry};
        }
    }
    EXPECT_EQ(nearest_palette_colour(0xCD0000, ColourDepth::ansi_16), 1);
    EXPECT_EQ(nearest_palette_colour(0xFAFAFA, ColourDepth::ansi_16), 15);
}

TEST(TerminalColours, TextNeverTakesItsBackgroundsColour) {
    std::array<uint32_t, 16> colours = player_colours;
    colours[1] = 0x1E1E1E;  // two greys a step apart, one entry for both
    colours[2] = 0x1F1F1F;
    colours[3] = 0x1E1E1E;  // the very colour of 1: text on it is meant to vanish
    for (const ColourDepth depth : {ColourDepth::palette_256, ColourDepth::ansi_16}) {
        TerminalColours terminal(depth);
        terminal.set_text_colours(colours);
        // The foreground comes first. Both colours have the same nearest entry, so the foreground
        // has to move to its second best.
        const auto apart = terminal.cell(2, 1);
        EXPECT_NE(apart.foreground, apart.background);
        // Here the RGB values are equal although the numbers 3 and 1 differ, so the foreground
        // keeps the shared entry.
        const auto same = terminal.cell(3, 1);
        EXPECT_EQ(same.foreground, same.background);
    }
    TerminalColours direct(ColourDepth::direct);
    direct.set_text_colours(colours);
    EXPECT_EQ(direct.cell(2, 1).foreground, 0x1F1F1Fu);
}

TEST(TerminalColours, EscapeSequencesOfEachDepth) {
    struct Case {
        ColourDepth depth;
        bool foreground;
        uint32_t colour;
        std::string sequence;
    };
    // Direct colour splits 0x283D51 into decimal 40, 61 and 81. With 16 colours, entries 0-7 add
    // to 30 or 40 and entries 8-15 add their excess over 8 to 90 or 100, so background 15 is 107.
    const Case cases[] = {
        {ColourDepth::direct, true, 0x283D51, "\x1b[38;2;40;61;81m"},
        {ColourDepth::direct, false, 0x000000, "\x1b[48;2;0;0;0m"},
        {ColourDepth::palette_256, true, 24, "\x1b[38;5;24m"},
        {ColourDepth::palette_256, false, 231, "\x1b[48;5;231m"},
        {ColourDepth::ansi_16, true, 1, "\x1b[31m"},
        {ColourDepth::ansi_16, true, 9, "\x1b[91m"},
        {ColourDepth::ansi_16, false, 7, "\x1b[47m"},
        {ColourDepth::ansi_16, false, 15, "\x1b[107m"},
    };
    for (const Case& c : cases) {
        std::string out;
        TerminalColours(c.depth).append_sgr(out, c.foreground, c.colour);
        EXPECT_EQ(out, c.sequence) << c.colour;
    }
}

}  // namespace
}  // namespace fmdeck
