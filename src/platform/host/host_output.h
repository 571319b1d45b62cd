// What the shell's command line needs of the host beside its outputs
// (output_files.h): the user's locale, a test whether two paths (or an open
// file and a path) name one file, whether a stream goes to a terminal (for a
// progress bar) and how wide it is, how many processors there are and how
// much memory is free, whether there is a display, and a way to keep
// libraries' chatter off standard error.
//
// Foreground only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace fmdeck {

// Takes the locale the environment names (LC_ALL, LC_CTYPE, LANG...), so
// that the libraries that show text (the window system's titles) read and
// write its character set; numbers keep the C locale's form (a point before
// the decimals), which the program's messages and options use whatever the
// language. Once, at the start, before any thread.
void use_the_users_locale();

// True when both paths exist and name the same file, through links or other
// spellings of the path too.
bool names_same_file(const std::filesystem::path& a, const std::filesystem::path& b);
// True when the open file `fd` is the file `path` names (standard output
// appending to the song, say).
bool descriptor_is_file(int fd, const std::filesystem::path& path);

// True when the descriptor is a terminal.
bool is_terminal(int fd);
// True when the process has a terminal to show a screen on: its controlling
// terminal, or standard input and output that are terminals.
bool has_terminal();
// The terminal's width in columns, or 0 when it does not say.
int terminal_columns(int fd);

// How many processors this process may run on (as its affinity allows), at
// least 1.
int usable_processors();

// The memory the system could give without swapping (MemAvailable of
// /proc/meminfo), in bytes; nothing when it does not say.
std::optional<uint64_t> available_memory_bytes();
// The same read from the text of /proc/meminfo.
std::optional<uint64_t> available_memory_in(std::string_view meminfo);

// True when the environment names a graphical display (DISPLAY or
// WAYLAND_DISPLAY); whether one answers shows when a window opens.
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
