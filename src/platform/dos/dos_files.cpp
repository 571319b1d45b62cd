#include "platform/dos/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace fmdeck {

namespace {

// Bytes read from the host at a time.
constexpr std::size_t read_buffer_bytes = 64 * 1024;
// Positions beyond this are refused, so that no sum of positions overflows.
constexpr int64_t last_position = int64_t{1} << 62;

}  // namespace

// The window is left unset, as its bytes are always read before they are used
// (written as new[] rather than make_unique_for_overwrite, which emscripten's
// library lacks).
DosFiles::OpenFile::OpenFile() : window(new uint8_t[read_buffer_bytes]) {}

DosFiles::OpenFile::~OpenFile() {
    detach();
}

void DosFiles::OpenFile::attach(int descriptor, std::shared_ptr<const std::vector<uint8_t>> bytes) {
    fd = descriptor;
    memory = std::move(bytes);
    window_start = 0;
    window_length = 0;
    window_offset = 0;
}

void DosFiles::OpenFile::detach() {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    memory.reset();
}

// Reads up to `count` bytes at `offset` of the file; 0 at the end. A host
// read error ends the file there, as a damaged disk would.
std::size_t DosFiles::OpenFile::read_at(int64_t offset, uint8_t* into, std::size_t count) const {
    if (memory != nullptr) {
        if (offset < 0 || static_cast<uint64_t>(offset) >= memory->size()) {
            return 0;
        }
        const std::size_t got = std::min(count, memory->size() - static_cast<std::size_t>(offset));
        std::memcpy(into, memory->data() + offset, got);
        return got;
    }
    for (;;) {
        const ssize_t got = ::pread(fd, into, count, offset);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            return 0;
        }
    }
}

// Moves the window to the read position and fills it; false at the end.
bool DosFiles::OpenFile::refill() {
    window_start = position();
    window_offset = 0;
    window_length = read_at(window_start, window.get(), read_buffer_bytes);
    return window_length > 0;
}

DosFiles::DosFiles() = default;
DosFiles::~DosFiles() = default;

void DosFiles::serve(std::string name, std::span<const uint8_t> bytes) {
    serve(std::move(name),
          std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end()));
}

void DosFiles::serve(std::string name, std::shared_ptr<const std::vector<uint8_t>> bytes) {
    served_name_ = std::move(name);
    served_ = std::move(bytes);
}

std::optional<int> DosFiles::open_read(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    int fd = -1;
    std::shared_ptr<const std::vector<uint8_t>> memory;
    if (served_ != nullptr && path == served_name_) {
        memory = served_;
    } else {
        // Only a regular file is opened at all: opening a FIFO waits for a
        // writer, and opening a device may wake it. The name is looked at
        // first; should it be swapped for something else before the open,
        // the open cannot wait (no blocking) and what it found is looked at
        // again.
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
            return std::nullopt;
        }
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            return std::nullopt;
        }
        if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
            ::close(fd);
            return std::nullopt;
        }
    }
    // The lowest free handle, as DOS gives them out.
    auto free_slot = std::find_if(files_.begin(), files_.end(),
                                  [](const auto& file) { return !file->is_open(); });
    if (free_slot == files_.end()) {
        files_.push_back(std::make_unique<OpenFile>());
        free_slot = files_.end() - 1;
    }
    (*free_slot)->attach(fd, std::move(memory));
    return static_cast<int>(free_slot - files_.begin());
}

int DosFiles::read_byte_refilling(OpenFile* file) {
    if (file == nullptr || !file->refill()) {
        return -1;
    }
    return file->window[file->window_offset++];
}

std::size_t DosFiles::read_block_refilling(OpenFile* file, uint8_t* buffer, std::size_t count) {
    if (file == nullptr) {
        return 0;
    }
    std::size_t done = 0;
    while (done < count) {
        const std::size_t buffered = file->window_length - file->window_offset;
        if (buffered > 0) {
            const std::size_t take = std::min(buffered, count - done);
            std::memcpy(buffer + done, file->window.get() + file->window_offset, take);
            file->window_offset += take;
            done += take;
            continue;
        }
        if (count - done >= read_buffer_bytes) {
            // A large block goes straight into the caller's buffer.
            const int64_t at = file->position();
            const std::size_t got = file->read_at(at, buffer + done, count - done);
            if (got == 0) {
                break;
            }
            done += got;
            file->window_start = at + static_cast<int64_t>(got);
            file->window_length = 0;
            file->window_offset = 0;
            continue;
        }
        if (!file->refill()) {
            break;
        }
    }
    return done;
}

int64_t DosFiles::set_position(int handle, int64_t offset, SeekFrom from) {
    OpenFile* file = find(handle);
    if (file == nullptr) {
        return -1;
    }
    const int64_t base = from == SeekFrom::start ? 0 : file->position();
    if (offset < -base || offset > last_position - base) {
        return -1;
    }
    const int64_t target = base + offset;
    if (target >= file->window_start &&
        target <= file->window_start + static_cast<int64_t>(file->window_length)) {
        file->window_offset = static_cast<std::size_t>(target - file->window_start);
    } else {
        file->window_start = target;
        file->window_length = 0;
        file->window_offset = 0;
    }
    return target;
}

int64_t DosFiles::size(int handle) const {
    const OpenFile* file = find(handle);
    if (file == nullptr) {
        return -1;
    }
    if (file->memory != nullptr) {
        return static_cast<int64_t>(file->memory->size());
    }
    struct stat status {};
    return ::fstat(file->fd, &status) == 0 ? static_cast<int64_t>(status.st_size) : -1;
}

void DosFiles::close(int handle) {
    if (OpenFile* file = find(handle); file != nullptr) {
        file->detach();
    }
}

int DosFiles::open_count() const {
    return static_cast<int>(std::count_if(files_.begin(), files_.end(),
                                          [](const auto& file) { return file->is_open(); }));
}

}  // namespace fmdeck
