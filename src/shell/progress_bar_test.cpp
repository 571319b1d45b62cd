#include "shell/progress_bar.h"

#include <gtest/gtest.h>

#include <sstream>

namespace fmdeck {
namespace {

TEST(ProgressBar, RedrawsOnlyWhenThePercentChangesAndWipesItsLine) {
    std::ostringstream out;
    {
        ProgressBar bar(out, "render");
        bar.show(0.5);
        EXPECT_EQ(out.str(), "\r\033[Krender [###############...............] 50%");
        const std::string once = out.str();
        bar.show(0.501);
        EXPECT_EQ(out.str(), once) << "the same percent is not drawn again";
        bar.show(2.0);
        EXPECT_NE(out.str().find("[##############################] 100%"), std::string::npos);
        out.str("");
    }
    EXPECT_EQ(out.str(), "\r\033[K") << "the line is left empty";

    std::ostringstream unused;
    { ProgressBar bar(unused, "render"); }
    EXPECT_EQ(unused.str(), "") << "a bar never shown leaves nothing";
}

}  // namespace
}  // namespace fmdeck
