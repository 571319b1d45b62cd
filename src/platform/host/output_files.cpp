#include "platform/host/output_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "platform/host/full_writes.h"
#include "platform/host/printable_name.h"

namespace fmdeck {

namespace {

constexpr std::size_t stream_buffer_bytes = 64 * 1024;
constexpr int longest_link_chain = 40;

// What a signal that ends the process undoes first.
void remove_on_signal(void* set) {
    static_cast<const OutputFiles*>(set)->remove_temporaries_now();
}

// The ending signals held off in this thread while this lives: a temporary
// is never made without being known to the handler, and the renames of a
// commit are not cut in two.
class HeldSignals {
public:
    HeldSignals() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal_number : process_ending_signals()) {
            if (!is_crash_signal(signal_number)) {
                sigaddset(&held, signal_number);
            }
        }
        pthread_sigmask(SIG_BLOCK, &held, &before_);
    }
    ~HeldSignals() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

private:
    sigset_t before_;
};

std::string reason(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return "no such folder";
        case EACCES:
        case EPERM:
            return "no permission";
        case EISDIR:
            return "it is a folder";
        default:
            return std::strerror(error);
    }
}

// A descriptor, closed when it goes.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

// Why a name cannot be followed; `unsafe_link` when a link was refused.
struct Refusal {
    std::string why;
    bool unsafe_link = false;
};

std::string joined(const std::string& folder, const std::string& name) {
    if (folder.empty()) {
        return name;
    }
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// A path's steps put before `steps`: its names in order, without the empty
// ones and ".", and "." last when the path ends in a slash (the step must
// then be a folder).
void put_steps_first(std::deque<std::string>& steps, std::string_view path) {
    std::vector<std::string> names;
    for (std::size_t at = 0; at <= path.size();) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        const std::string_view name = path.substr(at, slash - at);
        if (!name.empty() && name != ".") {
            names.emplace_back(name);
        }
        at = slash + 1;
    }
    if (path.empty() || path.back() == '/' || names.empty()) {
        names.emplace_back(".");
    }
    steps.insert(steps.begin(), names.begin(), names.end());
}

Descriptor open_step(int folder, const std::string& name) {
    return Descriptor(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
}

// A symbolic link is followed unless it lies in a folder that is sticky and
// writable by all and was made by neither this user nor the folder's owner:
// there any user may plant one, and it would lead this user's writes.
bool may_follow(const struct stat& folder, const struct stat& link) {
    if (link.st_uid == ::geteuid()) {
        return true;
    }
    if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) {
        return true;
    }
    return link.st_uid == folder.st_uid;
}

// The descriptor that the link `name` in `folder` stands for when the
// folder is this process's own list of open files (/proc/self/fd, which
// /dev/stdout and /dev/fd lead to): such a name means the open file itself,
// with its place and its appending, whatever it is open on. -1 otherwise.
int own_descriptor(int folder, const std::string& name) {
    if (name.empty() || name.size() > 6 ||
        name.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    struct stat here {};
    if (::fstat(folder, &here) != 0) {
        return -1;
    }
    for (const char* own : {"/proc/self/fd", "/proc/thread-self/fd"}) {
        struct stat listing {};
        if (::stat(own, &listing) == 0 && listing.st_dev == here.st_dev &&
            listing.st_ino == here.st_ino) {
            const int fd = std::atoi(name.c_str());
            return ::fcntl(fd, F_GETFD) >= 0 ? fd : -1;
        }
    }
    return -1;
}

// What a name leads to: the folder its last step lies in, held open, and
// that step's name there, with what is there (held open and its status,
// or nothing yet); or one of the process's own open files.
struct Place {
    Descriptor folder;
    std::string folder_shown;  // the folder's path as the user reads it
    std::string name;
    Descriptor file;
    struct stat status {};
    int own_descriptor = -1;
};

// Follows `path` one step at a time, each from the folder the last one
// opened, links by the rule of may_follow. With `make_folders` each missing
// step is made a folder and the path must end at one. Throws Refusal.
Place follow(const std::string& path, bool make_folders) {
    std::deque<std::string> steps;
    put_steps_first(steps, path);
    const bool absolute = path.front() == '/';
    Descriptor at(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::string shown = absolute ? "/" : "";
    if (!at.valid()) {
        throw Refusal{reason(errno)};
    }
    int links = 0;
    for (;;) {
        const std::string step = steps.front();
        steps.pop_front();
        const bool last = steps.empty();
        Descriptor next = open_step(at.get(), step);
        if (!next.valid() && errno == ENOENT && make_folders) {
            if (::mkdirat(at.get(), step.c_str(), 0777) != 0 && errno != EEXIST) {
                throw Refusal{reason(errno)};
            }
            next = open_step(at.get(), step);
        }
        if (!next.valid()) {
            const int error = errno;
            if (error == ENOENT && last) {
                return Place{std::move(at), shown.empty() ? "." : shown, step, {}, {}, -1};
            }
            if (error != ENOENT) {
                throw Refusal{reason(error)};
            }
            std::string folder = joined(shown, step);
            for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
                folder = joined(folder, steps[i]);
            }
            throw Refusal{"its folder " + quoted_name(folder) + " does not exist"};
        }
        struct stat status {};
        if (::fstat(next.get(), &status) != 0) {
            throw Refusal{reason(errno)};
        }
        if (S_ISLNK(status.st_mode)) {
            if (const int own = own_descriptor(at.get(), step); own >= 0 && last) {
                Place place;
                place.own_descriptor = own;
                return place;
            }
            struct stat folder_status {};
            if (::fstat(at.get(), &folder_status) != 0) {
                throw Refusal{reason(errno)};
            }
            if (!may_follow(folder_status, status)) {
                const std::string link = joined(shown, step);
                throw Refusal{(link == path ? "it" : quoted_name(link)) +
                                  " is a symbolic link that another user (uid " +
                                  std::to_string(status.st_uid) + ") made in " +
                                  quoted_name(shown.empty() ? "." : shown) +
                                  ", a folder that every user may write in; it is not followed",
                              true};
            }
            if (++links > longest_link_chain) {
                throw Refusal{"too many levels of symbolic links"};
            }
            char target[PATH_MAX];
            const ssize_t length = ::readlinkat(next.get(), "", target, sizeof target);
            if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) {
                throw Refusal{length < 0 ? reason(errno) : "its symbolic link's name is too long"};
            }
            const std::string_view leads_to(target, static_cast<std::size_t>(length));
            if (leads_to.front() == '/') {
                at = Descriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                shown = "/";
            }
            put_steps_first(steps, leads_to);
            continue;
        }
        const bool folder = S_ISDIR(status.st_mode);
        if (last && (!folder || !make_folders)) {
            if (make_folders) {
                throw Refusal{"a file of that name is in the way"};
            }
            return Place{
                std::move(at), shown.empty() ? "." : shown, step, std::move(next), status, -1};
        }
        if (!folder) {
            throw Refusal{quoted_name(joined(shown, step)) + " is not a folder"};
        }
        if (step != ".") {
            shown = joined(shown, step);
        }
        at = std::move(next);
        if (last) {
            return Place{std::move(at), shown, ".", {}, {}, -1};
        }
    }
}

// A temporary's name: ".NAME.fmdeck-PID-XXXXXX.part", the NAME cut short
// when the whole would be longer than a name can be.
constexpr char temporary_mark[] = ".fmdeck-";
constexpr char temporary_suffix[] = ".part";
constexpr std::size_t random_letters = 6;
constexpr std::size_t longest_name = 255;

std::string random_text() {
    static constexpr char letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[random_letters] = {};
    if (::getentropy(bytes, sizeof bytes) != 0) {
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        for (std::size_t i = 0; i < sizeof bytes; ++i) {
            bytes[i] = static_cast<unsigned char>(now >> (8 * i));
        }
    }
    std::string text;
    for (const unsigned char byte : bytes) {
        text += letters[byte % (sizeof letters - 1)];
    }
    return text;
}

std::string temporary_name(const std::string& target) {
    const std::string tail =
        temporary_mark + std::to_string(::getpid()) + "-" + random_text() + temporary_suffix;
    return "." + target.substr(0, longest_name - 1 - tail.size()) + tail;
}

// The process that made `entry` as a temporary of the file `target`, or 0
// when it is none.
long temporary_owner(std::string_view entry, std::string_view target) {
    const std::size_t whole = entry.size();
    const std::string_view suffix = temporary_suffix;
    if (whole < 2 || entry.front() != '.' || entry.size() < suffix.size() ||
        entry.substr(entry.size() - suffix.size()) != suffix) {
        return 0;
    }
    entry = entry.substr(1, entry.size() - 1 - suffix.size());
    if (entry.size() < random_letters + 1 || entry[entry.size() - random_letters - 1] != '-') {
        return 0;
    }
    entry.remove_suffix(random_letters + 1);
    const std::size_t mark = entry.rfind(temporary_mark);
    if (mark == std::string_view::npos) {
        return 0;
    }
    const std::string_view pid = entry.substr(mark + sizeof temporary_mark - 1);
    const std::string_view name = entry.substr(0, mark);
    if (pid.empty() || pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string::npos) {
        return 0;
    }
    const bool cut_short = whole == longest_name && name.size() < target.size() &&
                           target.substr(0, name.size()) == name;
    if (name != target && !cut_short) {
        return 0;
    }
    return std::atol(std::string(pid).c_str());
}

// The temporaries of `target` in `folder` whose processes are gone, as
// notices. A process that lives (this one, another user's) may still be
// writing its own.
std::vector<std::string> stale_temporaries(int folder, const std::string& folder_shown,
                                           const std::string& target) {
    std::vector<std::string> notices;
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) {
        return notices;  // a folder this user may write in but not list
    }
    DIR* entries = ::fdopendir(listing);
    if (entries == nullptr) {
        ::close(listing);
        return notices;
    }
    while (const dirent* entry = ::readdir(entries)) {
        const long pid = temporary_owner(entry->d_name, target);
        if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) {
            continue;
        }
        notices.push_back(quoted_name(joined(folder_shown, entry->d_name)) +
                          " was left by fmdeck's process " + std::to_string(pid) +
                          ", which ended before it finished; remove it when it is not wanted");
    }
    ::closedir(entries);
    return notices;
}

// The process's file mode creation mask. Linux tells it in
// /proc/self/status without changing it, so that no other thread's file is
// made meanwhile under a mask of 0, and it is the real one where umask() is
// an emulation's own: emscripten's under Node answers 0777 for every process.
// Elsewhere umask() is asked and put back, and its 0777 taken for that
// emulation's, which would make every file unreadable: 022 stands for it.
mode_t creation_mask() {
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[128];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status) != nullptr) {
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        }
        std::fclose(status);
        if (found) {
            return static_cast<mode_t>(mask & 0777);
        }
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask == 0777 ? mode_t{022} : mask;
}

unsigned creation_mode() {
    return 0666 & ~static_cast<unsigned>(creation_mask());
}

}  // namespace

OutputFile::Buffer::Buffer(OutputFile& file) : file_(file), held_(stream_buffer_bytes) {
    setp(held_.data(), held_.data() + held_.size());
}

bool OutputFile::Buffer::drain() {
    const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
    setp(held_.data(), held_.data() + held_.size());
    if (size == 0) {
        return file_.error_.empty();
    }
    try {
        file_.write(held_.data(), size);
    } catch (const OutputError&) {
        return false;
    }
    return true;
}

OutputFile::Buffer::int_type OutputFile::Buffer::overflow(int_type c) {
    if (!drain()) {
        return traits_type::eof();
    }
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int OutputFile::Buffer::sync() {
    return drain() ? 0 : -1;
}

OutputFile::OutputFile(std::string name, int fd, bool owns_fd, bool temporary)
    : name_(std::move(name)), fd_(fd), owns_fd_(owns_fd), temporary_(temporary) {}

OutputFile::~OutputFile() {
    if (owns_fd_ && fd_ >= 0) {
        ::close(fd_);
    }
    if (folder_ >= 0) {
        ::close(folder_);
    }
}

void OutputFile::write(const void* bytes, std::size_t count) {
    if (!error_.empty()) {
        throw OutputError(error_);
    }
    if (!buffer_.drain()) {
        throw OutputError(error_);  // what the stream held goes first
    }
    int error = 0;
    if (!write_fully(fd_, bytes, count, error)) {
        fail("cannot write", error);
    }
}

void OutputFile::write_at(uint64_t offset, const void* bytes, std::size_t count) {
    if (!temporary_) {
        throw std::logic_error(quoted_name(name_) + " cannot go back");
    }
    if (!buffer_.drain()) {
        throw OutputError(error_);
    }
    int error = 0;
    if (!write_fully_at(fd_, bytes, count, offset, error)) {
        fail("cannot write", error);
    }
}

void OutputFile::fail(const std::string& what, int error) {
    if (error_.empty()) {
        error_ = what + " " + quoted_name(name_) + ": " + std::strerror(error);
    }
    throw OutputError(error_);
}

// Writes out what the stream holds and, for a temporary, gives it its mode
// and owner and makes it durable before it is renamed into place.
void OutputFile::flush_and_close() {
    if (!buffer_.drain()) {
        throw OutputError(error_);
    }
    if (!error_.empty()) {
        throw OutputError(error_);
    }
    if (temporary_) {
        ::fchmod(fd_, static_cast<mode_t>(mode_));
        if (owner_ >= 0 && (static_cast<uid_t>(owner_) != ::geteuid() ||
                            static_cast<gid_t>(group_) != ::getegid())) {
            [[maybe_unused]] const int ignored =
                ::fchown(fd_, static_cast<uid_t>(owner_), static_cast<gid_t>(group_));
        }
        if (::fsync(fd_) != 0) {
            fail("cannot write", errno);
        }
    }
    if (owns_fd_) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR) {
            fail("cannot write", errno);
        }
    }
}

OutputFiles::OutputFiles() = default;

OutputFiles::~OutputFiles() {
    const HeldSignals held;
    remove_temporaries_now();
    undo_.reset();
}

OutputFile& OutputFiles::open(const std::string& name, OntoTerminal terminal) {
    if (committed_) {
        throw std::logic_error("an output opened after the commit");
    }
    const auto refuse = [&](const std::string& why) {
        throw OutputError("cannot write " + quoted_name(name) + ": " + why);
    };
    const auto add_stream = [&](int fd, bool owns) -> OutputFile& {
        Descriptor owned(owns ? fd : -1);
        if (terminal == OntoTerminal::refused && ::isatty(fd) == 1) {
            refuse(
                "it is a terminal, which would take these bytes for its commands; redirect it "
                "(> FILE) or name a file");
        }
        files_.push_back(std::unique_ptr<OutputFile>(new OutputFile(name, fd, owns, false)));
        owned.release();
        return *files_.back();
    };
    if (name == "-") {
        return add_stream(STDOUT_FILENO, false);
    }
    if (name.empty() || name.find('\0') != std::string::npos) {
        refuse("no such file");
    }
    Place place;
    try {
        place = follow(name, false);
    } catch (const Refusal& refusal) {
        if (refusal.unsafe_link) {
            throw UnsafeLinkError("cannot write " + quoted_name(name) + ": " + refusal.why);
        }
        refuse(refusal.why);
    }
    if (place.own_descriptor >= 0) {
        const int fd = ::fcntl(place.own_descriptor, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
            refuse(reason(errno));
        }
        return add_stream(fd, true);
    }
    const bool exists = place.file.valid();
    if (exists && S_ISDIR(place.status.st_mode)) {
        refuse("it is a folder");
    }
    if (exists && !S_ISREG(place.status.st_mode)) {
        // A terminal, a FIFO, a pipe, a device: written as it is. A FIFO
        // waits here for its reader, as any writer of one does.
        Descriptor fd(::openat(place.folder.get(), place.name.c_str(),
                               O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.valid()) {
            refuse(errno == ENXIO ? "nothing reads it" : reason(errno));
        }
        struct stat opened {};
        if (::fstat(fd.get(), &opened) != 0 || opened.st_dev != place.status.st_dev ||
            opened.st_ino != place.status.st_ino) {
            refuse("it was replaced while it was opened");
        }
        return add_stream(fd.release(), true);
    }

    // A regular file, or none yet: the temporary goes beside the file that
    // the name leads to through its links, so that the rename lands there
    // and a link stays a link.
    for (std::string& notice :
         stale_temporaries(place.folder.get(), place.folder_shown, place.name)) {
        notices_.push_back(std::move(notice));
    }
    auto doomed = std::make_unique<Doomed>();
    doomed->folder = place.folder.get();

    const HeldSignals held;
    guard();
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporary_name(place.name);
        fd = ::openat(place.folder.get(), temporary.c_str(),
                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        refuse(errno == EACCES || errno == EPERM || errno == EROFS
                   ? "its folder " + quoted_name(place.folder_shown) + " takes no new file (" +
                         std::strerror(errno) + ")"
                   : reason(errno));
    }
    std::memcpy(doomed->name, temporary.c_str(), temporary.size() + 1);
    doomed->shown = joined(place.folder_shown, temporary);
    auto file = std::unique_ptr<OutputFile>(new OutputFile(name, fd, true, true));
    file->folder_ = place.folder.release();
    file->temporary_name_ = temporary;
    file->target_name_ = place.name;
    if (exists) {
        file->mode_ = place.status.st_mode & 07777 & ~static_cast<unsigned>(S_ISUID | S_ISGID);
        file->owner_ = place.status.st_uid;
        file->group_ = place.status.st_gid;
    } else {
        file->mode_ = creation_mode();
    }
    doomed_.push_back(std::move(doomed));
    files_.push_back(std::move(file));
    return *files_.back();
}

void OutputFiles::commit() {
    if (committed_) {
        throw std::logic_error("outputs committed twice");
    }
    for (const auto& file : files_) {
        file->flush_and_close();
    }
    const HeldSignals held;
    for (std::size_t i = 0, next_doomed = 0; i < files_.size(); ++i) {
        OutputFile& file = *files_[i];
        if (!file.temporary_) {
            continue;
        }
        if (::renameat(file.folder_, file.temporary_name_.c_str(), file.folder_,
                       file.target_name_.c_str()) != 0) {
            const int error = errno;
            throw OutputError("cannot put the finished " + quoted_name(file.name_) +
                              " in place: " + std::strerror(error));
        }
        doomed_[next_doomed++]->name[0] = '\0';  // in place: no longer a temporary
    }
    committed_ = true;
}

std::vector<std::string> OutputFiles::temporary_paths() const {
    std::vector<std::string> paths;
    for (const auto& doomed : doomed_) {
        if (doomed->name[0] != '\0') {
            paths.push_back(doomed->shown);
        }
    }
    return paths;
}

void OutputFiles::remove_temporaries_now() const {
    for (const auto& doomed : doomed_) {
        if (doomed->name[0] != '\0') {
            ::unlinkat(doomed->folder, doomed->name, 0);
        }
    }
}

void OutputFiles::guard() {
    // Without a place in the facility this set's temporaries go at its end.
    if (!undo_ || !undo_->registered()) {
        undo_.emplace(&remove_on_signal, this);
    }
}

std::string write_output_file(const std::string& name, const std::vector<uint8_t>& bytes) {
    try {
        OutputFiles outputs;
        outputs.open(name).write(bytes.data(), bytes.size());
        outputs.commit();
    } catch (const OutputError& error) {
        return error.what();
    }
    return {};
}

void make_output_folders(const std::string& path) {
    const auto refuse = [&](const std::string& why, bool unsafe_link) {
        const std::string message = "cannot make the folder " + quoted_name(path) + ": " + why;
        if (unsafe_link) {
            throw UnsafeLinkError(message);
        }
        throw OutputError(message);
    };
    if (path.empty() || path.find('\0') != std::string::npos) {
        refuse("no such folder", false);
    }
    try {
        follow(path, true);
    } catch (const Refusal& refusal) {
        refuse(refusal.why, refusal.unsafe_link);
    }
}

}  // namespace fmdeck
