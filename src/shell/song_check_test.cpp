/*
 * Saves a good song, a corrupt one and things that are not regular files into a scratch folder,
 * and checks the reason given for each and what the loader printed, which is text for the corrupt
 * song alone.
 */
#include "shell/song_check.h"

#include <gtest/gtest.h>

#include <sstream>

#include "engine/song/sop_builder.h"
#include "testing/scratch_folder.h"

namespace fmdeck {
namespace {

TEST(SongCheck, WhyASongCannotBeLoaded) {
    ScratchFolder folder;
    SopBuilder().ticksPerBeat(24).addTrack({SopEvent::note(0, 60, 9)}).save(folder / "good.sop");
    SopBuilder().signature("vanteuX").save(folder / "corrupt.sop");
    ASSERT_TRUE(folder.add_folder("folder.sop"));
    ASSERT_TRUE(folder.add_fifo("fifo.sop"));
    ASSERT_TRUE(folder.add_link("link.sop", folder / "fifo.sop"));
    struct Case {
        std::string name;
        std::optional<std::string> problem;
        std::string console;
    };
    // The path through good.sop uses a file as a folder, which the host reports as ENOTDIR, not
    // ENOENT. link.sop is judged by the FIFO it leads to, since stat follows links.
    const Case cases[] = {
        {"good.sop", std::nullopt, ""},
        {"corrupt.sop", "not a SOP file", "Corrupt SOP File....\n"},
        {"missing.sop", "no such file", ""},
        {"good.sop/inside.sop", "no such file", ""},
        {"folder.sop", "not a file", ""},
        {"fifo.sop", "not a file", ""},
        {"link.sop", "not a file", ""},
    };
    for (const Case& c : cases) {
        std::ostringstream console;
        EXPECT_EQ(songLoadProblem(folder / c.name, console), c.problem) << c.name;
        EXPECT_EQ(console.str(), c.console) << c.name;
    }
    EXPECT_EQ(whySongDidNotLoad(""), "no such file");
}

}  // namespace
}  // namespace fmdeck
