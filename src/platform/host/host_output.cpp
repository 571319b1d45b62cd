#include "platform/host/host_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace fmdeck {

ReplacingFile::ReplacingFile(std::filesystem::path target) : target_(std::move(target)) {
    temporary_ = target_;
    temporary_ += "." + std::to_string(getpid()) + ".part";
    errno = 0;
    file_.open(temporary_, std::ios::binary | std::ios::trunc);
    if (!file_) {
        fail("cannot create a file beside");
    }
}

ReplacingFile::~ReplacingFile() {
    if (!committed_) {
        file_.close();
        std::error_code ignored;
        std::filesystem::remove(temporary_, ignored);
    }
}

void ReplacingFile::commit() {
    if (committed_ || !file_.is_open()) {
        throw std::logic_error("\"" + target_.string() + "\" committed twice");
    }
    errno = 0;
    file_.close();
    if (!file_) {
        fail("cannot write");
    }
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        fail("cannot put the finished file in place of");
    }
    committed_ = true;
}

void ReplacingFile::fail(const char* what) const {
    std::string message = std::string(what) + " \"" + target_.string() + "\"";
    if (errno != 0) {
        message += std::string(": ") + std::strerror(errno);
    }
    throw std::runtime_error(message);
}

bool names_same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    const bool same = std::filesystem::equivalent(a, b, error);
    return !error && same;
}

bool is_terminal(int fd) {
    return ::isatty(fd) == 1;
}

bool has_display() {
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') {
            return true;
        }
    }
    return false;
}

QuietStandardError::QuietStandardError() {
    std::fflush(stderr);
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere < 0) {
        return;
    }
    saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (saved_ >= 0) {
        ::dup2(nowhere, STDERR_FILENO);
    }
    ::close(nowhere);
}

QuietStandardError::~QuietStandardError() {
    if (saved_ >= 0) {
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
}

}  // namespace fmdeck
