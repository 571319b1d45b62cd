/*
 * Drives the timer through its ports and advance() alone, with no clock or interrupt controller.
 * The tests follow a count from its control word to its expiry, then a count changed on the run,
 * the access modes and reading back.
 */
#include "platform/pc/pit.h"

#include <gtest/gtest.h>

namespace fmdeck {
namespace {

// The control word stops the channel, and the high byte, written last, starts it with the full
// count.
void program(Pit& pit, int count) {
    pit.write(0x43, 0x34);  // channel 0, low then high byte, mode 2
    pit.write(0x40, static_cast<uint8_t>(count & 0xFF));
    pit.write(0x40, static_cast<uint8_t>((count >> 8) & 0xFF));
}

TEST(Pit, ChannelZeroFiresOncePerReloadCount) {
    struct Case {
        int count;
        int64_t period_pit_clocks;
    };
    // clang-format off
    const Case cases[] = {
        {    0, 65536}, // 0 is the longest period
        {    2,     2},
        { 1165,  1165},
        {65535, 65535},
    };
    // clang-format on
    for (const auto& c : cases) {
        Pit pit;
        program(pit, c.count);
        EXPECT_EQ(pit.clocks_until_irq(), c.period_pit_clocks) << "count " << c.count;
        // One clock short of the period must not fire; the next clock must, and leaves a full
        // period again, so three more periods give exactly three expiries.
        EXPECT_EQ(pit.advance(c.period_pit_clocks - 1), 0) << "count " << c.count;
        EXPECT_EQ(pit.advance(1), 1) << "count " << c.count;
        EXPECT_EQ(pit.clocks_until_irq(), c.period_pit_clocks) << "count " << c.count;
        EXPECT_EQ(pit.advance(3 * c.period_pit_clocks), 3) << "count " << c.count;
    }
}

TEST(Pit, ControlWordStopsTheChannelUntilTheWholeCountIsWritten) {
    Pit pit;
    program(pit, 100);
    pit.advance(30);
    pit.write(0x43, 0x34);
    EXPECT_EQ(pit.clocks_until_irq(), Pit::never_fires);
    EXPECT_EQ(pit.advance(1000), 0);
    // The low byte alone is only kept; the channel stays stopped until the high byte completes the
    // count.
    pit.write(0x40, 50);
    EXPECT_EQ(pit.clocks_until_irq(), Pit::never_fires);
    pit.write(0x40, 0);
    EXPECT_EQ(pit.clocks_until_irq(), 50);  // starts over with the new count
}

TEST(Pit, CountWithoutControlWordTakesEffectAtTheNextReload) {
    Pit pit;
    program(pit, 100);
    pit.advance(30);
    pit.write(0x40, 50);
    pit.write(0x40, 0);
    // The running count goes on from 100 - 30 = 70, and 50 comes in only once that has run out.
    EXPECT_EQ(pit.clocks_until_irq(), 70);
    EXPECT_EQ(pit.advance(70), 1);
    EXPECT_EQ(pit.clocks_until_irq(), 50);
}

TEST(Pit, AccessModesAndOtherChannels) {
    Pit pit;
    // With a single-byte access mode one write completes the count; in high-byte mode 0x02 makes
    // 0x200.
    pit.write(0x43, 0x14);  // low byte only
    pit.write(0x40, 0x20);
    EXPECT_EQ(pit.clocks_until_irq(), 0x20);
    pit.write(0x43, 0x24);  // high byte only
    pit.write(0x40, 0x02);
    EXPECT_EQ(pit.clocks_until_irq(), 0x200);
    // Taken for channel 0, either word would stop it and the count would be never_fires.
    pit.write(0x43, 0x74);  // channel 1: nothing changes on channel 0
    pit.write(0x43, 0xB4);  // channel 2
    EXPECT_EQ(pit.clocks_until_irq(), 0x200);
}

TEST(Pit, CountReadsBackCurrentOrLatched) {
    Pit pit;
    program(pit, 1000);
    pit.advance(1);
    // Access bits 00 only copy the count, 1000 - 1 = 999, and the channel runs on beneath the
    // latch to 989.
    pit.write(0x43, 0x00);  // latch channel 0
    pit.advance(10);
    EXPECT_EQ(pit.read(0x40) | pit.read(0x40) << 8, 999);
    EXPECT_EQ(pit.read(0x40) | pit.read(0x40) << 8, 989);  // the latch went with its read
    program(pit, 0);
    EXPECT_EQ(pit.read(0x40) | pit.read(0x40) << 8, 0);  // 65536 reads as 0
}

}  // namespace
}  // namespace fmdeck
