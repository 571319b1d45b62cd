/*
 * Resets the song state once the parts are built, and derives progress from the timer and
 * sequencer.
 */
#include "engine/engine.h"

namespace fmdeck {

Engine::Engine(std::ostream& consoleOut) : console(consoleOut) {
    control.resetSongState();
}

bool Engine::songStandsStill() const {
    return timer.slots()[sequencerSlot].rate == 0;
}

double Engine::passesPlayed(int songEnds, int passes) const {
    const uint32_t songLength = song.length;
    // Two ends and half a pass, of four passes, give 2.5 / 4 = 0.625.
    const double pass =
        songLength == 0 ? 0.0 : static_cast<double>(sequencer.playback().tickCount) / songLength;
    return (songEnds + pass) / passes;
}

}  // namespace fmdeck
