/*
 * Puts the songs in order and steps through them by index, shuffling the list itself, so an index
 * names another song after a new round.
 */
#include "program/song_queue.h"

#include <algorithm>
#include <utility>

namespace fmdeck {

SongQueue::SongQueue(std::vector<std::string> songs, bool shuffle, bool repeat, uint32_t seed)
    : songs_(std::move(songs)), shuffle_(shuffle), repeat_(repeat), random_(seed) {
    if (shuffle_) {
        std::shuffle(songs_.begin(), songs_.end(), random_);
    }
}

std::optional<size_t> SongQueue::after(size_t index) {
    // Adding to the index instead of subtracting from the size keeps an empty list from wrapping
    // round.
    if (index + 1 < songs_.size()) {
        return index + 1;
    }
    if (!repeat_ || songs_.empty()) {
        return std::nullopt;
    }
    if (shuffle_) {
        std::shuffle(songs_.begin(), songs_.end(), random_);
    }
    return 0;
}

}  // namespace fmdeck
