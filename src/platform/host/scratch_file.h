// A file of given bytes in the host's temporary folder ($TMPDIR, else /tmp),
// removed again when the object goes. Tests, the fuzz targets and the
// benchmarks hand such files to code that opens songs by path.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace fmdeck {

class ScratchFile {
public:
    // Writes the bytes to a new file of a unique name. When that fails the
    // path is empty, and opening it fails as a missing file does.
    explicit ScratchFile(std::span<const uint8_t> bytes);
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace fmdeck
