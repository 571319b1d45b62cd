/*
 * Turns the names given on the command line into a flat list of songs to try, mixed with entries
 * that only carry a problem. findSongs takes files and standard input directly and sends folders
 * through gatherSongs, which collects paths and read errors as it descends. One set of device and
 * inode pairs spans all the sources, so a file is taken once however it is reached.
 */
#include "shell/song_search.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <utility>

#include "shell/song_check.h"
#include "shell/song_source.h"

namespace fmdeck {
namespace {

namespace fs = std::filesystem;

bool isSongName(const fs::path& path) {
    const std::string extension = path.extension().string();
    return extension.size() == 4 && extension[0] == '.' &&
           (extension[1] == 's' || extension[1] == 'S') &&
           (extension[2] == 'o' || extension[2] == 'O') &&
           (extension[3] == 'p' || extension[3] == 'P');
}

// The songs in `folder` and the folders under it (links to folders are not
// followed), and each folder that could not be read, with the reason.
void gatherSongs(const fs::path& folder, std::vector<fs::path>& found,
                 std::vector<std::pair<fs::path, std::string>>& unreadable) {
    std::error_code error;
    fs::directory_iterator entry(folder, error);
    for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
        std::error_code kind;
        // is_regular_file follows links, so a link to a song counts as a song. A folder named like
        // a song fails this test and is searched below.
        if (isSongName(entry->path()) && entry->is_regular_file(kind)) {
            found.push_back(entry->path());
        } else if (!entry->is_symlink(kind) && entry->is_directory(kind)) {
            gatherSongs(entry->path(), found, unreadable);
        }
    }
    // An error ends the loop, but the songs found before it stay in `found`.
    if (error) {
        unreadable.emplace_back(folder, error.message());
    }
}

}  // namespace

std::vector<FoundSong> findSongs(const std::vector<std::string>& sources) {
    std::vector<FoundSong> songs;
    std::set<std::pair<dev_t, ino_t>> seen;  // the files taken, by what they are
    const auto firstTime = [&seen](const fs::path& song) {
        struct stat status {};
        // stat follows links, so a link and its target give the same pair. A file that cannot be
        // examined counts as new, which leaves its problem to be reported when it is loaded.
        return ::stat(song.c_str(), &status) != 0 ||
               seen.emplace(status.st_dev, status.st_ino).second;
    };
    for (const std::string& source : sources) {
        std::error_code error;
        const fs::path root(source);
        if (source == standardInputName || !fs::is_directory(root, error)) {
            // A path that ends in a slash has an empty filename, so "a/b/" takes its name, "b",
            // from the parent path.
            const fs::path name =
                root.filename().empty() ? root.parent_path().filename() : root.filename();
            const bool file = fs::is_regular_file(root, error);
            // Standard input and paths that are no regular file skip the duplicate check, so each
            // mention gets its entry.
            if (source == standardInputName || !file || firstTime(root)) {
                songs.push_back(
                    {root, name,
                     source == standardInputName || file ? "" : whySongDidNotLoad(source)});
            }
            continue;
        }
        std::vector<fs::path> found;
        std::vector<std::pair<fs::path, std::string>> unreadable;
        gatherSongs(root, found, unreadable);
        for (const auto& [closed, why] : unreadable) {
            songs.push_back({closed, {}, "cannot read the folder: " + why});
        }
        // Directory order is unspecified; sorting makes the output repeatable and settles which of
        // two links to one file is kept.
        std::sort(found.begin(), found.end());
        for (const fs::path& song : found) {
            if (firstTime(song)) {
                songs.push_back({song, song.lexically_relative(root), ""});
            }
        }
    }
    return songs;
}

}  // namespace fmdeck
