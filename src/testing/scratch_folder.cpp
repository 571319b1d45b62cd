/*
 * Makes the temporary folders and files that tests work in, and removes them again. An empty path_
 * marks an object that could not be made: the constructors leave it so, the add_ functions then
 * give false, and the destructors remove nothing. Both forms of add_file open through create() and
 * close the descriptor themselves, and temporary_pattern() and write_all() serve the folder and
 * the single file alike.
 */
#include "testing/scratch_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fmdeck {

namespace {

bool write_all(int fd, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        // write may take fewer bytes than asked: when 4 of 10 are taken, the span moves on to the
        // last 6 and the loop asks again.
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

// A name pattern for mkdtemp and mkstemp in the host's temporary folder;
// empty when there is none.
std::vector<char> temporary_pattern() {
    std::error_code error;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    if (error) {
        return {};
    }
    const std::string pattern = (temporary / "fmdeck-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    // mkdtemp and mkstemp put the unique name over the six X in place, so they need a writable,
    // terminated array.
    name.push_back('\0');
    return name;
}

}  // namespace

ScratchFolder::ScratchFolder() {
    std::vector<char> name = temporary_pattern();
    if (name.empty() || ::mkdtemp(name.data()) == nullptr) {
        return;
    }
    std::error_code error;
    const std::filesystem::path made = std::filesystem::canonical(name.data(), error);
    // When the links can't be resolved, the name as made is kept, so that the destructor still
    // removes the folder.
    path_ = error ? std::string(name.data()) : made.string();
}

ScratchFolder::~ScratchFolder() {
    if (!path_.empty()) {
        // Taking the error code keeps a failed removal from throwing out of the destructor.
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
}

bool ScratchFolder::add_file(const std::string& relative, int64_t size_bytes,
                             std::time_t modified) const {
    const int fd = create(relative);
    if (fd < 0) {
        return false;
    }
    bool done = ::ftruncate(fd, size_bytes) == 0;
    // The time is set after the size, because ftruncate may itself mark the file as modified now.
    if (done && modified >= 0) {
        const timespec times[2] = {{modified, 0}, {modified, 0}};
        done = ::futimens(fd, times) == 0;
    }
    ::close(fd);
    return done;
}

bool ScratchFolder::add_file(const std::string& relative, std::span<const uint8_t> bytes) const {
    const int fd = create(relative);
    if (fd < 0) {
        return false;
    }
    const bool written = write_all(fd, bytes);
    // close stands first so that it runs even after a failed write; the other way round, the
    // descriptor would stay open.
    return ::close(fd) == 0 && written;
}

bool ScratchFolder::add_folder(const std::string& relative) const {
    return !path_.empty() && ::mkdir((*this / relative).c_str(), 0755) == 0;
}

// The target is stored as given and not looked up, so a link to nothing can be made; a relative
// target counts from the link's own folder.
bool ScratchFolder::add_link(const std::string& relative, const std::string& target) const {
    return !path_.empty() && ::symlink(target.c_str(), (*this / relative).c_str()) == 0;
}

bool ScratchFolder::add_fifo(const std::string& relative) const {
    return !path_.empty() && ::mkfifo((*this / relative).c_str(), 0644) == 0;
}

int ScratchFolder::create(const std::string& relative) const {
    if (path_.empty()) {
        return -1;
    }
    // A file already there is emptied and reused, but folders on the way are not made: "a/b" fails
    // unless "a" exists.
    return ::open((*this / relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

std::vector<std::string> ScratchFolder::entries() const {
    std::vector<std::string> names;
    std::error_code error;
    // A path that can't be opened, the empty one included, gives an end iterator and so an empty
    // list.
    for (const auto& entry : std::filesystem::directory_iterator(path_, error)) {
        names.push_back(entry.path().filename().string());
    }
    // The host lists a folder in no set order.
    std::sort(names.begin(), names.end());
    return names;
}

// One file made by mkstemp, not a folder around it: the fuzz targets make
// one for every input.
ScratchFile::ScratchFile(std::span<const uint8_t> bytes) {
    std::vector<char> name = temporary_pattern();
    const int fd = name.empty() ? -1 : ::mkstemp(name.data());
    if (fd < 0) {
        return;
    }
    const bool written = write_all(fd, bytes);
    // A file only partly written is removed at once, since with path_ left empty the destructor
    // would not do it.
    if (::close(fd) != 0 || !written) {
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

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::time_t local_time(int year, int month, int day, int hour, int minute, int second) {
    std::tm fields{};
    // tm counts years from 1900 and months from 0: March 2024 becomes 124 and 2.
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;  // as the host's zone has it on that day
    return std::mktime(&fields);
}

}  // namespace fmdeck
