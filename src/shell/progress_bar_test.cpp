#include "shell/progress_bar.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/host/printable_name.h"

namespace fmdeck {
namespace {

TEST(ProgressBar, RedrawsOnlyWhenThePercentChangesAndWipesItsLine) {
    std::ostringstream out;
    {
        ProgressBar bar(out, "render ", "a.sop", 80);
        bar.show(0.5);
        EXPECT_EQ(out.str(), "\r\033[Krender a.sop [###############...............] 50%");
        const std::string once = out.str();
        bar.show(0.501);
        EXPECT_EQ(out.str(), once) << "the same percent is not drawn again";
        bar.show(2.0);
        EXPECT_NE(out.str().find("[##############################] 100%"), std::string::npos);
        out.str("");
    }
    EXPECT_EQ(out.str(), "\r\033[K") << "the line is left empty";

    std::ostringstream unused;
    { ProgressBar bar(unused, "render ", "a.sop", 80); }
    EXPECT_EQ(unused.str(), "") << "a bar never shown leaves nothing";
}

// A line wider than the terminal wraps, and every redraw then leaves a line
// behind: at every width the whole line, 100% included, stays short of the
// last column, the name losing its front first.
TEST(ProgressBar, TheLineFitsTheTerminal) {
    const std::string name = "/songs/a rather long folder name/and a long file name.sop";
    for (const int columns : {120, 80, 60, 40, 24, 10}) {
        std::ostringstream out;
        ProgressBar bar(out, "fmdeck: rendering ", name, columns);
        bar.show(1.0);
        const std::string line = out.str().substr(4);  // past the wipe
        EXPECT_LE(text_columns(line), static_cast<size_t>(columns - 1)) << columns << ": " << line;
        if (columns >= 80) {
            EXPECT_NE(line.find("file name.sop ["), std::string::npos) << columns << ": " << line;
            EXPECT_NE(line.find("[##############################]"), std::string::npos) << line;
        }
    }
}

}  // namespace
}  // namespace fmdeck
