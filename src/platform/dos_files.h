// The DOS file services that the player reads its songs with, on the host's
// files: open for reading as raw bytes, read one byte or a block, set the
// read position, close. Bytes come back exactly as stored; there is no
// text-mode conversion of line ends or of a Ctrl+Z.
//
// A DosFiles owns the files it has opened and closes what is left open when
// it goes. Reads are buffered here, so that a caller reading a byte at a time
// costs no system call per byte.
//
// Used from the foreground only; the timer interrupt never touches files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fmdeck {

enum class SeekFrom : uint8_t { start, current };

class DosFiles {
public:
    DosFiles();
    ~DosFiles();
    DosFiles(const DosFiles&) = delete;
    DosFiles& operator=(const DosFiles&) = delete;

    // Opens the file named by `path`, used exactly as given, for reading.
    // Gives a handle, or nothing when the file cannot be opened; only a
    // regular file opens (a directory or a device holds no song).
    std::optional<int> open_read(const std::string& path);

    // The next byte, 0..255, or -1 at the end of the file. A handle that is
    // not open reads as an empty file.
    int read_byte(int handle);

    // Reads up to `count` bytes into `buffer`; returns how many were read,
    // fewer than `count` only at the end of the file.
    std::size_t read_block(int handle, uint8_t* buffer, std::size_t count);

    // Sets the read position to `offset` from the start of the file or from
    // the current position, and returns the new position. A position past
    // the end is allowed; reads there find the end of the file. A position
    // before the start (or beyond 2^62), or a handle that is not open, gives
    // -1 and changes nothing.
    int64_t set_position(int handle, int64_t offset, SeekFrom from);

    // Closes the file; the handle may be given out again. Closing a handle
    // that is not open does nothing.
    void close(int handle);

    // How many files are open now.
    int open_count() const;

private:
    struct OpenFile;
    OpenFile* find(int handle) const;

    std::vector<std::unique_ptr<OpenFile>> files_;  // indexed by handle; null: free
};

}  // namespace fmdeck
