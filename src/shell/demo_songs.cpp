/*
 * Resolves the running program's own path to look for the songs near it, and falls back on the
 * configured folder, which is the only candidate when the link cannot be read.
 */
#include "shell/demo_songs.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace fmdeck {

std::string installedDemoFolder() {
    return FMDECK_DATA_DIR "/demo";
}

std::optional<std::string> demoFolder() {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    std::vector<fs::path> candidates;
    if (!error) {
        const fs::path tree = program.parent_path().parent_path();
        candidates.push_back(tree / "share" / "fmdeck" / "demo");  // prefix/bin/fmdeck
        candidates.push_back(tree / "demo");                       // build/src/fmdeck
    }
    candidates.emplace_back(installedDemoFolder());
    for (const fs::path& folder : candidates) {
        // With an error code passed in, a folder that cannot be examined counts as absent instead
        // of throwing.
        if (fs::is_directory(folder, error)) {
            return folder.lexically_normal().string();
        }
    }
    return std::nullopt;
}

}  // namespace fmdeck
