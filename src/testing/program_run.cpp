/*
 * Puts the program's name ahead of the arguments and lends runFmdeck pointers into them, which
 * stay good because args is not changed after they are taken.
 */
#include "testing/program_run.h"

#include <sstream>

#include "shell/command_line.h"

namespace fmdeck {

ProgramRun run_fmdeck(std::vector<std::string> args, bool progress) {
    args.insert(args.begin(), "fmdeck");
    std::vector<const char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    std::ostringstream out;
    std::ostringstream err;
    const int code = runFmdeck(static_cast<int>(argv.size()), argv.data(), out, err, progress);
    return {code, out.str(), err.str()};
}

}  // namespace fmdeck
