/*
 * Runs addSong and removeSong on real files, with a new scratch folder for each test. The tests
 * check the returned name, path and error, and also list the folder or read files back, so that a
 * leftover part or a changed song would show. Refusals are checked mostly by a non-empty error and
 * an untouched folder, not by their full wording.
 */
#include "web/page_songs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <vector>

#include "testing/scratch_folder.h"

namespace fmdeck {
namespace {

// These are not SOP songs and need not be: addSong checks the name and the size and compares
// bytes, but does not parse them.
const std::vector<uint8_t> songA = {'v', 'a', 'n', 't', 'e', 'u', 'l', 1};
const std::vector<uint8_t> songB = {'v', 'a', 'n', 't', 'e', 'u', 'l', 2, 3};

TEST(PageSongs, ASongIsStoredWholeUnderItsName) {
    ScratchFolder folder;
    // The suffix is accepted in capitals and stored as given.
    const AddedSong added = addSong(folder.path(), "tune.SOP", songA);
    ASSERT_EQ(added.error, "");
    EXPECT_EQ(added.name, "tune.SOP");
    EXPECT_EQ(added.path, folder / "tune.SOP");
    EXPECT_EQ(read_file(added.path), songA);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"tune.SOP"});  // no part left over
}

TEST(PageSongs, ATakenNameIsNeverReplaced) {
    ScratchFolder folder;
    ASSERT_EQ(addSong(folder.path(), "tune.sop", songA).name, "tune.sop");
    // The same bytes again stand for the file there; other bytes get the
    // next free name.
    EXPECT_EQ(addSong(folder.path(), "tune.sop", songA).name, "tune.sop");
    EXPECT_EQ(addSong(folder.path(), "tune.sop", songB).name, "tune~2.sop");
    // The search passes "tune.sop", whose bytes differ, and stops at "tune~2.sop", which already
    // holds these, so no third file appears.
    EXPECT_EQ(addSong(folder.path(), "tune.sop", songB).name, "tune~2.sop");
    // An empty song is a song like any other here: its size of 0 matches neither the 8 nor the 9
    // bytes stored, so it takes the next number.
    EXPECT_EQ(addSong(folder.path(), "tune.sop", {}).name, "tune~3.sop");
    EXPECT_EQ(read_file(folder / "tune.sop"), songA);
    EXPECT_EQ(read_file(folder / "tune~2.sop"), songB);
    EXPECT_EQ(read_file(folder / "tune~3.sop"), std::vector<uint8_t>{});
}

TEST(PageSongs, ANameAsLongAsANameMayBeIsTakenAndNumberedWithinIt) {
    ScratchFolder folder;
    // 251 bytes before ".sop", the last of them the two of a UTF-8 'é'.
    const std::string longest = std::string(249, 'a') + "\xC3\xA9" + ".sop";
    ASSERT_EQ(longest.size(), maxSongNameBytes);
    ASSERT_EQ(addSong(folder.path(), longest, songA).name, longest);
    // "~2" takes the place of the name's end, and the 'é' goes whole.
    const AddedSong second = addSong(folder.path(), longest, songB);
    ASSERT_EQ(second.error, "");
    // The stem may keep 255 - 2 - 4 = 249 bytes, which is exactly the run of 'a'.
    EXPECT_EQ(second.name, std::string(249, 'a') + "~2.sop");
    EXPECT_EQ(read_file(second.path), songB);
}

TEST(PageSongs, ASongIsRemovedByItsNameAndNothingElseIs) {
    ScratchFolder folder;
    ASSERT_EQ(addSong(folder.path(), "tune.sop", songA).error, "");
    ASSERT_EQ(addSong(folder.path(), "other.sop", songB).error, "");
    EXPECT_EQ(removeSong(folder.path(), "tune.sop"), "");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"other.sop"});
    // The file no longer exists, so the error is the system's own text for that.
    EXPECT_NE(removeSong(folder.path(), "tune.sop"), "");  // gone already
    // A folder named like a song, and names that are no song's, stay.
    ASSERT_EQ(::mkdir((folder / "box.sop").c_str(), 0755), 0);
    // "box.sop" has a valid name and is stopped because it is no regular file. The others are
    // refused by name alone, before the folder is looked at, and so "../other.sop" fails for its
    // slash.
    for (const std::string_view name : {"box.sop", "..", "../other.sop", "other.txt"}) {
        EXPECT_NE(removeSong(folder.path(), name), "") << name;
    }
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"box.sop", "other.sop"}));
}

TEST(PageSongs, NamesThatAreNoSongFileOfTheirOwnAreRefused) {
    ScratchFolder folder;
    // 252 letters and the 4 bytes of the suffix make 256, one more than a name may have.
    const std::string tooLong = std::string(maxSongNameBytes - 3, 'a') + ".sop";
    // The explicit length keeps the bytes after the NUL; without it the string would be just "a".
    const std::string withNul("a\0b.sop", 7);
    for (const std::string_view name :
         {std::string_view(""), std::string_view("."), std::string_view(".."),
          std::string_view("../up.sop"), std::string_view("a/b.sop"), std::string_view(withNul),
          std::string_view(tooLong), std::string_view("notes.txt"), std::string_view(".sop"),
          std::string_view("tune.sop.exe")}) {
        const AddedSong added = addSong(folder.path(), name, songA);
        EXPECT_NE(added.error, "") << name;
        // An empty path shows that the refusal came before a candidate name was tried.
        EXPECT_EQ(added.path, "") << name;
    }
    EXPECT_TRUE(folder.entries().empty());
}

TEST(PageSongs, AFileLargerThanAnySongIsRefusedUnwritten) {
    ScratchFolder folder;
    // One byte over the limit, under a name that is fine, so only the size can be the reason.
    const std::vector<uint8_t> huge(maxSongBytes + 1);
    const AddedSong added = addSong(folder.path(), "huge.sop", huge);
    EXPECT_NE(added.error.find("larger than any SOP song"), std::string::npos) << added.error;
    EXPECT_TRUE(folder.entries().empty());
}

TEST(PageSongs, AFolderThatCannotTakeTheFileSaysSo) {
    ScratchFolder folder;
    // In a missing folder the name counts as free, so the failure arises when the part file is
    // opened.
    const AddedSong added = addSong(folder / "missing", "tune.sop", songA);
    EXPECT_NE(added.error.find("cannot be stored"), std::string::npos) << added.error;
}

}  // namespace
}  // namespace fmdeck
