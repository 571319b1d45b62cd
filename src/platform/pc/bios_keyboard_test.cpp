/*
 * Drives the keyboard from both sides, typing as the host and reading as the program, and checks
 * the AX values, the head and tail offsets and the gate's timing. The tests set the idle sleep to
 * zero, so a poll that finds nothing returns at once. Polls matter to the order of events, since
 * they bring queued strokes into the buffer.
 */
#include "platform/pc/bios_keyboard.h"

#include <gtest/gtest.h>

#include <vector>

namespace fmdeck {
namespace {

// A host that brings a scripted stroke on its n-th serve.
class ScriptedHost : public HostService {
public:
    ScriptedHost(BiosKeyboard& keyboard, int serves_before_key, bool presents)
        : keyboard_(keyboard), serves_before_key_(serves_before_key), presents_(presents) {}
    // Typing from inside serve() is seen by the same poll, because key_waiting() feeds the buffer
    // after it has served the host.
    bool serve() override {
        if (++serves_ == serves_before_key_) {
            keyboard_.type({'k', 0x25, 0});
        }
        return presents_;
    }
    int serves() const { return serves_; }

private:
    BiosKeyboard& keyboard_;
    int serves_before_key_;
    bool presents_;
    int serves_ = 0;
};

// AH=0 selects the read. With a host set this blocks until a key comes, so a test must make sure
// that one will.
uint16_t read_key(BiosKeyboard& keyboard) {
    BiosRegisters regs{.ax = 0x0000};
    keyboard.int_16h(regs);
    return regs.ax;
}

TEST(BiosKeyboard, HeadAndTailMeetWhenEmpty) {
    BiosKeyboard keyboard;
    keyboard.set_idle_sleep(std::chrono::microseconds(0));
    EXPECT_EQ(keyboard.data_word(0x41A), 0x1E);
    EXPECT_EQ(keyboard.data_word(0x41C), 0x1E);
    EXPECT_FALSE(keyboard.key_waiting());
    keyboard.type({'a', 0x1E, 0});
    EXPECT_TRUE(keyboard.key_waiting());
    // The poll, not type(), stored the stroke and moved the tail by one word.
    EXPECT_EQ(keyboard.data_word(0x41C), 0x20);
    EXPECT_EQ(read_key(keyboard), 0x1E61);
    EXPECT_EQ(keyboard.data_word(0x41A), 0x20);
    EXPECT_FALSE(keyboard.key_waiting());
}

TEST(BiosKeyboard, BufferWrapsAroundItsSixteenWords) {
    BiosKeyboard keyboard;
    keyboard.set_idle_sleep(std::chrono::microseconds(0));
    // Forty strokes go round the 16 words twice and stop eight words into the third round, with
    // the head at 0x2E.
    for (int i = 0; i < 40; ++i) {
        keyboard.type({static_cast<uint8_t>('a' + i % 26), 0, 0});
        ASSERT_TRUE(keyboard.key_waiting()) << i;
        ASSERT_EQ(read_key(keyboard), 'a' + i % 26) << i;
        const uint16_t head = keyboard.data_word(0x41A);
        ASSERT_TRUE(head >= 0x1E && head < 0x3E && head % 2 == 0) << head;
    }
}

TEST(BiosKeyboard, ShiftFlagsAreThoseOfTheStrokeInTheBuffer) {
    BiosKeyboard keyboard;
    keyboard.set_idle_sleep(std::chrono::microseconds(0));
    // The second stroke has no Shift and must not disturb the flags while the first is still
    // unread.
    keyboard.type({0, 0x50, shift_left | shift_ctrl});
    keyboard.type({0, 0x50, 0});
    EXPECT_TRUE(keyboard.key_waiting());
    BiosRegisters regs{.ax = 0x0200};
    keyboard.int_16h(regs);
    EXPECT_EQ(regs.al(), shift_left | shift_ctrl);
    // Reading frees the buffer but leaves the flags alone; the poll after it brings in the second
    // stroke and its zero flags.
    read_key(keyboard);
    EXPECT_TRUE(keyboard.key_waiting());
    EXPECT_EQ(keyboard.shift_flags(), 0);
}

TEST(BiosKeyboard, KeyWaitingServesTheHostOnEveryPoll) {
    BiosKeyboard keyboard;
    keyboard.set_idle_sleep(std::chrono::microseconds(0));
    ScriptedHost host(keyboard, 3, false);
    keyboard.set_host(&host);
    EXPECT_FALSE(keyboard.key_waiting());
    EXPECT_FALSE(keyboard.key_waiting());
    EXPECT_TRUE(keyboard.key_waiting());  // the host typed on its third serve
    EXPECT_EQ(host.serves(), 3);
}

TEST(BiosKeyboard, ReadWaitsForTheHostToBringAKey) {
    BiosKeyboard keyboard;
    keyboard.set_idle_sleep(std::chrono::microseconds(0));
    ScriptedHost host(keyboard, 5, true);
    keyboard.set_host(&host);
    // Four serves bring nothing and the fifth types the key: scan code 0x25 above 'k', 0x6B.
    EXPECT_EQ(read_key(keyboard), 0x256B);
    EXPECT_EQ(host.serves(), 5);
}

TEST(BiosKeyboard, ReadWithNoHostAndNoKeyGivesZero) {
    BiosKeyboard keyboard;
    keyboard.set_idle_sleep(std::chrono::microseconds(0));
    EXPECT_EQ(read_key(keyboard), 0);
}

// However many come, every key is read, in order, as the program drains
// the buffer.
TEST(BiosKeyboard, ABurstOfKeysIsReadWhole) {
    BiosKeyboard keyboard;
    keyboard.set_idle_sleep(std::chrono::microseconds(0));
    // Far more than the ring holds, yet nothing is lost, since the surplus stays in the queue.
    for (int i = 0; i < 300; ++i) {
        keyboard.type({static_cast<uint8_t>('a' + i % 26), 0, 0});
    }
    EXPECT_EQ(keyboard.queued(), 300u);
    int read = 0;
    while (keyboard.key_waiting()) {
        ASSERT_EQ(read_key(keyboard), 'a' + read % 26) << read;
        ++read;
    }
    EXPECT_EQ(read, 300);
    EXPECT_TRUE(keyboard.idle());
}

TEST(BiosKeyboard, ClearDropsBufferedAndQueuedStrokes) {
    BiosKeyboard keyboard;
    keyboard.set_idle_sleep(std::chrono::microseconds(0));
    keyboard.type({'x', 0x2D, 0});
    keyboard.type({'y', 0x15, 0});
    // This poll puts 'x' in the buffer and leaves 'y' queued, so clear() has a stroke to drop in
    // each place.
    EXPECT_TRUE(keyboard.key_waiting());
    EXPECT_FALSE(keyboard.idle());
    keyboard.clear();
    EXPECT_FALSE(keyboard.key_waiting());
    EXPECT_TRUE(keyboard.idle());
}

// A gate that takes the host's keys, noting when each came: after how many
// keys the program had read.
class HostKeyGate : public KeyGate {
public:
    bool takes(const TypedKey& key) override {
        if (!key.host) {
            return false;
        }
        // Records the count of finished reads, which the test's loop updates after each one.
        taken.push_back(read_before);
        return true;
    }
    int read_before = 0;
    std::vector<int> taken;
};

// A host key in a burst acts in its turn, once the program has read every
// key before it; a stroke of the host's own passes the gate by.
TEST(BiosKeyboard, TheGateTakesEachHostKeyInItsTurn) {
    BiosKeyboard keyboard;
    keyboard.set_idle_sleep(std::chrono::microseconds(0));
    HostKeyGate gate;
    keyboard.set_gate(&gate);
    const TypedKey plain{{'a', 0x1E, 0}, std::nullopt};
    const TypedKey host{{' ', 0x39, 0}, HostKey{HostAction::pause}};
    for (const TypedKey& key : {plain, plain, host, host, plain, host}) {
        keyboard.type_user_key(key);
    }
    keyboard.type(KeyStroke{' ', 0x39, 0});  // the host's own: enters as it is
    std::vector<uint16_t> read;
    // After two reads, one poll passes both host keys to the gate and then stores the third 'a',
    // hence 2, 2. The last host key goes after the third read, and the ungated space follows it
    // into the buffer as 0x3920.
    while (keyboard.key_waiting()) {
        read.push_back(read_key(keyboard));
        gate.read_before = static_cast<int>(read.size());
    }
    EXPECT_EQ(read, (std::vector<uint16_t>{0x1E61, 0x1E61, 0x1E61, 0x3920}));
    EXPECT_EQ(gate.taken, (std::vector<int>{2, 2, 3}));
}

}  // namespace
}  // namespace fmdeck
