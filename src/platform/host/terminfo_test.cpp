/*
 * Checks read_terminfo against entries installed on the system, entries compiled on the spot by
 * tic into a scratch folder, and names that must give nothing. The second test points TERMINFO at
 * its folder for the lookups and then puts the variable back, since the environment is shared by
 * the whole process. The first needs the system to have xterm, xterm-256color and vt100; the
 * second skips itself if tic fails.
 */
#include "platform/host/terminfo.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <span>
#include <string>

#include "testing/scratch_folder.h"

namespace fmdeck {
namespace {

// The system's entries, as Debian's ncurses-base ships them.
TEST(Terminfo, TheSystemsEntries) {
    const auto xterm = read_terminfo("xterm");
    ASSERT_TRUE(xterm.has_value());
    EXPECT_EQ(xterm->colours, 8);
    EXPECT_FALSE(xterm->direct_colour);
    EXPECT_TRUE(xterm->reverse && xterm->bold);
    const auto xterm_256 = read_terminfo("xterm-256color");
    ASSERT_TRUE(xterm_256.has_value());
    EXPECT_EQ(xterm_256->colours, 256);
    const auto vt100 = read_terminfo("vt100");
    ASSERT_TRUE(vt100.has_value());
    // An entry without a colours number reads as -1.
    EXPECT_EQ(vt100->colours, -1);
    EXPECT_TRUE(vt100->reverse);
}

// An entry of the user's own, compiled by tic into $TERMINFO: RGB as a
// flag or a number, tmux's Tc; a terminal without reverse video.
TEST(Terminfo, DirectColourAndMissingCapabilitiesOfTheUsersOwnEntries) {
    ScratchFolder folder;
    const std::string entries =
        "fmdeck-rgb|flag,\n\tcolors#0x1000000, RGB,\n"
        "fmdeck-rgb-number|number,\n\tcolors#256, RGB#8,\n"
        "fmdeck-tc|tmux's flag,\n\tcolors#256, Tc,\n"
        "fmdeck-plain|no reverse video,\n\tbold=\\E[1m,\n";
    ASSERT_TRUE(folder.add_file(
        "own.src", std::span(reinterpret_cast<const uint8_t*>(entries.data()), entries.size())));
    const std::string source = folder / "own.src";
    // With -x tic keeps names outside the standard set, such as RGB and Tc, which it would
    // otherwise drop.
    const std::string command = "tic -x -o '" + folder.path() + "' '" + source + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) {
        GTEST_SKIP() << "tic cannot compile the entries";
    }
    const char* before = std::getenv("TERMINFO");
    // A copy, because setenv may invalidate the pointer that getenv gave; later `before` is only
    // compared with null.
    const std::string kept = before != nullptr ? before : "";
    ::setenv("TERMINFO", folder.path().c_str(), 1);
    for (const char* name : {"fmdeck-rgb", "fmdeck-rgb-number", "fmdeck-tc"}) {
        const auto facts = read_terminfo(name);
        ASSERT_TRUE(facts.has_value()) << name;
        EXPECT_TRUE(facts->direct_colour) << name;
    }
    const auto plain = read_terminfo("fmdeck-plain");
    ASSERT_TRUE(plain.has_value());
    EXPECT_FALSE(plain->reverse);
    EXPECT_TRUE(plain->bold);
    EXPECT_EQ(plain->colours, -1);
    if (before != nullptr) {
        ::setenv("TERMINFO", kept.c_str(), 1);
    } else {
        ::unsetenv("TERMINFO");
    }
}

TEST(Terminfo, NamesThatAreNoEntryGiveNothing) {
    for (const char* name :
         {"", "no-such-terminal-fmdeck", "../xterm", "/usr/share/terminfo/x/xterm", ".", ".."}) {
        EXPECT_FALSE(read_terminfo(name).has_value()) << name;
    }
    // Longer than the 255 bytes that common file systems allow for a name.
    EXPECT_FALSE(read_terminfo(std::string(300, 'x')).has_value());
}

}  // namespace
}  // namespace fmdeck
