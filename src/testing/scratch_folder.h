// Scratch space in the host's temporary folder ($TMPDIR, else /tmp) for
// tests, benchmarks, fuzz targets and tools: a folder tree removed with
// everything in it when the object goes, and a single file of given bytes,
// removed when it goes, for code that opens songs by path.
#pragma once

#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <vector>

namespace fmdeck {

class ScratchFolder {
public:
    // Makes a new folder of a unique name. When that fails the path is empty
    // and every add_ function below fails.
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // The folder's absolute path with its links resolved, as the host's
    // current-directory service gives it back.
    const std::string& path() const { return path_; }

    // Each takes a path relative to the folder and gives false when the host
    // refuses. A file of `size_bytes` is sparse (it costs no disk space); a
    // modification time below 0 leaves the host's time of creation.
    bool add_file(const std::string& relative, int64_t size_bytes = 0,
                  std::time_t modified = -1) const;
    bool add_file(const std::string& relative, std::span<const uint8_t> bytes) const;
    bool add_folder(const std::string& relative) const;
    bool add_link(const std::string& relative, const std::string& target) const;
    bool add_fifo(const std::string& relative) const;

    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }
    // The names in the folder itself, sorted.
    std::vector<std::string> entries() const;

private:
    // A new, empty file opened for writing, or -1.
    int create(const std::string& relative) const;

    std::string path_;
};

class ScratchFile {
public:
    // Writes the bytes to a new file. When that fails the path is empty, and
    // opening it fails as a missing file does.
    explicit ScratchFile(std::span<const uint8_t> bytes);
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The whole content of a file; empty when it cannot be read.
std::vector<uint8_t> read_file(const std::string& path);

// The moment that the host's clock shows as that date and time in its own
// time zone, for a file's modification time.
std::time_t local_time(int year, int month, int day, int hour, int minute, int second);

}  // namespace fmdeck
