// The program's command line run in this process, for the tests of the
// command line: its standard output and error are kept as text.
#pragma once

#include <string>
#include <vector>

namespace fmdeck {

struct ProgramRun {
    int code;
    std::string out;
    std::string err;
};

// `args` are the arguments after the program's name; `progress` is whether
// the program takes its standard error for a terminal and shows progress.
ProgramRun run_fmdeck(std::vector<std::string> args, bool progress = false);

}  // namespace fmdeck
