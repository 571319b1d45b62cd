// Where the VGA's text screen goes on a terminal of any size, in text mode,
// and which rows are left to the host's own lines:
//   full     at least 80 columns and the screen's rows: the whole screen,
//            centred across and at the top, the margins in the backdrop's
//            colour; the rows below it are the host's
//   part     smaller, but of more than 24 rows and as wide as the part of
//            the screen that holds anything but the backdrop (the look of
//            its top-left cell): that part, centred across and at the top,
//            as many of its rows as fit, the playing rows first; the rows
//            below it are the host's
//   compact  24 rows or fewer, or narrower than that part: the host's status
//            first, and as many of the part's rows as the rest of the
//            terminal holds above it, cut to its width (the left of them)
// The playing rows are those that hold text (a letter or a digit): the
// title, the tracks and the status; of the others, those with the most
// changes of look along them (a progress bar before a frame or a blank
// row). A row taken keeps its place above or below the others.
// Foreground only.
#pragma once

#include <vector>

#include "platform/pc/vga.h"

namespace fmdeck {

// A rectangle of the screen's cells.
struct ScreenArea {
    int column = 0;
    int row = 0;
    int columns = 0;
    int rows = 0;
    bool empty() const { return columns <= 0 || rows <= 0; }
    bool operator==(const ScreenArea&) const = default;
};

// What the layout needs to know of the screen.
struct ScreenContent {
    struct Row {
        bool text = false;  // holds a letter or a digit
        int runs = 0;       // cells that differ from the one on their left, and the first
    };
    int columns = 0;        // the screen's
    ScreenArea occupied;    // the cells that are not the backdrop: blank cells of its background
    std::vector<Row> rows;  // each of the screen's rows
};

ScreenContent screen_content(const Vga& vga);

enum class TerminalView { full, part, compact };

struct TerminalLayout {
    TerminalView view = TerminalView::full;
    int left = 0;          // the terminal's column of the first screen column shown
    int first_column = 0;  // the screen's columns shown
    int columns = 0;
    std::vector<int> rows;  // the screen's row on each terminal row from the top
    int host_rows = 0;      // the terminal's rows below them: the host's
    bool operator==(const TerminalLayout&) const = default;
};

// A terminal of this many rows or fewer gets the compact view.
inline constexpr int compact_view_rows = 24;

// The layout on a terminal of `columns` x `rows`; `status_lines`: the lines
// of the host's status in the compact view at this width.
TerminalLayout lay_out(int columns, int rows, const ScreenContent& content, int status_lines);

}  // namespace fmdeck
