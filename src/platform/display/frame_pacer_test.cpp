/*
 * Checks when FramePacer calls a frame due and how long a wait lasts, on fixed time points instead
 * of the running clock, so results are exact to the microsecond.
 */
#include "platform/display/frame_pacer.h"

#include <gtest/gtest.h>

namespace fmdeck {
namespace {

using namespace std::chrono_literals;

TEST(FramePacer, AFrameIsDueOnceAnIntervalAndAWaitEndsAtTheNextOne) {
    const FramePacer::clock::time_point start{10s};
    struct Case {
        const char* what;
        std::chrono::microseconds since_present;
        std::chrono::microseconds longest;
        bool due;
        std::chrono::microseconds wait;
    };
    // A 60-a-second display (16666 us a frame).
    const Case cases[] = {
        {"just presented", 0us, 100'000us, false, 16'666us},
        {"within the frame", 10'000us, 100'000us, false, 6'666us},
        {"on time", 16'666us, 100'000us, true, 16'666us},
        {"late, still changing", 300'000us, 100'000us, true, 16'666us},
        {"the keyboard's wait is shorter", 0us, 5'000us, false, 5'000us},
        {"standing for half a second", 500'000us, 100'000us, true, 100'000us},
    };
    for (const Case& c : cases) {
        FramePacer pacer(16'666us);
        pacer.presented(start);
        // At 16,666 us the last frame's successor is no longer later than now, so the wait runs a
        // whole interval from now; at 10,000 us only the remaining 6,666 are left.
        const auto now = start + c.since_present;
        EXPECT_EQ(pacer.due(now), c.due) << c.what;
        EXPECT_EQ(pacer.wait_until(now, c.longest) - now, c.wait) << c.what;
    }
}

TEST(FramePacer, AnEarlyFrameCountsAndAForgottenOneIsDueAtOnce) {
    const FramePacer::clock::time_point start{10s};
    // The allowance is 33,333 / 4 = 8,333 us, so a frame is due from 25,000 us on.
    FramePacer page(33'333us, 33'333us / 4);
    page.presented(start);
    EXPECT_FALSE(page.due(start + 24'000us));
    EXPECT_TRUE(page.due(start + 25'000us)) << "a quarter of a frame early";
    // The last frame goes back to the clock's zero, 10 s before start.
    page.forget();
    EXPECT_TRUE(page.due(start + 1us));
}

}  // namespace
}  // namespace fmdeck
