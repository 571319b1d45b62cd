// A folder tree in the host's temporary folder ($TMPDIR, else /tmp), removed
// with everything in it when the object goes. Tests and benchmarks of the
// directory services and the file browser build their listings in one.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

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
    bool add_folder(const std::string& relative) const;
    bool add_link(const std::string& relative, const std::string& target) const;
    bool add_fifo(const std::string& relative) const;

    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

}  // namespace fmdeck
