// Where the bytes of a file format go: a file, standard output, a pipe or a
// device, as the host opened it for the user. A writer that must complete a
// header after the fact asks can_seek() first; one that cannot go back
// writes the header's final values from the start.
//
// Errors throw std::runtime_error with a message for the user that names
// the output. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fmdeck {

class ByteOutput {
public:
    virtual ~ByteOutput() = default;
    // Appends the bytes.
    virtual void write(const void* bytes, std::size_t count) = 0;
    // True when write_at may go back over what was written: a regular file.
    virtual bool can_seek() const = 0;
    // Overwrites bytes at `offset` from the start of this output, leaving
    // its end where it is. Only when can_seek().
    virtual void write_at(uint64_t offset, const void* bytes, std::size_t count) = 0;
};

// An output that keeps nothing, and can seek: for a writer run only to
// learn what it would write.
class NullOutput : public ByteOutput {
public:
    void write(const void*, std::size_t) override {}
    bool can_seek() const override { return true; }
    void write_at(uint64_t, const void*, std::size_t) override {}
};

}  // namespace fmdeck
