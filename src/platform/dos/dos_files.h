// The DOS file services that the player reads its songs with, on the host's
// files: open for reading as raw bytes, read one byte or a block, set the
// read position, close. Bytes come back exactly as stored; there is no
// text-mode conversion of line ends or of a Ctrl+Z.
//
// One file may be served from memory under a name: opening that exact name
// reads the given bytes and never asks the host, so a song handed over as
// bytes reaches the loader by the same path as one on disk.
//
// A DosFiles owns the files it has opened and closes what is left open when
// it goes. Reads are buffered here, so that a caller reading a byte at a time
// costs no system call per byte.
//
// Used from the foreground only; the timer interrupt never touches files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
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
    // regular file opens (a directory, a FIFO, a socket or a device holds no
    // song), and the open never waits.
    std::optional<int> open_read(const std::string& path);

    // The next byte, 0..255, or -1 at the end of the file. A handle that is
    // not open reads as an empty file.
    int read_byte(int handle) {
        OpenFile* file = find(handle);
        if (file != nullptr && file->window_offset < file->window_length) {
            return file->window[file->window_offset++];
        }
        return read_byte_refilling(file);
    }

    // Reads up to `count` bytes into `buffer`; returns how many were read,
    // fewer than `count` only at the end of the file.
    std::size_t read_block(int handle, uint8_t* buffer, std::size_t count) {
        OpenFile* file = find(handle);
        if (file != nullptr && file->window_length - file->window_offset >= count) {
            std::memcpy(buffer, file->window.get() + file->window_offset, count);
            file->window_offset += count;
            return count;
        }
        return read_block_refilling(file, buffer, count);
    }

    // From now on `name` opens these bytes (a copy is kept, or the bytes
    // shared as they are) in place of any host file of that name; a later
    // call replaces them. Files already open keep what they read.
    void serve(std::string name, std::span<const uint8_t> bytes);
    void serve(std::string name, std::shared_ptr<const std::vector<uint8_t>> bytes);

    // Sets the read position to `offset` from the start of the file or from
    // the current position, and returns the new position. A position past
    // the end is allowed; reads there find the end of the file. A position
    // before the start (or beyond 2^62), or a handle that is not open, gives
    // -1 and changes nothing.
    int64_t set_position(int handle, int64_t offset, SeekFrom from);

    // The file's size in bytes as it stands now, or -1 for a handle that is
    // not open.
    int64_t size(int handle) const;

    // Closes the file; the handle may be given out again. Closing a handle
    // that is not open does nothing.
    void close(int handle);

    // How many files are open now.
    int open_count() const;

private:
    // One handle's file: the host's descriptor (-1 while the handle is free
    // or the file is served from memory), the served bytes, and a window of
    // the file's bytes. The read position is window_start +
    // window_offset, and window_offset never passes window_length: the window
    // holds the file's bytes window_start .. window_start + window_length - 1.
    // Reads served from the window stay inline above; the rest goes to the
    // host. A free handle keeps its window for the next file, so that opening
    // a song takes no large block from the heap that the song's nodes were
    // just given back to.
    struct OpenFile {
        int fd = -1;
        std::shared_ptr<const std::vector<uint8_t>> memory;
        std::unique_ptr<uint8_t[]> window;
        int64_t window_start = 0;
        std::size_t window_length = 0;
        std::size_t window_offset = 0;

        OpenFile();
        ~OpenFile();
        OpenFile(const OpenFile&) = delete;
        OpenFile& operator=(const OpenFile&) = delete;

        void attach(int descriptor, std::shared_ptr<const std::vector<uint8_t>> bytes);
        void detach();
        bool is_open() const { return fd >= 0 || memory != nullptr; }
        int64_t position() const { return window_start + static_cast<int64_t>(window_offset); }
        std::size_t read_at(int64_t offset, uint8_t* into, std::size_t count) const;
        bool refill();
    };

    OpenFile* find(int handle) const {
        if (handle < 0 || static_cast<std::size_t>(handle) >= files_.size()) {
            return nullptr;
        }
        OpenFile* file = files_[static_cast<std::size_t>(handle)].get();
        return file->is_open() ? file : nullptr;
    }
    int read_byte_refilling(OpenFile* file);
    std::size_t read_block_refilling(OpenFile* file, uint8_t* buffer, std::size_t count);

    std::vector<std::unique_ptr<OpenFile>> files_;  // indexed by handle
    std::string served_name_;                       // empty: none
    std::shared_ptr<const std::vector<uint8_t>> served_;
};

}  // namespace fmdeck
