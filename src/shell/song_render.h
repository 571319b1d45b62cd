// Renders the song that a Deck plays, offline: the calling thread becomes the
// machine thread and runs the machine's frames as fast as it can into a
// frame sink, until the render's length is reached.
//
// A render's length is either a fixed number of frames, or a number of
// passes of the song as the sequencer loops it: the render then ends at the
// frame where the song's end rewinds it for the N-th time. That rewind also
// sets every voice's volume to 0, so the render ends on silence, with the
// 10 silent ticks of the next pass's start delay not included. A song that
// stands still (its tick rate is 0, so the sequencer is never called) never
// reaches its end: a render by passes ends where the song is found standing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/formats/frame_sink.h"
#include "platform/pc/routine.h"
#include "shell/deck.h"

namespace fmdeck {

struct RenderLength {
    int passes = 1;                 // when no frame count is given
    std::optional<int64_t> frames;  // a fixed length, in chip frames
};

struct RenderOutcome {
    int64_t frames = 0;        // chip frames rendered, from the machine's start
    int songEnds = 0;          // the song's ends passed (rewinds by the sequencer)
    bool stoodStill = false;   // the tick rate was 0 at the end
    uint32_t stillAtTick = 0;  // the song's tick counter then
    std::optional<int64_t> firstSongEndFrame;
};

// Called after each block with the share done, 0 to 1.
using RenderProgress = std::function<void(double)>;
// Called at each song end within the render, from the machine thread, after
// the rewind's register writes: the machine frame, and whether this end is
// where the render ends.
using SongEndHook = std::function<void(int64_t frame, bool last)>;

// The song stands still: its tick rate is 0, so the sequencer is never
// called and no pass ends.
bool songStandsStill(const Deck& deck);
// The share of `passes` passes played once the song has ended `songEnds`
// times: whole passes, and the song's ticks into the one that plays (none
// for a song of length 0). Not limited to 1.
double passesPlayed(const Deck& deck, int songEnds, int passes);

// The song must have been started with deck.control.loadAndStartSong. Every
// frame from the machine's current frame to the end goes into the sink.
RenderOutcome renderPlayingSong(Deck& deck, const RenderLength& length, FrameSink& sink,
                                const RenderProgress& progress = {},
                                const SongEndHook& songEnd = {});

// How a render will end, found before it runs: where a song's N-th pass ends
// is decided by its own timing alone (the sequencer, the timer service and
// the machine's clock, none of which hear the chip's sound). A deck of its
// own, whose chip only keeps time, plays the song through as `startSong`
// starts it (load it, set the user's settings) at many times the speed of a
// render, and gives the same frames, song ends and standing still as a
// render of the same song from its start. What its loader prints is dropped.
// With `atMostFrames` a measure by passes stops there, whether or not the
// passes have ended (a look at whether a render fits a file needs to go no
// further than the file holds).
RenderOutcome measureRender(const std::function<void(Deck&)>& startSong, const RenderLength& length,
                            std::optional<int64_t> atMostFrames = std::nullopt);

}  // namespace fmdeck
