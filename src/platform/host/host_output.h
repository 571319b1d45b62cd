// What the shell's command line needs of the host for its outputs: files put
// in place whole or not at all, a test whether two paths name one file,
// whether a stream goes to a terminal (for a progress bar), whether there is
// a display, and a way to keep libraries' chatter off standard error.
//
// Foreground only.
#pragma once

#include <filesystem>
#include <fstream>
#include <ostream>

namespace fmdeck {

// A file written under a temporary name beside its target and renamed onto
// the target by commit(). Destroyed before that, it removes the temporary:
// the target is the whole new file or what it was before. Errors throw
// std::runtime_error with a message for the user that names the target.
class ReplacingFile {
public:
    explicit ReplacingFile(std::filesystem::path target);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Where the bytes go, in binary.
    std::ostream& stream() { return file_; }
    // Closes and renames; once only.
    void commit();

    const std::filesystem::path& target() const { return target_; }
    const std::filesystem::path& temporary_path() const { return temporary_; }

private:
    [[noreturn]] void fail(const char* what) const;

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    std::ofstream file_;
    bool committed_ = false;
};

// True when both paths exist and name the same file, through links or other
// spellings of the path too.
bool names_same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// True when the descriptor is a terminal.
bool is_terminal(int fd);

// True when the host has a graphical display to open a window on.
bool has_display();

// While this lives, what anything writes to the process's standard error
// goes nowhere: for libraries that print their own diagnostics (the sound
// system's, when there is no device) where the shell says what matters itself.
class QuietStandardError {
public:
    QuietStandardError();
    ~QuietStandardError();
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int saved_ = -1;
};

}  // namespace fmdeck
