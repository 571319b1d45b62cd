/*
 * Gives the rest of the shell one way to load a song, whether it is a file or standard input. The
 * constructor reads standard input whole; from then on a set bytes_ marks that case, and each
 * method branches on it. Files are not held here but opened by name at each load.
 */
#include "shell/song_source.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "engine/song/song.h"
#include "engine/song/sop_format.h"
#include "engine/song/sop_loader.h"
#include "platform/dos/dos_console.h"
#include "platform/dos/dos_files.h"
#include "platform/host/printable_name.h"
#include "shell/render_settings.h"
#include "shell/song_check.h"

namespace fmdeck {
namespace {

// What standard input holds, up to the farthest byte the loader reaches.
std::vector<uint8_t> readStandardInput() {
    // Without this check the read below would sit waiting for someone to type.
    if (::isatty(STDIN_FILENO) == 1) {
        throw UsageError(
            "standard input is a terminal; give a song through it (fmdeck ... - < song.sop, or "
            "cat song.sop | fmdeck ... -)");
    }
    std::vector<uint8_t> bytes;
    constexpr size_t chunk = 64 * 1024;
    const auto limit = static_cast<size_t>(sopReachBytes);
    while (bytes.size() < limit) {
        const size_t old = bytes.size();
        // Grows by a chunk, or by what is left below the limit, and is cut back after the read to
        // what arrived: 1000 bytes from a pipe add 1000, not 65536. A short read is not the end;
        // only 0 is.
        bytes.resize(old + std::min(chunk, limit - old));
        const ssize_t got = ::read(STDIN_FILENO, bytes.data() + old, bytes.size() - old);
        if (got < 0 && errno == EINTR) {
            bytes.resize(old);
            continue;
        }
        if (got < 0) {
            throw std::runtime_error(std::string("cannot read standard input: ") +
                                     std::strerror(errno));
        }
        bytes.resize(old + static_cast<size_t>(got));
        if (got == 0) {
            break;
        }
    }
    return bytes;
}

}  // namespace

SongSource::SongSource(std::string name) : name_(std::move(name)) {
    // Empty input still sets the pointer, to an empty vector, so it is not mistaken for a file.
    if (name_ == standardInputName) {
        bytes_ = std::make_shared<const std::vector<uint8_t>>(readStandardInput());
    }
}

std::string SongSource::shownName() const {
    return bytes_ ? "standard input" : quoted_name(name_);
}

LoadResult SongSource::loadInto(SongPlayer& player) const {
    return bytes_ ? player.loadBytes(*bytes_) : player.load(name_);
}

std::optional<std::string> SongSource::loadProblem(std::ostream& console) const {
    if (!bytes_) {
        return songLoadProblem(name_, console);
    }
    // The loader reads the bytes as it reads a file, under a name of its own.
    constexpr const char* served = "STDIN.SOP";
    DosFiles dos;
    dos.serve(served, *bytes_);
    DosConsole dosConsole(console);
    Song song;
    const int loaded = loadSop(served, song, dos, dosConsole);
    // The lists are freed before the result is looked at, so a failed load gives up what it had
    // built too.
    song.freeAllLists();
    if (loaded == 1) {
        return std::nullopt;
    }
    return whyNotLoaded();
}

// Works the reason out afresh instead of recalling it, so it makes sense only after a load has
// failed: for good bytes it would still answer "not a SOP file".
std::string SongSource::whyNotLoaded() const {
    if (!bytes_) {
        return whySongDidNotLoad(name_);
    }
    return bytes_->empty() ? "standard input is empty" : "not a SOP file";
}

}  // namespace fmdeck
