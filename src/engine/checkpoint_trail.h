// The checkpoints of the song that plays on an engine, taken as the machine
// runs (live, or in a render), so that a seek back restores the latest one
// before its point and runs the machine forward from there, and a seek
// forward to a point already played may start from a later one.
//
// The song's time is cut into spans of one second of the machine's time
// from the song's start (the first checkpoint, taken at the first look once
// the song plays), and the first look in a span that has no checkpoint takes
// one. Past `capacity` checkpoints the spans double and only the first
// checkpoint of each new span stays: the memory stays bounded however long
// the song plays (capacity x sizeof(EngineCheckpoint), about 1 MB), the
// checkpoints stay evenly spread, and the farthest a seek runs the machine
// is two spans, a 64th of the song's time played at most. Checkpoints of
// points played again (after a seek back) are kept: each restores the
// state of its moment with the user's settings of now (engine_checkpoint.h).
// Another song's start begins the trail anew.
//
// The machine's thread looks (note) between two blocks of frames; a seek
// runs on the thread that runs the machine then, the live audio's held off
// meanwhile (live_pump.h). songStart is read from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/engine_checkpoint.h"
#include "platform/pc/shared_word.h"
#include "platform/pc/sound_chip.h"

namespace fmdeck {

struct Engine;

class CheckpointTrail {
public:
    static constexpr int64_t firstSpanFrames = chip_frames_per_second;
    static constexpr size_t capacity = 128;

    explicit CheckpointTrail(Engine& engine);
    ~CheckpointTrail();
    CheckpointTrail(const CheckpointTrail&) = delete;
    CheckpointTrail& operator=(const CheckpointTrail&) = delete;

    // Off: no checkpoint is taken (a render that only measures time).
    void setEnabled(bool enabled);

    // Between two blocks of frames: begins anew when another song has
    // started, and takes a checkpoint when the span of the machine's frame
    // count has none. Allocates only until `capacity` checkpoints exist.
    void note();

    // The machine frame of the song's first checkpoint (its start, to the
    // block); none until one of the song that plays now is taken.
    std::optional<int64_t> songStart() const;

    // The frame of the latest checkpoint at or before machine frame `frame`.
    std::optional<int64_t> frameAtOrBefore(int64_t frame) const;
    // Restores the latest checkpoint at or before machine frame `frame` and
    // gives its frame; none, with nothing changed, when the song that plays
    // has none so early.
    std::optional<int64_t> restoreAtOrBefore(int64_t frame);

    // Puts the song at machine frame `frame`: from the latest checkpoint at
    // or before it when one lies between the machine's frame and it (or when
    // it lies behind), and then the machine run on to it, silently, as fast
    // as it goes, with checkpoints noted on the way. Gives the frame reached:
    // none, with nothing changed, when it lies behind and before every
    // checkpoint, or when no song plays.
    std::optional<int64_t> seek(int64_t frame);

    size_t count() const { return kept_.size(); }
    // What the checkpoints take, those kept for reuse included.
    size_t bytes() const;
    int64_t spanFrames() const { return span_; }

private:
    using Kept = std::vector<std::unique_ptr<EngineCheckpoint>>;
    Kept::const_iterator firstAfter(int64_t frame) const;
    void beginAnew(uint32_t songStart, int64_t frame);
    void thin();

    Engine& engine_;
    bool enabled_ = true;
    SharedWord<uint32_t> song_{0};  // the song start that the kept ones belong to
    SharedWord<int64_t> start_{-1};
    int64_t span_ = firstSpanFrames;
    Kept kept_;  // by frame
    Kept spare_;
    std::vector<int16_t> scratch_;
};

}  // namespace fmdeck
