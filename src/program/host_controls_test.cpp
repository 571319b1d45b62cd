#include "program/host_controls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/pc/pc_keys.h"
#include "testing/band_song.h"
#include "testing/scratch_folder.h"

namespace fmdeck {
namespace {

constexpr int64_t pollFrames = 2048;  // the machine's time between two polls

// The program with the host's controls, as a front end runs it: on each key
// poll the machine runs a while (unless held), its checkpoints looked at as
// the live pump does, then the controls' tick and the test's step for that
// poll, which may act as the user would and returns false to end the run
// (the quit keys).
struct Hosted : HostService, MachineHold {
    Hosted(std::vector<std::string> songs, HostPlay play, bool repeat = false)
        : controls(deck, *this, SongQueue(std::move(songs), false, repeat, 1), play,
                   [](const std::string& path) { return "cannot load " + path; }) {
        keyboard().set_idle_sleep(std::chrono::microseconds(0));
        keyboard().set_host(this);
    }
    ~Hosted() override { keyboard().set_host(nullptr); }
    BiosKeyboard& keyboard() { return deck.engine.machine.screen.keyboard; }

    void hold() override { held = true; }
    void play() override { held = false; }

    bool serve() override {
        if (!held) {
            std::vector<int16_t> frames(2 * LivePumpBlock);
            for (int64_t done = 0; done < pollFrames; done += LivePumpBlock) {
                deck.engine.checkpoints.note();
                deck.engine.machine.clock.run(LivePumpBlock, frames.data());
            }
        }
        controls.tick();
        const HostStatus now = controls.status();
        if (played.empty() || played.back() != now.songPath) {
            played.push_back(now.songPath);
        }
        ++polls;
        if (!quitTyped && (polls > pollLimit || (step && !step(*this)))) {
            quitTyped = true;
            type_quit_keys(keyboard());
        }
        return false;
    }
    // Runs the program to its end; whether it ended.
    bool run() {
        MainProgram program(deck, out);
        controls.attach(program);
        return program.run(controls.firstSong(), [] {});
    }
    double seconds() const { return controls.status().seconds; }

    static constexpr int LivePumpBlock = 256;
    static constexpr int pollLimit = 20000;
    std::ostringstream console;
    std::ostringstream out;
    Deck deck{console};
    HostControls controls;
    bool held = false;
    int polls = 0;
    bool quitTyped = false;
    std::function<bool(Hosted&)> step;
    std::vector<std::string> played;  // the song of each stretch of polls ("" for none)
};

TEST(HostControls, WithPassesTheQueueMovesOnByItselfAndEndsAsAltXEndsIt) {
    const ScratchFile first(band_song(true, 0x3));
    const ScratchFile second(band_song(false, 0x5));
    Hosted hosted({first.path(), second.path()}, HostPlay{1, 0, 0});
    ASSERT_TRUE(hosted.run());
    EXPECT_FALSE(hosted.quitTyped) << "the host ended it, not the test";
    EXPECT_EQ(hosted.played, (std::vector<std::string>{first.path(), second.path()}));
}

TEST(HostControls, ASongThatCannotBeLoadedIsSkippedWithItsReason) {
    const ScratchFile bad(std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 's', 'o', 'n', 'g'});
    const ScratchFile good(band_song(true, 0x3));
    Hosted hosted({bad.path(), good.path()}, HostPlay{});
    std::string notice;
    hosted.step = [&](Hosted& h) {
        notice = h.controls.status().notice;
        return h.controls.status().songPath.empty();
    };
    ASSERT_TRUE(hosted.run());
    EXPECT_EQ(notice, "cannot load " + bad.path());
    EXPECT_EQ(hosted.played.back(), good.path());
}

// Pause holds the clock; the seeks move the song's position by their
// amounts, back to its start at the most; < on the first song starts it
// again; > on the last says so and changes nothing.
TEST(HostControls, PauseHoldsTheClockAndTheSeeksMoveThePosition) {
    const ScratchFile song(band_song(true, 0x3));
    Hosted hosted({song.path()}, HostPlay{});
    uint32_t starts = 0;
    std::vector<std::function<void(Hosted&)>> script = {
        [](Hosted& h) { EXPECT_GT(h.seconds(), 2.0); },
        [](Hosted& h) {
            h.controls.hostKey({HostAction::pause});
            EXPECT_TRUE(h.held);
            EXPECT_TRUE(h.controls.status().paused);
        },
        [](Hosted& h) {
            const double at = h.seconds();
            h.controls.hostKey({HostAction::forward});
            EXPECT_NEAR(h.seconds(), at + 5, 1e-9) << "a seek while paused";
            EXPECT_TRUE(h.held);
            h.controls.hostKey({HostAction::pause});
            EXPECT_FALSE(h.held);
        },
        [](Hosted& h) {
            const double at = h.seconds();
            h.controls.hostKey({HostAction::forwardLong});
            EXPECT_NEAR(h.seconds(), at + 60, 1e-9);
            EXPECT_FALSE(h.held);
        },
        [](Hosted& h) {
            const double at = h.seconds();
            h.controls.hostKey({HostAction::back});
            EXPECT_NEAR(h.seconds(), at - 5, 1e-9);
            h.controls.hostKey({HostAction::backLong});
            h.controls.hostKey({HostAction::backLong});
            EXPECT_EQ(h.seconds(), 0);
        },
        [&starts](Hosted& h) {
            h.controls.hostKey({HostAction::nextSong});
            EXPECT_EQ(h.controls.status().notice, "this is the queue's last song");
            starts = h.deck.engine.sequencer.songStarts();
            h.controls.hostKey({HostAction::previousSong});
        },
        [&](Hosted& h) {
            EXPECT_EQ(h.controls.status().songPath, song.path());
            EXPECT_EQ(h.deck.engine.sequencer.songStarts(), starts + 1) << "started again";
        },
    };
    size_t next = 0;
    int waited = 0;
    hosted.step = [&](Hosted& h) {
        if (++waited < 60) {
            return true;  // about 2.5 seconds of song between two steps
        }
        waited = 0;
        script[next++](h);
        return next < script.size();
    };
    ASSERT_TRUE(hosted.run());
    EXPECT_EQ(next, script.size());
}

// The digit keys mute tracks at the chip's output, with those muted from
// the start; --start begins each song of the queue that far in.
TEST(HostControls, MutesAndTheStartPoint) {
    const ScratchFile song(band_song(true, 0xFFF));
    Hosted hosted({song.path()}, HostPlay{0, 30, 0x1});
    EXPECT_EQ(hosted.deck.engine.chip.muted_channels(), 0x1u);
    bool checked = false;
    hosted.step = [&](Hosted& h) {
        if (h.controls.status().songPath.empty()) {
            return true;
        }
        EXPECT_GE(h.seconds(), 30.0);
        EXPECT_LT(h.seconds(), 30.2);
        h.controls.hostKey({HostAction::muteTrack, 1});
        h.controls.hostKey({HostAction::muteTrack, 0});
        EXPECT_EQ(h.controls.status().mutedTracks, 0x2u);
        EXPECT_EQ(h.deck.engine.chip.muted_channels(), 0x2u);
        checked = true;
        return false;
    };
    ASSERT_TRUE(hosted.run());
    EXPECT_TRUE(checked);
}

// A seek to a point goes there when the machine's run to it stays within
// the reach, counted from where the run starts (where the song stands, or
// the checkpoint before a point behind); else it changes nothing. Only the
// seeks that moved the song are counted.
TEST(HostControls, ASeekToAPointStaysWithinItsReach) {
    const ScratchFile song(band_song(true, 0x3));
    Hosted hosted({song.path()}, HostPlay{});
    struct Case {
        double seconds;
        double reach;
        bool moves;
        const char* what;
    };
    const std::vector<Case> cases = {
        {1.0, 600, true, "back, from the checkpoint before it"},
        {1.0, 0.5, true, "back, the checkpoint a run of less than a second from it"},
        {41.0, 60, true, "ahead, within the reach"},
        {200.0, 60, false, "ahead, beyond the reach"},
        {5.0, 600, true, "back again"},
        {30.0, 1, true, "ahead to a point played, from a checkpoint before it"},
        {std::nan(""), 600, false, "not a number"},
        {1e300, 600, false, "beyond any song"},
        {-4.0, 1, true, "before the start: the start"},
    };
    bool checked = false;
    hosted.step = [&](Hosted& h) {
        if (h.seconds() < 2.0) {
            return true;
        }
        for (const Case& c : cases) {
            const double before = h.seconds();
            const uint64_t seeks = h.controls.seekCount();
            EXPECT_EQ(h.controls.seekTo(c.seconds, c.reach), c.moves) << c.what;
            EXPECT_EQ(h.controls.seekCount(), seeks + (c.moves ? 1 : 0)) << c.what;
            EXPECT_NEAR(h.seconds(), c.moves ? std::max(c.seconds, 0.0) : before, 1e-4) << c.what;
        }
        checked = true;
        return false;
    };
    ASSERT_TRUE(hosted.run());
    EXPECT_TRUE(checked);
}

}  // namespace
}  // namespace fmdeck
