/*
 * Checks the queue's steps at both ends of the list and its shuffles, reading a whole round by
 * index to compare orders.
 */
#include "program/song_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace fmdeck {
namespace {

const std::vector<std::string> names = {"a.sop", "b.sop", "c.sop", "d.sop", "e.sop", "f.sop"};

std::vector<std::string> round(SongQueue& queue) {
    std::vector<std::string> order;
    for (size_t i = 0; i < queue.size(); ++i) {
        order.push_back(queue.song(i));
    }
    return order;
}

TEST(SongQueue, InTurnAndAfterTheLastNothingOrWithRepeatTheFirst) {
    SongQueue once(names, false, false, 1);
    EXPECT_EQ(round(once), names);
    EXPECT_EQ(once.after(0), 1u);
    EXPECT_EQ(once.after(5), std::nullopt);
    EXPECT_EQ(SongQueue::before(3), 2u);
    EXPECT_EQ(SongQueue::before(0), 0u);

    SongQueue repeated(names, false, true, 1);
    EXPECT_EQ(repeated.after(5), 0u);
    EXPECT_EQ(round(repeated), names);

    // With no songs even repeat has no first song to go back to, so 0 must not come back as an
    // index.
    SongQueue none({}, true, true, 1);
    EXPECT_EQ(none.after(0), std::nullopt);
}

TEST(SongQueue, ShuffledAtTheStartAndAgainAtEachRound) {
    SongQueue queue(names, true, true, 7);
    const std::vector<std::string> first = round(queue);
    EXPECT_TRUE(std::is_permutation(first.begin(), first.end(), names.begin()));
    std::set<std::vector<std::string>> orders{first};
    for (int r = 0; r < 5; ++r) {
        // Stepping past the last song is what shuffles again; reading songs by index leaves the
        // order alone.
        EXPECT_EQ(queue.after(names.size() - 1), 0u);
        orders.insert(round(queue));
    }
    // A shuffle may happen to give an earlier order again, so six rounds need only show two
    // different ones.
    EXPECT_GT(orders.size(), 1u) << "a new order at a new round";
    SongQueue again(names, true, true, 7);
    EXPECT_EQ(round(again), first) << "the same seed, the same order";
}

}  // namespace
}  // namespace fmdeck
