// Writes to a file descriptor that go on until every byte is out: a write
// cut short (by a signal, or by the room left in a pipe or a terminal) is
// carried on from where it stopped. They use write and pwrite alone, so a
// signal handler may use them too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fmdeck {

// All `size` bytes at `data` to `fd`. False when the descriptor refuses,
// with the reason in `error` (EIO for a write that took nothing).
bool write_fully(int fd, const void* data, std::size_t size, int& error);
bool write_fully(int fd, const void* data, std::size_t size);

// The same at `offset` of the file, which must be able to seek; the file's
// own offset stays where it was.
bool write_fully_at(int fd, const void* data, std::size_t size, uint64_t offset, int& error);

}  // namespace fmdeck
