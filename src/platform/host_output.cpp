/*
 * Replaces a file in one step, so that its name leads to the old contents or the complete new
 * ones. Bytes go to a temporary file; commit() syncs it and renames it over the target, and
 * destruction without a commit deletes it. A null file_ means that writing is over.
 */
#include "platform/host_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace fmdeck {

ReplacingFile::ReplacingFile(std::filesystem::path target) : target_(std::move(target)) {
    temporary_ = target_;
    // Staying in the target's folder keeps the rename within one file system. Process 42 writes
    // "a.png" as "a.png.42.part".
    temporary_ += "." + std::to_string(getpid()) + ".part";
    const int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        fail("cannot create a file beside");
    }
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        // A throwing constructor runs no destructor, so cleanup happens here, with errno saved
        // from the calls that may change it.
        const int error = errno;
        ::close(fd);
        ::unlink(temporary_.c_str());
        errno = error;
        fail("cannot write");
    }
}

ReplacingFile::~ReplacingFile() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
    if (!committed_) {
        ::unlink(temporary_.c_str());
    }
}

void ReplacingFile::write(std::string_view bytes) {
    if (file_ == nullptr) {
        throw std::logic_error("\"" + target_.string() + "\" written after it was committed");
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        fail("cannot write");
    }
}

void ReplacingFile::commit() {
    if (file_ == nullptr) {
        throw std::logic_error("\"" + target_.string() + "\" committed twice");
    }
    // Synced before the rename, so that a crash cannot leave the name on unwritten data.
    if (std::fflush(file_) != 0 || ::fsync(fileno(file_)) != 0) {
        fail("cannot write");
    }
    const int closed = std::fclose(file_);
    // fclose ends the stream even when it fails; the destructor must not close it again.
    file_ = nullptr;
    if (closed != 0) {
        fail("cannot write");
    }
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        fail("cannot put the finished file in place of");
    }
    committed_ = true;
}

void ReplacingFile::fail(const char* what) const {
    throw std::runtime_error(std::string(what) + " \"" + target_.string() +
                             "\": " + std::strerror(errno));
}

bool names_same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    // This overload reports a missing file through error instead of throwing, and the answer is
    // then false.
    const bool same = std::filesystem::equivalent(a, b, error);
    return !error && same;
}

bool is_terminal(int fd) {
    return ::isatty(fd) == 1;
}

}  // namespace fmdeck
