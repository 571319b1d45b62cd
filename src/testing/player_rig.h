// The player screen over a sequencer, for the tests and benchmarks of the
// screen: the port bus with the screen-and-keyboard half of the PC, the FM
// driver and the timer service on it (with no chip and no clock: the voices
// have no chip port until opl_init, so playing a song only changes the
// playback values), a song, the user's settings, the sequencer, and the
// video layer, primitives and player screen over them. A test derives from
// it, builds its song by appending to the lists as the loader does, and
// ticks the sequencer itself. Foreground only.
#pragma once

#include "engine/fm/opl_access.h"
#include "engine/fm/voices.h"
#include "engine/playback/sequencer.h"
#include "engine/playback/timer_service.h"
#include "engine/song/song.h"
#include "platform/pc/cpu.h"
#include "platform/pc/machine_lock.h"
#include "platform/pc/pc_screen.h"
#include "platform/pc/port_bus.h"
#include "ui/player_screen.h"
#include "ui/text_video.h"
#include "ui/ui_primitives.h"

namespace fmdeck {

struct PlayerRig {
    PlayerRig() = default;
    PlayerRig(const PlayerRig&) = delete;
    PlayerRig& operator=(const PlayerRig&) = delete;

    MachineLock lock;
    PortBus bus{lock};
    PcScreen pc{bus};
    Cpu cpu{lock};
    OplAccess opl{bus};
    FmVoices voices{opl};
    TimerService timer{bus, cpu};
    Song song;
    PlayerSettings settings;
    Sequencer sequencer{song, voices, timer, settings};
    TextVideo video{bus, pc.memory, pc.bios_video};
    UiPrimitives ui{video};
    PlayerScreen screen{video, ui, song, sequencer, settings};
};

}  // namespace fmdeck
