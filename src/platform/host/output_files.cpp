#include "platform/host/output_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/host/full_writes.h"
#include "platform/host/printable_name.h"

namespace fmdeck {

namespace {

constexpr std::size_t stream_buffer_bytes = 64 * 1024;
constexpr int longest_link_chain = 40;
constexpr char temporary_suffix[] = ".part";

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

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The path a chain of symbolic links ends at (a name that is no link, or
// that does not exist), each relative link read against its own folder.
// Empty when the chain is too long.
std::string end_of_links(std::string path) {
    for (int hop = 0; hop < longest_link_chain; ++hop) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return path;
        }
        std::string target(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) + 1,
                           '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
            return {};
        }
        target.resize(static_cast<std::size_t>(length));
        path = target.front() == '/' ? target : folder_of(path) + "/" + target;
    }
    return {};
}

// The descriptor that a name stands for when it leads, through its links,
// to one of the process's own open files (/dev/stdout, /dev/fd/3,
// /proc/self/fd/1): -1 for any other name. Such a name means the open file
// itself, with its place and its appending, whatever it is open on.
int own_descriptor(std::string path) {
    const auto number_after = [](const std::string& text, const std::string& prefix) {
        if (text.compare(0, prefix.size(), prefix) != 0 || text.size() == prefix.size() ||
            text.find_first_not_of("0123456789", prefix.size()) != std::string::npos ||
            text.size() - prefix.size() > 6) {
            return -1;
        }
        return std::atoi(text.c_str() + prefix.size());
    };
    const std::string own_folder = "/proc/" + std::to_string(::getpid()) + "/fd/";
    for (int hop = 0; hop <= longest_link_chain; ++hop) {
        for (const std::string& prefix :
             {std::string("/proc/self/fd/"), std::string("/dev/fd/"), own_folder}) {
            if (const int fd = number_after(path, prefix); fd >= 0) {
                return ::fcntl(fd, F_GETFD) >= 0 ? fd : -1;
            }
        }
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return -1;
        }
        char target[4096];
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
        if (length < 0) {
            return -1;
        }
        target[length] = '\0';
        path = target[0] == '/' ? std::string(target) : folder_of(path) + "/" + target;
    }
    return -1;
}

unsigned creation_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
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

OutputFile& OutputFiles::open(const std::string& name) {
    if (committed_) {
        throw std::logic_error("an output opened after the commit");
    }
    if (name == "-") {
        files_.push_back(
            std::unique_ptr<OutputFile>(new OutputFile(name, STDOUT_FILENO, false, false)));
        return *files_.back();
    }
    const auto refuse = [&](const std::string& why) {
        throw OutputError("cannot write " + quoted_name(name) + ": " + why);
    };
    if (name.empty() || name.find('\0') != std::string::npos) {
        refuse("no such file");
    }
    if (const int own = own_descriptor(name); own >= 0) {
        const int fd = ::fcntl(own, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
            refuse(reason(errno));
        }
        files_.push_back(std::unique_ptr<OutputFile>(new OutputFile(name, fd, true, false)));
        return *files_.back();
    }
    struct stat status {};
    const bool exists = ::stat(name.c_str(), &status) == 0;
    if (!exists && errno != ENOENT) {
        refuse(reason(errno));
    }
    if (exists && S_ISDIR(status.st_mode)) {
        refuse("it is a folder");
    }
    if (exists && !S_ISREG(status.st_mode)) {
        // A terminal, a FIFO, a pipe, a device: written as it is. A FIFO
        // waits here for its reader, as any writer of one does.
        const int fd = ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            refuse(errno == ENXIO ? "nothing reads it" : reason(errno));
        }
        files_.push_back(std::unique_ptr<OutputFile>(new OutputFile(name, fd, true, false)));
        return *files_.back();
    }

    // A regular file, or none yet: the temporary goes beside the file that
    // the name leads to through its links, so that the rename lands there
    // and a link stays a link.
    const std::string target = end_of_links(name);
    if (target.empty()) {
        refuse("too many levels of symbolic links");
    }
    const std::string folder = folder_of(target);
    struct stat folder_status {};
    if (::stat(folder.c_str(), &folder_status) != 0 || !S_ISDIR(folder_status.st_mode)) {
        refuse("its folder " + quoted_name(folder) + " does not exist");
    }
    const std::string pattern = target + ".XXXXXX" + temporary_suffix;
    auto doomed = std::make_unique<char[]>(pattern.size() + 1);
    std::memcpy(doomed.get(), pattern.c_str(), pattern.size() + 1);

    const HeldSignals held;
    guard();
    const int fd = ::mkostemps(doomed.get(), sizeof temporary_suffix - 1, O_CLOEXEC);
    if (fd < 0) {
        refuse(errno == EACCES || errno == EPERM || errno == EROFS
                   ? "its folder " + quoted_name(folder) + " takes no new file (" +
                         std::strerror(errno) + ")"
                   : reason(errno));
    }
    auto file = std::unique_ptr<OutputFile>(new OutputFile(name, fd, true, true));
    file->temporary_path_ = doomed.get();
    file->target_path_ = target;
    if (exists) {
        file->mode_ = status.st_mode & 07777 & ~static_cast<unsigned>(S_ISUID | S_ISGID);
        file->owner_ = status.st_uid;
        file->group_ = status.st_gid;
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
        if (std::rename(file.temporary_path_.c_str(), file.target_path_.c_str()) != 0) {
            const int error = errno;
            throw OutputError("cannot put the finished " + quoted_name(file.name_) +
                              " in place: " + std::strerror(error));
        }
        doomed_[next_doomed++][0] = '\0';  // in place: no longer a temporary
    }
    committed_ = true;
}

std::vector<std::string> OutputFiles::temporary_paths() const {
    std::vector<std::string> paths;
    for (const auto& doomed : doomed_) {
        if (doomed[0] != '\0') {
            paths.emplace_back(doomed.get());
        }
    }
    return paths;
}

void OutputFiles::remove_temporaries_now() const {
    for (const auto& doomed : doomed_) {
        if (doomed[0] != '\0') {
            ::unlink(doomed.get());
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

}  // namespace fmdeck
