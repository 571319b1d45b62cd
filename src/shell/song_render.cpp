#include "shell/song_render.h"

#include <algorithm>
#include <memory>
#include <sstream>

#include "platform/host/offline_audio.h"

namespace fmdeck {
namespace {

// The machine runs this many frames between two looks at the song.
constexpr int64_t blockFrames = 4096;

// Passes frames on up to a limit, which may be set while a block is being
// computed: the song's end is heard inside the interrupt, before the frames
// of that block reach here.
class LimitedSink : public FrameSink {
public:
    LimitedSink(FrameSink& next, int64_t firstFrame) : next_(next), frame_(firstFrame) {}

    void write(const int16_t* frames, int count) override {
        if (limit_) {
            count = static_cast<int>(std::clamp<int64_t>(*limit_ - frame_, 0, count));
        }
        if (count > 0) {
            next_.write(frames, count);
            frame_ += count;
        }
    }
    void setLimit(int64_t frame) { limit_ = frame; }
    bool isPastLimit(int64_t frame) const { return limit_ && frame >= *limit_; }
    bool reachedLimit() const { return limit_ && frame_ >= *limit_; }
    int64_t frame() const { return frame_; }

private:
    FrameSink& next_;
    int64_t frame_;  // the machine frame of the next frame to pass on
    std::optional<int64_t> limit_;
};

// Hears the song's ends from the interrupt.
struct SongEnds {
    void ended() {
        const int64_t frame = deck.machine.clock.frames();
        if (sink.isPastLimit(frame)) {
            return;  // the rest of the last block is not part of the render
        }
        ++count;
        if (count == 1) {
            first = frame;
        }
        const bool last = count == passesWanted;
        if (last) {
            sink.setLimit(frame);
        }
        if (songEnd) {
            songEnd(frame, last);
        }
    }

    Deck& deck;
    LimitedSink& sink;
    int passesWanted;  // 0: the render has a fixed length
    const SongEndHook& songEnd;
    int count = 0;
    std::optional<int64_t> first;
};

class NoSink : public FrameSink {
public:
    void write(const int16_t*, int) override {}
};

// The sequencer's song-end observer for as long as this lives.
class ObserverGuard {
public:
    ObserverGuard(Sequencer& sequencer, const Routine& observer) : sequencer_(sequencer) {
        sequencer_.setSongEndObserver(&observer);
    }
    ~ObserverGuard() { sequencer_.setSongEndObserver(nullptr); }
    ObserverGuard(const ObserverGuard&) = delete;
    ObserverGuard& operator=(const ObserverGuard&) = delete;

private:
    Sequencer& sequencer_;
};

// A render by passes that ends at `atMostFrames` at the latest.
RenderOutcome renderUpTo(Deck& deck, const RenderLength& length,
                         std::optional<int64_t> atMostFrames, FrameSink& sink,
                         const RenderProgress& progress, const SongEndHook& songEnd) {
    const int64_t firstFrame = deck.machine.clock.frames();
    const bool byPasses = !length.frames.has_value();
    const int passes = std::max(length.passes, 1);
    LimitedSink limited(sink, firstFrame);
    if (!byPasses) {
        limited.setLimit(firstFrame + std::max<int64_t>(*length.frames, 0));
    } else if (atMostFrames) {
        limited.setLimit(firstFrame + std::max<int64_t>(*atMostFrames, 0));
    }
    SongEnds ends{deck, limited, byPasses ? passes : 0, songEnd, 0, std::nullopt};
    const Routine observer = Routine::of<&SongEnds::ended>(ends);
    const ObserverGuard observing(deck.sequencer, observer);
    OfflineAudio offline(deck.machine, limited);
    while (!limited.reachedLimit()) {
        if (byPasses && songStandsStill(deck)) {
            limited.setLimit(limited.frame());
            break;
        }
        // A fixed length is run exactly; an end by passes is heard within a
        // block, and the frames after it are not passed on.
        offline.run(byPasses
                        ? blockFrames
                        : std::min(blockFrames, firstFrame + *length.frames - limited.frame()));
        if (progress) {
            double done = 0;
            if (byPasses) {
                done = passesPlayed(deck, ends.count, passes);
            } else {
                done = static_cast<double>(limited.frame() - firstFrame) /
                       static_cast<double>(std::max<int64_t>(*length.frames, 1));
            }
            progress(std::clamp(done, 0.0, 1.0));
        }
    }

    RenderOutcome outcome;
    outcome.frames = limited.frame() - firstFrame;
    outcome.songEnds = ends.count;
    outcome.stoodStill = songStandsStill(deck);
    outcome.stillAtTick = deck.sequencer.playback().tickCount;
    outcome.firstSongEndFrame = ends.first;
    return outcome;
}

}  // namespace

bool songStandsStill(const Deck& deck) {
    return deck.timer.slots()[sequencerSlot].rate == 0;
}

double passesPlayed(const Deck& deck, int songEnds, int passes) {
    const uint32_t songLength = deck.song.length;
    const double pass = songLength == 0
                            ? 0.0
                            : static_cast<double>(deck.sequencer.playback().tickCount) / songLength;
    return (songEnds + pass) / passes;
}

RenderOutcome renderPlayingSong(Deck& deck, const RenderLength& length, FrameSink& sink,
                                const RenderProgress& progress, const SongEndHook& songEnd) {
    return renderUpTo(deck, length, std::nullopt, sink, progress, songEnd);
}

RenderOutcome measureRender(const std::function<void(Deck&)>& startSong, const RenderLength& length,
                            std::optional<int64_t> atMostFrames) {
    std::ostringstream console;
    const auto deck = std::make_unique<Deck>(console);
    deck->chip.set_timing_only(true);
    startSong(*deck);
    NoSink sink;
    return renderUpTo(*deck, length, atMostFrames, sink, {}, {});
}

}  // namespace fmdeck
