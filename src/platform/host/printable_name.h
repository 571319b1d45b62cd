// Host names (file names, paths) in the shell's messages, the progress bar
// and window and terminal titles. A name on the host is a run of bytes,
// mostly UTF-8, that may hold anything: a terminal escape sequence in a
// file name would act on the terminal that shows it. So a name is shown
// only through printable_name: its UTF-8 characters as they are, and every
// control character (C0, DEL, C1), every byte that is no UTF-8 and the
// backslash itself as an escape (\x1B, \xFF, \\), which a user can read and
// no terminal acts on.
//
// Plain functions of any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fmdeck {

std::string printable_name(std::string_view name);
// printable_name in double quotes, a double quote inside escaped (\").
std::string quoted_name(std::string_view name);

// How many terminal columns a printable text takes at most: a character
// from U+1100 on may be a wide one and counts two, so the count may be
// above what the terminal uses, never below.
std::size_t text_columns(std::string_view text);
// The text in at most `columns` columns: as it is when it fits, else its end
// after "...", whole characters only (a file's name is at the end of its
// path).
std::string fit_to_columns(std::string_view text, std::size_t columns);

}  // namespace fmdeck
