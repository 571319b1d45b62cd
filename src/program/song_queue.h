// The songs the host plays in turn: the order they were named in, or
// shuffled once at the start and again at each new round, and what comes
// after the last one (nothing, or with repeat the first of a new round).
// Plain values; the host's controls walk it (program/host_controls.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace fmdeck {

class SongQueue {
public:
    SongQueue() = default;
    // `seed` makes the shuffles (the same seed, the same orders).
    SongQueue(std::vector<std::string> songs, bool shuffle, bool repeat, uint32_t seed);

    bool empty() const { return songs_.empty(); }
    size_t size() const { return songs_.size(); }
    bool repeats() const { return repeat_; }
    const std::string& song(size_t index) const { return songs_.at(index); }

    // The one after `index`: the next, or after the last, with repeat, the
    // first of a new round (in a new order when shuffled); none after the
    // last without repeat.
    std::optional<size_t> after(size_t index);
    // The one before `index`; the first is its own.
    static size_t before(size_t index) { return index == 0 ? 0 : index - 1; }

private:
    std::vector<std::string> songs_;
    bool shuffle_ = false;
    bool repeat_ = false;
    std::mt19937 random_;
};

}  // namespace fmdeck
