/*
 * Compares DosConsole's output byte for byte, through the captured process output and through two
 * string streams with a redirect between writes.
 */
#include "platform/dos/dos_console.h"

#include <gtest/gtest.h>

#include <sstream>

namespace fmdeck {
namespace {

TEST(DosConsole, WritesToTheProcessStandardOutputByDefault) {
    testing::internal::CaptureStdout();
    DosConsole console;
    console.write_text("line one\n");
    console.write_text("two");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "line one\ntwo");
}

TEST(DosConsole, WritesWhereItIsSentAndCanBeSentElsewhere) {
    std::ostringstream first;
    std::ostringstream second;
    DosConsole console(first);
    // The length 4 is given because a view made from the literal alone would end before the NUL.
    console.write_text(std::string_view("a\0b\n", 4));  // text as it stands, NUL and all
    console.redirect(second);
    console.write_text("c");
    EXPECT_EQ(first.str(), std::string("a\0b\n", 4));
    EXPECT_EQ(second.str(), "c");
}

}  // namespace
}  // namespace fmdeck
