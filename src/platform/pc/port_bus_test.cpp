/*
 * Checks how the bus routes accesses, with a recording device as the witness of what reaches it,
 * and checks that device's scripted reads as well. Each test builds its own lock and bus where it
 * needs them, so claims do not carry over.
 */
#include "platform/pc/port_bus.h"

#include <gtest/gtest.h>

#include "platform/pc/recording_device.h"

namespace fmdeck {
namespace {

TEST(PortBus, UnclaimedPortsReadFFAndDropWrites) {
    MachineLock lock;
    PortBus bus(lock);
    bus.write(0x388, 0x12);
    EXPECT_EQ(bus.read(0x388), 0xFF);
    EXPECT_EQ(bus.read(0xFFFF), 0xFF);
}

TEST(PortBus, ClaimedRangeReachesItsDeviceOnly) {
    MachineLock lock;
    PortBus bus(lock);
    RecordingDevice device;
    device.set_default_read(0x06);
    bus.claim(0x388, 4, device);

    bus.write(0x387, 1);  // just below the range
    bus.write(0x388, 2);
    bus.write(0x38B, 3);
    bus.write(0x38C, 4);  // just above
    EXPECT_EQ(bus.read(0x389), 0x06);
    EXPECT_EQ(bus.read(0x38C), 0xFF);

    // The log holds reads and writes in call order; the accesses to 0x387 and 0x38C are absent
    // because they lie outside the four claimed ports.
    const std::vector<PortAccess> expected = {
        PortAccess::out(0x388, 2),
        PortAccess::out(0x38B, 3),
        PortAccess::in(0x389, 0x06),
    };
    EXPECT_EQ(device.log(), expected);

    bus.release(0x388, 4);
    EXPECT_EQ(bus.read(0x388), 0xFF);
}

TEST(RecordingDevice, ScriptedReadsComeInOrderThenTheDefault) {
    RecordingDevice device;
    device.script_reads(0x388, {0x00, 0xC0});
    EXPECT_EQ(device.read(0x388), 0x00);
    EXPECT_EQ(device.read(0x389), 0x00);  // another port: the default
    EXPECT_EQ(device.read(0x388), 0xC0);
    EXPECT_EQ(device.read(0x388), 0x00);
    device.write(0x20, 0x20);
    // The four reads before it are in the log too, but writes() filters them out.
    EXPECT_EQ(device.writes(), std::vector<PortAccess>{PortAccess::out(0x20, 0x20)});
}

TEST(RecordingDevice, ClaimingOverTheTopOfThePortSpaceStopsAtFFFF) {
    MachineLock lock;
    PortBus bus(lock);
    RecordingDevice device;
    // Of the four ports asked for, 0xFFFE and 0xFFFF exist; the other two are skipped.
    bus.claim(0xFFFE, 4, device);
    bus.write(0xFFFF, 9);
    EXPECT_EQ(device.writes(), std::vector<PortAccess>{PortAccess::out(0xFFFF, 9)});
}

}  // namespace
}  // namespace fmdeck
