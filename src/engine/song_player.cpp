#include "engine/song_player.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <utility>

#include "engine/fm/voices.h"
#include "engine/song/sop_format.h"
#include "platform/dos/dos_files.h"

namespace fmdeck {
namespace {

// The name the song's bytes are served under to the loader.
constexpr const char* servedSongName = "SONG.SOP";

// A song's bytes are held as far as the loader can reach.
static_assert(sopReachBytes <= int64_t{97} << 20);
static_assert(sopReachBytes <= static_cast<int64_t>(songBytesLimit));

// A render by passes looks whether the song stands still every this many
// chip frames from its start.
constexpr int64_t stillCheckFrames = 4096;
// Chip frames go to the resampler in blocks of this many.
constexpr size_t chipBlockFrames = 1024;

}  // namespace

SongPlayer::SongPlayer(int rateHz) : rateHz_(rateHz) {
    if (!playerTakesRate(rateHz)) {
        throw std::invalid_argument("a rate from " + std::to_string(playerMinRateHz) + " to " +
                                    std::to_string(playerMaxRateHz) + " Hz, not " +
                                    std::to_string(rateHz));
    }
    if (rateHz != chip_frames_per_second) {
        rate_.emplace(rateHz);
        chipBlock_.resize(2 * chipBlockFrames);
    }
    startEngine();
}

SongPlayer::SongPlayer(TimingOnly) : rateHz_(chip_frames_per_second), timingOnly_(true) {
    startEngine();
}

SongPlayer::SongPlayer(TimingOnly, std::shared_ptr<const std::vector<uint8_t>> bytes, int masterVol,
                       int accelTempo, int passes)
    : rateHz_(chip_frames_per_second),
      timingOnly_(true),
      bytes_(std::move(bytes)),
      masterVol_(masterVol),
      accelTempo_(accelTempo),
      passes_(passes) {
    startEngine();
    startSong();
}

SongPlayer::~SongPlayer() {
    engine_->sequencer.setSongEndObserver(nullptr);
    engine_->sequencer.setStandStillObserver(nullptr);
}

// An engine as the program has it before its song starts, with the
// settings reached by the keys' steps.
void SongPlayer::startEngine() {
    if (engine_) {
        engine_->sequencer.setSongEndObserver(nullptr);
        engine_->sequencer.setStandStillObserver(nullptr);
        engine_.reset();
    }
    engine_ = std::make_unique<Engine>(console_);
    engine_->chip.set_timing_only(timingOnly_);
    engine_->checkpoints.setEnabled(!timingOnly_);
    setMutedTracks(mutedTracks_);
    attachStems();
    songEndRoutine_ = Routine::of<&SongPlayer::songEnded>(*this);
    engine_->sequencer.setSongEndObserver(&songEndRoutine_);
    standStillRoutine_ = Routine::of<&SongPlayer::songStoodStill>(*this);
    engine_->sequencer.setStandStillObserver(&standStillRoutine_);
    setMasterVolume(masterVol_);
    setTempo(accelTempo_);
    delivered_ = 0;
    songEnds_ = 0;
    firstSongEnd_.reset();
    lastSongEnd_ = 0;
    endFrame_.reset();
}

LoadResult SongPlayer::startSong() {
    engine_->dos.serve(servedSongName, bytes_);
    engine_->control.loadAndStartSong(servedSongName);
    console_.str({});
    loaded_ = engine_->sequencer.playback().songPlaying != 0;
    return loaded_ ? LoadResult::loaded : LoadResult::notSop;
}

bool SongPlayer::setMasterVolume(int percent) {
    if (percent < masterVolMin || percent > masterVolMax || percent % masterVolStep != 0) {
        return false;
    }
    masterVol_ = percent;
    while (engine_->settings.masterVol < percent) {
        engine_->control.raiseMasterVol();
    }
    while (engine_->settings.masterVol > percent) {
        engine_->control.lowerMasterVol();
    }
    return true;
}

bool SongPlayer::setTempo(int percent) {
    if (percent < accelTempoMin || percent > accelTempoMax || percent % accelTempoStep != 0) {
        return false;
    }
    accelTempo_ = percent;
    while (engine_->settings.accelTempo < percent) {
        engine_->control.raiseAccelTempo();
    }
    while (engine_->settings.accelTempo > percent) {
        engine_->control.lowerAccelTempo();
    }
    return true;
}

LoadResult SongPlayer::load(const std::string& path) {
    if (loaded_) {
        throw std::logic_error("a player loads one song");
    }
    DosFiles files;
    const std::optional<int> handle = files.open_read(path);
    if (!handle) {
        return LoadResult::cannotOpen;
    }
    // Room for the whole file and the read that finds its end, so that the
    // bytes are not moved to a larger block while they are read (which
    // would hold them twice), unless the file grows meanwhile.
    constexpr size_t chunk = 64 * 1024;
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(std::clamp<int64_t>(files.size(*handle) + int64_t{chunk}, 0,
                                                          static_cast<int64_t>(songBytesLimit))));
    while (bytes.size() < songBytesLimit) {
        const size_t old = bytes.size();
        bytes.resize(old + std::min(chunk, songBytesLimit - old));
        const size_t got = files.read_block(*handle, bytes.data() + old, bytes.size() - old);
        bytes.resize(old + got);
        // The loader turns a file away by its first bytes and reads no more.
        const bool notSop = bytes.size() >= sopSignature.size() &&
                            !std::equal(sopSignature.begin(), sopSignature.end(), bytes.begin());
        if (got == 0 || notSop) {
            break;
        }
    }
    files.close(*handle);
    bytes_ = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    return startSong();
}

LoadResult SongPlayer::loadBytes(std::span<const uint8_t> bytes) {
    if (loaded_) {
        throw std::logic_error("a player loads one song");
    }
    const std::span<const uint8_t> read = bytes.first(std::min(bytes.size(), songBytesLimit));
    bytes_ = std::make_shared<const std::vector<uint8_t>>(read.begin(), read.end());
    return startSong();
}

void SongPlayer::setPasses(int passes) {
    passes = std::max(passes, 0);
    if (passes == passes_) {
        return;
    }
    passes_ = passes;
    measured_.clear();
    if (!loaded_ || lengthFrames_) {
        return;
    }
    const bool newEndPassed = passes_ > 0 && songEnds_ >= passes_;
    if (!endFrame_ && !newEndPassed) {
        return;  // the chip is still before every end that counts
    }
    if (newEndPassed && (songEnds_ > passes_ || outputIndex() >= outputFramesOf(lastSongEnd_))) {
        // The new last pass ended before the next frame: nothing more.
        endFrame_ = delivered_;
        pending_.clear();
        for (Stem& stem : stems_) {
            stem.pending.clear();
        }
        pendingOffset_ = 0;
        flushed_ = true;
        return;
    }
    // The chip ran past an end that no longer ends the render, or past the
    // new one within the filter's reach: the song is played again from the
    // checkpoint before the next frame, where the new count of passes
    // decides.
    goTo(positionSeconds(), true);
}

void SongPlayer::setLengthFrames(std::optional<int64_t> frames) {
    // In output frames: at another rate the chip plays on past the cut as
    // far as the filter takes (limit()).
    lengthFrames_ = frames ? std::optional<int64_t>(std::max<int64_t>(*frames, 0)) : std::nullopt;
}

void SongPlayer::setMutedTracks(uint32_t tracks) {
    mutedTracks_ = tracks & ((uint32_t{1} << trackCount) - 1);
    const FmOutputMute mute = fm_output_mute(mutedTracks_);
    const std::lock_guard<MachineLock> hold(engine_->machine.lock);
    engine_->chip.set_muted(mute.channels, mute.drums);
}

void SongPlayer::setStems(std::vector<uint32_t> trackGroups) {
    if (loaded_) {
        throw std::logic_error("stems are set before the song is loaded");
    }
    stemTracks_ = std::move(trackGroups);
    stems_.assign(std::min<size_t>(stemTracks_.size(), Opl3::max_stems), Stem{});
    for (Stem& stem : stems_) {
        stem.chip.reserve(2 * static_cast<size_t>(stillCheckFrames));
        if (rate_) {
            stem.rate.emplace(rateHz_);
        }
    }
    attachStems();
}

// The chip's stem groups: each group's tracks as the sources they play on.
void SongPlayer::attachStems() {
    std::vector<Opl3::StemSources> sources;
    for (size_t g = 0; g < stems_.size(); ++g) {
        const FmOutputMute heard = fm_output_mute(stemTracks_[g]);
        sources.push_back({heard.channels, heard.drums});
    }
    const std::lock_guard<MachineLock> hold(engine_->machine.lock);
    engine_->chip.set_stems(sources, stems_.empty() ? nullptr : &stemTap_);
}

void SongPlayer::StemTap::on_stem_frame(const int16_t* groups) {
    for (Stem& stem : stems) {
        stem.chip.insert(stem.chip.end(), groups, groups + 2);
        groups += 2;
    }
}

// From the interrupt: the sequencer rewound the song at its end.
void SongPlayer::songEnded() {
    const int64_t frame = engine_->machine.clock.frames();
    if (!withinRender(frame)) {
        return;  // the rest of the last block is not part of the render
    }
    ++songEnds_;
    if (songEnds_ == 1) {
        firstSongEnd_ = frame;  // kept over seeks: the song is timed alike each time
    }
    lastSongEnd_ = frame;
    const bool last = !lengthFrames_ && passes_ > 0 && songEnds_ == passes_;
    if (last) {
        endFrame_ = frame;
    }
    if (songEndHook_) {
        songEndHook_(frame, last);
    }
}

// Where the machine stops: the end of the passes once found, or for a
// fixed length the chip frames its last frame takes.
// From the interrupt: a tempo event stopped the song. A render by passes
// ends after this frame's interrupt; the looks in renderChipFrames find the
// other ways of standing still (no tick rate from the start, or the tempo
// setting lowered to one of 0).
void SongPlayer::songStoodStill() {
    const int64_t frame = engine_->machine.clock.frames();
    if (!lengthFrames_ && passes_ > 0 && withinRender(frame)) {
        endFrame_ = frame;
    }
}

std::optional<int64_t> SongPlayer::limit() const {
    if (lengthFrames_) {
        if (!rate_) {
            return lengthFrames_;
        }
        const int64_t origin = outputFramesOf(origin_);
        return origin_ + rate_->chipFramesFor(*lengthFrames_ - origin);
    }
    return endFrame_;
}

// Whether a song end at this chip frame lies within the render's time.
bool SongPlayer::withinRender(int64_t frame) const {
    if (lengthFrames_) {
        return frame * rateHz_ < *lengthFrames_ * chip_frames_per_second;
    }
    return !endFrame_ || frame < *endFrame_;
}

// The frames at the player's rate whose times lie before this chip frame.
int64_t SongPlayer::outputFramesOf(int64_t chipFrames) const {
    if (!rate_ || chipFrames <= 0) {
        return std::max<int64_t>(chipFrames, 0);
    }
    return RenderResampler::render_output_frames(chipFrames, chip_frames_per_second, rateHz_);
}

// The frame at the player's rate handed out next, from the song's start.
int64_t SongPlayer::outputIndex() const {
    return rate_ ? outputFramesOf(origin_) + outputFrames_ : delivered_;
}

size_t SongPlayer::renderChipFrames(int16_t* frames, size_t count) {
    for (Stem& stem : stems_) {
        stem.chip.clear();
    }
    size_t done = 0;
    while (loaded_ && done < count) {
        const std::optional<int64_t> end = limit();
        if (end && delivered_ >= *end) {
            break;
        }
        if (!lengthFrames_ && passes_ > 0 && delivered_ % stillCheckFrames == 0 &&
            engine_->songStandsStill()) {
            endFrame_ = delivered_;  // it would stand still for ever
            break;
        }
        // In size_t first: a count beyond int64_t's range is still a count.
        int64_t step = static_cast<int64_t>(std::min(
            count - done, static_cast<size_t>(stillCheckFrames - delivered_ % stillCheckFrames)));
        if (end) {
            step = std::min(step, *end - delivered_);
        }
        engine_->checkpoints.note();
        engine_->machine.clock.run(static_cast<int>(step), frames + 2 * done);
        // An end heard inside the step: the frames after it are dropped.
        const std::optional<int64_t> endNow = limit();
        const int64_t got = endNow && *endNow < delivered_ + step
                                ? std::max<int64_t>(*endNow - delivered_, 0)
                                : step;
        delivered_ += got;
        done += static_cast<size_t>(got);
    }
    for (Stem& stem : stems_) {
        stem.chip.resize(2 * done);  // the stems' frames past an end are dropped as well
    }
    return done;
}

size_t SongPlayer::render(int16_t* frames, size_t count, std::span<int16_t* const> stems) {
    if (lengthFrames_) {
        count = static_cast<size_t>(
            std::clamp<int64_t>(*lengthFrames_ - outputIndex(), 0, static_cast<int64_t>(count)));
    }
    const bool stemsWanted = !stems.empty();
    if (stemsWanted && stems.size() != stems_.size()) {
        throw std::invalid_argument("a render takes every stem or none");
    }
    if (!rate_) {
        const size_t got = renderChipFrames(frames, count);
        for (size_t g = 0; g < stems_.size() && stemsWanted; ++g) {
            std::memcpy(stems[g], stems_[g].chip.data(), 2 * got * sizeof(int16_t));
        }
        return got;
    }
    size_t done = 0;
    while (done < count) {
        if (pendingOffset_ < pending_.size()) {
            const size_t take = std::min(count - done, (pending_.size() - pendingOffset_) / 2);
            std::memcpy(frames + 2 * done, pending_.data() + pendingOffset_,
                        2 * take * sizeof(int16_t));
            for (size_t g = 0; g < stems_.size() && stemsWanted; ++g) {
                std::memcpy(stems[g] + 2 * done, stems_[g].pending.data() + pendingOffset_,
                            2 * take * sizeof(int16_t));
            }
            pendingOffset_ += 2 * take;
            done += take;
            continue;
        }
        if (flushed_) {
            break;
        }
        pending_.clear();
        for (Stem& stem : stems_) {
            stem.pending.clear();
        }
        pendingOffset_ = 0;
        // Blocks that start where the offline back-end's start, of no more
        // chip frames than the frames asked for take, so that a change
        // between two calls is heard as soon as the filter lets it.
        const int64_t taken = rate_->chipFramesFor(outputFrames_ + static_cast<int64_t>(count)) -
                              (delivered_ - origin_);
        const auto want = static_cast<size_t>(std::clamp<int64_t>(
            taken, 1, chipBlockFrames - static_cast<size_t>(delivered_ % chipBlockFrames)));
        const size_t got = renderChipFrames(chipBlock_.data(), want);
        if (got > 0) {
            rate_->convert(chipBlock_.data(), got, pending_);
            for (Stem& stem : stems_) {
                stem.rate->convert(stem.chip.data(), got, stem.pending);
            }
        } else {
            rate_->finish(pending_);
            for (Stem& stem : stems_) {
                stem.rate->finish(stem.pending);
            }
            flushed_ = true;
        }
    }
    outputFrames_ += static_cast<int64_t>(done);
    return done;
}

void SongPlayer::resetOutput(int64_t originFrame) {
    if (rate_) {
        rate_.emplace(rateHz_);
    }
    for (Stem& stem : stems_) {
        if (rate_) {
            stem.rate.emplace(rateHz_);
        }
        stem.pending.clear();
    }
    pending_.clear();
    pendingOffset_ = 0;
    flushed_ = false;
    origin_ = originFrame;
    outputFrames_ = 0;
}

// Whether the latest checkpoint at or before chip frame `frame` lies ahead of
// the render's next frame and within the render: a seek forward starts
// there.
bool SongPlayer::checkpointAhead(int64_t frame) const {
    const std::optional<int64_t> at = engine_->checkpoints.frameAtOrBefore(frame);
    const std::optional<int64_t> end = limit();
    return at && *at > delivered_ && (!end || *at < *end);
}

// Whether a seek to chip frame `frame` goes back (to a checkpoint, or to the
// song's start) rather than running on from where the render stands.
bool SongPlayer::seeksBack(int64_t frame) const {
    return frame < delivered_ || checkpointAhead(frame);
}

// Where the machine starts running for a seek to chip frame `frame`.
int64_t SongPlayer::runStartFor(int64_t frame) const {
    if (!seeksBack(frame)) {
        return delivered_;
    }
    return engine_->checkpoints.frameAtOrBefore(frame).value_or(0);
}

// To the latest checkpoint at or before chip frame `frame` (the machine's
// frames are the song's: it starts at the machine's first), or to the song's
// start on a new engine when there is none. The render's end lies after any
// checkpoint (they are taken before frames are run), so it is found again.
void SongPlayer::goBackTo(int64_t frame) {
    if (const std::optional<int64_t> at = engine_->checkpoints.restoreAtOrBefore(frame)) {
        delivered_ = *at;
        songEnds_ = engine_->sequencer.songEnds();
        endFrame_.reset();
        return;
    }
    startEngine();
    startSong();
}

void SongPlayer::runForwardTo(int64_t frame) {
    std::vector<int16_t> scratch(2 * static_cast<size_t>(stillCheckFrames));
    while (delivered_ < frame) {
        const auto want =
            static_cast<size_t>(std::min<int64_t>(stillCheckFrames, frame - delivered_));
        if (renderChipFrames(scratch.data(), want) == 0) {
            break;
        }
    }
}

SeekResult SongPlayer::seekSeconds(double seconds) {
    if (std::isnan(seconds) || !loaded_) {
        return SeekResult::invalid;
    }
    // Past any length a render can have: the render's end stops it first.
    constexpr double farthestSeconds = 1e8;
    double at = seconds <= 0 ? 0.0 : std::min(seconds, farthestSeconds);
    if (seekReach_) {
        // The run starts where the render stands, or at the checkpoint the
        // seek restores (the song's start when there is none). A point past
        // the reach is taken only when the render's end is known to come
        // first.
        const int64_t start = runStartFor(seekRunsTo(at));
        const int64_t farthest = start + *seekReach_;
        if (std::llround(at * chip_frames_per_second) > farthest) {
            const std::optional<int64_t> end = knownEndFrame();
            if (!end || *end > farthest) {
                return SeekResult::beyondReach;
            }
            // No farther, should the end move (a tempo changed meanwhile).
            at = static_cast<double>(farthest) / chip_frames_per_second;
        }
    }
    goTo(at);
    return SeekResult::done;
}

// The end of the render when it is known without playing on: a fixed
// length, the end reached, or the measure of these passes at this tempo.
std::optional<int64_t> SongPlayer::knownEndFrame() const {
    if (const std::optional<int64_t> end = limit()) {
        return end;
    }
    for (const Measured& m : measured_) {
        if (passes_ > 0 && m.accelTempo == accelTempo_ && m.passes == passes_) {
            return m.frames;
        }
    }
    return std::nullopt;
}

// Output frame k lies at chip time k x 49716 / rate, and the resampler's
// window reaches half its taps before it. Every `inPeriod` chip frames the
// two rates line up again (after `outPeriod` output frames), so a resampler
// started at such a frame, early enough that the window holds nothing from
// before it, gives the whole render's frames from k on.
SongPlayer::ResamplerStart SongPlayer::resamplerStartFor(int64_t k) const {
    const int64_t common = std::gcd(int64_t{chip_frames_per_second}, int64_t{rateHz_});
    const int64_t inPeriod = chip_frames_per_second / common;
    const int64_t outPeriod = rateHz_ / common;
    const int64_t earliest = k * chip_frames_per_second / rateHz_ - RenderResampler::taps / 2;
    const int64_t periods = earliest <= 0 ? 0 : earliest / inPeriod;
    return {periods * inPeriod, periods * outPeriod};
}

// The chip frame that a seek to `at` runs the machine to before anything
// else: the point, or at another rate where the resampler starts.
int64_t SongPlayer::seekRunsTo(double at) const {
    return rate_ ? resamplerStartFor(std::llround(at * rateHz_)).chipFrame
                 : std::llround(at * chip_frames_per_second);
}

// `again`: back to a checkpoint even where the machine could run on, for
// the chip has run past what the render has handed out.
void SongPlayer::goTo(double at, bool again) {
    const int64_t runTo = seekRunsTo(at);
    if (again || seeksBack(runTo)) {
        goBackTo(runTo);
    }
    runForwardTo(runTo);
    resetOutput(delivered_);
    if (!rate_ || delivered_ != runTo) {
        return;
    }
    const int64_t k = std::llround(at * rateHz_);
    std::vector<int16_t> scratch(2 * chipBlockFrames);
    for (int64_t skip = k - resamplerStartFor(k).outputFrame; skip > 0;) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(skip, chipBlockFrames));
        const size_t got = render(scratch.data(), want);
        skip -= static_cast<int64_t>(got);
        if (got < want) {
            break;
        }
    }
}

double SongPlayer::positionSeconds() const {
    if (!rate_) {
        return static_cast<double>(delivered_) / chip_frames_per_second;
    }
    if (outputFrames_ == 0) {
        // The frame handed out next: where a seek past the end stopped, the
        // render's end, as its length counts it.
        return static_cast<double>(outputFramesOf(origin_)) / rateHz_;
    }
    return static_cast<double>(origin_) / chip_frames_per_second +
           static_cast<double>(outputFrames_) / rateHz_;
}

std::optional<int64_t> SongPlayer::measure(int passes) {
    if (!loaded_) {
        return std::nullopt;
    }
    for (const Measured& m : measured_) {
        if (m.accelTempo == accelTempo_ && m.passes == passes) {
            return m.frames;
        }
    }
    std::optional<int64_t> frames;
    if (timingOnly_) {
        // Played on this player, from the start, by passes alone, and then
        // started again as it was.
        const int keptPasses = std::exchange(passes_, passes);
        const std::optional<int64_t> keptLength = std::exchange(lengthFrames_, std::nullopt);
        SongEndHook keptHook = std::exchange(songEndHook_, nullptr);
        startEngine();
        startSong();
        frames = playToTheEnd();
        passes_ = keptPasses;
        lengthFrames_ = keptLength;
        songEndHook_ = std::move(keptHook);
        startEngine();
        startSong();
    } else {
        SongPlayer timing(TimingOnly{}, bytes_, masterVol_, accelTempo_, passes);
        timing.measureLimit_ = measureLimit_;
        frames = timing.playToTheEnd();
    }
    measured_.push_back({accelTempo_, passes, frames});
    return frames;
}

// Plays on to the render's end, as far as the measure limit: the frames to
// the end, or nothing past the limit.
std::optional<int64_t> SongPlayer::playToTheEnd() {
    std::vector<int16_t> scratch(2 * static_cast<size_t>(stillCheckFrames));
    while (delivered_ < measureLimit_) {
        if (renderChipFrames(scratch.data(), scratch.size() / 2) == 0) {
            return delivered_;
        }
    }
    return std::nullopt;
}

std::optional<int64_t> SongPlayer::passesChipFrames(int passes) {
    return measure(std::max(passes, 1));
}

std::optional<double> SongPlayer::passSeconds() {
    const std::optional<int64_t> frames = measure(1);
    if (!frames) {
        return std::nullopt;
    }
    return static_cast<double>(outputFramesOf(*frames)) / rateHz_;
}

std::optional<double> SongPlayer::durationSeconds() {
    if (lengthFrames_) {
        return loaded_ ? std::optional<double>(static_cast<double>(*lengthFrames_) / rateHz_)
                       : std::nullopt;
    }
    const std::optional<int64_t> frames = passes_ > 0 ? measure(passes_) : std::nullopt;
    if (!frames) {
        return std::nullopt;
    }
    return static_cast<double>(outputFramesOf(*frames)) / rateHz_;
}

const SongInfo& SongPlayer::info() {
    if (!info_) {
        info_ = describeSong(engine_->song);
    }
    info_->passSeconds = passSeconds().value_or(0);
    return *info_;
}

RenderOutcome SongPlayer::outcome() const {
    RenderOutcome outcome;
    outcome.frames = delivered_;
    if (lengthFrames_ && rate_) {
        // The chip ran past the render's time as far as the filter took.
        const int64_t spanned = (*lengthFrames_ * chip_frames_per_second + rateHz_ - 1) / rateHz_;
        outcome.frames = std::min(delivered_, spanned);
    }
    outcome.songEnds = songEnds_;
    outcome.stoodStill = engine_->songStandsStill();
    outcome.stillAtTick = engine_->sequencer.playback().tickCount;
    outcome.firstSongEndFrame = songEnds_ > 0 ? firstSongEnd_ : std::nullopt;
    return outcome;
}

double SongPlayer::progress() const {
    double done = 0;
    if (lengthFrames_) {
        done = static_cast<double>(outputIndex()) /
               static_cast<double>(std::max<int64_t>(*lengthFrames_, 1));
    } else if (passes_ > 0) {
        done = engine_->passesPlayed(songEnds_, passes_);
    }
    return std::clamp(done, 0.0, 1.0);
}

}  // namespace fmdeck
