/*
 * libfmdeck: SOP songs (multi-track FM music for the OPL2/OPL3 chips) played
 * exactly as the fmdeck player plays them, on an emulated PC with a
 * bit-exact OPL3, into frames that the caller pulls.
 *
 *     int error = 0;
 *     fmdeck_song *song = fmdeck_open_file("tune.sop", 48000, &error);
 *     if (song == NULL) {
 *         fprintf(stderr, "%s\n", fmdeck_error_string(error));
 *         return 1;
 *     }
 *     fmdeck_set_passes(song, 1);
 *     int16_t frames[2 * 1024];
 *     size_t got;
 *     while ((got = fmdeck_render_s16(song, frames, 1024)) > 0) {
 *         fwrite(frames, 4, got, out);
 *     }
 *     fmdeck_close(song);
 *
 * Frames are stereo, interleaved (left, right), at the rate the song was
 * opened with. 49716 frames a second are the chip's own; any other rate
 * from 8000 to 192000 goes through the player's resampler, and gives the
 * same samples as the player's `--render` at that rate.
 *
 * Threads: a handle is used by one thread at a time (any thread, one after
 * the other); different handles are independent and may be used on
 * different threads at once. Every function takes its time on the calling
 * thread; none blocks on anything else.
 *
 * Errors: a function that fails gives NULL, a negative error code or 0
 * frames, never crashes on the bytes of a file, and prints nothing.
 *
 * Link with `pkg-config --cflags --libs fmdeck`.
 */
#ifndef FMDECK_FMDECK_H
#define FMDECK_FMDECK_H

#include <stddef.h>
#include <stdint.h>

#if defined(FMDECK_BUILDING_LIBRARY)
#define FMDECK_API __attribute__((visibility("default")))
#else
#define FMDECK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version of the library, "MAJOR.MINOR.PATCH". */
FMDECK_API const char* fmdeck_version(void);

/* The chip's own frame rate: frames at it are not resampled. */
#define FMDECK_CHIP_RATE 49716
#define FMDECK_MIN_RATE  8000
#define FMDECK_MAX_RATE  192000

/* Error codes. */
#define FMDECK_OK             0
#define FMDECK_ERROR_ARGUMENT (-1) /* a NULL handle or pointer, a value out of range */
#define FMDECK_ERROR_RATE     (-2) /* a rate outside 8000 to 192000 (and not 49716) */
#define FMDECK_ERROR_OPEN     (-3) /* no such file, not a regular file, or unreadable */
#define FMDECK_ERROR_NOT_SOP  (-4) /* a wrong signature, or a header cut short */
#define FMDECK_ERROR_MEMORY   (-5) /* out of memory */
#define FMDECK_ERROR_REACH    (-6) /* a seek farther than FMDECK_SEEK_REACH_SECONDS */

/* Of a file or a buffer only the first FMDECK_MAX_SONG_BYTES (128 MiB) are
 * read and held; the rest is never looked at. The player's loader reaches
 * no further (the largest song the format can describe ends within 97 MiB),
 * so a longer file plays as the fmdeck program plays it, which reads songs
 * by the same limit, and so does the GStreamer element. */
#define FMDECK_MAX_SONG_BYTES ((size_t)128 << 20)

/* How much song time measuring a length plays through before it gives up:
 * six hours (a malformed song can name a length of years). */
#define FMDECK_MEASURE_LIMIT_SECONDS 21600

/* The most song time one seek runs the chip through: ten minutes, which
 * take one core of an AMD EPYC server about 1.6 seconds for a song of a few
 * voices and 3.1 seconds for one with all 20 voices busy. See
 * fmdeck_seek_seconds. */
#define FMDECK_SEEK_REACH_SECONDS 600

/* The largest frame count a render call takes: more frames than any buffer
 * of float frames could hold in the address space. */
#define FMDECK_MAX_RENDER_COUNT (SIZE_MAX / 8)

/* A text for the error code, in English; never NULL. For FMDECK_ERROR_NOT_SOP
 * it is the player's own message, "Corrupt SOP File....". */
FMDECK_API const char* fmdeck_error_string(int error);

/* One song, opened to play. Opaque. */
typedef struct fmdeck_song fmdeck_song;

/* Loads a song from `size` bytes (copied; the caller may free them at once)
 * or from a file, and starts it as the player does, to play at
 * `sample_rate`. NULL on failure, with the error code in *error when error
 * is not NULL (FMDECK_OK on success). A file's bytes are read at once. Only
 * the first FMDECK_MAX_SONG_BYTES of either are read and held, once. */
FMDECK_API fmdeck_song* fmdeck_open_memory(const void* data, size_t size, int sample_rate,
                                           int* error);
FMDECK_API fmdeck_song* fmdeck_open_file(const char* path, int sample_rate, int* error);

/* Frees the handle; NULL does nothing. */
FMDECK_API void fmdeck_close(fmdeck_song* song);

/* The next `count` frames into `frames` (room for 2 x count samples).
 * Returns the frames written, fewer than `count` only at the end of the
 * last pass (and 0 from then on). Float samples are the 16-bit ones divided
 * by 32768. The first N frames of an endless render (0 passes) are the N
 * frames of `fmdeck --render --seconds` at that rate. A count above
 * FMDECK_MAX_RENDER_COUNT, which no buffer can hold, renders nothing and
 * returns 0, the position unchanged.
 *
 * The chip runs only as far as the frames asked for take: a change between
 * two calls (the mute, the passes, the master volume, the tempo) reaches
 * the chip's next frame. At 49716 frames a second that is the next frame
 * returned; at another rate the resampler's filter, 768 chip frames wide and
 * centred on each frame's time, has taken the chip's frames up to 385 chip
 * frames (7.7 ms) past the last frame returned: the change reaches the edge
 * of the next frame's window and is wholly heard 768 chip frames (15.4 ms)
 * after the last frame returned. */
FMDECK_API size_t fmdeck_render_s16(fmdeck_song* song, int16_t* frames, size_t count);
FMDECK_API size_t fmdeck_render_float(fmdeck_song* song, float* frames, size_t count);

/* Passes of the song: 0 (the default) plays on without end, as the player
 * loops it; N ends after the N-th pass, where the song's end rewinds it (or
 * where it is found standing still: a tempo of 0 stops a song for ever), as
 * `--loops N` does. A render whose next frame lies past the end of its new
 * last pass gives no more frames; one just before it gives the frames of an
 * N-pass render up to its end (the song is played again to the next frame
 * when the chip has already passed that end). A negative count is taken as
 * 0. */
FMDECK_API void fmdeck_set_passes(fmdeck_song* song, int passes);
FMDECK_API int fmdeck_passes(const fmdeck_song* song);

/* The song's title, UTF-8 (the file holds code page 437); "" for NULL. Lives
 * as long as the handle. */
FMDECK_API const char* fmdeck_title(const fmdeck_song* song);

/* The length of one pass (the first, which starts at tempo 120) in seconds,
 * from the sequencer's timing at the current tempo setting: the frames of a
 * one-pass render at the handle's rate, divided by the rate. Negative when
 * the pass is longer than FMDECK_MEASURE_LIMIT_SECONDS, which measuring
 * gives up on (a malformed song can be years long), or for NULL. The first
 * call measures (milliseconds for a song of minutes); the result is kept
 * (the handle is const for the caller: what changes is only what the handle
 * keeps of its measure). */
FMDECK_API double fmdeck_pass_seconds(const fmdeck_song* song);

/* The length of the whole render with the passes set, in seconds: the
 * frames it gives divided by the rate, exactly; negative when it has no end
 * (0 passes) or is too long to measure. */
FMDECK_API double fmdeck_duration_seconds(fmdeck_song* song);

/* Where the next frame lies, in seconds from the song's start. */
FMDECK_API double fmdeck_position_seconds(const fmdeck_song* song);

/* Goes to `seconds` from the song's start: forward by running the chip on,
 * backward by starting the song again and running it forward (so it takes
 * as long as rendering up to there does).
 * The frames after it are exactly those of a render from the start, from
 * that point on: at 49716 frames a second from the nearest chip frame, at
 * another rate from the nearest frame of that rate (the resampler is run in
 * from a little before it). A point before the start is the start; one past
 * the end of the render is its end.
 * Every seek ends within a bounded time: it runs the chip through at most
 * FMDECK_SEEK_REACH_SECONDS of song, counted from where it starts running
 * (the current position for a point ahead, the song's start for a point
 * behind). A point farther than that is refused with FMDECK_ERROR_REACH,
 * nothing changed, unless the render's end is known to come first (its end
 * reached, or its length measured by fmdeck_duration_seconds at the current
 * tempo): the point is then the end. Farther points are reached by seeks
 * one after the other, each as far as the reach.
 * FMDECK_OK, FMDECK_ERROR_REACH, or FMDECK_ERROR_ARGUMENT for a NULL handle
 * or a point that is not a number. */
FMDECK_API int fmdeck_seek_seconds(fmdeck_song* song, double seconds);

/* The player's own settings, in the steps of its keys: the master volume
 * from 0 to 100 percent in steps of 2, and the tempo from 40 to 200 percent
 * in steps of 5 (both 100 at the start). They take effect at once, as the
 * keys do; a backward seek replays the song with them from its start.
 * FMDECK_ERROR_ARGUMENT for another value, which changes nothing. */
FMDECK_API int fmdeck_set_master_volume(fmdeck_song* song, int percent);
FMDECK_API int fmdeck_master_volume(const fmdeck_song* song);
FMDECK_API int fmdeck_set_tempo(fmdeck_song* song, int percent);
FMDECK_API int fmdeck_tempo(const fmdeck_song* song);

/* Tracks that are not heard, bit n for track n (0 to 19): each muted track's
 * contribution is left out at the chip's output, and everything else plays
 * exactly as without the mute. Where nothing clips, renders at 49716 Hz with
 * complementary masks add up to the render with none sample for sample; at
 * another rate each render is rounded to 16 bits on its own, so N renders
 * add up to it within (N + 1) / 2 of the last bit (1 for two). */
FMDECK_API void fmdeck_set_mute(fmdeck_song* song, uint32_t tracks);
FMDECK_API uint32_t fmdeck_mute(const fmdeck_song* song);

/* An instrument number that the song's instrument events select. Only the
 * events that play count: an event at the song's length (or past it), at a
 * tick its list has passed (a second event of a list at one tick), or after
 * a tempo of 0 stopped the song, never plays, nor does any later event of
 * its list. */
typedef struct fmdeck_instrument {
    int number;       /* 0 to 255 */
    int in_table;     /* 1 for 0 to 127, the instruments the file can hold */
    const char* name; /* UTF-8; "" past the table */
} fmdeck_instrument;

/* Events that the player passes on as they stand although its tables stop
 * short, and the tracks they are in (bit n: track n). */
typedef struct fmdeck_tally {
    int events;
    uint32_t tracks;
} fmdeck_tally;

/* What the song holds. New fields are only ever added at the end. */
typedef struct fmdeck_info {
    const char* title;           /* as fmdeck_title */
    int rhythm;                  /* 1: the chip's rhythm mode, tracks 6 to 10 are drums */
    uint32_t tracks_with_events; /* bit n: track n holds events that play */
    int instrument_count;
    const fmdeck_instrument* instruments; /* instrument_count of them, by number */
    int ticks_per_beat;
    int beats_per_measure;
    int first_tempo; /* the tempo tick 0 plays at, beats per minute */
    uint32_t length_ticks;
    double pass_seconds;                 /* as fmdeck_pass_seconds */
    fmdeck_tally high_notes;             /* note numbers of 108 and up */
    fmdeck_tally instruments_past_table; /* instrument numbers of 128 and up */
    fmdeck_tally pans_out_of_range;      /* pan values other than 0, 1 and 2 */
    int stands_still;                    /* 1: the song stands still (its tick rate comes to 0) */
    uint32_t still_at_tick;    /* where, as the tick counter then reads; a pass ends there */
    fmdeck_tally never_played; /* the tracks' events that never play */
    int never_played_control;  /* the tempo and master volume events that never play */
} fmdeck_info;

/* The song's information; lives as long as the handle (and is brought up to
 * date by each call: pass_seconds follows the tempo setting). NULL for
 * NULL. The first call measures the pass. */
FMDECK_API const fmdeck_info* fmdeck_song_info(fmdeck_song* song);

/* The rate the song renders at. */
FMDECK_API int fmdeck_sample_rate(const fmdeck_song* song);

#ifdef __cplusplus
}
#endif

#endif /* FMDECK_FMDECK_H */
