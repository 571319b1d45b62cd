#include "engine/engine_checkpoint.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <tuple>
#include <vector>

#include "engine/engine.h"
#include "engine/song/dense_song.h"
#include "testing/band_song.h"
#include "testing/scratch_folder.h"

namespace fmdeck {
namespace {

// Every register write that reaches the chip, with the frame it lands at.
struct WriteLog : OplWriteObserver {
    explicit WriteLog(const MachineClock& frames) : clock(frames) {}
    void on_register_write(int bank, uint8_t reg, uint8_t value) override {
        writes.emplace_back(clock.frames(), bank, reg, value);
    }
    const MachineClock& clock;
    std::vector<std::tuple<int64_t, int, uint8_t, uint8_t>> writes;
};

// A song started on an engine as the program starts it, its machine run in
// the live pump's blocks.
struct Playing {
    explicit Playing(const std::vector<uint8_t>& bytes) : file(bytes) {
        engine.control.loadAndStartSong(file.path());
    }
    // The frames of the next `seconds`, with the writes among them.
    std::vector<int16_t> run(double seconds, WriteLog* log = nullptr) {
        engine.chip.set_write_observer(log);
        const auto frames = static_cast<int64_t>(seconds * chip_frames_per_second);
        std::vector<int16_t> out(2 * static_cast<size_t>(frames));
        for (int64_t done = 0; done < frames; done += 256) {
            engine.machine.clock.run(static_cast<int>(std::min<int64_t>(256, frames - done)),
                                     out.data() + 2 * done);
        }
        engine.chip.set_write_observer(nullptr);
        return out;
    }
    ScratchFile file;
    std::ostringstream console;
    Engine engine{console};
};

TEST(EngineCheckpoint, PlayingOnFromARestoreMakesTheSameWritesAndFrames) {
    for (const std::vector<uint8_t>& song : {denseSong(), band_song(false)}) {
        Playing playing(song);
        playing.run(1.5);
        EngineCheckpoint checkpoint;
        takeCheckpoint(playing.engine, checkpoint);
        EXPECT_EQ(checkpoint.frame, playing.engine.machine.clock.frames());

        WriteLog first(playing.engine.machine.clock);
        const std::vector<int16_t> firstFrames = playing.run(4, &first);
        ASSERT_TRUE(restoreCheckpoint(playing.engine, checkpoint));
        EXPECT_EQ(playing.engine.machine.clock.frames(), checkpoint.frame);
        WriteLog again(playing.engine.machine.clock);
        const std::vector<int16_t> againFrames = playing.run(4, &again);

        EXPECT_GT(first.writes.size(), 100u);
        EXPECT_EQ(again.writes, first.writes);
        EXPECT_EQ(againFrames, firstFrames);
    }
}

// Settings changed since the checkpoint was taken stay as the user has
// them: after the restore they are typed again, so that the play goes on as
// from the checkpoint's moment with those keys pressed there.
TEST(EngineCheckpoint, TheSettingsOfNowAreTypedAgainAfterTheRestore) {
    Playing playing(band_song(true));
    playing.run(1);
    EngineCheckpoint checkpoint;
    takeCheckpoint(playing.engine, checkpoint);
    const auto typeKeys = [](Engine& engine) {
        for (int i = 0; i < 10; ++i) {
            engine.control.lowerMasterVol();
        }
        engine.control.raiseAccelTempo();
        engine.control.raiseAccelTempo();
    };
    typeKeys(playing.engine);
    playing.run(2);
    ASSERT_TRUE(restoreCheckpoint(playing.engine, checkpoint));
    EXPECT_EQ(playing.engine.settings.masterVol, 80);
    EXPECT_EQ(playing.engine.settings.accelTempo, 110);
    WriteLog restored(playing.engine.machine.clock);
    const std::vector<int16_t> restoredFrames = playing.run(3, &restored);

    Playing typed(band_song(true));
    typed.run(1);
    typeKeys(typed.engine);
    WriteLog reference(typed.engine.machine.clock);
    const std::vector<int16_t> referenceFrames = typed.run(3, &reference);
    EXPECT_EQ(restored.writes, reference.writes);
    EXPECT_EQ(restoredFrames, referenceFrames);
}

TEST(EngineCheckpoint, AnotherSongsCheckpointOrNoSongIsRefusedAndChangesNothing) {
    Playing playing(band_song(true));
    playing.run(1);
    EngineCheckpoint checkpoint;
    takeCheckpoint(playing.engine, checkpoint);
    playing.run(1);

    playing.engine.control.loadAndStartSong(playing.file.path());  // the same file, a new start
    const int64_t now = playing.engine.machine.clock.frames();
    EXPECT_FALSE(restoreCheckpoint(playing.engine, checkpoint));
    EXPECT_EQ(playing.engine.machine.clock.frames(), now);
    EXPECT_EQ(playing.engine.sequencer.playback().tickCount, 0u);

    takeCheckpoint(playing.engine, checkpoint);
    playing.engine.control.stopSong();
    EXPECT_FALSE(restoreCheckpoint(playing.engine, checkpoint));
    EXPECT_FALSE(playing.engine.timer.installed());
}

}  // namespace
}  // namespace fmdeck
