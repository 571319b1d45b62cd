/*
 * Checks the layout against the player's real start screen rather than made-up content.
 * PlayerPicture draws that screen into a Vga, screen_content measures it, and lay_out is then
 * tried on terminals of many sizes. The expected numbers all rest on where the player draws its
 * panel, so moving or resizing the panel means working them out again.
 */
#include "platform/host/terminal_layout.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "testing/player_rig.h"

namespace fmdeck {
namespace {

// The player's screen as it stands before a song: the panel at (6, 8) with
// its shadow, on the backdrop.
struct PlayerPicture : PlayerRig {
    // screen_content tells blank cells by their glyphs' bitmaps, so the Vga needs its font as well
    // as the drawn characters before it is measured.
    PlayerPicture() {
        video.shadowAlloc();
        video.screenInit();
        video.fontUploadBuiltin();
        screen.drawPlayerFrame(playerFrameX, playerFrameY);
        video.screenFlush();
    }
    const Vga& vga() const { return pc.vga; }
};

bool holds(const std::vector<int>& rows, int row) {
    return std::find(rows.begin(), rows.end(), row) != rows.end();
}

TEST(TerminalLayout, ThePartOfTheScreenThatHoldsThePlayer) {
    PlayerPicture player;
    const ScreenContent content = screen_content(player.vga());
    // The area runs over columns 6 to 73 and rows 8 to 37, both ends included.
    EXPECT_EQ(content.occupied, (ScreenArea{6, 8, 68, 30})) << "the panel and its shadow";
    // An assertion that stops the test, because the loop below indexes all 50 rows.
    ASSERT_EQ(content.rows.size(), 50u);
    std::vector<int> text;
    for (int row = 0; row < 50; ++row) {
        if (content.rows[static_cast<size_t>(row)].text) {
            text.push_back(row);
        }
    }
    std::vector<int> playing = {9, 11};  // the title and the column header
    for (int track = 0; track < 20; ++track) {
        playing.push_back(12 + track);
    }
    playing.push_back(33);  // the status line
    EXPECT_EQ(text, playing);
    // Neither row holds text, so the count of runs alone ranks them when rows are short.
    EXPECT_GT(content.rows[35].runs, content.rows[8].runs) << "the progress bar over the frame";

    // In a fresh Vga no cell differs from the top-left one, so nothing is occupied.
    Vga blank;
    EXPECT_TRUE(screen_content(blank).occupied.empty());
}

TEST(TerminalLayout, EachSizeOfTerminalGetsItsView) {
    PlayerPicture player;
    const ScreenContent content = screen_content(player.vga());
    struct Case {
        int columns;
        int rows;
        int status_lines;
        TerminalView view;
        int left;
        int first_column;
        int shown_columns;
        int shown_rows;
        int host_rows;
    };
    // Several cases sit right at a limit: 68x49 is one row short of the full view and exactly as
    // wide as the part, 80x24 is the tallest compact terminal, and 67 columns are one too few for
    // the part. In 20x3 the five status lines are cut to three and no screen row is left.
    const Case cases[] = {
        {80, 50, 2, TerminalView::full, 0, 0, 80, 50, 0},
        {120, 60, 2, TerminalView::full, 20, 0, 80, 50, 10},  // centred; the host's rows below
        {70, 40, 2, TerminalView::part, 1, 6, 68, 30, 10},
        {80, 26, 2, TerminalView::part, 6, 6, 68, 26, 0},
        {68, 49, 2, TerminalView::part, 0, 6, 68, 30, 19},
        {80, 24, 2, TerminalView::compact, 6, 6, 68, 22, 2},
        {60, 20, 3, TerminalView::compact, 0, 6, 60, 17, 3},
        {67, 40, 2, TerminalView::compact, 0, 6, 67, 30, 10},  // narrower than the part
        {40, 10, 4, TerminalView::compact, 0, 6, 40, 6, 4},
        {20, 3, 5, TerminalView::compact, 0, 6, 20, 0, 3},
    };
    for (const Case& c : cases) {
        const TerminalLayout layout = lay_out(c.columns, c.rows, content, c.status_lines);
        const std::string size = std::to_string(c.columns) + "x" + std::to_string(c.rows);
        EXPECT_EQ(layout.view, c.view) << size;
        EXPECT_EQ(layout.left, c.left) << size;
        EXPECT_EQ(layout.first_column, c.first_column) << size;
        EXPECT_EQ(layout.columns, c.shown_columns) << size;
        EXPECT_EQ(static_cast<int>(layout.rows.size()), c.shown_rows) << size;
        EXPECT_EQ(layout.host_rows, c.host_rows) << size;
        // chosen_rows reorders the rows while it ranks them, so their final order is checked too.
        EXPECT_TRUE(std::is_sorted(layout.rows.begin(), layout.rows.end())) << size;
    }

    // Too few rows: the playing rows first, then the progress bar and the
    // blank rows before the frame's edges.
    const std::vector<int> part = lay_out(80, 26, content, 2).rows;
    // The part has 30 rows, 23 of them with text, so 26 terminal rows leave room for three of the
    // seven others.
    EXPECT_TRUE(holds(part, 9) && holds(part, 33) && holds(part, 35));
    EXPECT_TRUE(holds(part, 10));
    EXPECT_FALSE(holds(part, 8) || holds(part, 36) || holds(part, 37));
    // Four status lines leave 10 - 4 = 6 rows. Text rows rank equal, so the upper six stay and the
    // status line in row 33 goes.
    const std::vector<int> compact = lay_out(40, 10, content, 4).rows;
    EXPECT_EQ(compact, (std::vector<int>{9, 11, 12, 13, 14, 15})) << "the title, then the tracks";
}

}  // namespace
}  // namespace fmdeck
