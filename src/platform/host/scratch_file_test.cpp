/*
 * Checks a scratch file's size while its object lives and its absence afterwards.
 */
#include "platform/host/scratch_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace fmdeck {
namespace {

TEST(ScratchFile, HoldsTheBytesUntilItGoes) {
    std::string path;
    {
        ScratchFile file(std::vector<uint8_t>{'s', 'o', 'p'});
        // Copied, because the object's own string goes with it.
        path = file.path();
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(std::filesystem::file_size(path), 3u);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace fmdeck
