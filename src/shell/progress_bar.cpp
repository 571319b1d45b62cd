#include "shell/progress_bar.h"

#include <algorithm>

#include "platform/host/printable_name.h"

namespace fmdeck {

namespace {

constexpr int barCells = 30;
constexpr int assumedColumns = 80;
// What the bar adds to its label: " [", the cells, "] " and "100%".
constexpr int barFrameColumns = 8;
// The name keeps this much room before the bar itself shrinks.
constexpr int shortestName = 16;
// Back to the start of the line and clear it.
constexpr const char* wipeLine = "\r\033[K";

}  // namespace

ProgressBar::ProgressBar(std::ostream& out, const std::string& label, const std::string& name,
                         int columns)
    : out_(out) {
    // The last column is left free: some terminals wrap once it is written.
    const int usable = (columns > 0 ? columns : assumedColumns) - 1;
    const int labelColumns = static_cast<int>(text_columns(label));
    barCells_ = std::clamp(usable - barFrameColumns - labelColumns - shortestName, 0, barCells);
    const int nameRoom = std::max(usable - barFrameColumns - barCells_ - labelColumns, 0);
    label_ = fit_to_columns(label + fit_to_columns(name, static_cast<size_t>(nameRoom)),
                            static_cast<size_t>(std::max(usable - barFrameColumns - barCells_, 0)));
}

ProgressBar::~ProgressBar() {
    finish();
}

void ProgressBar::show(double done) {
    const int percent = static_cast<int>(std::clamp(done, 0.0, 1.0) * 100);
    if (percent == shownPercent_) {
        return;
    }
    shownPercent_ = percent;
    const int filled = percent * barCells_ / 100;
    out_ << wipeLine << label_ << " [" << std::string(static_cast<size_t>(filled), '#')
         << std::string(static_cast<size_t>(barCells_ - filled), '.') << "] " << percent << '%'
         << std::flush;
}

void ProgressBar::finish() {
    if (shownPercent_ >= 0) {
        out_ << wipeLine << std::flush;
        shownPercent_ = -1;
    }
}

}  // namespace fmdeck
