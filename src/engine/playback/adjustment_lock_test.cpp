// The user's adjustments against a song that plays: the machine thread runs
// frames and the sequencer's interrupts while the foreground turns the master
// volume and the tempo acceleration up and down. Both write the chip's
// registers as address/data pairs; if an adjustment let the interrupt in
// between the halves of one of its writes, the chip would see a broken
// pair. Every access must still decode as whole register writes.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>
#include <vector>

#include "engine/playback/playback_control.h"
#include "engine/song/sop_builder.h"
#include "platform/pc/machine.h"
#include "platform/pc/recording_device.h"
#include "testing/machine_rig.h"
#include "testing/opl_writes.h"
#include "testing/scratch_folder.h"

namespace fmdeck {
namespace {

// A chip that records its port accesses (under the machine lock, as every
// bus access is) and makes silence.
class RecordingChip : public SoundChip {
public:
    uint8_t read(uint16_t port) override { return recorder.read(port); }
    void write(uint16_t port, uint8_t value) override { recorder.write(port, value); }
    void generate(int frames, int16_t* out) override {
        std::fill(out, out + 2 * frames, int16_t{0});
    }
    RecordingDevice recorder;
};

TEST(PlaybackAdjustments, NeverSplitARegisterWriteOfTheInterrupt) {
    // 255 ticks a beat at tempo 250: the sequencer runs on every interrupt,
    // every tick changes the volume of every track.
    SopBuilder builder;
    builder.ticksPerBeat(255);
    for (int track = 0; track < 20; ++track) {
        SopTrack events;
        for (int tick = 0; tick < 2000; ++tick) {
            events.events.push_back(SopEvent::volume(tick == 0 ? 0 : 1, uint8_t(tick % 128)));
        }
        builder.addTrack(events);
    }
    builder.controlTrack({SopEvent::tempo(0, 250)});
    const ScratchFile file(builder.bytes());

    DriverRig<RecordingChip> rig;
    RecordingChip& chip = rig.chip;
    Machine& machine = rig.machine;
    OplAccess& opl = rig.opl;
    FmVoices& voices = rig.voices;
    TimerService& timer = rig.timer;
    DosFiles dos;
    std::ostringstream console_text;
    DosConsole console(console_text);
    Song song;
    PlayerSettings settings;
    Sequencer sequencer(song, voices, timer, settings);
    PlaybackControl control(song, dos, console, sequencer, settings, opl, voices, timer,
                            machine.lock);
    control.resetSongState();
    control.loadAndStartSong(file.path());
    ASSERT_EQ(sequencer.playback().songPlaying, 1);

    // The adjustments start once the machine runs: a thread that started
    // late would otherwise find them all done.
    std::atomic<bool> running{false};
    std::atomic<bool> stop{false};
    std::thread machineThread([&] {
        std::vector<int16_t> frames(2 * 64);
        while (!stop) {
            machine.clock.run(64, frames.data());
            running = true;
        }
    });
    while (!running) {
        std::this_thread::yield();
    }
    for (int round = 0; round < 300; ++round) {
        control.lowerMasterVol();
        control.lowerAccelTempo();
        control.raiseMasterVol();
        control.raiseAccelTempo();
    }
    stop = true;
    machineThread.join();
    control.stopSong();

    EXPECT_GT(machine.clock.frames(), 0);
    const std::vector<OplWrite> writes = opl_writes(chip.recorder.log());
    EXPECT_GT(writes.size(), 300u * 2 * 20);
}

}  // namespace
}  // namespace fmdeck
