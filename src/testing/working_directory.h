// For tests that change the process's current directory: puts it back when
// the test ends, so that the tests after it find the directory they started
// in.
#pragma once

#include <fcntl.h>
#include <unistd.h>

namespace fmdeck {

class KeepWorkingDirectory {
public:
    KeepWorkingDirectory() : fd_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~KeepWorkingDirectory() {
        if (fd_ >= 0) {
            [[maybe_unused]] const int changed = ::fchdir(fd_);
            ::close(fd_);
        }
    }
    KeepWorkingDirectory(const KeepWorkingDirectory&) = delete;
    KeepWorkingDirectory& operator=(const KeepWorkingDirectory&) = delete;

private:
    int fd_;
};

}  // namespace fmdeck
