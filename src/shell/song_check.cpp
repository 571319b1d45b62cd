/*
 * Tries the song with the player's loader and, when that fails, asks the host about the path, so
 * that a missing or unreadable file is told apart from one whose bytes were refused.
 */
#include "shell/song_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/song/song.h"
#include "engine/song/sop_loader.h"
#include "platform/dos/dos_console.h"
#include "platform/dos/dos_files.h"

namespace fmdeck {

std::optional<std::string> songLoadProblem(const std::string& path, std::ostream& console) {
    DosFiles dos;
    DosConsole dosConsole(console);
    Song song;
    const int loaded = loadSop(path, song, dos, dosConsole);
    song.freeAllLists();
    if (loaded == 1) {
        return std::nullopt;
    }
    return whySongDidNotLoad(path);
}

std::string whySongDidNotLoad(const std::string& path) {
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0) {
        // An empty path never reaches stat, so errno would still hold some earlier call's error;
        // ENOENT takes its place.
        switch (path.empty() ? ENOENT : errno) {
            case ENOENT:
            case ENOTDIR:
                return "no such file";
            case EACCES:
                return "no permission";
            default:
                return std::strerror(errno);
        }
    }
    if (!S_ISREG(status.st_mode)) {
        return "not a file";
    }
    // stat needs no right to read the file itself, so only an open shows whether reading is
    // allowed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return errno == EACCES || errno == EPERM ? "no permission" : std::strerror(errno);
    }
    ::close(fd);
    return "not a SOP file";
}

}  // namespace fmdeck
