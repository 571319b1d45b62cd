#include "shell/render_job.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "engine/playback/song_info.h"
#include "engine/song/sop_format.h"
#include "engine/song_player.h"
#include "platform/formats/render_resampler.h"
#include "platform/formats/utf8.h"
#include "platform/host/printable_name.h"
#include "platform/host/sound_file.h"
#include "shell/fade_out.h"
#include "shell/register_dump.h"
#include "shell/song_check.h"

namespace fmdeck {
namespace {

// Frames pulled from the player at a time.
constexpr size_t blockFrames = 4096;

// A sound file of a render and the fade in front of it.
// A sound file of a render, the fade in front of it and, for ReplayGain,
// the measure of what goes into it.
struct Sound : FrameSink {
    Sound(OutputFile& output, const SoundFileSettings& settings, int64_t frames, int64_t fadeFrames,
          bool measured)
        : file(output), writer(output, settings, frames), fade(*this, fadeFrames) {
        if (measured) {
            meter = std::make_shared<LoudnessMeter>(settings.rate_hz, settings.gain);
        }
    }
    void write(const int16_t* frames, int count) override {
        if (meter) {
            meter->add(frames, static_cast<size_t>(count));
        }
        writer.write(frames, count);
    }
    OutputFile& file;
    SoundFileWriter writer;
    std::shared_ptr<LoudnessMeter> meter;
    FadeOut fade;
};

// Tags the finished file with its gain (and the album's).
void tagGain(OutputFile& file, SoundFormat format, const GainTags& tags) {
    if (file.file_descriptor() < 0) {
        throw std::runtime_error(
            "--replaygain writes its tags into a file once the render is "
            "done, and " +
            quoted_name(file.name()) + " is a stream");
    }
    write_gain_tags(file.file_descriptor(), format, tags);
}
// Two passes tell how long every later one is: a pass differs from the next
// by a tick at most, so an estimate this far past the limit is past it.
constexpr int probePasses = 2;
constexpr double clearMargin = 1.01;

std::string hoursAndMinutes(double seconds) {
    const auto minutes = static_cast<int64_t>(seconds / 60);
    return std::to_string(minutes / 60) + " hours " + std::to_string(minutes % 60) + " minutes";
}

int64_t outputFramesOf(int64_t chipFrames, int rateHz) {
    return chipFrames <= 0
               ? 0
               : RenderResampler::render_output_frames(chipFrames, chip_frames_per_second, rateHz);
}

}  // namespace

std::optional<ReplayGain> replayGainOf(double lufs, double peak) {
    if (!LoudnessMeter::has_gain(lufs)) {
        return std::nullopt;
    }
    return ReplayGain{LoudnessMeter::gain_db(lufs), peak};
}

std::string replayGainText(const RenderReport& report) {
    if (!report.replayGain) {
        return "silent: no ReplayGain";
    }
    char text[96];
    std::snprintf(text, sizeof text, "ReplayGain %+.2f dB (the render at %.2f LUFS), peak %.6f",
                  report.replayGain->gain_db, report.loudness->loudness(), report.replayGain->peak);
    return text;
}

std::string stemFileName(int track, std::string_view instrument, SoundFormat format) {
    // What a file system or another system's would take amiss becomes "_";
    // spaces and dots at the ends go.
    std::string name = utf8_of_cp437(instrument);
    for (char& c : name) {
        if (std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos ||
            static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = '_';
        }
    }
    const size_t first = name.find_first_not_of(" .");
    const size_t last = name.find_last_not_of(" .");
    name = first == std::string::npos ? "track" : name.substr(first, last - first + 1);
    const int number = track + firstTrackNumber;
    return std::string{static_cast<char>('0' + number / 10), static_cast<char>('0' + number % 10),
                       '-'} +
           name + "." + std::string(sound_format_name(format));
}

uint64_t renderMemoryBytes(uint64_t fileBytes) {
    constexpr uint64_t bytesAnEvent = 32 / sopEventBytes;
    constexpr uint64_t mostListBytes = uint64_t{48} << 20;
    constexpr uint64_t playerBytes = uint64_t{16} << 20;
    const uint64_t held = std::min<uint64_t>(fileBytes, songBytesLimit);
    return held + std::min(held * bytesAnEvent, mostListBytes) + playerBytes;
}

RenderPlan planRender(const RenderSettings& s, const SongSource& song) {
    const int64_t longest = s.longestOutputFrames();
    const int64_t start = s.startOutputFrame();
    SongPlayer timing(SongPlayer::TimingOnly{});
    timing.setTempo(s.tempo);
    if (song.loadInto(timing) != LoadResult::loaded) {
        throw SongNotLoaded(song.whyNotLoaded());
    }
    const auto tooLong = [&s, longest](const std::string& lasting) {
        return UsageError(lasting + " longer than " + s.longestText() + " (" +
                          hoursAndMinutes(static_cast<double>(longest) / s.rateHz()) +
                          "); give fewer --loops, or --seconds");
    };
    int64_t whole = 0;  // the file's frames from the song's start to the render's end
    if (const std::optional<int64_t> end = s.endOutputFrame()) {
        whole = *end;
    } else {
        // Measuring goes a second past what the file could hold, no further:
        // a malformed song can name a length of years.
        timing.setMeasureLimitFrames((longest + start + 1) * chip_frames_per_second / s.rateHz() +
                                     chip_frames_per_second);
        const std::string passesLast =
            std::to_string(s.loops) + (s.loops == 1 ? " pass lasts" : " passes last");
        if (s.loops > probePasses) {
            const std::optional<int64_t> first = timing.passesChipFrames(1);
            const std::optional<int64_t> two = timing.passesChipFrames(probePasses);
            if (first && two) {
                const double estimate =
                    static_cast<double>(*first) +
                    static_cast<double>(s.loops - 1) * static_cast<double>(*two - *first);
                if (estimate * s.rateHz() / chip_frames_per_second - static_cast<double>(start) >
                    static_cast<double>(longest) * clearMargin) {
                    throw tooLong(passesLast);
                }
            }
        }
        const std::optional<int64_t> measured = timing.passesChipFrames(s.loops);
        if (!measured) {
            throw tooLong(passesLast);
        }
        whole = outputFramesOf(*measured, s.rateHz());
    }
    if (start > 0 && start >= whole) {
        throw UsageError("--start " + minutesAndSeconds(s.startSeconds) +
                         " is past the end of the render, at " +
                         minutesAndSeconds(static_cast<double>(whole) / s.rateHz()));
    }
    RenderPlan plan{whole - start, {}, {}};
    const Song& loaded = timing.engine().song;
    const SongInfo info = describeSong(loaded);
    for (int track = 0; track < trackCount; ++track) {
        const uint32_t bit = uint32_t{1} << track;
        if ((info.tracksWithEvents & bit) == 0 || (s.mutedTracks & bit) != 0) {
            continue;
        }
        const int instrument = info.firstInstrument[static_cast<size_t>(track)];
        const std::string_view name =
            instrument >= 0 && instrument < instrumentCount
                ? fieldText(loaded.instruments[static_cast<size_t>(instrument)].name)
                : std::string_view();
        plan.stems.push_back({track, stemFileName(track, name, s.file.format)});
    }
    if (plan.outputFrames > longest) {
        throw tooLong("the render lasts");
    }
    const double renderSeconds = static_cast<double>(plan.outputFrames) / s.rateHz();
    if (std::llround(s.fadeSeconds * s.rateHz()) > plan.outputFrames) {
        plan.warnings.push_back("the fade of " + minutesAndSeconds(s.fadeSeconds) +
                                " is longer than the render, " + minutesAndSeconds(renderSeconds) +
                                ": all of it fades out");
    }
    if (const uint32_t silent = s.soloTracks & ~info.tracksWithEvents; silent != 0) {
        const bool all = silent == s.soloTracks;
        const bool one = (silent & (silent - 1)) == 0;
        plan.warnings.push_back(std::string(one ? "track " : "tracks ") + trackListText(silent) +
                                (one ? " has" : " have") + " no events that play" +
                                (all ? ": the --solo render is silent" : ""));
    }
    return plan;
}

namespace {

// The chip frames a render of a fixed length spans: those its frames' times
// lie in. At another rate the chip plays on past them as far as the filter
// reaches; what it writes there is no part of the render's record.
std::optional<int64_t> spannedChipFrames(const RenderSettings& s) {
    const std::optional<int64_t> end = s.endOutputFrame();
    if (!end) {
        return std::nullopt;
    }
    return (*end * chip_frames_per_second + s.rateHz() - 1) / s.rateHz();
}

// The player set as the render asks, before its song is loaded.
void setUp(SongPlayer& player, const RenderSettings& s) {
    player.setMasterVolume(s.masterVolume);
    player.setTempo(s.tempo);
    player.setMutedTracks(s.mutedTracks);
    if (const std::optional<int64_t> end = s.endOutputFrame()) {
        player.setLengthFrames(*end);
    } else {
        player.setPasses(s.loops);
    }
}

void loadFor(SongPlayer& player, const SongSource& song) {
    if (song.loadInto(player) != LoadResult::loaded) {
        throw std::runtime_error("cannot load " + song.shownName() + ": " + song.whyNotLoaded());
    }
}

// A VGM file on a stream carries its header first: the render's register
// writes are made once beforehand by a player whose chip only keeps time,
// into a VGM file kept nowhere, for the layout that the header counts.
VgmLayout planVgm(const RenderSettings& s, const SongSource& song) {
    SongPlayer timing(SongPlayer::TimingOnly{});
    setUp(timing, s);
    if (const std::optional<int64_t> spanned = spannedChipFrames(s)) {
        timing.setLengthFrames(*spanned);  // its frames are the chip's
    }
    NullOutput nowhere;
    RegisterDump dump(timing.engine().chip, timing.engine().machine, nullptr, &nowhere, "");
    loadFor(timing, song);
    dump.setVgmTag({utf8_of_cp437(timing.title()), vgmSystem, renderSoftware});
    timing.setSongEndHook([&dump](int64_t frame, bool last) { dump.songEnded(frame, last); });
    std::vector<int16_t> block(2 * blockFrames);
    while (timing.renderChipFrames(block.data(), blockFrames) > 0) {
    }
    return *dump.finish(timing.outcome().frames);
}

}  // namespace

RenderReport renderSong(const RenderSettings& s, const RenderPlan& plan, const SongSource& song,
                        const RenderOutputs& outputs,
                        const std::function<void(double, double)>& progress,
                        const std::atomic<bool>* cancel) {
    std::optional<VgmLayout> vgmLayout;
    if (outputs.vgm != nullptr && !outputs.vgm->can_seek()) {
        vgmLayout = planVgm(s, song);
    }
    SongPlayer player(s.rateHz());
    setUp(player, s);
    if (!outputs.stems.empty()) {
        if (outputs.stems.size() != plan.stems.size()) {
            throw std::logic_error("a file for each stem");
        }
        std::vector<uint32_t> groups;
        for (const StemTrack& stem : plan.stems) {
            groups.push_back(uint32_t{1} << stem.track);
        }
        player.setStems(groups);
    }
    // The dump watches the chip from before the song starts: the chip's
    // reset at the start is part of the record.
    std::optional<RegisterDump> dump;
    if (outputs.oplStream != nullptr || outputs.vgm != nullptr) {
        dump.emplace(player.engine().chip, player.engine().machine, outputs.oplStream, outputs.vgm,
                     "fmdeck: the register writes of " +
                         (song.isStandardInput() ? "standard input" : printable_name(song.name())),
                     vgmLayout);
        if (const std::optional<int64_t> spanned = spannedChipFrames(s)) {
            dump->endAt(*spanned);
        }
    }
    loadFor(player, song);
    RenderReport report;
    report.title = utf8_of_cp437(player.title());
    report.silentSong = player.engine().song.length == 0;
    if (dump) {
        dump->setVgmTag({report.title, vgmSystem, renderSoftware});
        player.setSongEndHook([&dump](int64_t frame, bool last) { dump->songEnded(frame, last); });
    }
    if (s.startSeconds > 0) {
        player.seekSeconds(s.startSeconds);  // no reach: --start runs as far as it asks
    }

    // Each sound file (the mix, each stem) through its fade; the mix's
    // frames are made when no file takes them.
    SoundFileSettings file = s.file;
    file.title = report.title;
    file.software = renderSoftware;
    std::vector<std::unique_ptr<Sound>> sounds;
    const auto addSound = [&](OutputFile* output) {
        if (output != nullptr && s.replayGain && output->is_stream()) {
            tagGain(*output, s.file.format, {});  // refused before any frame is made
        }
        sounds.push_back(output == nullptr
                             ? nullptr
                             : std::make_unique<Sound>(*output, file, plan.outputFrames,
                                                       std::llround(s.fadeSeconds * s.rateHz()),
                                                       s.replayGain));
    };
    addSound(outputs.audio);
    for (OutputFile* stem : outputs.stems) {
        addSound(stem);
    }
    std::vector<std::vector<int16_t>> blocks(sounds.size(), std::vector<int16_t>(2 * blockFrames));
    std::vector<int16_t*> stemBlocks;
    for (size_t i = 1; i < blocks.size(); ++i) {
        stemBlocks.push_back(blocks[i].data());
    }
    int64_t made = 0;
    for (;;) {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
            throw RenderCancelled();
        }
        const size_t got = player.render(blocks[0].data(), blockFrames, stemBlocks);
        for (size_t i = 0; i < sounds.size(); ++i) {
            if (sounds[i]) {
                sounds[i]->fade.write(blocks[i].data(), static_cast<int>(got));
            }
        }
        made += static_cast<int64_t>(got);
        if (progress) {
            progress(player.progress(), static_cast<double>(made) / s.rateHz());
        }
        if (got < blockFrames) {
            break;
        }
    }
    for (const std::unique_ptr<Sound>& sound : sounds) {
        if (sound) {
            sound->fade.finish();
            sound->writer.finish();
            report.clippedSamples += sound->writer.clipped_samples();
        }
    }
    report.outcome = player.outcome();
    if (dump) {
        dump->finish(report.outcome.frames);
    }
    if (s.replayGain) {
        // The stems are an album of their own.
        std::vector<const LoudnessMeter*> stemMeters;
        for (size_t i = 1; i < sounds.size(); ++i) {
            stemMeters.push_back(sounds[i]->meter.get());
        }
        const std::optional<ReplayGain> album = replayGainOf(LoudnessMeter::loudness_of(stemMeters),
                                                             LoudnessMeter::peak_of(stemMeters));
        for (size_t i = 0; i < sounds.size(); ++i) {
            if (!sounds[i]) {
                continue;
            }
            const LoudnessMeter& meter = *sounds[i]->meter;
            const GainTags tags{replayGainOf(meter.loudness(), meter.peak()),
                                i > 0 ? album : std::nullopt};
            if (tags.track || tags.album) {
                tagGain(sounds[i]->file, s.file.format, tags);
            }
        }
        if (sounds[0]) {
            report.loudness = sounds[0]->meter;
            report.replayGain =
                replayGainOf(sounds[0]->meter->loudness(), sounds[0]->meter->peak());
        }
    }
    outputs.files.commit();
    report.frames = plan.outputFrames;  // what each file holds
    return report;
}

}  // namespace fmdeck
