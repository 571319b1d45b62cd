#include "shell/progress_bar.h"

#include <algorithm>

namespace fmdeck {

namespace {

constexpr int barCells = 30;
// Back to the start of the line and clear it.
constexpr const char* wipeLine = "\r\033[K";

}  // namespace

ProgressBar::ProgressBar(std::ostream& out, std::string label)
    : out_(out), label_(std::move(label)) {}

ProgressBar::~ProgressBar() {
    finish();
}

void ProgressBar::show(double done) {
    const int percent = static_cast<int>(std::clamp(done, 0.0, 1.0) * 100);
    if (percent == shownPercent_) {
        return;
    }
    shownPercent_ = percent;
    const int filled = percent * barCells / 100;
    out_ << wipeLine << label_ << " [" << std::string(static_cast<size_t>(filled), '#')
         << std::string(static_cast<size_t>(barCells - filled), '.') << "] " << percent << '%'
         << std::flush;
}

void ProgressBar::finish() {
    if (shownPercent_ >= 0) {
        out_ << wipeLine << std::flush;
        shownPercent_ = -1;
    }
}

}  // namespace fmdeck
