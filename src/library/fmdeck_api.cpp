// The C library's entry points over the handles of library/fmdeck_handle.h.
// No exception leaves a function: each becomes an error code, NULL or 0
// frames.
#include <fmdeck/fmdeck.h>

#include <algorithm>
#include <exception>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/song/sop_loader.h"
#include "library/fmdeck_handle.h"
#include "platform/formats/utf8.h"

namespace fmdeck {
namespace {

// Frames converted at a time by the float render.
constexpr size_t floatBlockFrames = 1024;

// Anything but loaded and cannotOpen ends up as FMDECK_ERROR_NOT_SOP, so a value added to
// LoadResult reports that code until it gets a case of its own.
int error_of(LoadResult result) {
    switch (result) {
        case LoadResult::loaded:
            return FMDECK_OK;
        case LoadResult::cannotOpen:
            return FMDECK_ERROR_OPEN;
        default:
            return FMDECK_ERROR_NOT_SOP;
    }
}

// The public header repeats the engine's limits as macros. These assertions stop the build when
// one side changes alone, so callers never compile against a limit the player does not keep.
static_assert(FMDECK_CHIP_RATE == chip_frames_per_second);
static_assert(FMDECK_MAX_SONG_BYTES == songBytesLimit);
static_assert(int64_t{FMDECK_MEASURE_LIMIT_SECONDS} * chip_frames_per_second == measureLimitFrames);
// Widened to 64 bits before the multiplication, so the product is not computed in int.
constexpr int64_t seekReachFrames = int64_t{FMDECK_SEEK_REACH_SECONDS} * chip_frames_per_second;
static_assert(FMDECK_MIN_RATE == playerMinRateHz && FMDECK_MAX_RATE == playerMaxRateHz);

// Callers may pass NULL for the error when they do not want the code, so the write is guarded here
// once for the open functions.
void report(int* error, int code) {
    if (error != nullptr) {
        *error = code;
    }
}

// Opens a handle and loads it with `load`; every failure is a code.
template <typename Load>
fmdeck_song* open_song(int rate, int* error, Load load) {
    report(error, FMDECK_OK);
    // The rate is checked before a handle exists or `load` runs, so it wins over a bad file: rate
    // 0 with a missing path gives FMDECK_ERROR_RATE, not FMDECK_ERROR_OPEN.
    if (!playerTakesRate(rate)) {
        report(error, FMDECK_ERROR_RATE);
        return nullptr;
    }
    try {
        // The unique_ptr owns the handle until release(), so a failed load or an exception on the
        // way frees it.
        auto song = std::make_unique<fmdeck_song>(rate);
        song->player.setSeekReachFrames(seekReachFrames);
        const int code = error_of(load(song->player));
        if (code != FMDECK_OK) {
            report(error, code);
            return nullptr;
        }
        // Converted once, here, so that fmdeck_title and fill_info can hand out pointers into a
        // string that stays put while the handle lives.
        song->title = utf8_of_cp437(song->player.title());
        // Ownership passes to the caller, who gives the handle back to fmdeck_close.
        return song.release();
    } catch (const std::bad_alloc&) {
        report(error, FMDECK_ERROR_MEMORY);
    } catch (const std::exception&) {
        report(error, FMDECK_ERROR_MEMORY);
    }
    return nullptr;
}

// Copies the player's SongInfo into the plain C struct kept in the handle. The pointers in it lead
// to the handle's own title, names and instrument array, so they end with the handle.
void fill_info(fmdeck_song& song) {
    const SongInfo& info = song.player.info();
    // The list is built on the first call and kept while the counts agree, so pointers given out
    // earlier stay valid. If memory runs out halfway, the counts still differ and the next call
    // starts afresh.
    if (song.instruments.size() != info.instruments.size()) {
        // All names are stored before any c_str() is taken: a growing vector moves its strings,
        // and a short string's characters may move with it, which would leave earlier pointers
        // dangling.
        song.instrumentNames.clear();
        for (const UsedInstrument& used : info.instruments) {
            song.instrumentNames.push_back(utf8_of_cp437(used.name));
        }
        song.instruments.clear();
        for (size_t i = 0; i < info.instruments.size(); ++i) {
            song.instruments.push_back({info.instruments[i].number,
                                        info.instruments[i].inTable ? 1 : 0,
                                        song.instrumentNames[i].c_str()});
        }
    }
    fmdeck_info& out = song.info;
    out.title = song.title.c_str();
    out.rhythm = info.rhythm ? 1 : 0;
    out.tracks_with_events = info.tracksWithEvents;
    out.instrument_count = static_cast<int>(song.instruments.size());
    out.instruments = song.instruments.data();
    out.ticks_per_beat = info.ticksPerBeat;
    out.beats_per_measure = info.beatsPerMeasure;
    out.first_tempo = info.firstTempo;
    out.length_ticks = info.lengthTicks;
    // Asking for the length may measure the song. -1 marks a pass without a known length, since a
    // real one is not negative.
    out.pass_seconds = song.player.passSeconds().value_or(-1);
    out.high_notes = {info.highNotes.events, info.highNotes.tracks};
    out.instruments_past_table = {info.instrumentsPastTable.events,
                                  info.instrumentsPastTable.tracks};
    out.pans_out_of_range = {info.pansOutOfRange.events, info.pansOutOfRange.tracks};
    // still_at_tick is 0 both for a stop at tick 0 and for no stop at all; stands_still tells the
    // two apart.
    out.stands_still = info.stillAtTick ? 1 : 0;
    out.still_at_tick = info.stillAtTick.value_or(0);
    out.never_played = {info.neverPlayed.events, info.neverPlayed.tracks};
    out.never_played_control = info.neverPlayedControl;
}

}  // namespace
}  // namespace fmdeck

using fmdeck::SongPlayer;

extern "C" {

const char* fmdeck_version(void) {
    return FMDECK_VERSION;
}

// The texts are constants that the caller must not free. A number without a case gets "unknown
// error" rather than NULL, so the result can be printed unchecked.
const char* fmdeck_error_string(int error) {
    switch (error) {
        case FMDECK_OK:
            return "no error";
        case FMDECK_ERROR_ARGUMENT:
            return "invalid argument";
        case FMDECK_ERROR_RATE:
            return "the sample rate must be 49716 or from 8000 to 192000";
        case FMDECK_ERROR_OPEN:
            return "cannot open the file (missing, not a regular file, or unreadable)";
        case FMDECK_ERROR_NOT_SOP:
            return fmdeck::corruptFileText;
        case FMDECK_ERROR_MEMORY:
            return "out of memory";
        case FMDECK_ERROR_REACH:
            return "the seek goes farther than one seek may run the song";
        default:
            return "unknown error";
    }
}

fmdeck_song* fmdeck_open_memory(const void* data, size_t size, int sample_rate, int* error) {
    // NULL with size 0 is let through as an empty span; the loader then refuses it as not a SOP
    // file. Only NULL with a size is a wrong argument.
    if (data == nullptr && size > 0) {
        fmdeck::report(error, FMDECK_ERROR_ARGUMENT);
        return nullptr;
    }
    const std::span<const uint8_t> bytes(static_cast<const uint8_t*>(data), size);
    return fmdeck::open_song(sample_rate, error,
                             [&](SongPlayer& player) { return player.loadBytes(bytes); });
}

fmdeck_song* fmdeck_open_file(const char* path, int sample_rate, int* error) {
    if (path == nullptr) {
        fmdeck::report(error, FMDECK_ERROR_ARGUMENT);
        return nullptr;
    }
    return fmdeck::open_song(sample_rate, error,
                             [&](SongPlayer& player) { return player.load(path); });
}

void fmdeck_close(fmdeck_song* song) {
    // Deleting NULL does nothing, so the result of a failed open may be closed too.
    delete song;
}

size_t fmdeck_render_s16(fmdeck_song* song, int16_t* frames, size_t count) {
    // Counts are in frames of two samples, so an unbounded count could overflow once doubled or
    // turned into bytes. It is refused before the player moves.
    if (song == nullptr || frames == nullptr || count > FMDECK_MAX_RENDER_COUNT) {
        return 0;
    }
    try {
        return song->player.render(frames, count);
    } catch (const std::exception&) {
        return 0;
    }
}

// Renders 16-bit frames into the handle's scratch buffer block by block and scales them. A count
// of 2500 runs as blocks of 1024, 1024 and 452 frames.
size_t fmdeck_render_float(fmdeck_song* song, float* frames, size_t count) {
    if (song == nullptr || frames == nullptr || count > FMDECK_MAX_RENDER_COUNT) {
        return 0;
    }
    try {
        song->scratch.resize(2 * fmdeck::floatBlockFrames);
        size_t done = 0;
        while (done < count) {
            const size_t want = std::min(count - done, fmdeck::floatBlockFrames);
            const size_t got = song->player.render(song->scratch.data(), want);
            for (size_t i = 0; i < 2 * got; ++i) {
                // Dividing by 32768 maps -32768 to -1.0 and 32767 to just under 1.0. A float holds
                // every 16-bit value exactly, and a power of two adds no rounding.
                frames[2 * done + i] = static_cast<float>(song->scratch[i]) / 32768.0f;
            }
            done += got;
            // A short block means the player has no more frames; asking again would add nothing.
            if (got < want) {
                break;
            }
        }
        return done;
    } catch (const std::exception&) {
        return 0;
    }
}

void fmdeck_set_passes(fmdeck_song* song, int passes) {
    if (song == nullptr) {
        return;
    }
    // The function returns nothing, so a failure can only be swallowed; it must not cross into C
    // code.
    try {
        song->player.setPasses(passes);
    } catch (const std::exception&) {
    }
}

int fmdeck_passes(const fmdeck_song* song) {
    return song == nullptr ? 0 : song->player.passes();
}

const char* fmdeck_title(const fmdeck_song* song) {
    return song == nullptr ? "" : song->title.c_str();
}

double fmdeck_pass_seconds(const fmdeck_song* song) {
    if (song == nullptr) {
        return -1;
    }
    try {
        // A handle is never made const: measuring once and keeping the
        // result changes what the handle keeps, not what it plays.
        return const_cast<fmdeck_song*>(song)->player.passSeconds().value_or(-1);
    } catch (const std::exception&) {
        return -1;
    }
}

// -1 covers a NULL handle, a failure and a song without a known end, such as one with 0 passes,
// which plays on endlessly.
double fmdeck_duration_seconds(fmdeck_song* song) {
    if (song == nullptr) {
        return -1;
    }
    try {
        return song->player.durationSeconds().value_or(-1);
    } catch (const std::exception&) {
        return -1;
    }
}

double fmdeck_position_seconds(const fmdeck_song* song) {
    return song == nullptr ? 0 : song->player.positionSeconds();
}

// Only beyondReach becomes FMDECK_ERROR_REACH; other refusals by the player count as a wrong
// argument.
int fmdeck_seek_seconds(fmdeck_song* song, double seconds) {
    if (song == nullptr) {
        return FMDECK_ERROR_ARGUMENT;
    }
    try {
        switch (song->player.seekSeconds(seconds)) {
            case fmdeck::SeekResult::done:
                return FMDECK_OK;
            case fmdeck::SeekResult::beyondReach:
                return FMDECK_ERROR_REACH;
            default:
                return FMDECK_ERROR_ARGUMENT;
        }
    } catch (const std::bad_alloc&) {
        return FMDECK_ERROR_MEMORY;
    } catch (const std::exception&) {
        return FMDECK_ERROR_MEMORY;
    }
}

int fmdeck_set_master_volume(fmdeck_song* song, int percent) {
    // The && keeps a NULL handle from being used. A percentage the player refuses gives the same
    // code as a NULL handle.
    return song != nullptr && song->player.setMasterVolume(percent) ? FMDECK_OK
                                                                    : FMDECK_ERROR_ARGUMENT;
}

int fmdeck_master_volume(const fmdeck_song* song) {
    return song == nullptr ? 0 : song->player.masterVolume();
}

int fmdeck_set_tempo(fmdeck_song* song, int percent) {
    return song != nullptr && song->player.setTempo(percent) ? FMDECK_OK : FMDECK_ERROR_ARGUMENT;
}

int fmdeck_tempo(const fmdeck_song* song) {
    return song == nullptr ? 0 : song->player.tempo();
}

void fmdeck_set_mute(fmdeck_song* song, uint32_t tracks) {
    if (song != nullptr) {
        song->player.setMutedTracks(tracks);
    }
}

uint32_t fmdeck_mute(const fmdeck_song* song) {
    return song == nullptr ? 0 : song->player.mutedTracks();
}

// Returns the one struct held in the handle: a later call refills it in place, and fmdeck_close
// ends it together with its strings.
const fmdeck_info* fmdeck_song_info(fmdeck_song* song) {
    if (song == nullptr) {
        return nullptr;
    }
    try {
        fmdeck::fill_info(*song);
        return &song->info;
    } catch (const std::exception&) {
        return nullptr;
    }
}

int fmdeck_sample_rate(const fmdeck_song* song) {
    return song == nullptr ? 0 : song->player.rateHz();
}

}  // extern "C"
