// A progress bar on one line of a terminal, redrawn in place when the shown
// share changes and wiped when the work is done, so the terminal is left as
// it was found. The line fits the terminal's width (a line that wraps would
// leave a new line behind at every redraw): the name in the label is
// shortened from its front, and on a narrow terminal the bar too. The shell
// shows it on standard error only when that is a terminal.
#pragma once

#include <ostream>
#include <string>

namespace fmdeck {

class ProgressBar {
public:
    // `label` then `name` (printable text, see printable_name.h) before the
    // bar, on a terminal `columns` wide (0: unknown, taken as 80).
    ProgressBar(std::ostream& out, const std::string& label, const std::string& name, int columns);
    ~ProgressBar();  // wipes the line if finish() was not called
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // done: the share of the work done, 0 to 1.
    void show(double done);
    // Wipes the line.
    void finish();

private:
    std::ostream& out_;
    std::string label_;
    int barCells_;
    int shownPercent_ = -1;
};

}  // namespace fmdeck
