#include "shell/progress_bar.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "platform/host/printable_name.h"
#include "program/host_texts.h"

namespace fmdeck {

namespace {

constexpr int barCells = 30;
constexpr int assumedColumns = 80;
// What the bar adds to its label: " [", the cells, "] " and "100%".
constexpr int barFrameColumns = 8;
// The times beside it at their widest that a run reaches in practice:
// " 9:59:59, 9:59:59 left, 9999x".
constexpr int timesColumns = 29;
// The name keeps this much room before the bar itself shrinks.
constexpr int shortestName = 16;
// Back to the start of the line and clear it.
constexpr const char* wipeLine = "\r\033[K";

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

ProgressBar::ProgressBar(std::ostream& out, const std::string& label, const std::string& name,
                         int columns, Clock clock)
    : out_(out), clock_(clock ? std::move(clock) : Clock(steadySeconds)), started_(clock_()) {
    // The last column is left free: some terminals wrap once it is written.
    const int usable = (columns > 0 ? columns : assumedColumns) - 1;
    const int labelColumns = static_cast<int>(text_columns(label));
    times_ = usable - barFrameColumns - timesColumns - labelColumns >= shortestName;
    const int frame = barFrameColumns + (times_ ? timesColumns : 0);
    barCells_ = std::clamp(usable - frame - labelColumns - shortestName, 0, barCells);
    const int nameRoom = std::max(usable - frame - barCells_ - labelColumns, 0);
    label_ = fit_to_columns(label + fit_to_columns(name, static_cast<size_t>(nameRoom)),
                            static_cast<size_t>(std::max(usable - frame - barCells_, 0)));
}

ProgressBar::~ProgressBar() {
    finish();
}

void ProgressBar::show(double done, double soundSeconds) {
    done = std::clamp(done, 0.0, 1.0);
    const int percent = static_cast<int>(done * 100);
    const int filled = percent * barCells_ / 100;
    std::string line = label_ + " [" + std::string(static_cast<size_t>(filled), '#') +
                       std::string(static_cast<size_t>(barCells_ - filled), '.') + "] " +
                       std::to_string(percent) + "%";
    if (times_) {
        const double elapsed = std::max(clock_() - started_, 0.0);
        line += " " + clockText(elapsed);
        // The rest at the pace so far, once there is a pace to go by.
        line += done > 0 && elapsed >= 1 ? ", " + clockText(elapsed * (1 - done) / done) + " left"
                                         : ", -:-- left";
        if (elapsed >= 1 && soundSeconds > 0) {
            const double speed = soundSeconds / elapsed;
            char text[32];
            std::snprintf(text, sizeof text, speed < 10 ? ", %.1fx" : ", %.0fx",
                          std::min(speed, 9999.0));
            line += text;
        }
    }
    if (line == shown_) {
        return;
    }
    shown_ = line;
    out_ << wipeLine << line << std::flush;
}

void ProgressBar::finish() {
    if (!shown_.empty()) {
        out_ << wipeLine << std::flush;
        shown_.clear();
    }
}

}  // namespace fmdeck
