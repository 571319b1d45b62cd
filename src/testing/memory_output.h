// An output in memory for the file formats' tests: seekable like a file, or
// not, like a pipe (write_at then throws std::logic_error).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/formats/byte_output.h"

namespace fmdeck {

class MemoryOutput : public ByteOutput {
public:
    explicit MemoryOutput(bool seekable = true) : seekable_(seekable) {}
    void write(const void* data, std::size_t count) override;
    bool can_seek() const override { return seekable_; }
    void write_at(uint64_t offset, const void* data, std::size_t count) override;

    std::vector<uint8_t> bytes;

private:
    bool seekable_;
};

}  // namespace fmdeck
