#include "ui/file_browser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "ui/name_glyphs.h"

namespace fmdeck {

namespace {

// The window at (x, y), as offsets from its corner.
//   (0, 0)-(44, 36)   the saved area: the window and its drop shadow
//   (1, 1)-(44, 36)   drop shadow, thin box in 0/0
//   (0, 0)-(43, 35)   window, thin box in 10/13
//   (1, 1)            title bar, 42 cells in 12/4
//   row 2, 2-40       the list's upper edge: 0xCC (a dark bottom line) in 10/8
//   column 1, 3-32    its left edge: 0xD4 (a dark right line) in 10/8
//   row 33, 2-40      its lower edge: 0xC9 (a light top line) in 10/15
//   column 41, 3-32   its right edge: 0xD5 (a light left line) in 10/15
//   (2, 3)-(40, 32)   the list: 30 rows of 39 cells on black
//   columns 14, 22, 31  column separators, 0xB3 in 8/10
//   (42, 3), (42, 32) scroll arrows 0x1E and 0x1F in 10/4
//   column 42, 4-31   scroll track, spaces in 3/5; the thumb in 3/9
constexpr int savedWidth = 45;
constexpr int savedHeight = 37;
constexpr int listLeft = 2;
constexpr int listTopRow = 3;
constexpr int listRight = 40;
constexpr int listWidth = listRight - listLeft + 1;
constexpr int scrollColumn = 42;
constexpr int trackCells = listRows - 2;
constexpr int trackSteps = trackCells * 8;  // one per pixel row
constexpr std::array<int, 3> separatorColumns = {14, 22, 31};
static_assert(listWidth == 39 && trackSteps == 224);

// Each entry line's columns, from its start at the list's left edge.
constexpr int sizeColumn = 13;
constexpr int dateColumn = 21;
constexpr int timeColumn = 30;

constexpr uint8_t upperEdgeGlyph = 0xCC;
constexpr uint8_t leftEdgeGlyph = 0xD4;
constexpr uint8_t lowerEdgeGlyph = 0xC9;
constexpr uint8_t rightEdgeGlyph = 0xD5;
constexpr uint8_t separatorGlyph = 0xB3;
constexpr uint8_t arrowUpGlyph = 0x1E;
constexpr uint8_t arrowDownGlyph = 0x1F;

constexpr uint32_t kibibyte = 1024;
constexpr uint32_t mebibyte = 1024 * 1024;
constexpr uint32_t largestByteCount = 102;
constexpr char directorySizeText[] = "<-DIR->";

// The name as stored: up to its NUL, and never past the field.
std::string_view entryName(const DirEntry& entry) {
    return {entry.name.data(), ::strnlen(entry.name.data(), entry.name.size())};
}

// Changes to `folder` or, when that fails, to the nearest folder above it
// that can be entered, up to the root. False when none can.
bool enterNearest(DosDirectory& directory, std::string folder) {
    for (;;) {
        if (directory.change_directory(folder)) {
            return true;
        }
        while (folder.size() > 1 && folder.back() == '/') {
            folder.pop_back();
        }
        const std::size_t separator = folder.rfind('/');
        if (separator == std::string::npos || folder == "/") {
            return false;
        }
        folder.resize(separator == 0 ? 1 : separator);
    }
}

bool byName(const DirEntry& a, const DirEntry& b) {
    return entryName(a) < entryName(b);  // byte by byte, as unsigned values
}

// Which matches go into the listing: the directories of "*.*" but ".", and
// the files of the mask that carry the archive attribute. A name longer than
// a directory can hold is never found; one that would not fit `name` is
// left out rather than cut, so that no shortened name is ever entered.
bool isListed(const std::string& name, uint8_t attribute, bool isDir) {
    if (name.size() >= nameBytes) {
        return false;
    }
    if (isDir) {
        return (attribute & attribute_directory) != 0 && name != ".";
    }
    return (attribute & attribute_archive) != 0;
}

}  // namespace

std::array<char, 8> formatSizeText(uint32_t size, bool isDir) {
    std::array<char, 8> text{};
    if (isDir) {
        std::memcpy(text.data(), directorySizeText, sizeof directorySizeText);
    } else if (size <= largestByteCount) {
        std::snprintf(text.data(), text.size(), "   %3uB", static_cast<unsigned>(size));
    } else if (size < mebibyte) {
        std::snprintf(text.data(), text.size(), "%4u.%uK", static_cast<unsigned>(size / kibibyte),
                      static_cast<unsigned>(size / largestByteCount % 10));
    } else {
        std::snprintf(text.data(), text.size(), "%4u.%uM", static_cast<unsigned>(size / mebibyte),
                      static_cast<unsigned>(size / kibibyte / largestByteCount % 10));
    }
    return text;
}

std::array<char, 9> formatDateText(uint16_t date) {
    const int year = date >> 9;
    const int month = date >> 5 & 0x0F;
    const int day = date & 0x1F;
    std::array<char, 9> text{};
    std::snprintf(text.data(), text.size(), "%02d-%02d-%02d", (year + 80) % 100, month, day);
    return text;
}

std::array<char, 10> formatTimeText(uint16_t time) {
    const int hour = time >> 11;
    const int minute = time >> 5 & 0x3F;
    const int seconds = (time & 0x1F) * 2;
    const bool afternoon = hour >= 12;
    const int clockHour = afternoon ? hour - 12 : hour;
    std::array<char, 10> text{};
    std::snprintf(text.data(), text.size(), "%2d:%02d:%02d%c", clockHour == 0 ? 12 : clockHour,
                  minute, seconds, afternoon ? 'p' : 'a');
    return text;
}

std::string joinFolderAndName(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    path += name;
    return path;
}

ListPosition moveInList(ListPosition position, KeyCode key, int entryCount) {
    const int n = entryCount;
    if (n <= 0) {
        return position;
    }
    ListPosition& p = position;
    switch (key) {
        case KEY_HOME:
            return {0, 0};
        case KEY_END:
            return n < listRows ? ListPosition{0, n - 1} : ListPosition{n - listRows, listRows - 1};
        case KEY_UP:
        case KEY_LEFT:
            if (--p.listCursor < 0) {
                p.listCursor = 0;
                if (p.listTop > 0) {
                    --p.listTop;
                }
            }
            return p;
        case KEY_DOWN:
        case KEY_RIGHT:
            if (p.listCursor < n - 1) {
                ++p.listCursor;
            }
            if (p.listCursor > listRows - 1) {
                p.listCursor = listRows - 1;
                if (p.listTop < n - listRows) {
                    ++p.listTop;
                }
            }
            return p;
        case KEY_PGUP:
            if (n < listRows) {
                return {0, 0};
            }
            if (p.listCursor > 0) {
                p.listCursor = 0;
            } else {
                p.listTop = std::max(p.listTop - listRows, 0);
            }
            return p;
        case KEY_PGDN:
            if (n < listRows) {
                return {0, n - 1};
            }
            if (p.listCursor < listRows - 1) {
                p.listCursor = listRows - 1;
            } else {
                p.listTop = std::min(p.listTop + listRows, n - listRows);
            }
            return p;
        default:
            return p;
    }
}

FileBrowser::FileBrowser(TextVideo& video, UiPrimitives& ui, KeyReader& keys,
                         DosDirectory& directory)
    : video_(video), ui_(ui), keys_(keys), directory_(directory) {
    std::fill_n(songFolders_.begin(), defaultSongFolderSlots, std::string(defaultSongFolder));
}

std::optional<std::string> FileBrowser::browseFile(int x, int y, int folderSlot,
                                                   std::string_view title, std::string_view mask) {
    enum class Outcome { running, cancelled, chosen };
    const auto slot = static_cast<std::size_t>(std::clamp(folderSlot, 0, songFolderSlots - 1));
    const std::string maskText(mask);
    listTop_ = 0;
    listCursor_ = 0;
    Outcome outcome = Outcome::running;
    running_ = true;

    // A remembered folder that is gone (removed while the player runs) opens
    // the nearest folder above it that can still be entered; one that names
    // no host folder at all leaves the listing of the current directory. The
    // folder text is always the directory listed, so that the path returned
    // names the file the user saw.
    enterNearest(directory_, songFolders_[slot]);
    std::string folder = directory_.current_directory().value_or(songFolders_[slot]);
    scanDirectory(maskText);

    ui_.pushScreenRect(x, y, x + savedWidth - 1, y + savedHeight - 1);
    drawWindow(x, y, title);

    std::string chosenName;
    while (outcome == Outcome::running) {
        drawFileList(x, y);
        const KeyCode key = keys_.readKey();
        const int n = entryCount();
        if (key == KEY_ESC) {
            outcome = Outcome::cancelled;
        } else if (key == KEY_ENTER) {
            if (n > 0) {
                const DirEntry& entry = entries_[static_cast<std::size_t>(listTop_ + listCursor_)];
                if (entry.isDir != 0) {
                    const std::string name(entryName(entry));  // the rescan frees the entry
                    const bool entered = directory_.change_directory(name);
                    scanDirectory(maskText);
                    folder = directory_.current_directory().value_or(
                        entered ? joinFolderAndName(folder, name) : folder);
                    listTop_ = 0;
                    listCursor_ = 0;
                    drawListFrame(x, y);
                    drawFileList(x, y);
                } else {
                    songFolders_[slot] = folder;
                    chosenName = entryName(entry);
                    outcome = Outcome::chosen;
                }
            }
        } else {
            const ListPosition moved = moveInList({listTop_, listCursor_}, key, n);
            listTop_ = moved.listTop;
            listCursor_ = moved.listCursor;
        }
        video_.screenFlush();
    }

    ui_.popScreenRect();
    running_ = false;
    if (outcome == Outcome::cancelled) {
        return std::nullopt;
    }
    return joinFolderAndName(songFolders_[slot], chosenName);
}

std::optional<std::string> FileBrowser::highlightedName() const {
    const int at = listTop_ + listCursor_;
    if (!running_ || at < 0 || at >= entryCount()) {
        return std::nullopt;
    }
    return std::string(entryName(entries_[static_cast<std::size_t>(at)]));
}

void FileBrowser::scanDirectory(std::string_view mask) {
    const int dirs = countEntries("*.*", true);
    const int files = countEntries(mask, false);

    entries_.reset();
    dirCount_ = 0;
    fileCount_ = 0;
    if (dirs + files == 0) {
        return;
    }
    entries_.reset(new (std::nothrow) DirEntry[static_cast<std::size_t>(dirs + files)]());
    if (entries_ == nullptr) {
        return;  // no memory for a listing: an empty one
    }
    // The directory may change between the walks: the counts are what was
    // stored, so that no record stays empty.
    dirCount_ = fillEntries("*.*", true, 0, dirs);
    fileCount_ = fillEntries(mask, false, dirCount_, files);
    DirEntry* const first = entries_.get();
    std::sort(first, first + dirCount_, byName);
    std::sort(first + dirCount_, first + dirCount_ + fileCount_, byName);
}

int FileBrowser::countEntries(std::string_view mask, bool isDir) {
    int found = 0;
    for (bool more = directory_.find_first(mask, attribute_any); more;
         more = directory_.find_next()) {
        found += isListed(directory_.match_name(), directory_.match_attribute(), isDir) ? 1 : 0;
    }
    return found;
}

int FileBrowser::fillEntries(std::string_view mask, bool isDir, int first, int count) {
    int stored = 0;
    for (bool more = directory_.find_first(mask, attribute_any); more && stored < count;
         more = directory_.find_next()) {
        if (!isListed(directory_.match_name(), directory_.match_attribute(), isDir)) {
            continue;
        }
        const DirectoryMatch& match = directory_.match();
        DirEntry& entry = entries_[static_cast<std::size_t>(first + stored)];
        std::memcpy(entry.name.data(), match.name.data(), match.name.size());
        entry.isDir = isDir ? 1 : 0;
        entry.sizeText = formatSizeText(match.size, isDir);
        entry.dateText = formatDateText(match.date);
        entry.timeText = formatTimeText(match.time);
        ++stored;
    }
    return stored;
}

void FileBrowser::drawFileList(int x, int y) {
    const int n = entryCount();
    const int shown = std::clamp(n - listTop_, 0, listRows);
    for (int k = 0; k < shown; ++k) {
        drawEntryLine(x + listLeft, y + listTopRow + k, false,
                      entries_[static_cast<std::size_t>(listTop_ + k)]);
    }
    const int highlighted = listTop_ + listCursor_;
    if (highlighted >= 0 && highlighted < n) {
        drawEntryLine(x + listLeft, y + listTopRow + listCursor_, true,
                      entries_[static_cast<std::size_t>(highlighted)]);
    }

    video_.setColor(3, 5);
    video_.fillColumn(x + scrollColumn, y + listTopRow + 1, trackCells, ' ');
    video_.setColor(10, 4);
    video_.putCell(x + scrollColumn, y + listTopRow, arrowUpGlyph);
    video_.putCell(x + scrollColumn, y + listTopRow + listRows - 1, arrowDownGlyph);
    if (highlighted >= 0 && highlighted < n) {
        // A line of one pixel that moves down the track in 224 steps.
        const auto step = static_cast<int>(int64_t{highlighted} * trackSteps / n);
        video_.setColor(3, 9);
        video_.putCell(x + scrollColumn, y + listTopRow + 1 + step / 8,
                       thumbGlyphs[static_cast<std::size_t>(step % 8)]);
    }
}

void FileBrowser::drawEntryLine(int x, int y, bool highlighted, const DirEntry& entry) {
    const bool isDir = entry.isDir != 0;
    const int ink = isDir ? 4 : 7;
    if (highlighted) {
        video_.setColor(ink, 0);
    } else {
        video_.setColor(0, ink);
    }
    const std::string name = nameGlyphs(entryName(entry), nameCells);
    ui_.printAt(x, y, "%-12s", name.c_str());
    ui_.printAt(x + sizeColumn, y, "%7s", entry.sizeText.data());
    ui_.printAt(x + dateColumn, y, "%8s", entry.dateText.data());
    ui_.printAt(x + timeColumn, y, "%8s", entry.timeText.data());
}

void FileBrowser::drawWindow(int x, int y, std::string_view title) {
    video_.setColor(0, 0);
    ui_.drawBox(x + 1, y + 1, x + savedWidth - 1, y + savedHeight - 1, BOX_THIN);
    video_.setColor(10, 13);
    ui_.drawBox(x, y, x + savedWidth - 2, y + savedHeight - 2, BOX_THIN);
    video_.setColor(12, 4);
    ui_.printAt(x + 1, y + 1, " %-41s", std::string(title).c_str());
    video_.setColor(10, 8);
    video_.fillRow(x + listLeft, y + listTopRow - 1, listWidth, upperEdgeGlyph);
    video_.fillColumn(x + listLeft - 1, y + listTopRow, listRows, leftEdgeGlyph);
    video_.setColor(10, 15);
    video_.fillRow(x + listLeft, y + listTopRow + listRows, listWidth, lowerEdgeGlyph);
    video_.fillColumn(x + listRight + 1, y + listTopRow, listRows, rightEdgeGlyph);
    drawListFrame(x, y);
}

// Clears the list (its frame is black on black) and draws the separators.
void FileBrowser::drawListFrame(int x, int y) {
    video_.setColor(0, 0);
    ui_.drawBox(x + listLeft, y + listTopRow, x + listRight, y + listTopRow + listRows - 1,
                BOX_THIN);
    video_.setColor(8, 10);
    for (int column : separatorColumns) {
        video_.fillColumn(x + column, y + listTopRow, listRows, separatorGlyph);
    }
}

}  // namespace fmdeck
