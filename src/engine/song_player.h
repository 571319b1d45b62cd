// One song played offline, its frames pulled by the caller on its own thread:
// the engine (engine/engine.h) with the song started as the program starts
// it, the machine run as far as each call asks, and the render ended at the
// N-th pass of the song or at a fixed length. This is the one offline render
// loop: the C library's handle is one of these, and so is each of the
// program's renders (shell/render_job.h), the page's, and those of the
// tools, benchmarks and fuzz targets.
//
// A render by passes ends at the frame where the song's end rewinds it for
// the N-th time. That rewind also sets every voice's volume to 0, so the
// render ends on silence, with the 10 silent ticks of the next pass's start
// delay not included. A song that stands still (its tick rate is 0, so the
// sequencer is never called) never reaches its end: a render by passes ends
// where a tempo event stops it (after that tick's interrupt), or, standing
// still from its start or by the tempo setting, where it is found standing,
// at the looks every 4096 frames from the song's start.
//
// Frames come at the chip's 49716 a second, or at another rate through the
// render's resampler (engine/render_rate.h). A render by passes flushes the
// resampler at its end (the song is silent there): it lasts
// ceil(chip frames x rate / 49716) frames. A render of a fixed length is cut
// from an endless one: the chip plays on past the cut as far as the filter
// reaches, so that its frames are the start of any longer render, the last
// ones too. The machine runs only as far as the frames asked for take
// (at another rate, the filter's reach of 385 chip frames, 7.7 ms, past the
// last one's time), so a change of the settings, the mutes or the passes
// between two calls is heard from the chip's next frame on: at once at the
// chip's rate, within that reach at another. The player prints nothing: the
// loader's complaint becomes the load's result.
//
// Seeking forward runs the machine on; seeking back restores the engine's
// latest checkpoint before the point (engine/checkpoint_trail.h), with the
// settings of the moment, and runs it forward, as does a seek forward to a
// point already played past a later checkpoint. So the frames after a seek
// are those of a whole render from the song's start, from that point on: at
// another rate than the chip's, the resampler is run in from a little before
// the point, from a chip frame where the two rates' frames line up as they
// do at the start. A reach, when set, bounds how far one seek runs the
// machine, and so how long it takes.
//
// One thread at a time; players are independent of each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/playback/song_info.h"
#include "engine/render_rate.h"
#include "platform/pc/routine.h"

namespace fmdeck {

// The rates a player renders at, beside the chip's own.
inline constexpr int playerMinRateHz = 8000;
inline constexpr int playerMaxRateHz = 192000;
// Whether a player can play at this output rate; the chip's own is one.
constexpr bool playerTakesRate(int rateHz) {
    return rateHz >= playerMinRateHz && rateHz <= playerMaxRateHz;
}
static_assert(playerTakesRate(chip_frames_per_second));

// Measuring a pass (the song played through with a chip that only keeps
// time, about 5000 times as fast as it plays) gives up after this much song
// time, about as much as a 16-bit WAV file holds at 44.1 kHz: a malformed
// song can name a length of years.
inline constexpr int64_t measureLimitFrames = int64_t{6} * 3600 * chip_frames_per_second;

// Of a song's file or bytes only the first this many are read and held.
// The loader never reads further: the largest song the format can describe
// (255 instruments and 256 chunks of 65535 events) ends within 97 MiB, so a
// longer file plays as the program's player plays it.
inline constexpr size_t songBytesLimit = size_t{128} << 20;

// What a render has passed so far.
struct RenderOutcome {
    int64_t frames = 0;        // the chip frames the render spans, from the song's start
    int songEnds = 0;          // the song's ends passed (rewinds by the sequencer)
    bool stoodStill = false;   // the tick rate was 0 at the end
    uint32_t stillAtTick = 0;  // the song's tick counter then
    std::optional<int64_t> firstSongEndFrame;
};

// Called at each song end within the render, from inside the machine's run,
// after the rewind's register writes: the machine frame, and whether this
// end is where the render ends.
using SongEndHook = std::function<void(int64_t frame, bool last)>;

enum class LoadResult : uint8_t {
    loaded,
    cannotOpen,  // no such file, not a regular file, or unreadable
    notSop,      // the loader's "Corrupt SOP File....": a wrong signature or a cut header
};

enum class SeekResult : uint8_t {
    done,
    invalid,      // a point that is not a number, or no song loaded
    beyondReach,  // the run to the point is longer than the seek reach allows
};

class SongPlayer {
public:
    // Nothing loaded yet; the settings at 100 percent. Throws
    // std::invalid_argument for a rate outside 8000 to 192000.
    explicit SongPlayer(int rateHz);
    // A player for measuring alone (the lengths, the song's information),
    // at the chip's rate: its chip only keeps time, so its frames are
    // silence, and it measures by playing itself, which puts it back at the
    // song's start after, so that the song's events are held once.
    struct TimingOnly {};
    explicit SongPlayer(TimingOnly);
    ~SongPlayer();
    SongPlayer(const SongPlayer&) = delete;
    SongPlayer& operator=(const SongPlayer&) = delete;

    // The engine that renders. Whatever watches the chip from before the
    // song starts (a register dump, a screen) is attached here before
    // load(). A seek back to before every checkpoint, or a change of the
    // passes past the render's end, replaces it with a new one; so does
    // measuring, on a TimingOnly player.
    Engine& engine() { return *engine_; }

    // The user's settings, reached by the keys' steps from where they stand
    // (before the song starts or while it plays): 0 to 100 percent in steps
    // of 2, and 40 to 200 in steps of 5. Any other value changes nothing and
    // gives false.
    bool setMasterVolume(int percent);
    bool setTempo(int percent);
    int masterVolume() const { return masterVol_; }
    int tempo() const { return accelTempo_; }

    // Loads the song and starts it as the program does. A file is read
    // whole first (its first songBytesLimit bytes), so a seek back plays the
    // same bytes; they are held once, shared with the players that measure.
    // Only once per player.
    LoadResult load(const std::string& path);
    LoadResult loadBytes(std::span<const uint8_t> bytes);
    bool loaded() const { return loaded_; }

    // 0 plays on without end; N ends the render where the song's end
    // rewinds it for the N-th time (or where the song is found standing
    // still), as the program's `--loops N`. Takes effect at once: a render
    // whose next frame lies past the end of its new last pass gives no more
    // frames; one whose chip has passed that end within the filter's reach
    // is played again up to its next frame, so that its last frames are
    // those of a render of that many passes.
    void setPasses(int passes);
    int passes() const { return passes_; }
    // A fixed length in frames of the player's rate from the song's start in
    // place of the passes (the program's `--seconds`); nullopt for the
    // passes again.
    void setLengthFrames(std::optional<int64_t> frames);
    // Called at each song end within the render.
    void setSongEndHook(SongEndHook hook) { songEndHook_ = std::move(hook); }

    // Tracks that are not heard (bit n: track n), muted at the chip's output.
    void setMutedTracks(uint32_t tracks);
    uint32_t mutedTracks() const { return mutedTracks_; }

    // Stems: groups of tracks (bit n: track n) rendered apart beside the
    // mix, in the same run through the song, from the chip's sources before
    // they are mixed (Opl3::set_stems): group g's frames are those of the
    // render with every track outside the group muted, whatever the
    // player's own mutes. Set before load(); none by default.
    void setStems(std::vector<uint32_t> trackGroups);
    size_t stemCount() const { return stems_.size(); }

    // The next `count` frames (left, right, ...) at the player's rate; fewer
    // only at the end of the render. With stems, `stems[g]` (room for
    // `count` frames each) takes group g's frames beside them, as many; an
    // empty span drops them.
    size_t render(int16_t* frames, size_t count, std::span<int16_t* const> stems = {});
    // The same as chip frames, without the resampler: for a caller that
    // converts the rate itself. Not to be mixed with render().
    size_t renderChipFrames(int16_t* frames, size_t count);

    // Goes to this point of the song (clamped to its start and to the end of
    // the render): the chip frame, or at another rate the frame of the
    // player's rate, nearest to it. The machine runs there from where the
    // seek starts it: from where the render stands for a point ahead, from
    // the song's start for one behind.
    SeekResult seekSeconds(double seconds);
    // How many chip frames a seek may run the machine (none: no limit, the
    // default). A seek to a point farther than that from where its run
    // starts is refused (beyondReach) and changes nothing, so that every
    // seek ends within a bounded time; unless the render's end is known to
    // come first (a fixed length, the end reached, or the passes measured at
    // this tempo): the point is then the end.
    void setSeekReachFrames(std::optional<int64_t> frames) { seekReach_ = frames; }
    // Where the next frame lies, in seconds from the song's start.
    double positionSeconds() const;

    // The length of the first pass, from the sequencer's timing alone: the
    // frames of a one-pass render at the player's rate and the current tempo
    // setting, in seconds; nullopt when the song plays on for longer than
    // measureLimitFrames.
    std::optional<double> passSeconds();
    // The length of the whole render as set (passes or fixed length), its
    // frames at the player's rate in seconds; nullopt when it has no end (0
    // passes) or is too long to measure.
    std::optional<double> durationSeconds();
    // The chip frames of a render of `passes` passes (1 or more) at the
    // tempo setting.
    std::optional<int64_t> passesChipFrames(int passes);
    // How much song time measuring plays through before it gives up
    // (measureLimitFrames unless set); forgets what was measured.
    void setMeasureLimitFrames(int64_t frames) {
        measureLimit_ = frames;
        measured_.clear();
    }
    // The song's title as the file holds it (code page 437).
    std::string title() const { return std::string(fieldText(engine_->song.title)); }
    // The song's information, with passSeconds (0 when too long to measure).
    const SongInfo& info();

    // What the render has passed so far, as the program's render reports it.
    RenderOutcome outcome() const;
    // The share of the render done, 0 to 1 (by the song's ticks when by
    // passes).
    double progress() const;
    int rateHz() const { return rateHz_; }

private:
    SongPlayer(TimingOnly, std::shared_ptr<const std::vector<uint8_t>> bytes, int masterVol,
               int accelTempo, int passes);

    void startEngine();
    LoadResult startSong();
    bool checkpointAhead(int64_t frame) const;
    bool seeksBack(int64_t frame) const;
    int64_t runStartFor(int64_t frame) const;
    void goBackTo(int64_t frame);
    void songEnded();
    void songStoodStill();
    std::optional<int64_t> limit() const;
    bool withinRender(int64_t frame) const;
    int64_t outputFramesOf(int64_t chipFrames) const;
    int64_t outputIndex() const;
    void resetOutput(int64_t originFrame);
    void runForwardTo(int64_t frame);
    struct ResamplerStart {
        int64_t chipFrame;
        int64_t outputFrame;
    };
    ResamplerStart resamplerStartFor(int64_t outputFrame) const;
    int64_t seekRunsTo(double seconds) const;
    void goTo(double seconds, bool again = false);
    std::optional<int64_t> knownEndFrame() const;
    std::optional<int64_t> measure(int passes);
    std::optional<int64_t> playToTheEnd();

    const int rateHz_;
    const bool timingOnly_ = false;
    std::ostringstream console_;  // what the loader prints, never shown
    std::unique_ptr<Engine> engine_;
    Routine songEndRoutine_;
    Routine standStillRoutine_;
    std::shared_ptr<const std::vector<uint8_t>> bytes_;
    bool loaded_ = false;
    int masterVol_ = masterVolMax;
    int accelTempo_ = 100;
    uint32_t mutedTracks_ = 0;

    int passes_ = 0;
    std::optional<int64_t> lengthFrames_;
    SongEndHook songEndHook_;
    // The render's state in chip frames from the song's start: the next
    // frame to hand out, the song ends passed, and where the render ends
    // once that is known. The machine is ahead of `delivered_` only past
    // the end.
    int64_t delivered_ = 0;
    int songEnds_ = 0;
    std::optional<int64_t> firstSongEnd_;
    int64_t lastSongEnd_ = 0;
    std::optional<int64_t> endFrame_;

    // At another rate than the chip's: the resampler, the frames it gave
    // that are not handed out yet, and how far the output has come since
    // `origin_`, the chip frame it started from (the start or a seek).
    std::optional<RenderRate> rate_;
    std::vector<int16_t> chipBlock_;
    std::vector<int16_t> pending_;
    // Each stem's way to the output: the chip's frames of the latest
    // renderChipFrames() (the chip's stem sink appends them), its resampler
    // and its frames not handed out yet, in step with the mix's.
    struct Stem {
        std::vector<int16_t> chip;
        std::optional<RenderRate> rate;
        std::vector<int16_t> pending;
    };
    struct StemTap : Opl3::StemSink {
        explicit StemTap(std::vector<Stem>& into) : stems(into) {}
        void on_stem_frame(const int16_t* groups) override;
        std::vector<Stem>& stems;
    };
    void attachStems();
    std::vector<uint32_t> stemTracks_;
    std::vector<Stem> stems_;
    StemTap stemTap_{stems_};
    size_t pendingOffset_ = 0;
    bool flushed_ = false;
    int64_t origin_ = 0;
    int64_t outputFrames_ = 0;

    // Measured lengths, for the tempo setting they were measured at.
    struct Measured {
        int accelTempo;
        int passes;
        std::optional<int64_t> frames;
    };
    std::vector<Measured> measured_;
    int64_t measureLimit_ = measureLimitFrames;
    std::optional<int64_t> seekReach_;
    std::optional<SongInfo> info_;
};

}  // namespace fmdeck
