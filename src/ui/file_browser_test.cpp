/*
 * Checks the browser's text columns, path joining, list movement and directory listing by direct
 * calls, and its window by whole runs of browseFile. A run does not return until the window
 * closes, so what happens while it is open is checked from inside the key poll: serve() notes the
 * highlight, lets the test look at the shadow screen or change the disk, and only then types the
 * next key. A ScriptedKeys therefore has to be attached before run(), as nothing else in these
 * tests presses a key. Expected pictures are compared as glyph and attribute bytes of the shadow
 * buffer.
 */
#include "ui/file_browser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/pc/pc_screen.h"
#include "testing/scratch_folder.h"
#include "testing/screen_rig.h"
#include "testing/working_directory.h"

namespace fmdeck {
namespace {

// The character code comes first, then the scan code. Cursor keys have no character, so theirs is
// 0 and the scan code alone tells them apart; Enter and Esc carry both.
const KeyStroke up{0, 0x48, 0};
const KeyStroke down{0, 0x50, 0};
const KeyStroke home{0, 0x47, 0};
const KeyStroke end{0, 0x4F, 0};
const KeyStroke pageUp{0, 0x49, 0};
const KeyStroke pageDown{0, 0x51, 0};
const KeyStroke enter{13, 0x1C, 0};
const KeyStroke esc{27, 0x01, 0};

inline constexpr int windowX = 17;
inline constexpr int windowY = 7;
// 27 characters long. The title bar test relies on that length when it works out the padding, so a
// changed title needs a changed count there.
const char* const title = "Load W1M/SOP/IMS(Not Yet..)";

// Types the keys of a script one at a time, each when the browser polls with
// no key waiting; before each it notes where the highlight is (what the keys
// before it did) and calls `beforeKey` with the key's number. Past the end of
// the script it types Esc, so that a test that fails still ends.
class ScriptedKeys : public HostService {
public:
    // Attaches itself to the keyboard at once. Both references are kept, so the keyboard and the
    // browser have to outlive this object; the tests get that by declaring the Browser first.
    ScriptedKeys(BiosKeyboard& keyboard, const FileBrowser& browser, std::vector<KeyStroke> script)
        : keyboard_(keyboard), browser_(browser), script_(std::move(script)) {
        keyboard_.set_host(this);
    }
    // Detaches, because the keyboard would otherwise keep a pointer to a destroyed object.
    ~ScriptedKeys() override { keyboard_.set_host(nullptr); }

    bool serve() override {
        // Equal head and tail mean an empty key buffer. While a stroke is still waiting nothing is
        // added, so each key has been taken before the next position is noted; otherwise `seen`
        // could record a highlight that an earlier key had yet to move.
        if (keyboard_.data_word(BiosKeyboard::buffer_head_address) !=
            keyboard_.data_word(BiosKeyboard::buffer_tail_address)) {
            return false;
        }
        if (next_ < script_.size()) {
            // Noted before the key is typed, so seen[i] is the result of keys 0 to i-1. The effect
            // of the last key is not in it and has to be read from the browser after the run.
            seen.push_back({browser_.listTop(), browser_.listCursor()});
            if (beforeKey) {
                beforeKey(next_);
            }
            // The index moves on only here, after the callback, so the callback gets the
            // zero-based number of the key that is about to be typed.
            keyboard_.type(script_[next_++]);
        } else {
            // This Esc is not noted in `seen`, so seen.size() counts only keys of the script. A
            // size equal to the script's shows that the browser stayed open until the last of them
            // was typed.
            keyboard_.type(esc);
        }
        return false;
    }

    std::vector<ListPosition> seen;
    // May be left empty; serve() tests it before the call.
    std::function<void(std::size_t)> beforeKey;

private:
    BiosKeyboard& keyboard_;
    const FileBrowser& browser_;
    std::vector<KeyStroke> script_;
    std::size_t next_ = 0;
};

// A browser on a screen of its own. The ScreenRig base is built before the members, and
// `directory` before `browser`, so all four references handed to the browser name objects that
// already exist; keep that order.
struct Browser : ScreenRig {
    KeepWorkingDirectory keep;
    DosDirectory directory;
    FileBrowser browser{video, ui, keys, directory};

    Browser() {
        // glyph() and attr() dereference the shadow buffer, so it has to be allocated before a
        // test reads a cell.
        video.shadowAlloc();
        // Each scripted key is delivered on a poll that finds the keyboard empty, so any idle wait
        // would be paid again for every key.
        pc.keyboard.set_idle_sleep(std::chrono::microseconds(0));
    }
    // Opens the browser as the main program does; the keys come from a
    // ScriptedKeys attached to the keyboard.
    std::optional<std::string> run() {
        // Opens with slot 0, which is why the tests put their folder into songFolders()[0].
        return browser.browseFile(windowX, windowY, 0, title, "*.sop");
    }
    // A text cell is two bytes, glyph then attribute, and a row of 80 cells is 160 bytes. The
    // window corner (17, 7) is thus at 160 * 7 + 2 * 17 = 1154, with its attribute at 1155.
    // Coordinates are not checked against the screen size.
    uint8_t glyph(int x, int y) const { return video.shadow()->bytes[160 * y + 2 * x]; }
    // The high four bits are the background and the low four the foreground, so the pair written
    // 10/13 in the comments below is 0xAD.
    uint8_t attr(int x, int y) const { return video.shadow()->bytes[160 * y + 2 * x + 1]; }
    // Gives the raw glyph bytes, so expected strings must spell line-drawing and accented
    // characters as font codes, not as UTF-8.
    std::string row(int x, int y, int width) const {
        std::string text;
        for (int i = 0; i < width; ++i) {
            text += static_cast<char>(glyph(x + i, y));
        }
        return text;
    }
    // These are the host's names as stored, up to the NUL, not the cut and translated form on the
    // screen.
    std::vector<std::string> names() const {
        std::vector<std::string> listed;
        for (const DirEntry& entry : browser.entries()) {
            listed.emplace_back(entry.name.data());
        }
        return listed;
    }
};

TEST(EntryTexts, SizeDateAndTimeColumns) {
    struct SizeCase {
        uint32_t size;
        bool isDir;
        const char* text;
    };
    // The cases sit on both sides of each change of unit. For 1048575 bytes, 1048575 / 102 = 10280
    // and the last digit gives 1023.0K; one byte more is counted in kilobytes, 1024 / 102 = 10,
    // and gives 1.0M. The largest 32-bit size still fits the seven characters.
    const SizeCase sizes[] = {
        {0, false, "     0B"},       {102, false, "   102B"},
        {103, false, "   0.1K"},  // the tenth is (size / 102) mod 10
        {1536, false, "   1.5K"},    {2047, false, "   1.0K"},
        {1048575, false, "1023.0K"}, {1048576, false, "   1.0M"},
        {1572864, false, "   1.5M"}, {0xFFFFFFFF, false, "4095.0M"},
        {4096, true, "<-DIR->"},
    };
    for (const SizeCase& c : sizes) {
        EXPECT_STREQ(formatSizeText(c.size, c.isDir).data(), c.text) << c.size;
    }

    struct WordCase {
        uint16_t word;
        const char* text;
    };
    // Only the last two digits of the year are kept: 19 is 1999 and shows 99, 25 is 2005 and shows
    // 05, and the largest field value, 127, is 2107 and shows 07.
    const WordCase dates[] = {
        {(19 << 9) | (12 << 5) | 31, "99-12-31"},
        {(25 << 9) | (1 << 5) | 2, "05-01-02"},
        {(0 << 9) | (1 << 5) | 1, "80-01-01"},
        {(127 << 9) | (12 << 5) | 31, "07-12-31"},
    };
    for (const WordCase& c : dates) {
        EXPECT_STREQ(formatDateText(c.word).data(), c.text) << c.word;
    }
    // Seconds are stored halved, so 29 shows as 58 and an odd second cannot appear. Hours 0 and 12
    // both show 12 and differ only in the closing letter.
    const WordCase times[] = {
        {(0 << 11) | (5 << 5) | 4, "12:05:08a"},    {(12 << 11) | (30 << 5) | 0, "12:30:00p"},
        {(13 << 11) | (0 << 5) | 1, " 1:00:02p"},   {(11 << 11) | (59 << 5) | 29, "11:59:58a"},
        {(23 << 11) | (59 << 5) | 29, "11:59:58p"},
    };
    for (const WordCase& c : times) {
        EXPECT_STREQ(formatTimeText(c.word).data(), c.text) << c.word;
    }
}

TEST(JoinFolderAndName, OneSeparatorBetween) {
    EXPECT_EQ(joinFolderAndName("/", "NAME.SOP"), "/NAME.SOP");
    EXPECT_EQ(joinFolderAndName("/home/me/songs", "a.sop"), "/home/me/songs/a.sop");
    EXPECT_EQ(joinFolderAndName("/home/me/songs/", "a.sop"), "/home/me/songs/a.sop");
    // An empty folder does not end in a separator, so one is still put in, and the result is a
    // path from the root.
    EXPECT_EQ(joinFolderAndName("", "a.sop"), "/a.sop");
}

TEST(MoveInList, KeyTable) {
    struct Case {
        const char* what;
        int n;
        ListPosition from;
        KeyCode key;
        ListPosition to;
    };
    // With 45 entries on 30 rows the list top can be at most 15, so {15, 29} is entry 44, the
    // last. Paging moves the top by 30 and is then held to the limits: from 0 it stops at 15
    // instead of 30, and from 15 upwards it stops at 0 instead of -15.
    const Case cases[] = {
        {"Home", 45, {15, 29}, KEY_HOME, {0, 0}},
        {"End of a short list", 10, {0, 3}, KEY_END, {0, 9}},
        {"End of a long list", 45, {0, 0}, KEY_END, {15, 29}},
        {"End of thirty", 30, {0, 0}, KEY_END, {0, 29}},
        {"Up", 45, {5, 10}, KEY_UP, {5, 9}},
        {"Up on the top row scrolls", 45, {5, 0}, KEY_UP, {4, 0}},
        {"Up at the first entry", 45, {0, 0}, KEY_UP, {0, 0}},
        {"Left is Up", 45, {5, 0}, KEY_LEFT, {4, 0}},
        {"Down", 45, {0, 3}, KEY_DOWN, {0, 4}},
        {"Down on the bottom row scrolls", 45, {0, 29}, KEY_DOWN, {1, 29}},
        {"Down at the last entry", 45, {15, 29}, KEY_DOWN, {15, 29}},
        {"Down at the last of a short list", 10, {0, 9}, KEY_DOWN, {0, 9}},
        {"Right is Down", 45, {0, 29}, KEY_RIGHT, {1, 29}},
        {"Page Up on a short list", 10, {0, 5}, KEY_PGUP, {0, 0}},
        {"Page Up goes to the top row first", 45, {15, 29}, KEY_PGUP, {15, 0}},
        {"Page Up then pages", 100, {50, 0}, KEY_PGUP, {20, 0}},
        {"Page Up stops at the first entry", 45, {15, 0}, KEY_PGUP, {0, 0}},
        {"Page Down on a short list", 10, {0, 2}, KEY_PGDN, {0, 9}},
        {"Page Down goes to the bottom row first", 45, {0, 0}, KEY_PGDN, {0, 29}},
        {"Page Down then pages", 100, {20, 29}, KEY_PGDN, {50, 29}},
        {"Page Down stops at the last entry", 45, {0, 29}, KEY_PGDN, {15, 29}},
        {"a character key", 45, {3, 4}, 'a', {3, 4}},
        {"Shift+Down", 45, {3, 4}, KEY_DOWN + KEY_SHIFTED, {3, 4}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(moveInList(c.from, c.key, c.n), c.to) << c.what;
    }
    // With no entries the last index would be -1, so End and Page Down are the keys most likely to
    // leave the valid range here.
    for (KeyCode key : {KEY_HOME, KEY_END, KEY_UP, KEY_DOWN, KEY_PGUP, KEY_PGDN}) {
        EXPECT_EQ(moveInList({0, 0}, key, 0), (ListPosition{0, 0})) << "empty, key " << key;
    }
}

TEST(ScanDirectory, DirectoriesThenFilesEachByName) {
    // Declared before the browser and so destroyed after it; the folder is still there while the
    // browser's members are torn down.
    ScratchFolder folder;
    for (const char* name : {"zeta", "Alpha", "mid", "dir.sop"}) {
        ASSERT_TRUE(folder.add_folder(name));
    }
    // The second is even because the packed time word counts in steps of two; an odd one could not
    // come back unchanged in the time column.
    const std::time_t modified = local_time(2005, 1, 2, 13, 0, 2);
    for (const char* name : {"e.sop", "B.SOP", "a.sop", "d.sop", "c.Sop"}) {
        ASSERT_TRUE(folder.add_file(name, 1536, modified));
    }
    ASSERT_TRUE(folder.add_file("notes.txt"));
    ASSERT_TRUE(folder.add_fifo("pipe.sop"));  // no regular file: no archive meaning
    // The link's target does not exist. Like the pipe, it matches the mask by name but must not be
    // listed.
    ASSERT_TRUE(folder.add_link("gone.sop", "missing"));
    Browser b;
    ASSERT_TRUE(b.directory.change_directory(folder.path()));

    b.browser.scanDirectory("*.sop");
    // Sorting by bytes puts capitals before small letters, hence B.SOP before a.sop. The mask
    // ignores case, so B.SOP and c.Sop match, and dir.sop stays among the directories although its
    // name fits the mask.
    EXPECT_EQ(b.names(), (std::vector<std::string>{"..", "Alpha", "dir.sop", "mid", "zeta", "B.SOP",
                                                   "a.sop", "c.Sop", "d.sop", "e.sop"}));
    EXPECT_EQ(b.browser.dirCount(), 5);
    EXPECT_EQ(b.browser.fileCount(), 5);
    const DirEntry& dir = b.browser.entries()[1];
    EXPECT_EQ(dir.isDir, 1);
    EXPECT_STREQ(dir.sizeText.data(), "<-DIR->");
    // Five directories come first and B.SOP is entry 5, so entry 6 is a.sop.
    const DirEntry& file = b.browser.entries()[6];
    EXPECT_EQ(file.isDir, 0);
    EXPECT_STREQ(file.sizeText.data(), "   1.5K");
    EXPECT_STREQ(file.dateText.data(), "05-01-02");
    EXPECT_STREQ(file.timeText.data(), " 1:00:02p");
}

TEST(ScanDirectory, RootHasNoParentEntry) {
    Browser b;
    ASSERT_TRUE(b.directory.change_directory("/"));
    b.browser.scanDirectory("*.*");
    // Fatal on purpose: entry 0 is read next, and with at least one directory it exists and is a
    // directory.
    ASSERT_GT(b.browser.dirCount(), 0);
    EXPECT_STRNE(b.browser.entries()[0].name.data(), "..");
    EXPECT_STRNE(b.browser.entries()[0].name.data(), ".");
}

TEST(BrowseFile, WindowLayoutAndColoursThenTheScreenPutBack) {
    ScratchFolder folder;
    ASSERT_TRUE(folder.add_folder("sub"));
    ASSERT_TRUE(folder.add_file("a.sop", 102, local_time(2005, 1, 2, 13, 0, 2)));
    Browser b;
    b.browser.songFolders()[0] = folder.path();
    // Fills the screen with a glyph and colour that the window does not use for its background, so
    // a cell left unrestored or drawn outside the window shows up.
    b.video.setColor(1, 15);
    b.video.clearScreen(':');
    b.video.screenFlush();
    // A copy, not a reference, as the browser draws into this same buffer.
    const ShadowScreen before = *b.video.shadow();

    const int x = windowX;
    const int y = windowY;
    ScriptedKeys script(b.pc.keyboard, b.browser, {esc});
    // Shows that the callback ran. Without it, a script that was never served would skip all the
    // expectations inside and the test would still pass.
    bool looked = false;
    script.beforeKey = [&](std::size_t) {
        looked = true;
        // The shadow, black on black, and the window, 10/13.
        EXPECT_EQ(b.glyph(x + 44, y + 36), 0xCD);
        // The window covers 44 by 36 cells, so its last cell is (x + 43, y + 35). The shadow
        // reaches one cell further right and down and repeats that corner's glyph, unseen in black
        // on black.
        EXPECT_EQ(b.attr(x + 44, y + 36), 0x00);
        EXPECT_EQ(b.glyph(x + 45, y + 36), ':') << "nothing drawn right of the shadow";
        EXPECT_EQ(b.glyph(x, y), 0xC8);
        EXPECT_EQ(b.attr(x, y), 0xAD);
        EXPECT_EQ(b.glyph(x + 43, y + 35), 0xCD);
        EXPECT_EQ(b.attr(x + 43, y + 35), 0xAD);
        // The title bar, 42 cells in 12/4.
        EXPECT_EQ(b.row(x + 1, y + 1, 42), " " + std::string(title) + std::string(41 - 27, ' '));
        EXPECT_EQ(b.attr(x + 1, y + 1), 0xC4);
        EXPECT_EQ(b.attr(x + 42, y + 1), 0xC4);
        // The track runs from y + 4 to y + 31, 28 cells between the arrows. Entry 0 puts the thumb
        // on pixel row 0 of the first cell, glyph 0xF7. The three entries fill y + 3 to y + 5, so
        // y + 6 is the first row without one.
        const struct {
            int x, y;
            uint8_t glyph, attr;
        } cells[] = {
            // The list's edges: dark above and left, light below and right.
            {x + 2, y + 2, 0xCC, 0xA8},
            {x + 40, y + 2, 0xCC, 0xA8},
            {x + 1, y + 3, 0xD4, 0xA8},
            {x + 1, y + 32, 0xD4, 0xA8},
            {x + 2, y + 33, 0xC9, 0xAF},
            {x + 40, y + 33, 0xC9, 0xAF},
            {x + 41, y + 3, 0xD5, 0xAF},
            {x + 41, y + 32, 0xD5, 0xAF},
            // Column separators.
            {x + 14, y + 3, 0xB3, 0x8A},
            {x + 22, y + 20, 0xB3, 0x8A},
            {x + 31, y + 32, 0xB3, 0x8A},
            // The scroll bar: arrows, track, and the thumb on entry 0.
            {x + 42, y + 3, 0x1E, 0xA4},
            {x + 42, y + 32, 0x1F, 0xA4},
            {x + 42, y + 4, 0xF7, 0x39},
            {x + 42, y + 5, ' ', 0x35},
            {x + 42, y + 31, ' ', 0x35},
            // Rows without entries: the cleared list, its frame black on black.
            {x + 5, y + 6, ' ', 0x00},
            {x + 40, y + 32, 0xCD, 0x00},
        };
        for (const auto& c : cells) {
            EXPECT_EQ(b.glyph(c.x, c.y), c.glyph) << "cell " << c.x - x << ", " << c.y - y;
            EXPECT_EQ(b.attr(c.x, c.y), c.attr) << "cell " << c.x - x << ", " << c.y - y;
        }
        // Entry lines: name, size, date and time between the separators;
        // directories in 0/4, files in 0/7, the highlighted line reversed.
        const std::string dirDate = b.row(x + 23, y + 3, 8);
        const std::string dirTime = b.row(x + 32, y + 3, 9);
        EXPECT_EQ(b.row(x + 2, y + 3, 39),
                  "..          \263<-DIR->\263" + dirDate + "\263" + dirTime);
        // 21 cells are name 12, separator, size 7 and separator; the date after them is not fixed
        // by the test either.
        EXPECT_EQ(b.row(x + 2, y + 4, 21), "sub         \263<-DIR->\263");
        // The separator is written in octal because an octal escape ends after three digits. In
        // hex, the digits of the date would be taken as part of the escape.
        EXPECT_EQ(b.row(x + 2, y + 5, 39), "a.sop       \263   102B\26305-01-02\263 1:00:02p");
        // The first cell of each column, the first separator and the last cell of the time. Column
        // 14 keeps its own colour even on the highlighted line, where 0x04 turns into 0x40.
        for (int column : {2, 14, 15, 23, 32, 40}) {
            EXPECT_EQ(b.attr(x + column, y + 3), column == 14 ? 0x8A : 0x40) << column;
            EXPECT_EQ(b.attr(x + column, y + 4), column == 14 ? 0x8A : 0x04) << column;
            EXPECT_EQ(b.attr(x + column, y + 5), column == 14 ? 0x8A : 0x07) << column;
        }
    };
    EXPECT_EQ(b.run(), std::nullopt);
    EXPECT_TRUE(looked);
    // Compares the whole buffer, not just the window's area, so a stray write anywhere on the
    // screen counts as well.
    EXPECT_EQ(b.video.shadow()->bytes, before.bytes) << "the screen under the window is back";
    EXPECT_EQ(b.ui.depth(), 0);
}

TEST(BrowseFile, FortyFiveEntriesScrollAndTheThumbFollows) {
    ScratchFolder folder;
    for (int i = 0; i < 44; ++i) {  // and ".."
        char name[16];
        std::snprintf(name, sizeof name, "song%02d.sop", i);
        ASSERT_TRUE(folder.add_file(name));
    }
    Browser b;
    b.browser.songFolders()[0] = folder.path();
    // Keys 0 to 29 are the Downs, 30 is End, 31 and 32 are the Page Ups. The script holds no Esc;
    // the one typed past its end closes the window.
    std::vector<KeyStroke> keys(30, down);
    keys.insert(keys.end(), {end, pageUp, pageUp});
    ScriptedKeys script(b.pc.keyboard, b.browser, keys);
    const int x = windowX;
    const int y = windowY;
    script.beforeKey = [&](std::size_t key) {
        if (key == 31) {  // after End: the highlight on entry 44, the last
            EXPECT_EQ(b.row(x + 2, y + 3 + 29, 12), "song43.sop  ");
            EXPECT_EQ(b.attr(x + 2, y + 3 + 29), 0x70);
            // 219 is a pixel row of the 224 in the track: 219 / 8 = 27 gives the cell and the
            // remainder 3 the glyph, thumbGlyphs[3] = 0xF4.
            EXPECT_EQ(b.glyph(x + 42, y + 4 + 27), 0xF4) << "d = 44 * 224 / 45 = 219";
            EXPECT_EQ(b.attr(x + 42, y + 4 + 27), 0x39);
            EXPECT_EQ(b.glyph(x + 42, y + 4 + 26), ' ');
        }
    };
    EXPECT_EQ(b.run(), std::nullopt);
    ASSERT_EQ(b.browser.dirCount() + b.browser.fileCount(), 45);
    // Fatal, because the lines below index `seen` up to 32.
    ASSERT_EQ(script.seen.size(), keys.size());
    EXPECT_EQ(script.seen[29], (ListPosition{0, 29})) << "29 Downs";
    EXPECT_EQ(script.seen[30], (ListPosition{1, 29})) << "the 30th scrolls";
    EXPECT_EQ(script.seen[31], (ListPosition{15, 29})) << "End";
    EXPECT_EQ(script.seen[32], (ListPosition{15, 0})) << "Page Up to the top row";
    // The last key of the script has no entry in `seen`, so its effect is read from the browser
    // itself.
    EXPECT_EQ(b.browser.listTop(), 0) << "the second Page Up pages";
    EXPECT_EQ(b.browser.listCursor(), 0);
}

TEST(BrowseFile, ReturnsTheChosenPathAndRemembersItsFolder) {
    ScratchFolder folder;
    ASSERT_TRUE(folder.add_file("a.sop"));
    ASSERT_TRUE(folder.add_folder("sub"));
    ASSERT_TRUE(folder.add_file("sub/b.sop"));
    ASSERT_TRUE(folder.add_folder("sub/deeper"));
    ASSERT_TRUE(folder.add_file("a_very_long_song_name.sop"));
    struct Case {
        const char* what;
        std::vector<KeyStroke> keys;  // over "..", "sub", "a.sop", "a_very_long..."
        std::string path;
        std::string folderAfter;
    };
    // In the top folder a.sop sorts before a_very_long_song_name.sop, since '.' is a lower byte
    // than '_'. Inside "sub" the list is "..", "deeper", "b.sop", so two Downs from the top reach
    // the song.
    const Case cases[] = {
        {"a file here", {down, down, enter}, folder / "a.sop", folder.path()},
        {"a long name as it is", {end, enter}, folder / "a_very_long_song_name.sop", folder.path()},
        {"in a subdirectory",
         {down, enter, down, down, enter},
         folder / "sub/b.sop",
         folder / "sub"},
        {"into it and back by \"..\"",
         {down, enter, enter, down, down, enter},
         folder / "a.sop",
         folder.path()},
        // "deeper" holds no song: only its "..", which leads back to the top
        // of "sub".
        {"Enter on a directory lists it from its top",
         {down, enter, down, enter, enter, down, down, enter},
         folder / "sub/b.sop",
         folder / "sub"},
    };
    for (const Case& c : cases) {
        // A new browser for each case, so that the listing, highlight and remembered folder of one
        // cannot carry over into the next.
        Browser b;
        b.browser.songFolders()[0] = folder.path();
        ScriptedKeys script(b.pc.keyboard, b.browser, c.keys);
        EXPECT_EQ(b.run(), c.path) << c.what;
        EXPECT_EQ(b.browser.songFolders()[0], c.folderAfter) << c.what;
    }
}

TEST(BrowseFile, CancelAfterEnteringASubdirectoryKeepsTheRememberedFolder) {
    ScratchFolder folder;
    ASSERT_TRUE(folder.add_folder("sub"));
    ASSERT_TRUE(folder.add_file("a.sop"));
    Browser b;
    b.browser.songFolders()[0] = folder.path();
    {
        // The inner block ends this script's life, so it has detached from the keyboard before the
        // second one attaches.
        ScriptedKeys script(b.pc.keyboard, b.browser, {down, enter, esc});
        EXPECT_EQ(b.run(), std::nullopt);
    }
    EXPECT_EQ(b.browser.songFolders()[0], folder.path());
    // The two places differ after a cancel: the slot is changed only by choosing a file, while the
    // process stays in the directory last entered. The second run has to start from the slot to
    // find a.sop.
    EXPECT_EQ(b.directory.current_directory(), folder / "sub") << "left where the user went";

    ScriptedKeys script(b.pc.keyboard, b.browser, {down, down, enter});
    EXPECT_EQ(b.run(), folder / "a.sop") << "the next opening is back in the folder";
}

TEST(BrowseFile, EmptyListingShowsNothingAndOnlyEscCloses) {
    // A removed directory lists nothing at all, not even "..", and the
    // built-in folder names no host folder to fall back on.
    ScratchFolder folder;
    ASSERT_TRUE(folder.add_folder("gone"));
    Browser b;
    ASSERT_TRUE(b.directory.change_directory(folder / "gone"));
    ASSERT_EQ(::rmdir((folder / "gone").c_str()), 0);
    // If slot 0 named a real folder, the browser would move there and the listing would not be
    // empty.
    ASSERT_EQ(b.browser.songFolders()[0], "C:\\WREN\\_SOP");

    const int x = windowX;
    const int y = windowY;
    // The script ends with its own Esc, which is noted in `seen`. Had Enter closed the window,
    // seen.size() would be 7 and not 8.
    const std::vector<KeyStroke> keys = {down, end, pageDown, pageUp, up, home, enter, esc};
    ScriptedKeys script(b.pc.keyboard, b.browser, keys);
    script.beforeKey = [&](std::size_t) {
        for (int column = 2; column <= 13; ++column) {
            EXPECT_EQ(b.attr(x + column, y + 3), 0x00) << "no line, no highlight: " << column;
        }
        // Rows 4 to 31 are the whole track, so a thumb drawn at any height would be found.
        for (int row = 4; row <= 31; ++row) {
            EXPECT_EQ(b.glyph(x + 42, y + row), ' ') << "no thumb, row " << row;
        }
    };
    EXPECT_EQ(b.run(), std::nullopt);
    EXPECT_EQ(b.browser.entries().size(), 0u);
    for (const ListPosition& position : script.seen) {
        EXPECT_EQ(position, (ListPosition{0, 0}));
    }
    EXPECT_EQ(script.seen.size(), keys.size()) << "Enter did not close it";
}

// The remembered folder (and the one the process stands in) removed while
// the player runs: the browser opens in the nearest folder above it that is
// still there, and a file chosen there is remembered.
TEST(BrowseFile, ARemovedRememberedFolderFallsBackToItsNearestParent) {
    ScratchFolder folder;
    ASSERT_TRUE(folder.add_folder("songs"));
    ASSERT_TRUE(folder.add_folder("songs/old"));
    ASSERT_TRUE(folder.add_folder("songs/old/deeper"));
    ASSERT_TRUE(folder.add_file("songs/a.sop"));
    Browser b;
    ASSERT_TRUE(b.directory.change_directory(folder / "songs/old/deeper"));
    b.browser.songFolders()[0] = folder / "songs/old/deeper";
    // The inner folder goes first, since rmdir removes only empty directories. By then the
    // process's own current directory is gone too, so the browser cannot simply stay where it is.
    ASSERT_EQ(::rmdir((folder / "songs/old/deeper").c_str()), 0);
    ASSERT_EQ(::rmdir((folder / "songs/old").c_str()), 0);
    ScriptedKeys script(b.pc.keyboard, b.browser, {down, enter});
    EXPECT_EQ(b.run(), folder / "songs/a.sop");
    EXPECT_EQ(b.names(), (std::vector<std::string>{"..", "a.sop"}));
    EXPECT_EQ(b.browser.songFolders()[0], folder / "songs");
}

TEST(BrowseFile, DirectoryThatCannotBeEnteredListsTheCurrentOneAgain) {
    ScratchFolder folder;
    ASSERT_TRUE(folder.add_folder("other"));
    ASSERT_TRUE(folder.add_folder("vanishing"));
    ASSERT_TRUE(folder.add_file("a.sop"));
    Browser b;
    b.browser.songFolders()[0] = folder.path();
    // "..", "other", "vanishing", "a.sop": the third goes before Enter.
    ScriptedKeys script(b.pc.keyboard, b.browser, {down, down, enter, end, enter});
    script.beforeKey = [&](std::size_t key) {
        if (key == 2) {
            // Key 2 is the first Enter: the folder is still in the list on the screen but is gone
            // when the key acts on it. A fatal assertion here leaves only the callback, and the
            // run goes on.
            ASSERT_EQ(::rmdir((folder / "vanishing").c_str()), 0);
        }
    };
    EXPECT_EQ(b.run(), folder / "a.sop");
    EXPECT_EQ(b.names(), (std::vector<std::string>{"..", "other", "a.sop"}));
    // seen[3] is noted after the failed Enter. The highlight was on entry 2, so {0, 0} shows that
    // the position was reset and not merely kept.
    EXPECT_EQ(script.seen[3], (ListPosition{0, 0})) << "the listing starts over";
}

TEST(BrowseFile, FolderThatCannotBeEnteredListsAndReturnsTheCurrentDirectory) {
    ScratchFolder folder;
    ASSERT_TRUE(folder.add_file("a.sop"));
    Browser b;
    EXPECT_EQ(b.browser.songFolders()[0], "C:\\WREN\\_SOP");
    EXPECT_EQ(b.browser.songFolders()[8], "C:\\WREN\\_SOP");
    EXPECT_EQ(b.browser.songFolders()[9], "");
    // Slot 0 still holds the built-in folder, which the host does not have, so the browser stays
    // in the directory set here. Both the returned path and the new value of the slot must then
    // come from the current directory, not from the old slot.
    ASSERT_TRUE(b.directory.change_directory(folder.path()));
    ScriptedKeys script(b.pc.keyboard, b.browser, {down, enter});
    EXPECT_EQ(b.run(), folder / "a.sop");
    EXPECT_EQ(b.browser.songFolders()[0], folder.path());
}

TEST(BrowseFile, NamesShowThroughTheFontsGlyphs) {
    ScratchFolder folder;
    ASSERT_TRUE(folder.add_file("a_very_long_song_name.sop"));
    // Octal again, as the letters b and e that follow are hex digits and would be drawn into a hex
    // escape.
    ASSERT_TRUE(folder.add_file("\303\234ber.sop"));  // U+00DC in UTF-8
    ASSERT_TRUE(folder.add_file("esc\x1B[2J.sop"));
    ASSERT_TRUE(folder.add_file("\xFF\xFE.sop"));
    Browser b;
    b.browser.songFolders()[0] = folder.path();
    const int x = windowX;
    const int y = windowY;
    ScriptedKeys script(b.pc.keyboard, b.browser, {end, enter});
    script.beforeKey = [&](std::size_t key) {
        if (key == 0) {
            // "..", then the files by their bytes.
            EXPECT_EQ(b.row(x + 2, y + 4, 12), "a_very_long\xAF");
            EXPECT_EQ(b.row(x + 2, y + 5, 12), "esc?[2J.sop ");
            // The two UTF-8 bytes take one cell, 0x9A in the font, so four spaces pad the name to
            // 12. The expected string is split after the escape to keep "be" out of it.
            EXPECT_EQ(b.row(x + 2, y + 6, 12),
                      "\x9A"
                      "ber.sop    ");
            // Bytes that are not valid UTF-8 show as one question mark each, as the escape
            // character does above; the file can still be told apart because only the screen text
            // is changed.
            EXPECT_EQ(b.row(x + 2, y + 7, 12), "??.sop      ");
        }
    };
    // 0xFF sorts after every other first byte here, so End lands on this file. The path returned
    // holds its original bytes, not the question marks shown.
    EXPECT_EQ(b.run(), folder / "\xFF\xFE.sop");
}

}  // namespace
}  // namespace fmdeck
