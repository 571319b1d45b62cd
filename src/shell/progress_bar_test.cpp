#include "shell/progress_bar.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/host/printable_name.h"

namespace fmdeck {
namespace {

TEST(ProgressBar, RedrawsOnlyWhatChangesAndWipesItsLine) {
    std::ostringstream out;
    double now = 100;
    {
        ProgressBar bar(out, "render ", "a.sop", 100, [&now] { return now; });
        bar.show(0.5);
        EXPECT_EQ(out.str(),
                  "\r\033[Krender a.sop [###############...............] 50% 0:00, -:-- left");
        const std::string once = out.str();
        bar.show(0.501);
        EXPECT_EQ(out.str(), once) << "the same line is not drawn again";
        now = 112.4;
        out.str("");
        bar.show(0.6, 492.2);
        EXPECT_EQ(out.str(),
                  "\r\033[Krender a.sop [##################............] 60% 0:12, "
                  "0:08 left, 40x")
            << "the time taken, the time left at that pace, the sound's seconds a second";
        now = 100 + 3725;
        bar.show(2.0, 13);
        EXPECT_NE(out.str().find("[##############################] 100% 1:02:05, 0:00 left, "
                                 "0.0x"),
                  std::string::npos)
            << out.str();
        out.str("");
    }
    EXPECT_EQ(out.str(), "\r\033[K") << "the line is left empty";

    std::ostringstream unused;
    { ProgressBar bar(unused, "render ", "a.sop", 80); }
    EXPECT_EQ(unused.str(), "") << "a bar never shown leaves nothing";
}

// A line wider than the terminal wraps, and every redraw then leaves a line
// behind: at every width the whole line, 100% and the times included, stays
// short of the last column, the name losing its front first, then the bar
// its cells, then the times going.
TEST(ProgressBar, TheLineFitsTheTerminal) {
    const std::string name = "/songs/a rather long folder name/and a long file name.sop";
    double now = 0;
    for (const int columns : {160, 120, 80, 60, 40, 24, 10}) {
        std::ostringstream out;
        ProgressBar bar(out, "fmdeck: rendering ", name, columns, [&now] { return now; });
        now = 36000 - 1;
        bar.show(0.999, 1e9);
        const std::string line = out.str().substr(4);  // past the wipe
        EXPECT_LE(text_columns(line), static_cast<size_t>(columns - 1)) << columns << ": " << line;
        if (columns >= 120) {
            EXPECT_NE(line.find("file name.sop [#############################.] 99%"),
                      std::string::npos)
                << columns << ": " << line;
        }
        if (columns >= 80) {
            EXPECT_NE(line.find("] 99% 9:59:59, 0:36 left, 9999x"), std::string::npos) << line;
        }
        now = 0;
    }
}

}  // namespace
}  // namespace fmdeck
