// Whether a song can be loaded, and if not, why, in the words the user
// reads on standard error or in a title: "no such file", "not a file", "no
// permission", "not a SOP file". The shell looks before a render or before
// the player screen opens, and again after a load from the browser failed.
//
// Foreground only.
#pragma once

#include <optional>
#include <ostream>
#include <string>

namespace fmdeck {

// Loads the song on the side, as the player would load it; nothing when it
// loads, else the reason. The loader's own message ("Corrupt SOP File....")
// goes to `console`, as the DOS program printed it.
std::optional<std::string> songLoadProblem(const std::string& path, std::ostream& console);

// Why a load of `path` that failed did not take: what the host says of the
// name, else "not a SOP file".
std::string whySongDidNotLoad(const std::string& path);

}  // namespace fmdeck
