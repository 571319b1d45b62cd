/*
 * Turns the names given into one flat list of song paths, keeping their order. Anything that is
 * not a folder goes in unchecked; a folder is listed, filtered and sorted into a list of its own,
 * then appended. Trouble with a folder becomes a line in `problems`, and the next name is taken
 * up.
 */
#include "shell/queue_songs.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/dos/dos_directory.h"
#include "platform/host/printable_name.h"
#include "ui/file_browser.h"

namespace fmdeck {

namespace fs = std::filesystem;

std::vector<std::string> queueSongs(const std::vector<std::string>& named,
                                    std::vector<std::string>& problems) {
    std::vector<std::string> songs;
    for (const std::string& name : named) {
        std::error_code error;
        if (!fs::is_directory(name, error)) {
            songs.push_back(name);
            continue;
        }
        std::vector<std::string> found;
        fs::directory_iterator entries(name, error);
        // A failed step also ends the loop, so `error` is tested after it; a folder that breaks
        // off halfway adds none of its songs.
        for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
            const std::string file = entries->path().filename().string();
            std::error_code kind;
            // is_regular_file follows links, and its separate error code keeps one bad entry from
            // ending the listing.
            if (mask_matches(file, browserMask) && entries->is_regular_file(kind)) {
                found.push_back(file);
            }
        }
        if (error) {
            problems.push_back("cannot read the folder " + quoted_name(name) + ": " +
                               error.message());
            continue;
        }
        if (found.empty()) {
            problems.push_back("the folder " + quoted_name(name) + " holds no song (*.sop)");
        }
        std::sort(found.begin(), found.end());
        for (const std::string& file : found) {
            songs.push_back(joinFolderAndName(name, file));
        }
    }
    return songs;
}

}  // namespace fmdeck
