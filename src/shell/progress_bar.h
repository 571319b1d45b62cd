// A progress bar on one line of a terminal, redrawn in place when the shown
// share or time changes and wiped when the work is done, so the terminal is
// left as it was found. Beside the bar it shows the time the work has
// taken, the time it will still take (from the pace so far) and its speed
// against real time (the seconds of sound made in a second):
//     fmdeck: rendering "song.sop" [#########.....] 64% 0:03, 0:02 left, 41x
// The line fits the terminal's width (a line that wraps would leave a new
// line behind at every redraw): the name in the label is shortened from its
// front, and on a narrow terminal the bar shrinks, then the times go.
// The shell shows it on standard error only when that is a terminal.
#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace fmdeck {

class ProgressBar {
public:
    // Seconds from some fixed point on; the bar reads a steady clock unless
    // given one.
    using Clock = std::function<double()>;

    // `label` then `name` (printable text, see printable_name.h) before the
    // bar, on a terminal `columns` wide (0: unknown, taken as 80).
    ProgressBar(std::ostream& out, const std::string& label, const std::string& name, int columns,
                Clock clock = {});
    ~ProgressBar();  // wipes the line if finish() was not called
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // done: the share of the work done, 0 to 1; soundSeconds: the seconds
    // of sound made so far, for the speed.
    void show(double done, double soundSeconds = 0);
    // Wipes the line.
    void finish();

private:
    std::ostream& out_;
    Clock clock_;
    double started_;
    std::string label_;
    int barCells_;
    bool times_;
    std::string shown_;  // the line last drawn
};

}  // namespace fmdeck
