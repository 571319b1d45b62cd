// A song as the shell takes it from the command line: a file by its name,
// or "-", what standard input holds, read whole once (up to the farthest
// byte the loader reaches: the rest is never read, as a file's is not), so
// that every player of the run loads the same bytes. Standard input that is
// a terminal is refused: nothing would end it but the user's Ctrl+D.
//
// Foreground only; a source is a plain value that render jobs copy.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/song_player.h"

namespace fmdeck {

// The name by which a song comes from standard input.
inline constexpr const char* standardInputName = "-";

class SongSource {
public:
    // A file, or for "-" standard input's bytes, read now. Throws
    // UsageError (render_settings.h) when standard input is a terminal, and
    // std::runtime_error when it cannot be read.
    explicit SongSource(std::string name);

    const std::string& name() const { return name_; }
    bool isStandardInput() const { return bytes_ != nullptr; }
    // The name for messages, printable: quoted_name of the file, or
    // "standard input".
    std::string shownName() const;

    LoadResult loadInto(SongPlayer& player) const;
    // Nothing when it loads, else why not ("no such file", "not a SOP
    // file"); the loader's own message goes to `console`, as the DOS
    // program printed it.
    std::optional<std::string> loadProblem(std::ostream& console) const;
    // Why a load that failed did not take.
    std::string whyNotLoaded() const;

private:
    std::string name_;
    std::shared_ptr<const std::vector<uint8_t>> bytes_;  // standard input's
};

}  // namespace fmdeck
