/*
 * Checks the name masks and packed times from tables, and the directory search against real
 * entries in scratch folders. DosDirectory searches the process's current directory, so the search
 * tests change into the folder before find_first, and KeepWorkingDirectory is declared ahead of
 * the folder and so destroyed after it. The search is a small state machine: find_first opens it,
 * find_next moves it on, and match() looks up size and time late, which the tests use by altering
 * the folder between calls.
 */
#include "platform/dos/dos_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "testing/scratch_folder.h"
#include "testing/working_directory.h"

namespace fmdeck {
namespace {

// Every match of a search, name to attribute byte.
std::map<std::string, int> findAll(DosDirectory& dos, const std::string& mask, uint8_t attributes) {
    std::map<std::string, int> found;
    // find_first already stands on the first match, so the body runs before find_next is called.
    // The map makes the result independent of the order in which the host lists entries, which is
    // not fixed.
    for (bool more = dos.find_first(mask, attributes); more; more = dos.find_next()) {
        found[dos.match_name()] = dos.match_attribute();
    }
    return found;
}

TEST(MaskMatches, WildcardsAndLettersOfEitherCase) {
    struct Case {
        const char* mask;
        const char* name;
        bool matches;
    };
    // README matches "*.*" only on the second try, with the trailing ".*" dropped; "songs" fails
    // "SONG.*" even then, as nothing is left to take the last s. In "a*b*c" on "aXbYbZc" the first
    // b settles at index 2 and the second '*' then grows over "YbZ" until c fits.
    const Case cases[] = {
        {"*.sop", "SONG.SOP", true},
        {"*.sop", "song.sop", true},
        {"*.SOP", "Song.Sop", true},
        {"*.sop", "a.b.sop", true},
        {"*.sop", ".sop", true},
        {"*.sop", "song.sopx", false},
        {"*.sop", "song.so", false},
        {"*.sop", "sop", false},
        {"?.sop", "a.sop", true},
        {"?.sop", "ab.sop", false},
        {"*.*", "README", true},  // a trailing ".*" also takes no extension
        {"*.*", "a.b", true},
        {"*.*", "..", true},
        {"SONG.*", "song", true},
        {"SONG.*", "songs", false},
        {"*", "anything", true},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"", "a", false},
        // Other bytes compare as they are ("\303\234" is a capital U with
        // diaeresis in UTF-8, "\303\274" the small one).
        {"\303\234*", "\303\234ber.sop", true},
        {"\303\274*", "\303\234ber.sop", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mask_matches(c.name, c.mask), c.matches) << c.mask << " on " << c.name;
    }
}

TEST(DosDateTime, PacksLocalTimeAndClampsToTheYearsTheWordsHold) {
    struct Case {
        const char* what;
        std::time_t seconds;
        DosDateTime words;
    };
    // Times are built in local time because the words are packed from it. For 2005-01-02 the date
    // word is 25 * 512 + 1 * 32 + 2 = 12834, and 00:05:08 gives 5 * 32 + 4 = 164. Second 0 of the
    // host's clock falls in 1969 or 1970 in any time zone, so that case holds everywhere.
    const Case cases[] = {
        {"1999-12-31 23:59:58",
         local_time(1999, 12, 31, 23, 59, 58),
         {(19 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29}},
        {"2005-01-02 00:05:08",
         local_time(2005, 1, 2, 0, 5, 8),
         {(25 << 9) | (1 << 5) | 2, (0 << 11) | (5 << 5) | 4}},
        {"odd seconds round down",
         local_time(2024, 6, 15, 13, 0, 3),
         {(44 << 9) | (6 << 5) | 15, (13 << 11) | (0 << 5) | 1}},
        {"the first moment", local_time(1980, 1, 1, 0, 0, 0), {(0 << 9) | (1 << 5) | 1, 0}},
        {"the last year",
         local_time(2107, 12, 31, 23, 59, 59),
         {(127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29}},
        {"1970 is clamped", 0, {(0 << 9) | (1 << 5) | 1, 0}},
        {"1979-12-31 is clamped", local_time(1979, 12, 31, 12, 0, 0), {(0 << 9) | (1 << 5) | 1, 0}},
        {"2108 is clamped",
         local_time(2108, 1, 1, 0, 0, 0),
         {(127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29}},
    };
    for (const Case& c : cases) {
        const DosDateTime words = dos_date_time(c.seconds);
        EXPECT_EQ(words.date, c.words.date) << c.what;
        EXPECT_EQ(words.time, c.words.time) << c.what;
    }
}

TEST(DosDirectory, FindsDirectoriesAndRegularFilesOnly) {
    KeepWorkingDirectory keep;
    ScratchFolder folder;
    ASSERT_TRUE(folder.add_folder("sub"));
    ASSERT_TRUE(folder.add_folder(".config"));
    ASSERT_TRUE(folder.add_file("a.sop"));
    ASSERT_TRUE(folder.add_file("B.SOP"));
    ASSERT_TRUE(folder.add_file("notes.txt"));
    ASSERT_TRUE(folder.add_file(".hidden.sop"));
    // The pipe and the broken link carry names that match "*.sop", so their absence from the
    // results shows that they are left out by kind and not by name.
    ASSERT_TRUE(folder.add_fifo("pipe.sop"));
    ASSERT_TRUE(folder.add_link("broken.sop", "missing"));
    ASSERT_TRUE(folder.add_link("linked", "sub"));
    ASSERT_TRUE(folder.add_link("linked.sop", "a.sop"));
    DosDirectory dos;
    ASSERT_TRUE(dos.change_directory(folder.path()));

    struct Case {
        const char* mask;
        uint8_t attributes;
        std::map<std::string, int> found;
    };
    // An entry with two bits that need asking for, such as .config with 0x10 and 0x02, is found
    // only when both are in the search's attributes. The archive bit is not among those, so plain
    // files appear even in a search for directories.
    const Case cases[] = {
        {"*.*",
         attribute_any,
         {{".", 0x10},
          {"..", 0x10},
          {"sub", 0x10},
          {".config", 0x12},
          {"linked", 0x10},
          {"a.sop", 0x20},
          {"B.SOP", 0x20},
          {"notes.txt", 0x20},
          {".hidden.sop", 0x22},
          {"linked.sop", 0x20}}},
        {"*.sop",
         attribute_any,
         {{"a.sop", 0x20}, {"B.SOP", 0x20}, {".hidden.sop", 0x22}, {"linked.sop", 0x20}}},
        // Hidden entries and directories only when asked for.
        {"*.*",
         attribute_archive,
         {{"a.sop", 0x20}, {"B.SOP", 0x20}, {"notes.txt", 0x20}, {"linked.sop", 0x20}}},
        {"*.SOP", attribute_directory, {{"a.sop", 0x20}, {"B.SOP", 0x20}, {"linked.sop", 0x20}}},
        {"*.mid", attribute_any, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(findAll(dos, c.mask, c.attributes), c.found) << c.mask << " " << +c.attributes;
    }
    // The last case found nothing, so this also covers find_next after a find_first that returned
    // false.
    EXPECT_FALSE(dos.find_next()) << "a search that ended stays ended";
}

TEST(DosDirectory, MatchCarriesSizeDateAndTime) {
    KeepWorkingDirectory keep;
    ScratchFolder folder;
    const std::time_t modified = local_time(2005, 1, 2, 13, 0, 2);
    ASSERT_TRUE(folder.add_file("song.sop", 1536, modified));
    // 5 GiB does not fit 32 bits. Cut to its low 32 bits it would read as 0x40000000, a believable
    // size, so the check below tells clamping from truncation.
    ASSERT_TRUE(folder.add_file("huge.sop", int64_t{5} << 30, modified));  // sparse
    DosDirectory dos;
    ASSERT_TRUE(dos.change_directory(folder.path()));

    ASSERT_TRUE(dos.find_first("song.sop", attribute_any));
    EXPECT_EQ(dos.match().size, 1536u);
    EXPECT_EQ(dos.match().date, (25 << 9) | (1 << 5) | 2);
    EXPECT_EQ(dos.match().time, (13 << 11) | (0 << 5) | 1);
    EXPECT_FALSE(dos.find_next());

    ASSERT_TRUE(dos.find_first("HUGE.SOP", attribute_any));
    EXPECT_EQ(dos.match().size, 0xFFFFFFFFu) << "larger than 32 bits";

    ASSERT_TRUE(folder.add_link("linked.sop", "song.sop"));
    ASSERT_TRUE(dos.find_first("linked.sop", attribute_any));
    EXPECT_EQ(dos.match().size, 1536u) << "a link has what it leads to";
    EXPECT_EQ(dos.match().date, (25 << 9) | (1 << 5) | 2);

    // Found, then removed before its details were asked for.
    ASSERT_TRUE(dos.find_first("song.sop", attribute_any));
    // The removal has to come between find_first and the first match(), which keeps what it read.
    // The lookup then fails, the name stays, and a zeroed status gives size 0 and a time that is
    // clamped to the start of 1980.
    ASSERT_EQ(::unlink((folder / "song.sop").c_str()), 0);
    EXPECT_EQ(dos.match().name, "song.sop");
    EXPECT_EQ(dos.match().size, 0u);
    EXPECT_EQ(dos.match().date, (0 << 9) | (1 << 5) | 1);
    EXPECT_EQ(dos.match().time, 0);
}

TEST(DosDirectory, ChangesToPathsAndListedNamesAndReadsTheAbsolutePath) {
    KeepWorkingDirectory keep;
    ScratchFolder folder;
    ASSERT_TRUE(folder.add_folder("sub"));
    ASSERT_TRUE(folder.add_folder("sub/deeper"));
    ASSERT_TRUE(folder.add_file("a.sop"));
    ASSERT_TRUE(folder.add_link("linked", "sub/deeper"));
    DosDirectory dos;

    struct Step {
        std::string path;
        bool changes;
        std::string current_after;
    };
    // Each step starts where the one before ended, so their order matters. The path with a NUL
    // would reach the host as "sub", which exists, so it must be refused before the call. The link
    // reads back as its target, since the host reports the resolved path, and the last step leaves
    // the search below at the root.
    const Step steps[] = {
        {folder.path(), true, folder.path()},
        {"sub", true, folder / "sub"},
        {"deeper", true, folder / "sub/deeper"},
        {"..", true, folder / "sub"},
        {"..", true, folder.path()},
        {"linked", true, folder / "sub/deeper"},  // a link leads to where it points
        {folder.path() + "/", true, folder.path()},
        {"missing", false, folder.path()},
        {"a.sop", false, folder.path()},  // a file is no directory
        {"", false, folder.path()},
        {std::string("sub\0x", 5), false, folder.path()},
        {"/", true, "/"},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(dos.change_directory(step.path), step.changes) << step.path;
        EXPECT_EQ(dos.current_directory(), step.current_after) << step.path;
    }

    // The root has neither "." nor "..".
    const std::map<std::string, int> at_root = findAll(dos, "*.*", attribute_any);
    EXPECT_EQ(at_root.count("."), 0u);
    EXPECT_EQ(at_root.count(".."), 0u);
    // Without this a search that failed outright would pass the two checks above.
    EXPECT_FALSE(at_root.empty());
}

TEST(DosDirectory, RemovedCurrentDirectoryHasNoPathAndNoEntriesButAParent) {
    KeepWorkingDirectory keep;
    ScratchFolder folder;
    ASSERT_TRUE(folder.add_folder("gone"));
    DosDirectory dos;
    ASSERT_TRUE(dos.change_directory(folder / "gone"));
    ASSERT_EQ(::rmdir((folder / "gone").c_str()), 0);
    EXPECT_EQ(dos.current_directory(), std::nullopt);
    // The search is false whether the host refuses to open the removed directory or opens it and
    // lists nothing.
    EXPECT_FALSE(dos.find_first("*.*", attribute_any));
    // The host still knows where it was: its parent can be changed to.
    EXPECT_TRUE(dos.change_directory(".."));
    EXPECT_EQ(dos.current_directory(), folder.path());
}

TEST(DosDirectory, DirectoryThatCannotBeListedOrEnteredIsNotChangedTo) {
    // The superuser passes the permission bits by, so the changes expected to fail would succeed.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "the superuser lists and enters every directory";
    }
    KeepWorkingDirectory keep;
    ScratchFolder folder;
    struct Case {
        const char* name;
        mode_t mode;
    };
    // The first two modes fail when the directory is opened for reading. 0600 passes that and
    // fails at fchdir, so it alone reaches the second half of the check.
    const Case cases[] = {
        {"no-access", 0000},
        {"enter-only", 0300},  // no reading
        {"list-only", 0600},   // no entering
    };
    DosDirectory dos;
    for (const Case& c : cases) {
        ASSERT_TRUE(folder.add_folder(c.name));
        ASSERT_EQ(::chmod((folder / c.name).c_str(), c.mode), 0);
        // Goes back by absolute path in each round, so that a wrongly accepted change in one case
        // does not shift the relative name in the next.
        ASSERT_TRUE(dos.change_directory(folder.path()));
        EXPECT_FALSE(dos.change_directory(c.name)) << c.name;
        EXPECT_EQ(dos.current_directory(), folder.path()) << c.name;
        ::chmod((folder / c.name).c_str(), 0755);  // so that it can be removed
    }
}

}  // namespace
}  // namespace fmdeck
