/*
 * Drives the C library through its public functions only, on small songs that SopBuilder assembles
 * in memory. Most checks compare renders: one handle plays straight through as the reference,
 * while another of the same bytes is muted, re-limited, seeked or read as floats, and the frames
 * must agree. Rendering moves a handle's position, so comparisons need a handle apiece. A fresh
 * handle has 0 passes and plays endlessly, so tests that need an end call fmdeck_set_passes first.
 * The remaining tests pin down error codes, song information and the answers to NULL.
 */
#include <fmdeck/fmdeck.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/song/sop_builder.h"
#include "testing/scratch_folder.h"

namespace fmdeck {
namespace {

// Shared by the songs that must be heard: the float and mute tests look for samples other than 0,
// and would fail on a silent instrument.
const std::array<uint8_t, 11> tone = {0x21, 0x31, 0x4F, 0x00, 0xF2, 0xF2,
                                      0x52, 0x73, 0x00, 0x00, 0x06};

// Two notes, the second starting 48 ticks, one beat, after the first, as event times count from
// the event before. It must stay short: the tests size their buffers for a pass under 200000
// frames at 44100 Hz and under 10 seconds.
std::vector<uint8_t> shortSong() {
    return SopBuilder()
        .ticksPerBeat(48)
        .addInstrument(SopInstrument::withFm("Tone", tone))
        .addTrack({SopEvent::instrument(0, 0), SopEvent::volume(0, 127), SopEvent::note(0, 60, 40),
                   SopEvent::note(48, 64, 40)})
        .bytes();
}

// Owns a handle for one scope. `error` is declared before `song` because members are initialized
// in that order: the other way round, its initial 1 would overwrite the code that the open call
// had just stored.
struct Song {
    explicit Song(const std::vector<uint8_t>& bytes, int rate = FMDECK_CHIP_RATE)
        : song(fmdeck_open_memory(bytes.data(), bytes.size(), rate, &error)) {}
    ~Song() { fmdeck_close(song); }
    int error = 1;
    fmdeck_song* song;
};

// Runs fmdeck_open_memory over a table of good and bad inputs, then fmdeck_open_file over paths.
// The rates 7999 and 192001 lie one step outside the accepted range, and 8000 is its lowest value.
TEST(FmdeckApi, OpeningFailsWithACodeAndItsText) {
    const std::vector<uint8_t> good = shortSong();
    const std::vector<uint8_t> corrupt = SopBuilder().signature("Vanteul").bytes();
    struct Case {
        const char* what;
        const void* data;
        size_t size;
        int rate;
        int error;
    };
    const Case cases[] = {
        {"no bytes at all", nullptr, 0, FMDECK_CHIP_RATE, FMDECK_ERROR_NOT_SOP},
        {"a NULL with a size", nullptr, 10, FMDECK_CHIP_RATE, FMDECK_ERROR_ARGUMENT},
        {"a wrong signature", corrupt.data(), corrupt.size(), 44100, FMDECK_ERROR_NOT_SOP},
        {"a cut header", good.data(), 60, 44100, FMDECK_ERROR_NOT_SOP},
        {"rate below", good.data(), good.size(), 7999, FMDECK_ERROR_RATE},
        {"rate above", good.data(), good.size(), 192001, FMDECK_ERROR_RATE},
        {"rate 0", good.data(), good.size(), 0, FMDECK_ERROR_RATE},
        {"good", good.data(), good.size(), 8000, FMDECK_OK},
    };
    for (const Case& c : cases) {
        // A value that no row expects, so an open call that forgets to set the error shows up, on
        // success as well.
        int error = 12345;
        fmdeck_song* song = fmdeck_open_memory(c.data, c.size, c.rate, &error);
        EXPECT_EQ(error, c.error) << c.what;
        // A handle must come back exactly when the code is FMDECK_OK, so neither a leak beside an
        // error nor a NULL without one passes.
        EXPECT_EQ(song != nullptr, c.error == FMDECK_OK) << c.what;
        fmdeck_close(song);
        fmdeck_close(fmdeck_open_memory(c.data, c.size, c.rate, nullptr));  // no error wanted
    }
    EXPECT_STREQ(fmdeck_error_string(FMDECK_ERROR_NOT_SOP), "Corrupt SOP File....");
    // Walks a run of numbers rather than the named codes; those without a text of their own must
    // still give a string.
    for (int code = -7; code <= 0; ++code) {
        EXPECT_NE(fmdeck_error_string(code), nullptr);
    }

    ScratchFolder folder;
    int error = 0;
    EXPECT_EQ(fmdeck_open_file((folder / "none.sop").c_str(), 44100, &error), nullptr);
    EXPECT_EQ(error, FMDECK_ERROR_OPEN);
    // The path exists but is a folder, which must count as a file that cannot be opened, not as a
    // corrupt song.
    EXPECT_EQ(fmdeck_open_file(folder.path().c_str(), 44100, &error), nullptr);
    EXPECT_EQ(error, FMDECK_ERROR_OPEN);
    EXPECT_EQ(fmdeck_open_file(nullptr, 44100, &error), nullptr);
    EXPECT_EQ(error, FMDECK_ERROR_ARGUMENT);
    ScratchFile file(good);
    fmdeck_song* fromFile = fmdeck_open_file(file.path().c_str(), 44100, &error);
    EXPECT_NE(fromFile, nullptr);
    EXPECT_EQ(error, FMDECK_OK);
    fmdeck_close(fromFile);
}

TEST(FmdeckApi, TheTitleComesAsUtf8OfItsGlyphs) {
    // Code page 437: 0x82 e acute, 0x01 a smiling face, 0xB0 a light shade.
    const Song song(SopBuilder().title("Caf\x82 \x01\xB0").addTrack({}).bytes());
    ASSERT_NE(song.song, nullptr);
    EXPECT_STREQ(fmdeck_title(song.song), "Caf\u00E9 \u263A\u2591");
    EXPECT_STREQ(fmdeck_song_info(song.song)->title, fmdeck_title(song.song));
}

// The float render works in blocks of 1024 frames, the 16-bit one here in a single call. Equal
// lengths and samples therefore also show that splitting a render changes nothing.
TEST(FmdeckApi, FloatFramesAreTheSixteenBitOnesScaled) {
    const Song a(shortSong(), 44100);
    const Song b(shortSong(), 44100);
    fmdeck_set_passes(a.song, 1);
    fmdeck_set_passes(b.song, 1);
    std::vector<int16_t> s16(2 * 200000);
    std::vector<float> f32(2 * 200000);
    // The buffers hold 200000 frames, about 4.5 seconds at 44100 Hz. The count must come out
    // lower, or the render was cut by the buffer and not by the end of the pass.
    const size_t frames = fmdeck_render_s16(a.song, s16.data(), 200000);
    ASSERT_GT(frames, 0u);
    ASSERT_LT(frames, 200000u) << "the pass ends";
    ASSERT_EQ(fmdeck_render_float(b.song, f32.data(), 200000), frames);
    bool same = true;
    // Without this, two silent renders would compare equal and prove nothing.
    bool sound = false;
    for (size_t i = 0; i < 2 * frames; ++i) {
        same = same && f32[i] == static_cast<float>(s16[i]) / 32768.0f;
        sound = sound || s16[i] != 0;
    }
    EXPECT_TRUE(same);
    EXPECT_TRUE(sound);
    EXPECT_NEAR(fmdeck_position_seconds(a.song), static_cast<double>(frames) / 44100, 1e-9);
    // A finished render keeps giving 0 frames and does not start over.
    EXPECT_EQ(fmdeck_render_s16(a.song, s16.data(), 10), 0u);
}

// Tracks 0 and 5 hold events and the four between are empty, so track masks are made of bit 0 and
// bit 5: 0x01 + 0x20 = 0x21. The song is opened twice, with its first tempo event at tick 0 and at
// tick 3.
TEST(FmdeckApi, InfoTellsWhatTheSongHoldsAndWhatThePlayerTreatsSpecially) {
    std::vector<SopTrack> tracks(6, SopTrack({}));
    // Pan 7 is out of range and pan 2 is not. With the 0xFF on track 5 that makes two events on
    // tracks 0 and 5, hence the mask 0x21 below.
    tracks[0] = SopTrack({SopEvent::instrument(0, 3), SopEvent::pan(4, 7), SopEvent::pan(1, 2),
                          SopEvent::note(0, 60, 4)});
    // Instrument 130 lies past the table of four, and notes 110 and 255 count as high. Instrument
    // 3 is set on both tracks but must be listed once, giving an instrument count of 2.
    tracks[5] =
        SopTrack({SopEvent::instrument(0, 130), SopEvent::note(2, 110, 1),
                  SopEvent::note(2, 255, 1), SopEvent::instrument(0, 3), SopEvent::pan(0, 0xFF)});
    SopBuilder builder;
    builder.title("Info").percussive(1).ticksPerBeat(12).beatsPerMeasure(7);
    for (int i = 0; i < 4; ++i) {
        builder.addInstrument(SopInstrument::withFm(i == 3 ? "Fourth" : "Other", tone));
    }
    for (const SopTrack& track : tracks) {
        builder.addTrack(track);
    }
    for (const bool tempoAtZero : {true, false}) {
        // Replaces the control track of the round before. The second event comes 50 ticks after
        // the first, so the length is 0 + 50 = 50 ticks or 3 + 50 = 53.
        builder.controlTrack({SopEvent::tempo(tempoAtZero ? 0 : 3, 90), SopEvent::tempo(50, 60)});
        const Song song(builder.bytes());
        ASSERT_NE(song.song, nullptr);
        const fmdeck_info* info = fmdeck_song_info(song.song);
        ASSERT_NE(info, nullptr);
        // A tempo event at tick 3 comes too late to be the first tempo; the song then starts at
        // the default of 120.
        EXPECT_EQ(info->first_tempo, tempoAtZero ? 90 : 120);
        EXPECT_EQ(info->length_ticks, tempoAtZero ? 50u : 53u);
        EXPECT_EQ(info->rhythm, 1);
        EXPECT_EQ(info->tracks_with_events, 0x21u);
        EXPECT_EQ(info->ticks_per_beat, 12);
        EXPECT_EQ(info->beats_per_measure, 7);
        // Asserted, not expected, because the lines below index two entries of the array.
        ASSERT_EQ(info->instrument_count, 2);
        EXPECT_EQ(info->instruments[0].number, 3);
        EXPECT_STREQ(info->instruments[0].name, "Fourth");
        EXPECT_EQ(info->instruments[0].in_table, 1);
        EXPECT_EQ(info->instruments[1].number, 130);
        EXPECT_STREQ(info->instruments[1].name, "");
        EXPECT_EQ(info->instruments[1].in_table, 0);
        EXPECT_EQ(info->high_notes.events, 2);
        EXPECT_EQ(info->high_notes.tracks, 0x20u);
        EXPECT_EQ(info->instruments_past_table.events, 1);
        EXPECT_EQ(info->instruments_past_table.tracks, 0x20u);
        EXPECT_EQ(info->pans_out_of_range.events, 2);
        EXPECT_EQ(info->pans_out_of_range.tracks, 0x21u);
        EXPECT_EQ(info->stands_still, 0);
        EXPECT_EQ(info->never_played_control, 1) << "the last tempo event, on the length";
        EXPECT_EQ(info->never_played.events, 0);
        EXPECT_GT(info->pass_seconds, 0);
        EXPECT_EQ(info->pass_seconds, fmdeck_pass_seconds(song.song));
        fmdeck_set_passes(song.song, 2);
        // With the event at tick 3, the first pass takes its first 3 ticks at 120, 0.125 seconds
        // at 12 ticks a beat. The second takes them at 90, about 0.167 seconds, so two passes last
        // longer than twice the first.
        EXPECT_GT(fmdeck_duration_seconds(song.song), 2 * info->pass_seconds)
            << "the second pass starts at the tempo the first ended at, not 120";
    }
}

// All of a one-pass render at `rate`.
std::vector<int16_t> onePass(const std::vector<uint8_t>& bytes, int rate) {
    const Song song(bytes, rate);
    fmdeck_set_passes(song.song, 1);
    // Room for 10 seconds of two-sample frames. A longer pass would be cut here without a sign,
    // and the tests would take the cut for its end.
    std::vector<int16_t> frames(2 * 10 * static_cast<size_t>(rate));
    frames.resize(2 * fmdeck_render_s16(song.song, frames.data(), frames.size() / 2));
    return frames;
}

// Mutes all tracks in the middle of a render and compares with an undisturbed one. The stretch
// right after the mute is left unchecked, as the resampling filter still carries older sound
// there.
TEST(FmdeckApi, AChangeDuringARenderIsHeardWithinTheFiltersReach) {
    const std::vector<uint8_t> bytes = shortSong();
    for (const int rate : {FMDECK_CHIP_RATE, 44100, 48000, 8000}) {
        const std::vector<int16_t> whole = onePass(bytes, rate);
        const size_t frames = whole.size() / 2;
        EXPECT_EQ(fmdeck_duration_seconds(Song(bytes, rate).song), -1) << "no passes, no end";
        {
            const Song song(bytes, rate);
            fmdeck_set_passes(song.song, 1);
            // Compared exactly: the duration has to be the frame count a render really gives,
            // divided by the rate, not an estimate from the ticks.
            EXPECT_EQ(fmdeck_duration_seconds(song.song), static_cast<double>(frames) / rate)
                << "the render's own length at " << rate;
        }
        // Muted a quarter in: the frames before are the render's, and from
        // the filter's width on (768 chip frames) there is silence.
        const size_t switched = frames / 4;
        // The filter's width in output frames, plus 2 for rounding. At 44100 Hz that is 768 *
        // 44100 / 49716 = 681, so 683; at 8000 Hz it is 123 + 2 = 125.
        const auto reach = static_cast<size_t>(768 * int64_t{rate} / FMDECK_CHIP_RATE + 2);
        const Song song(bytes, rate);
        fmdeck_set_passes(song.song, 1);
        // Twice the room of the pass, because the second render asks for a full `frames` from a
        // quarter in, though only three quarters may come.
        std::vector<int16_t> got(2 * whole.size());
        ASSERT_EQ(fmdeck_render_s16(song.song, got.data(), switched), switched);
        fmdeck_set_mute(song.song, 0xFFFFF);
        ASSERT_EQ(fmdeck_render_s16(song.song, got.data() + 2 * switched, frames),
                  frames - switched);
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + 2 * switched, whole.begin())) << rate;
        // The unmuted render must still sound after this point, or the silence checked below would
        // not come from the mute.
        EXPECT_TRUE(std::any_of(whole.begin() + 2 * (switched + reach), whole.end(),
                                [](int16_t v) { return v != 0; }));
        got.resize(whole.size());
        EXPECT_TRUE(std::all_of(got.begin() + 2 * (switched + reach), got.end(),
                                [](int16_t v) { return v == 0; }))
            << "silent from the filter's width after the mute at " << rate;
    }
}

// The handle starts out endless and gets its single pass only after rendering has begun, so the
// end has to take effect on a render already under way.
TEST(FmdeckApi, PassesSetDuringARenderEndItAsARenderOfThatManyEnds) {
    const std::vector<uint8_t> bytes = shortSong();
    for (const int rate : {FMDECK_CHIP_RATE, 44100, 48000}) {
        const std::vector<int16_t> whole = onePass(bytes, rate);
        const size_t frames = whole.size() / 2;
        // Past the end of the first pass: no more frames.
        {
            const Song song(bytes, rate);
            std::vector<int16_t> got(whole.size() + 2000);
            // 1000 frames into the second pass. Setting one pass now puts the end behind the
            // position, and the next render must stop at once.
            ASSERT_EQ(fmdeck_render_s16(song.song, got.data(), frames + 1000), frames + 1000);
            fmdeck_set_passes(song.song, 1);
            EXPECT_EQ(fmdeck_render_s16(song.song, got.data(), 1000), 0u) << rate;
        }
        // Just before it (its chip frames already made): the frames of the
        // one-pass render to its end.
        for (const size_t before : {size_t{1}, size_t{100}, size_t{1000}}) {
            // Up to this point the frames were made with no end in sight, yet the whole must equal
            // a render that knew its end from the start.
            const Song song(bytes, rate);
            std::vector<int16_t> got(whole.size() + 2 * 5000);
            ASSERT_EQ(fmdeck_render_s16(song.song, got.data(), frames - before), frames - before);
            fmdeck_set_passes(song.song, 1);
            // Asks for 5000 frames so that the end of the pass, not the count, stops the render
            // after `before` frames.
            EXPECT_EQ(fmdeck_render_s16(song.song, got.data() + 2 * (frames - before), 5000),
                      before);
            got.resize(whole.size());
            EXPECT_EQ(got, whole) << before << " frames before the end at " << rate;
        }
    }
}

// A count that no buffer can hold renders nothing and moves nothing; the
// largest one taken renders to the end of the pass and says how far.
TEST(FmdeckApi, ARenderCountNoBufferCanHoldIsRefused) {
    for (const int rate : {FMDECK_CHIP_RATE, 44100}) {
        for (const bool asFloat : {false, true}) {
            const Song song(shortSong(), rate);
            fmdeck_set_passes(song.song, 1);
            // The cast may drop a fraction of a frame, which is why the final count is compared
            // with a tolerance of 2.
            const auto frames = static_cast<size_t>(fmdeck_duration_seconds(song.song) * rate);
            std::vector<float> buffer(2 * (frames + 8192), 7.0f);  // room for either kind
            const auto render = [&](size_t count) {
                return asFloat ? fmdeck_render_float(song.song, buffer.data(), count)
                               : fmdeck_render_s16(
                                     song.song, reinterpret_cast<int16_t*>(buffer.data()), count);
            };
            // Moves off the start first, so a refused call that rewinds the song is noticed as
            // well as one that advances it.
            ASSERT_EQ(render(10), 10u);
            std::fill(buffer.begin(), buffer.end(), 7.0f);
            // Chosen to wrap in 64 bits: doubling 1 << 63 gives 0, and so does SIZE_MAX / 4 + 1 =
            // 2^62 times the 4 bytes of a 16-bit frame. FMDECK_MAX_RENDER_COUNT + 1 is the
            // smallest count refused.
            for (const size_t count : {SIZE_MAX, size_t{1} << 63,
                                       size_t{FMDECK_MAX_RENDER_COUNT} + 1, SIZE_MAX / 4 + 1}) {
                EXPECT_EQ(render(count), 0u) << count;
                EXPECT_DOUBLE_EQ(fmdeck_position_seconds(song.song), 10.0 / rate);
            }
            EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](float v) {
                return v == 7.0f;
            })) << "nothing written";
            // The count is far above the buffer's real size. That works only because the single
            // pass ends within the room reserved above.
            const size_t got = render(FMDECK_MAX_RENDER_COUNT);
            EXPECT_NEAR(static_cast<double>(got + 10), static_cast<double>(frames), 2) << rate;
            EXPECT_DOUBLE_EQ(fmdeck_position_seconds(song.song),
                             static_cast<double>(got + 10) / rate);
        }
    }
}

// A seek answers at once when its point lies beyond the reach: refused, the
// song where it stood. A render whose end has been measured takes a point
// past it as the end.
TEST(FmdeckApi, ASeekBeyondTheReachIsRefused) {
    const Song endless(shortSong(), 44100);
    // Never seeks, and serves as the reference for what `endless` must render after its refused
    // seeks.
    const Song straight(shortSong(), 44100);
    std::vector<int16_t> got(2 * 1000);
    std::vector<int16_t> want(2 * 1000);
    ASSERT_EQ(fmdeck_render_s16(endless.song, got.data(), 1000), 1000u);
    // One second past the reach tests the limit itself; 1e300 seconds gives a frame number that no
    // 64-bit integer can hold, so it must be refused before any conversion.
    for (const double seconds : {1e9, FMDECK_SEEK_REACH_SECONDS + 1.0, 1e300}) {
        EXPECT_EQ(fmdeck_seek_seconds(endless.song, seconds), FMDECK_ERROR_REACH) << seconds;
        EXPECT_DOUBLE_EQ(fmdeck_position_seconds(endless.song), 1000.0 / 44100);
    }
    ASSERT_EQ(fmdeck_render_s16(straight.song, want.data(), 1000), 1000u);
    ASSERT_EQ(fmdeck_render_s16(endless.song, got.data(), 1000), 1000u);
    // Overwrites the first 1000 frames, so the comparison covers frames 1000 to 1999 of both
    // handles, the ones after the refused seeks.
    ASSERT_EQ(fmdeck_render_s16(straight.song, want.data(), 1000), 1000u);
    EXPECT_EQ(got, want) << "the render goes on as if no seek had come";
    EXPECT_STRNE(fmdeck_error_string(FMDECK_ERROR_REACH), "unknown error");

    fmdeck_set_passes(endless.song, 1);
    EXPECT_EQ(fmdeck_seek_seconds(endless.song, 1e9), FMDECK_ERROR_REACH) << "the end unknown";
    // This call measures the end, and that changes the answer: the same seek is refused before it
    // and lands on the end after it.
    ASSERT_GT(fmdeck_duration_seconds(endless.song), 0);
    EXPECT_EQ(fmdeck_seek_seconds(endless.song, 1e9), FMDECK_OK) << "the end measured";
    EXPECT_DOUBLE_EQ(fmdeck_position_seconds(endless.song), fmdeck_duration_seconds(endless.song));
    EXPECT_EQ(fmdeck_render_s16(endless.song, got.data(), 1000), 0u) << "at the end";
}

TEST(FmdeckApi, ANullHandleIsRefusedEverywhere) {
    int16_t s16[2];
    float f32[2];
    EXPECT_EQ(fmdeck_render_s16(nullptr, s16, 1), 0u);
    EXPECT_EQ(fmdeck_render_float(nullptr, f32, 1), 0u);
    fmdeck_set_passes(nullptr, 1);
    fmdeck_set_mute(nullptr, 1);
    EXPECT_EQ(fmdeck_passes(nullptr), 0);
    EXPECT_STREQ(fmdeck_title(nullptr), "");
    EXPECT_LT(fmdeck_pass_seconds(nullptr), 0);
    EXPECT_LT(fmdeck_duration_seconds(nullptr), 0);
    EXPECT_EQ(fmdeck_position_seconds(nullptr), 0);
    EXPECT_EQ(fmdeck_seek_seconds(nullptr, 1), FMDECK_ERROR_ARGUMENT);
    EXPECT_EQ(fmdeck_set_master_volume(nullptr, 50), FMDECK_ERROR_ARGUMENT);
    EXPECT_EQ(fmdeck_set_tempo(nullptr, 50), FMDECK_ERROR_ARGUMENT);
    EXPECT_EQ(fmdeck_song_info(nullptr), nullptr);
    EXPECT_EQ(fmdeck_sample_rate(nullptr), 0);
    fmdeck_close(nullptr);

    const Song song(shortSong());
    EXPECT_EQ(fmdeck_render_s16(song.song, nullptr, 5), 0u);
    // 51 is refused and 50 is taken, so being between 0 and 100 is not enough for a volume.
    EXPECT_EQ(fmdeck_set_master_volume(song.song, 51), FMDECK_ERROR_ARGUMENT);
    EXPECT_EQ(fmdeck_set_master_volume(song.song, 50), FMDECK_OK);
    EXPECT_EQ(fmdeck_master_volume(song.song), 50);
    EXPECT_EQ(fmdeck_set_tempo(song.song, 205), FMDECK_ERROR_ARGUMENT);
    // The refused 205 must leave the tempo at its initial 100.
    EXPECT_EQ(fmdeck_tempo(song.song), 100);
    fmdeck_set_mute(song.song, 0xFFFFFFFF);
    // Only the low 20 bits are kept, one for each track; the 12 above them are dropped without an
    // error.
    EXPECT_EQ(fmdeck_mute(song.song), 0xFFFFFu);
    EXPECT_LT(fmdeck_duration_seconds(song.song), 0) << "0 passes: no end";
}

}  // namespace
}  // namespace fmdeck
