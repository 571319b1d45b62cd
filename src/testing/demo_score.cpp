/*
 * Reads a score below the source folder built into the program and compiles its text; when the
 * file cannot be opened, nothing is compiled and the error names the path.
 */
#include "testing/demo_score.h"

#include <fstream>
#include <iterator>
#include <string>

namespace fmdeck {

ScoreResult demo_score(std::string_view name) {
    const std::string path =
        std::string(FMDECK_SOURCE_DIR) + "/demo/" + std::string(name) + ".score";
    std::ifstream in(path);
    if (!in) {
        ScoreResult missing;
        missing.error = "cannot read " + path;
        return missing;
    }
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    return compileScore(text);
}

}  // namespace fmdeck
