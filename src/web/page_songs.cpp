/*
 * Stores songs in a folder under the first name that is free or already holds the same bytes, and
 * removes them by name. addSong refuses unusable names and oversized contents before it touches
 * the folder, then asks taken() about the name itself and its numbered variants in turn. Only a
 * free name is written, through a temporary file that is renamed into place. Errors are worded to
 * follow the song's name, and an empty one means success.
 */
#include "web/page_songs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace fmdeck {
namespace {

// Numbering starts at 2, so 99 other names run from "~2" to "~100".
constexpr int maxOtherNames = 99;
constexpr std::string_view songSuffix = ".sop";
// Where a song is written before it takes its name: hidden (the player's
// browser lists no name that starts with a dot), and no song's name.
constexpr std::string_view partName = ".song-coming-in";

// Folds only A to Z, whatever the locale. A name must be longer than the suffix, so ".sop" alone
// does not count.
bool endsInSongSuffix(std::string_view name) {
    if (name.size() <= songSuffix.size()) {
        return false;
    }
    const std::string_view end = name.substr(name.size() - songSuffix.size());
    for (size_t i = 0; i < end.size(); ++i) {
        const char c =
            end[i] >= 'A' && end[i] <= 'Z' ? static_cast<char>(end[i] - 'A' + 'a') : end[i];
        if (c != songSuffix[i]) {
            return false;
        }
    }
    return true;
}

// Why `name` cannot name a song file of its own in a folder, or nothing.
std::string_view refusal(std::string_view name) {
    // The length 2 is needed because a plain literal would end at its NUL. A slash would lead out
    // of the folder, and a NUL would cut the path short at c_str(), so that a file other than the
    // one checked would be opened.
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
        return "is not a name of a file of its own";
    }
    if (name.size() > maxSongNameBytes) {
        return "is too long a name (a name has at most 255 bytes)";
    }
    if (!endsInSongSuffix(name)) {
        return "is not a .sop file";
    }
    return {};
}

std::string inFolder(const std::string& folder, std::string_view name) {
    return !folder.empty() && folder.back() == '/' ? folder + std::string(name)
                                                   : folder + "/" + std::string(name);
}

// `no` lets addSong write, `sameBytes` ends its search at the file already there, and `other`
// sends it on to the next number.
enum class Taken { no, sameBytes, other };

Taken taken(const std::string& path, std::span<const uint8_t> bytes) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        // Only a path known to be absent counts as free; one that cannot be examined is passed
        // over. A missing folder gives ENOENT too, so its error comes later, from writeWhole.
        return errno == ENOENT ? Taken::no : Taken::other;
    }
    // lstat does not follow links, so a symbolic link is `other` whatever it points to. Comparing
    // sizes first spares reading files that cannot match.
    if (!S_ISREG(status.st_mode) || static_cast<size_t>(status.st_size) != bytes.size()) {
        return Taken::other;
    }
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> there{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    // The size is checked again because the read may yield fewer bytes than lstat reported, and
    // std::equal would then be comparing only a beginning.
    return there.size() == bytes.size() && std::equal(there.begin(), there.end(), bytes.begin())
               ? Taken::sameBytes
               : Taken::other;
}

// The name with "~n" before its suffix, the stem cut short where the whole
// would be longer than a name may be (never inside a UTF-8 character).
std::string numbered(std::string_view name, int n) {
    const std::string mark = "~" + std::to_string(n);
    // Relies on refusal() having passed the name: it ends in the suffix, so the subtraction cannot
    // wrap.
    size_t stem = name.size() - songSuffix.size();
    if (name.size() + mark.size() > maxSongNameBytes) {
        // For a 255-byte name, "~2" leaves 255 - 2 - 4 = 249 bytes of stem and "~100" leaves 247.
        stem = maxSongNameBytes - mark.size() - songSuffix.size();
        // A byte of the form 10xxxxxx continues a character. While the first byte cut off is one,
        // the cut moves back, until the whole character is dropped.
        while (stem > 0 && (static_cast<unsigned char>(name[stem]) & 0xC0) == 0x80) {
            --stem;
        }
    }
    // The suffix is copied from the name to keep its case: "tune.SOP" becomes "tune~2.SOP".
    return std::string(name.substr(0, stem)) + mark +
           std::string(name.substr(name.size() - songSuffix.size()));
}

// Writes the bytes to a new file in `folder` and renames it to `path`.
std::string writeWhole(const std::string& folder, const std::string& path,
                       std::span<const uint8_t> bytes) {
    const std::string part = inFolder(folder, partName);
    // The part lies in the same folder as the song, since rename does not work across file
    // systems. With O_EXCL an existing part makes the open fail instead of being written over.
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return std::strerror(errno);
    }
    size_t done = 0;
    // write may take fewer bytes than asked, so each round goes on from `done`. An empty song
    // skips the loop and becomes an empty file.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // The reason is taken first, because close and unlink may change errno.
            const std::string why = std::strerror(errno);
            ::close(fd);
            ::unlink(part.c_str());
            return why;
        }
        done += static_cast<size_t>(n);
    }
    // close can report a write error that came late, so the rename happens only after it succeeds.
    if (::close(fd) != 0 || ::rename(part.c_str(), path.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(part.c_str());
        return why;
    }
    return {};
}

}  // namespace

AddedSong addSong(const std::string& folder, std::string_view name,
                  std::span<const uint8_t> bytes) {
    AddedSong added;
    if (const std::string_view why = refusal(name); !why.empty()) {
        added.error = std::string(why);
        return added;
    }
    if (bytes.size() > maxSongBytes) {
        added.error = "is larger than any SOP song (" + std::to_string(bytes.size() >> 20) +
                      " MB, at most " + std::to_string(maxSongBytes >> 20) + " MB)";
        return added;
    }
    // Each candidate is built from the original name, so "tune~2.sop" is followed by "tune~3.sop",
    // not "tune~2~3.sop".
    for (int n = 1; n <= maxOtherNames + 1; ++n) {
        const std::string candidate = n == 1 ? std::string(name) : numbered(name, n);
        const std::string path = inFolder(folder, candidate);
        const Taken there = taken(path, bytes);
        if (there == Taken::other) {
            continue;
        }
        // Name and path are set before the write and stay set if it fails; only `error` tells
        // success.
        added.name = candidate;
        added.path = path;
        if (there == Taken::no) {
            if (const std::string why = writeWhole(folder, path, bytes); !why.empty()) {
                added.error = "cannot be stored: " + why;
            }
        }
        return added;
    }
    added.error = "cannot be stored: the names up to ~" + std::to_string(maxOtherNames + 1) +
                  " are all taken";
    return added;
}

std::string removeSong(const std::string& folder, std::string_view name) {
    // The same check as for adding, so a name with a slash cannot reach a file outside the folder.
    if (const std::string_view why = refusal(name); !why.empty()) {
        return std::string(why);
    }
    const std::string path = inFolder(folder, name);
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return std::strerror(errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return "is not a song file";
    }
    if (::unlink(path.c_str()) != 0) {
        return std::strerror(errno);
    }
    return {};
}

}  // namespace fmdeck
