/*
 * Fills a scratch folder with entries that the filter takes and others that it refuses, then
 * checks the queue's order and the problem lines.
 */
#include "shell/queue_songs.h"

#include <gtest/gtest.h>

#include "testing/scratch_folder.h"

namespace fmdeck {
namespace {

TEST(QueueSongs, SongsAsNamedAndFoldersAsTheBrowserListsThem) {
    ScratchFolder dir;
    ASSERT_TRUE(dir.add_folder("songs"));
    ASSERT_TRUE(dir.add_folder("songs/sub.sop"));  // a folder named like a song
    ASSERT_TRUE(dir.add_file("songs/b.SOP", 10));
    ASSERT_TRUE(dir.add_file("songs/a.sop", 10));
    ASSERT_TRUE(dir.add_file("songs/_first.sop", 10));
    ASSERT_TRUE(dir.add_file("songs/notes.txt", 10));
    ASSERT_TRUE(dir.add_link("songs/linked.sop", dir / "songs/a.sop"));
    // A link with nothing behind it is no regular file, while the link above counts as the file it
    // points to.
    ASSERT_TRUE(dir.add_link("songs/gone.sop", dir / "nowhere"));
    ASSERT_TRUE(dir.add_fifo("songs/pipe.sop"));
    ASSERT_TRUE(dir.add_folder("empty"));

    std::vector<std::string> problems;
    const std::vector<std::string> queue =
        queueSongs({dir / "missing.sop", dir / "songs", dir / "empty"}, problems);
    // `_` is 0x5F and `a` is 0x61, so _first.sop sorts ahead. The missing song stays in the queue
    // and gets no problem line.
    EXPECT_EQ(queue, (std::vector<std::string>{dir / "missing.sop", dir / "songs/_first.sop",
                                               dir / "songs/a.sop", dir / "songs/b.SOP",
                                               dir / "songs/linked.sop"}));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("empty\" holds no song"), std::string::npos) << problems[0];
}

}  // namespace
}  // namespace fmdeck
