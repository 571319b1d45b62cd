/*
 * Asks the system about files, processors, memory, terminals and the display, afresh on each call.
 * A system call that fails leads to a fallback or to a plain answer such as false, 0 or nothing.
 * Two parts change state of the whole process: the locale, and standard error, which
 * QuietStandardError redirects from its constructor to its destructor.
 */
#include "platform/host/host_output.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace fmdeck {

void use_the_users_locale() {
    std::setlocale(LC_ALL, "");
    // This must come second, because LC_ALL sets the number format as well.
    std::setlocale(LC_NUMERIC, "C");
}

bool names_same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    const bool same = std::filesystem::equivalent(a, b, error);
    return !error && same;
}

bool descriptor_is_file(int fd, const std::filesystem::path& path) {
    struct stat open_file {};
    struct stat named {};
    // An inode number is unique only within its device, so both must agree; stat follows links to
    // the file itself.
    return ::fstat(fd, &open_file) == 0 && ::stat(path.c_str(), &named) == 0 &&
           open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

int usable_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return CPU_COUNT(&set);
    }
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

std::optional<uint64_t> available_memory_in(std::string_view meminfo) {
    constexpr std::string_view label = "MemAvailable:";
    for (size_t at = 0; at < meminfo.size();) {
        // A last line without a newline ends at the text's end; at then passes the size and the
        // loop stops.
        const size_t end = std::min(meminfo.find('\n', at), meminfo.size());
        std::string_view line = meminfo.substr(at, end - at);
        at = end + 1;
        if (line.substr(0, label.size()) != label) {
            continue;
        }
        line.remove_prefix(label.size());
        while (!line.empty() && line.front() == ' ') {
            line.remove_prefix(1);
        }
        const char* const last = line.data() + line.size();
        uint64_t kib = 0;
        const auto [rest, error] = std::from_chars(line.data(), last, kib);
        // For 12 MB the rest is " MB", so there is no answer. The last test keeps the product
        // below within 64 bits.
        if (error != std::errc{} ||
            std::string_view(rest, static_cast<size_t>(last - rest)) != " kB" ||
            kib > UINT64_MAX / 1024) {
            return std::nullopt;
        }
        return kib * 1024;
    }
    return std::nullopt;
}

std::optional<uint64_t> available_memory_bytes() {
    std::ifstream file("/proc/meminfo");
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    return available_memory_in(text);
}

bool is_terminal(int fd) {
    return ::isatty(fd) == 1;
}

bool has_terminal() {
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    return is_terminal(STDIN_FILENO) && is_terminal(STDOUT_FILENO);
}

int terminal_columns(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0) {
        return 0;
    }
    return size.ws_col;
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
    // Text already buffered must go out before descriptor 2 changes, or it would be lost. If a
    // step here fails, saved_ stays negative, standard error is left as it was and the destructor
    // does nothing.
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
        // What was buffered meanwhile is flushed while descriptor 2 still leads nowhere; after the
        // restore it would show up.
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
}

}  // namespace fmdeck
