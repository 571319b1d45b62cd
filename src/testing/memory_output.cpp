/*
 * Keeps the written bytes in a vector: write appends, and write_at patches in place.
 */
#include "testing/memory_output.h"

#include <cstring>
#include <stdexcept>

namespace fmdeck {

void MemoryOutput::write(const void* data, std::size_t count) {
    const auto* b = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), b, b + count);
}

void MemoryOutput::write_at(uint64_t offset, const void* data, std::size_t count) {
    // A patch may only cover bytes already written, so it never lengthens the output.
    if (!seekable_ || offset + count > bytes.size()) {
        throw std::logic_error("not a place to write at");
    }
    std::memcpy(bytes.data() + offset, data, count);
}

}  // namespace fmdeck
