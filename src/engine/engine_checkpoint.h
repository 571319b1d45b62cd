// One moment of a song's play on an engine, kept to come back to: the whole
// machine's audio side and the DOS program's playback state. That is the
// chip (registers, operators with their phases and envelopes, the LFOs, the
// noise generator, its timers), the interrupt vectors, the PIT, the PIC, the
// BIOS's tick count and the machine's frame count, the FM driver's base
// port and shadow registers, the voices, the timer service with its slots,
// and the sequencer's track and playback values with their cursors.
//
// Not in it: the screen (its memory, the keyboard, the screen half's state
// are the program's to draw and keep), the song's header and event lists
// (which do not change while it plays: a checkpoint shares them, its cursors
// point into them), the user's settings of the moment (master volume and
// tempo are put back as the user has them now, as if typed again at once
// after the restore, through the program's own steps; the meter style and
// the chip's mutes stay as they are), and every hook a front end has set
// (the chip's write observer, the song-end observer, the keyboard's host,
// the frame drawing, the console, the files served), which stay as they
// are.
//
// A checkpoint belongs to the engine it was taken from, and to the song
// that played then: it is restored into that engine only, while the same
// song plays. Both take the machine lock, so they fall between two blocks
// of frames and between two of the foreground's adjustments.
#pragma once

#include <cstdint>

#include "engine/fm/opl_access.h"
#include "engine/fm/voices.h"
#include "engine/playback/sequencer.h"
#include "engine/playback/timer_service.h"
#include "platform/opl3/opl3.h"
#include "platform/pc/cpu.h"
#include "platform/pc/pic.h"
#include "platform/pc/pit.h"

namespace fmdeck {

struct Engine;

struct EngineCheckpoint {
    int64_t frame = 0;       // the machine's frame count when it was taken
    uint32_t songStart = 0;  // the start of the song it belongs to (Sequencer::songStarts)
    Opl3 chip;
    Cpu::Vectors vectors{};
    Pit pit;
    Pic pic;
    uint32_t timeOfDay = 0;
    OplAccess::State opl;
    FmVoices::State voices;
    TimerService::State timer;
    Sequencer::State sequencer;
    // The settings then, which the chip's volumes and the slots' rates
    // were made with.
    int32_t masterVol = 0;
    int32_t accelTempo = 0;
};

// Copies the engine's state into `into`. Allocates nothing.
void takeCheckpoint(Engine& engine, EngineCheckpoint& into);
// Puts the engine back to the checkpoint, then steps the master volume and
// the tempo from the checkpoint's to the user's of now, as the keys do.
// False, with nothing changed, when no song plays or another song plays than
// the checkpoint's.
bool restoreCheckpoint(Engine& engine, const EngineCheckpoint& from);

}  // namespace fmdeck
