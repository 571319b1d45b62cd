/*
 * Fills a scratch folder and a scratch file inside one block, then checks from outside it that
 * both are gone from the disk. The paths are copied out first, because the objects that own them
 * end with the block.
 */
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace fmdeck {
namespace {

TEST(ScratchFolder, HoldsWhatIsAddedUntilItGoes) {
    std::string path;
    std::string file_path;
    {
        const ScratchFolder folder;
        path = folder.path();
        ASSERT_FALSE(path.empty());
        EXPECT_TRUE(folder.add_folder("sub"));
        EXPECT_TRUE(folder.add_file("sub/song.sop", std::vector<uint8_t>{'s', 'o', 'p'}));
        EXPECT_TRUE(folder.add_file("big", 1 << 20));
        EXPECT_EQ(folder.entries(), (std::vector<std::string>{"big", "sub"}));
        EXPECT_EQ(read_file(folder / "sub/song.sop"), (std::vector<uint8_t>{'s', 'o', 'p'}));
        // No folder "missing" was added, so the host refuses to open a file in it.
        EXPECT_FALSE(folder.add_file("missing/x", 0));

        const ScratchFile file(std::vector<uint8_t>{1, 2, 3});
        file_path = file.path();
        EXPECT_EQ(read_file(file_path), (std::vector<uint8_t>{1, 2, 3}));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(file_path));
}

}  // namespace
}  // namespace fmdeck
