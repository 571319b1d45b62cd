// The file browser: the pop-up window in which the user picks the next song.
// It lists the subdirectories and the files that match a mask in the current
// directory, each with its size, date and time, lets the user walk the list
// and into other directories with the keys, and gives back the full path of
// the chosen file, or nothing when the user cancels. It remembers, per folder
// slot, the folder in which a file was last chosen and opens there next time.
//
// The main program opens it on Alt+P at (17, 7) with folder slot 0, the title
// "Load W1M/SOP/IMS(Not Yet..)" and the mask "*.sop", and writes the current
// directory into slot 0 at start-up. The browser changes the process's
// current directory as the user walks, and leaves it changed.
//
// Foreground only. Its loop spins as the player's does (draw, read a key
// without waiting, act, flush); the key poll of the BIOS keyboard is where the
// host paces it. The timer interrupt keeps playing meanwhile; the browser
// neither reads nor changes playback state.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos/dos_directory.h"
#include "ui/keys.h"
#include "ui/ui_primitives.h"

namespace fmdeck {

// Where and how the main program opens the browser.
inline constexpr int browserX = 17;
inline constexpr int browserY = 7;
inline constexpr int browserFolderSlot = 0;
inline constexpr std::string_view browserTitle = "Load W1M/SOP/IMS(Not Yet..)";
inline constexpr std::string_view browserMask = "*.sop";

inline constexpr int songFolderSlots = 20;
// What slots 0-8 hold until the main program or a chosen file changes them;
// slots 9-19 start empty.
inline constexpr char defaultSongFolder[] = "C:\\WREN\\_SOP";
inline constexpr int defaultSongFolderSlots = 9;

inline constexpr int listRows = 30;  // entry lines in the window
inline constexpr int nameCells = 12;
// Room for the longest name a host directory holds (255 bytes) and its NUL.
inline constexpr int nameBytes = 256;

// The scroll thumb's glyph for each pixel row within its cell: a line of one
// pixel at row 0 down to row 7.
inline constexpr std::array<uint8_t, 8> thumbGlyphs = {0xF7, 0xF6, 0xF5, 0xF4,
                                                       0xF3, 0xF2, 0xF1, 0xF0};

// One line of the listing. `name` is the host's name as the directory search
// gives it (the screen shows it through nameGlyphs, the returned path and
// the change of directory use it as it is); the texts are the columns.
struct DirEntry {
    std::array<char, nameBytes> name;
    int32_t isDir;
    std::array<char, 8> sizeText;   // 7 characters
    std::array<char, 9> dateText;   // 8 characters
    std::array<char, 10> timeText;  // 9 characters
};

// The size column: "<-DIR->" for a directory; "   %3uB" up to 102 bytes;
// "%4u.%uK" below 1 MiB and "%4u.%uM" from there, the digit after the point
// being (size / 102) mod 10 on the size in bytes or, for megabytes, in
// kilobytes: a quick tenth that the eye does not check (2047 bytes: 1.0K).
std::array<char, 8> formatSizeText(uint32_t size, bool isDir);
// "yy-mm-dd" from the packed date word (bits 15-9 year - 1980, 8-5 month,
// 4-0 day), year first.
std::array<char, 9> formatDateText(uint16_t date);
// "hh:mm:ssa" or "hh:mm:ssp" on a 12-hour clock, the hour padded with a
// space and 0 shown as 12, from the packed time word (bits 15-11 hour, 10-5
// minute, 4-0 seconds / 2).
std::array<char, 10> formatTimeText(uint16_t time);

// The path of `name` in `folder`: the two joined by the host's separator,
// unless the folder ends in one already (the root "/" gives "/NAME.SOP").
std::string joinFolderAndName(std::string_view folder, std::string_view name);

// Where the highlight is: the entry on the first list row, and the
// highlighted row (0-29). The highlighted entry is listTop + listCursor.
struct ListPosition {
    int listTop = 0;
    int listCursor = 0;
    bool operator==(const ListPosition&) const = default;
};

// The movement keys over `entryCount` entries: Home, End, Up or Left, Down or
// Right, Page Up and Page Down (which first move the highlight to the top or
// bottom row, and page only on the second press). Any other key, and every
// key over an empty listing, leaves the position as it is.
ListPosition moveInList(ListPosition position, KeyCode key, int entryCount);

class FileBrowser {
public:
    FileBrowser(TextVideo& video, UiPrimitives& ui, KeyReader& keys, DosDirectory& directory);
    FileBrowser(const FileBrowser&) = delete;
    FileBrowser& operator=(const FileBrowser&) = delete;

    // Runs the window with its top-left corner at (x, y), opening in the
    // folder of `folderSlot` (clamped to 0-19), or in the nearest folder
    // above it when that one is gone, until Esc cancels it or
    // Enter picks a file. Returns the chosen file's full path, or nothing.
    // The screen under the window is put back exactly, whatever the outcome;
    // the caller flushes it.
    std::optional<std::string> browseFile(int x, int y, int folderSlot, std::string_view title,
                                          std::string_view mask);

    // Rebuilds the listing from the current directory: first the
    // directories ("..", not "."), then the files with the archive
    // attribute that match `mask`, each group sorted by name byte by byte.
    // The searches ask for every attribute, so hidden entries (dot-names)
    // are listed as well.
    void scanDirectory(std::string_view mask);
    // The visible entry lines, the highlight and the scroll bar of the
    // window at (x, y).
    void drawFileList(int x, int y);
    // One entry line from (x, y): name, size, date and time.
    void drawEntryLine(int x, int y, bool highlighted, const DirEntry& entry);

    // The folder of each slot, as the current directory service gives it.
    std::array<std::string, songFolderSlots>& songFolders() { return songFolders_; }
    std::span<const DirEntry> entries() const {
        return {entries_.get(), static_cast<std::size_t>(dirCount_ + fileCount_)};
    }
    int dirCount() const { return dirCount_; }
    int fileCount() const { return fileCount_; }
    int listTop() const { return listTop_; }
    int listCursor() const { return listCursor_; }
    // While the window runs, the highlighted entry's name (the host shows it
    // in full beside the screen); none otherwise, or over an empty listing.
    std::optional<std::string> highlightedName() const;

private:
    int entryCount() const { return dirCount_ + fileCount_; }
    void drawWindow(int x, int y, std::string_view title);
    void drawListFrame(int x, int y);
    // The directories of "*.*" (isDir) or the files of `mask` that go into
    // the listing: how many a search finds, and storing up to `count` of them
    // from entry `first` on, which gives how many it stored.
    int countEntries(std::string_view mask, bool isDir);
    int fillEntries(std::string_view mask, bool isDir, int first, int count);

    TextVideo& video_;
    UiPrimitives& ui_;
    KeyReader& keys_;
    DosDirectory& directory_;
    std::array<std::string, songFolderSlots> songFolders_;
    std::unique_ptr<DirEntry[]> entries_;
    int dirCount_ = 0;
    int fileCount_ = 0;
    int listTop_ = 0;
    int listCursor_ = 0;
    bool running_ = false;  // browseFile's window is up
};

}  // namespace fmdeck
