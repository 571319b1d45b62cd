#include "platform/pc/machine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace fmdeck {
namespace {

// A chip whose every sample is the last byte written to it, and which notes
// how many frames it had made when each write came.
class MarkerChip : public SoundChip {
public:
    uint8_t read(uint16_t) override { return 0; }
    void write(uint16_t, uint8_t value) override {
        value_ = value;
        writes_at_frame.push_back(frames_);
    }
    void generate(int frames, int16_t* out) override {
        std::fill(out, out + 2 * frames, int16_t{value_});
        frames_ += frames;
    }
    std::vector<int64_t> writes_at_frame;

private:
    uint8_t value_ = 0;
    int64_t frames_ = 0;
};

// A timer handler that writes the number of its call to the chip and ends
// the interrupt, as a player's would.
class MarkingHandler {
public:
    explicit MarkingHandler(Machine& machine) : machine_(machine) {}
    void enter() {
        machine_.bus.write(0x388, ++calls);
        machine_.bus.write(0x20, 0x20);
    }
    uint8_t calls = 0;

private:
    Machine& machine_;
};

void program_pit(Machine& machine, int count) {
    machine.bus.write(0x43, 0x34);
    machine.bus.write(0x40, static_cast<uint8_t>(count & 0xFF));
    machine.bus.write(0x40, static_cast<uint8_t>(count >> 8));
}

TEST(Machine, StartsWithTheBiosCountingEvery65536PitClocks) {
    SilentChip chip;
    Machine machine(chip);
    std::vector<int16_t> out(2 * 10000);
    for (int i = 0; i < 20; ++i) {
        machine.clock.run(10000, out.data());
    }
    EXPECT_EQ(machine.clock.frames(), 200000);
    EXPECT_EQ(machine.time_of_day.ticks(), 200000 * 24 / 65536);
}

TEST(Machine, InterruptWritesLandBeforeTheNextFrameWhateverTheBlocks) {
    // With a count of 100 the PIT runs out every 100 PIT clocks: during frames
    // 4, 8, 12, 16 and 20 (counting from 0), at the very end of frame 24
    // (600 clocks) and during frame 29. Each handler runs after that frame,
    // before the next.
    const std::vector<int64_t> expected_frames = {5, 9, 13, 17, 21, 25, 30};
    // clang-format off
    const std::vector<std::vector<int>> chunkings = {
        {30},
        { 3,   7, 1, 19},
        { 1, 1, 1,  1, 1, 25}
    };
    // clang-format on
    std::vector<int16_t> first_output;
    for (const auto& chunks : chunkings) {
        MarkerChip chip;
        Machine machine(chip);
        MarkingHandler handler(machine);
        machine.cpu.set_vector(8, Routine::of<&MarkingHandler::enter>(handler));
        program_pit(machine, 100);

        std::vector<int16_t> out(2 * 30);
        int16_t* at = out.data();
        for (int frames : chunks) {
            machine.clock.run(frames, at);
            at += 2 * frames;
        }
        EXPECT_EQ(chip.writes_at_frame, expected_frames) << "first chunk " << chunks[0];
        EXPECT_EQ(out[2 * 4], 0);  // frame 4: before the first handler
        EXPECT_EQ(out[2 * 5], 1);
        EXPECT_EQ(out[2 * 24 + 1], 5);
        EXPECT_EQ(out[2 * 25 + 1], 6);
        EXPECT_EQ(out[2 * 29], 6);
        if (first_output.empty()) {
            first_output = out;
        }
        EXPECT_EQ(out, first_output) << "first chunk " << chunks[0];
    }
}

TEST(Machine, HandlerWithoutEndOfInterruptStopsTheTimer) {
    struct Forgetful {
        int calls = 0;
        void enter() { ++calls; }
    } forgetful;
    SilentChip chip;
    Machine machine(chip);
    machine.cpu.set_vector(8, Routine::of<&Forgetful::enter>(forgetful));
    program_pit(machine, 240);
    std::vector<int16_t> out(2 * 100);
    machine.clock.run(100, out.data());
    EXPECT_EQ(forgetful.calls, 1);
    machine.bus.write(0x20, 0x20);  // the foreground ends it late
    machine.clock.run(10, out.data());
    EXPECT_EQ(forgetful.calls, 2);  // the request that waited
}

TEST(Machine, StoppedPitMakesFramesWithoutInterrupts) {
    SilentChip chip;
    Machine machine(chip);
    machine.bus.write(0x43, 0x34);  // a control word, and no count after it
    std::vector<int16_t> out(2 * 1000);
    for (int i = 0; i < 100; ++i) {
        machine.clock.run(1000, out.data());
    }
    EXPECT_EQ(machine.clock.frames(), 100000);
    EXPECT_EQ(machine.time_of_day.ticks(), 0u);
}

TEST(Machine, DisabledInterruptsHoldTheMachineThreadOff) {
    SilentChip chip;
    Machine machine(chip);
    machine.cpu.disable_interrupts();
    std::thread machine_thread([&machine] {
        std::vector<int16_t> out(2 * 100);
        machine.clock.run(100, out.data());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(machine.clock.frames(), 0);
    machine.cpu.enable_interrupts();
    machine_thread.join();
    EXPECT_EQ(machine.clock.frames(), 100);
}

}  // namespace
}  // namespace fmdeck
