// Where the demo songs that come with fmdeck are: in the folder the program
// was configured to be installed under (FMDECK_DATA_DIR), beside a program
// that was moved with its tree, or in the build tree for a program run from
// it. The browser opens there when no song is given and the current folder
// holds none.
//
// Foreground only.
#pragma once

#include <optional>
#include <string>

namespace fmdeck {

// The demo folder of the configured prefix, as the help text names it.
std::string installedDemoFolder();

// The first of these folders that exists: share/fmdeck/demo beside the
// program's own bin folder, the build tree's demo folder beside the
// program's, the configured one. Nothing when none does.
std::optional<std::string> demoFolder();

}  // namespace fmdeck
