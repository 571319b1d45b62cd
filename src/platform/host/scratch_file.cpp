/*
 * Creates a uniquely named file, fills it and keeps its name in path_ only once every byte is
 * written. The destructor goes by that name alone, so an empty path_ means there is nothing to
 * remove.
 */
#include "platform/host/scratch_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace fmdeck {
namespace {

// One write may take only part of the bytes, so the rest is offered again. A result of 0 counts as
// failure, since retrying it could loop forever.
bool writeAll(int fd, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

ScratchFile::ScratchFile(std::span<const uint8_t> bytes) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) {
        return;
    }
    std::string pattern = (folder / "fmdeck-XXXXXX").string();
    // mkstemp replaces the X's in place and needs a writable, null-terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        return;
    }
    const bool written = writeAll(fd, bytes);
    ::close(fd);
    if (!written) {
        ::unlink(name.data());
        return;
    }
    path_ = name.data();
}

ScratchFile::~ScratchFile() {
    if (!path_.empty()) {
        ::unlink(path_.c_str());
    }
}

}  // namespace fmdeck
