#include "platform/dos/dos_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace fmdeck {

namespace {

// The packed words of the first and the last moment they can hold.
constexpr int first_dos_year = 1980;
constexpr int last_dos_year = first_dos_year + 127;  // 7 bits of year
constexpr DosDateTime earliest_date_time = {(0 << 9) | (1 << 5) | 1, 0};
constexpr DosDateTime latest_date_time = {(127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29};
// The attribute bits that a search must ask for to find such an entry.
constexpr uint8_t attributes_found_on_request =
    attribute_hidden | attribute_system | attribute_volume | attribute_directory;
// The longest current directory asked for; the host's own limit is far below.
constexpr std::size_t longest_directory_bytes = std::size_t{1} << 20;

char fold_case(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// '*' and '?' over the whole name. A '*' that fails to place the rest is
// tried one character further on; only the latest '*' needs trying again, so
// the walk takes at most name length times mask length steps.
bool wildcard_matches(std::string_view name, std::string_view mask) {
    std::size_t n = 0;
    std::size_t m = 0;
    std::size_t star = std::string_view::npos;
    std::size_t resume = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            star = m++;
            resume = n;
        } else if (m < mask.size() &&
                   (mask[m] == '?' || fold_case(mask[m]) == fold_case(name[n]))) {
            ++m;
            ++n;
        } else if (star != std::string_view::npos) {
            m = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') {
        ++m;
    }
    return m == mask.size();
}

}  // namespace

DosDateTime dos_date_time(std::time_t seconds) {
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr) {
        // Only a time whose year overflows the host's calendar gets here.
        return seconds > 0 ? latest_date_time : earliest_date_time;
    }
    const int year = local.tm_year + 1900;
    if (year < first_dos_year) {
        return earliest_date_time;
    }
    if (year > last_dos_year) {
        return latest_date_time;
    }
    // tm_sec may be 60 in a leap second: 30 still fits the 5 bits.
    return {static_cast<uint16_t>((year - first_dos_year) << 9 | (local.tm_mon + 1) << 5 |
                                  local.tm_mday),
            static_cast<uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2)};
}

bool mask_matches(std::string_view name, std::string_view mask) {
    if (wildcard_matches(name, mask)) {
        return true;
    }
    return mask.ends_with(".*") && name.find('.') == std::string_view::npos &&
           wildcard_matches(name, mask.substr(0, mask.size() - 2));
}

void DosDirectory::CloseDirectory::operator()(DIR* directory) const {
    ::closedir(directory);
}

DosDirectory::DosDirectory() = default;
DosDirectory::~DosDirectory() = default;

std::optional<std::string> DosDirectory::current_directory() const {
    std::string buffer(256, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(std::strlen(buffer.c_str()));
            // Anything but an absolute path is the host saying it cannot tell.
            if (buffer.empty() || buffer.front() != '/') {
                return std::nullopt;
            }
            return buffer;
        }
        if (errno != ERANGE || buffer.size() >= longest_directory_bytes) {
            return std::nullopt;
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool DosDirectory::change_directory(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) {
        return false;
    }
    // Opening it for reading proves it can be listed, changing to the open
    // directory that it can be entered: a directory that fails either is
    // never made current.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool changed = ::fchdir(fd) == 0;
    ::close(fd);
    return changed;
}

bool DosDirectory::find_first(std::string_view mask, uint8_t attributes) {
    search_.reset(::opendir("."));
    searching_ = search_ != nullptr;
    if (!searching_) {
        return false;
    }
    struct stat here {};
    struct stat root {};
    at_root_ = ::stat(".", &here) == 0 && ::stat("/", &root) == 0 && here.st_dev == root.st_dev &&
               here.st_ino == root.st_ino;
    mask_.assign(mask);
    attributes_ = attributes;
    return find_next();
}

bool DosDirectory::find_next() {
    if (!searching_) {
        return false;
    }
    while (const dirent* entry = ::readdir(search_.get())) {
        const std::string_view name = entry->d_name;
        const bool dot_entry = name == "." || name == "..";
        if ((dot_entry && at_root_) || !mask_matches(name, mask_)) {
            continue;
        }
        uint8_t attribute = 0;
        bool details_read = false;
        struct stat status {};
        if (entry->d_type == DT_DIR) {
            attribute = attribute_directory;
        } else if (entry->d_type == DT_REG) {
            attribute = attribute_archive;
        } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            // What a link leads to, or what a file system that does not say
            // holds, takes a look at the entry itself.
            if (::fstatat(::dirfd(search_.get()), entry->d_name, &status, 0) != 0) {
                continue;  // a broken link, or gone since it was read
            }
            if (S_ISDIR(status.st_mode)) {
                attribute = attribute_directory;
            } else if (S_ISREG(status.st_mode)) {
                attribute = attribute_archive;
            } else {
                continue;
            }
            details_read = true;
        } else {
            continue;  // a pipe, a socket or a device
        }
        if (!dot_entry && name.front() == '.') {
            attribute |= attribute_hidden;
        }
        if ((attribute & attributes_found_on_request & ~attributes_) != 0) {
            continue;
        }
        match_.name.assign(name);
        match_.attribute = attribute;
        details_read_ = details_read;
        if (details_read) {
            set_details(status);
        }
        return true;
    }
    searching_ = false;
    return false;
}

const DirectoryMatch& DosDirectory::match() {
    if (!details_read_) {
        details_read_ = true;
        struct stat status {};
        if (search_ == nullptr ||
            ::fstatat(::dirfd(search_.get()), match_.name.c_str(), &status, 0) != 0) {
            status = {};  // size 0, and a time before the earliest the words hold
        }
        set_details(status);
    }
    return match_;
}

void DosDirectory::set_details(const struct stat& status) {
    match_.size = status.st_size > std::numeric_limits<uint32_t>::max()
                      ? std::numeric_limits<uint32_t>::max()
                      : static_cast<uint32_t>(status.st_size);
    const DosDateTime stamp = dos_date_time(status.st_mtim.tv_sec);
    match_.date = stamp.date;
    match_.time = stamp.time;
}

}  // namespace fmdeck
