// A progress bar on one line of a terminal, redrawn in place when the shown
// share changes and wiped when the work is done, so the terminal is left as
// it was found. The shell shows it on standard error only when that is a
// terminal.
#pragma once

#include <ostream>
#include <string>

namespace fmdeck {

class ProgressBar {
public:
    ProgressBar(std::ostream& out, std::string label);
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
    int shownPercent_ = -1;
};

}  // namespace fmdeck
