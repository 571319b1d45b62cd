// The DOS directory services, on the host's file system: the current
// directory, changing it, and the first and next match of a name mask in the
// current directory, each match with its attribute byte, size and packed
// date and time words, as the disk transfer area holds them.
//
// A search reads the directory alone: the kind of each entry comes with its
// name. Size, date and time take the host one more look at the entry, taken
// only when match() is asked for them, so that a walk that counts entries
// stays cheap in a folder of thousands of files.
//
// The current directory is the process's own, so that it is the one that
// relative paths of the file services mean, as under DOS. It reads as the
// host's absolute path ("/home/me/songs"; "/" at the root); the host's
// separator stands where DOS had a backslash.
//
// What the host's entries become:
//   a directory, or a link to one       attribute 0x10
//   a regular file, or a link to one    attribute 0x20 (the archive bit: listable)
//   anything else (a socket, a pipe, a device, a broken link) is never found
//   a name that starts with a dot gets the hidden bit 0x02 as well, except
//   the entries "." and "..", which are found everywhere but at the root
// Dates and times are the modification time in local time.
//
// The file browser calls these from the foreground; nothing here is locked.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace fmdeck {

// Attribute byte of a match, and of the attribute mask of a search.
inline constexpr uint8_t attribute_read_only = 0x01;
inline constexpr uint8_t attribute_hidden = 0x02;
inline constexpr uint8_t attribute_system = 0x04;
inline constexpr uint8_t attribute_volume = 0x08;
inline constexpr uint8_t attribute_directory = 0x10;
inline constexpr uint8_t attribute_archive = 0x20;
inline constexpr uint8_t attribute_any = 0x3F;  // every kind of entry

// What find_first and find_next fill in: the disk transfer area.
struct DirectoryMatch {
    std::string name;  // the host's name, its bytes as they are
    uint8_t attribute = 0;
    uint32_t size = 0;  // bytes; a larger file reads as 0xFFFFFFFF
    uint16_t date = 0;  // bits 15-9 year - 1980, 8-5 month, 4-0 day
    uint16_t time = 0;  // bits 15-11 hour, 10-5 minute, 4-0 seconds / 2
};

struct DosDateTime {
    uint16_t date = 0;
    uint16_t time = 0;
    bool operator==(const DosDateTime&) const = default;
};

// The packed words of a host time, in local time. The words hold the years
// 1980 to 2107: an earlier time reads as 1980-01-01 00:00:00, a later one as
// 2107-12-31 23:59:58.
DosDateTime dos_date_time(std::time_t seconds);

// Whether `name` matches `mask`, as DOS matches: letters compare without
// regard to case (of A-Z), '*' stands for any run of characters (none
// included) and '?' for any one byte. A mask ending in ".*" also matches the
// names without a dot, so "*.*" matches every name.
bool mask_matches(std::string_view name, std::string_view mask);

class DosDirectory {
public:
    DosDirectory();
    ~DosDirectory();
    DosDirectory(const DosDirectory&) = delete;
    DosDirectory& operator=(const DosDirectory&) = delete;

    // The current directory as an absolute path without a separator at the
    // end (except the root's "/"), or nothing when the host cannot say (the
    // directory was removed).
    std::optional<std::string> current_directory() const;

    // Changes to an absolute path or to a path from the current directory
    // (the name of a listed directory, ".." included). Only a directory that
    // can be both entered and listed is changed to; otherwise false, and the
    // current directory stays.
    bool change_directory(const std::string& path);

    // Starts a search of the current directory for the names that match
    // `mask`. The entries with the hidden, system, volume or directory bit
    // are found only when `attributes` has that bit, as DOS finds them; the
    // others are always found. True when there is a first match; false when
    // there is none. A new search ends the one before.
    bool find_first(std::string_view mask, uint8_t attributes);
    // The next match of the search, or false at its end (and ever after).
    bool find_next();

    // The match that find_first or find_next last found.
    const std::string& match_name() const { return match_.name; }
    uint8_t match_attribute() const { return match_.attribute; }
    // All of it, size, date and time included. An entry that went away since
    // it was found reads as size 0 at 1980-01-01 00:00:00.
    const DirectoryMatch& match();

private:
    struct CloseDirectory {
        void operator()(DIR* directory) const;
    };

    void set_details(const struct stat& status);

    // Open from find_first until the next one, so that a match's details can
    // still be read after the search has ended.
    std::unique_ptr<DIR, CloseDirectory> search_;
    bool searching_ = false;
    std::string mask_;
    uint8_t attributes_ = 0;
    bool at_root_ = false;
    DirectoryMatch match_;
    bool details_read_ = true;
};

}  // namespace fmdeck
