/*
 * Loops over write or pwrite until the whole buffer is out. The public functions differ in the
 * offset they pass: -1 for the descriptor's own position, else a position in the file.
 */
#include "platform/host/full_writes.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

namespace fmdeck {

namespace {

// At the file's offset when `at` is below 0.
bool write_from(int fd, const char* data, std::size_t size, int64_t at, int& error) {
    while (size > 0) {
        const ssize_t written =
            at < 0 ? ::write(fd, data, size) : ::pwrite(fd, data, size, static_cast<off_t>(at));
        // Interrupted before a byte was taken: try the same range again.
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            error = written < 0 ? errno : EIO;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
        // pwrite leaves the file offset alone, so the position moves here: 4 of 10 bytes taken at
        // 100 leave 6 to write at 104.
        if (at >= 0) {
            at += written;
        }
    }
    return true;
}

}  // namespace

bool write_fully(int fd, const void* data, std::size_t size, int& error) {
    return write_from(fd, static_cast<const char*>(data), size, -1, error);
}

bool write_fully(int fd, const void* data, std::size_t size) {
    int error = 0;
    return write_fully(fd, data, size, error);
}

bool write_fully_at(int fd, const void* data, std::size_t size, uint64_t offset, int& error) {
    return write_from(fd, static_cast<const char*>(data), size, static_cast<int64_t>(offset),
                      error);
}

}  // namespace fmdeck
