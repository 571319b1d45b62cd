/*
 * Copies an engine's playback state out to a checkpoint and writes it back, piece by piece, under
 * the machine lock. The restore has two phases: the state goes back whole while the lock is held,
 * then the volume and tempo are walked to the user's present values through the playback control.
 */
#include "engine/engine_checkpoint.h"

#include <atomic>
#include <mutex>

#include "engine/engine.h"

namespace fmdeck {

void takeCheckpoint(Engine& engine, EngineCheckpoint& into) {
    const std::lock_guard<MachineLock> hold(engine.machine.lock);
    Machine& machine = engine.machine;
    into.frame = machine.clock.frames();
    into.songStart = engine.sequencer.songStarts();
    into.chip = engine.chip;
    into.vectors = machine.cpu.vectors();
    into.pit = machine.pit;
    into.pic = machine.pic;
    into.timeOfDay = machine.time_of_day.ticks();
    into.opl = engine.opl.state();
    into.voices = engine.voices.state();
    into.timer = engine.timer.state();
    into.sequencer = engine.sequencer.state();
    into.masterVol = engine.settings.masterVol;
    into.accelTempo = engine.settings.accelTempo;
}

bool restoreCheckpoint(Engine& engine, const EngineCheckpoint& from) {
    // Read before the restore, since the checkpoint's values overwrite both settings below and the
    // user's would be lost.
    const int32_t masterVol = engine.settings.masterVol;
    const int32_t accelTempo = engine.settings.accelTempo;
    {
        const std::lock_guard<MachineLock> hold(engine.machine.lock);
        if (engine.sequencer.playback().songPlaying == 0) {
            return false;
        }
        // Keeps the read of the start count from moving ahead of the read of songPlaying.
        std::atomic_thread_fence(std::memory_order_acquire);
        // Loading the same file again counts as a new start, so its older checkpoints are refused
        // too.
        if (engine.sequencer.songStarts() != from.songStart) {
            return false;
        }
        Machine& machine = engine.machine;
        machine.clock.set_frames(from.frame);
        engine.chip.take_state(from.chip);
        machine.cpu.set_vectors(from.vectors);
        machine.pit = from.pit;
        machine.pic = from.pic;
        machine.time_of_day.set_ticks(from.timeOfDay);
        engine.opl.restore_state(from.opl);
        engine.voices.restore_state(from.voices);
        engine.timer.restore_state(from.timer);
        engine.sequencer.restoreState(from.sequencer);
        // The steps below must begin from the values that the restored volumes and rates were made
        // with.
        engine.settings.masterVol = from.masterVol;
        engine.settings.accelTempo = from.accelTempo;
    }
    // The user's settings as typed again, in the program's own steps (each
    // one that changes nothing ends its run: a bound is reached).
    PlaybackControl& control = engine.control;
    // The setting is read afresh after each step. If a raise overshoots, the second loop steps
    // back: with steps of 5, going from 100 to 103 would pass 105 and end at 100.
    const auto stepTo = [](const SharedWord<int32_t>& setting, int32_t wanted, auto raise,
                           auto lower) {
        while (setting < wanted) {
            const int32_t was = setting;
            raise();
            if (setting == was) {
                return;
            }
        }
        while (setting > wanted) {
            const int32_t was = setting;
            lower();
            if (setting == was) {
                return;
            }
        }
    };
    stepTo(
        engine.settings.masterVol, masterVol, [&] { control.raiseMasterVol(); },
        [&] { control.lowerMasterVol(); });
    stepTo(
        engine.settings.accelTempo, accelTempo, [&] { control.raiseAccelTempo(); },
        [&] { control.lowerAccelTempo(); });
    // Also reached when a step loop stopped short at a bound.
    return true;
}

}  // namespace fmdeck
