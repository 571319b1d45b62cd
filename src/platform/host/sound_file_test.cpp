/*
 * Encodes a synthetic two-second stereo signal, or a handful of chosen samples, into memory and
 * decodes the bytes again through a scratch file. music() makes the signal and settingsOf() the
 * settings; written() takes a SoundFileWriter from construction through blocks of frames to
 * finish(), and readBack() decodes the result. Lossless files are compared sample for sample,
 * lossy ones by signal-to-noise ratio and size. Where a header or a tag is the point, the tests
 * look at the raw bytes instead. The last tests cover refused settings, a failing output and the
 * lookup of formats by name and extension.
 */
#include "platform/host/sound_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/formats/little_endian.h"
#include "testing/memory_output.h"
#include "testing/scratch_folder.h"
#include "testing/sound_file_reader.h"

namespace fmdeck {
namespace {

// An output whose first write fails. It claims to seek, so a WAV writer takes it without a frame
// count, and write_at does nothing, so the error a test sees comes from write() alone.
class FailingOutput : public ByteOutput {
public:
    void write(const void*, std::size_t) override {
        throw std::runtime_error("cannot write \"out\": No space left on device");
    }
    bool can_seek() const override { return true; }
    void write_at(uint64_t, const void*, std::size_t) override {}
};

// Two seconds of two tones with harmonics, loud but inside full scale, and
// a few samples at the extremes.
std::vector<int16_t> music(int rateHz) {
    std::vector<int16_t> frames;
    for (int i = 0; i < 2 * rateHz; ++i) {
        const double t = static_cast<double>(i) / rateHz;
        const double left =
            9000 * std::sin(2 * M_PI * 330 * t) + 3000 * std::sin(2 * M_PI * 990 * t);
        // The factor swings between 0.7 and 1.3, so this channel peaks near 8000 * 1.3 = 10400,
        // and the left one near 8485, where its two sines partly cancel. Both fit int16_t, which
        // the casts below rely on.
        const double right = 8000 * std::sin(2 * M_PI * 440 * t) * (1 + 0.3 * std::sin(3 * t));
        frames.push_back(static_cast<int16_t>(std::lround(left)));
        frames.push_back(static_cast<int16_t>(std::lround(right)));
    }
    // Samples 2000 and 2001 are left and right of frame 1000. That is the first frame of the
    // second block in written(), and the first one dropped when a test cuts the file at 1000
    // frames.
    frames[2000] = 32767;
    frames[2001] = -32768;
    return frames;
}

// The rate follows the format, so a caller must make its frames at s.rate_hz or set the rate
// itself; otherwise the pitch and the length in seconds no longer match.
SoundFileSettings settingsOf(SoundFormat format, SampleEncoding encoding = SampleEncoding::pcm16) {
    SoundFileSettings s;
    s.format = format;
    s.encoding = encoding;
    s.rate_hz = sound_format_default_rate(format);
    // UTF-8 bytes of an accented letter and a music note, two and three bytes long, to show that
    // tags keep more than ASCII. The space after each escape also ends it: a hex escape takes in
    // as many hex digits as follow.
    s.title = "Caf\xC3\xA9 \xE2\x99\xAA Nights";
    s.software = "fmdeck 0.1.0";
    return s;
}

// Returns the whole encoded file. `seekable` chooses between a file and a stream, and `count` is
// the length announced to the writer, which may differ from the frames given. `clipped`, when not
// null, receives the writer's count of clipped samples.
std::vector<uint8_t> written(const SoundFileSettings& s, const std::vector<int16_t>& frames,
                             bool seekable = true, std::optional<int64_t> count = std::nullopt,
                             int64_t* clipped = nullptr) {
    MemoryOutput out(seekable);
    SoundFileWriter writer(out, s, count);
    // In uneven blocks, as a render hands them on.
    for (size_t at = 0; at < frames.size(); at += 2 * 1000) {
        // `at` counts samples and the writer counts frames, hence the halving. 88200 frames go out
        // as 88 blocks of 1000 and a last one of 200.
        writer.write(frames.data() + at,
                     static_cast<int>(std::min<size_t>(1000, (frames.size() - at) / 2)));
    }
    // The bytes are complete only after this: sizes, padding and whatever the encoder still holds
    // are settled here, so out.bytes must be read afterwards.
    writer.finish();
    if (clipped != nullptr) {
        *clipped = writer.clipped_samples();
    }
    return out.bytes;
}

// Decodes from a real path, so the bytes go to a scratch file first; it stays in scope until the
// read is done.
SoundRead readBack(const std::vector<uint8_t>& bytes) {
    ScratchFile file(bytes);
    return read_sound_file(file.path());
}

TEST(SoundFile, EachLosslessFileHoldsTheSamplesAsTheyCameWithTheTitle) {
    const struct Case {
        SoundFormat format;
        SampleEncoding encoding;
    } cases[] = {
        {SoundFormat::wav, SampleEncoding::pcm16},   {SoundFormat::wav, SampleEncoding::pcm24},
        {SoundFormat::wav, SampleEncoding::float32}, {SoundFormat::flac, SampleEncoding::pcm16},
        {SoundFormat::flac, SampleEncoding::pcm24},
    };
    const std::vector<int16_t> frames = music(44100);
    for (const Case& c : cases) {
        const SoundRead read = readBack(written(settingsOf(c.format, c.encoding), frames));
        const std::string what = std::string(sound_format_name(c.format)) + " encoding " +
                                 std::to_string(static_cast<int>(c.encoding));
        ASSERT_EQ(read.error, "") << what;
        EXPECT_EQ(read.rate_hz, 44100) << what;
        EXPECT_EQ(read.channels, 2) << what;
        EXPECT_EQ(read.frames, static_cast<int64_t>(frames.size() / 2)) << what;
        EXPECT_EQ(read.shorts(), frames) << what;
        for (size_t i = 0; i < frames.size(); ++i) {
            // `samples` keeps fractions of a 16-bit step, so this also catches a 24-bit or float
            // file that is off by less than one step. ASSERT stops at the first wrong sample
            // instead of reporting thousands.
            ASSERT_EQ(read.samples[i], frames[i]) << what << ": exactly, sample " << i;
        }
        EXPECT_EQ(read.title, "Caf\xC3\xA9 \xE2\x99\xAA Nights") << what;
        // rfind(text, 0) == 0 means "starts with". An exact comparison would fail when libsndfile
        // adds its own name behind the software's.
        EXPECT_EQ(read.software.rfind("fmdeck 0.1.0", 0), 0u) << what << ": " << read.software;
    }
}

TEST(SoundFile, EachLossyFileDecodesToTheSameFramesNearlyWithTheTitle) {
    for (const SoundFormat format : {SoundFormat::ogg, SoundFormat::opus, SoundFormat::mp3}) {
        if (!sound_format_can_write(format)) {
            // An encoder missing from the library is a failure here, not a skip, but the loop goes
            // on so the other formats are still tested.
            ADD_FAILURE() << "this libsndfile cannot write " << sound_format_title(format);
            continue;
        }
        const SoundFileSettings s = settingsOf(format);
        const std::vector<int16_t> frames = music(s.rate_hz);
        const SoundRead read = readBack(written(s, frames));
        ASSERT_EQ(read.error, "") << sound_format_title(format);
        EXPECT_EQ(read.rate_hz, s.rate_hz);
        EXPECT_EQ(read.samples.size(), frames.size())
            << sound_format_title(format) << ": as many frames, the encoder's delay taken out";
        // 20 dB means noise of less than a hundredth of the signal's power. A decoded file shifted
        // by the encoder's delay would fall far below that, so this checks alignment as well as
        // quality.
        EXPECT_GT(snr_db(frames, read.samples), 20) << sound_format_title(format) << ": in step";
        EXPECT_EQ(read.title, "Caf\xC3\xA9 \xE2\x99\xAA Nights") << sound_format_title(format);
        if (format == SoundFormat::mp3) {
            const std::vector<uint8_t> bytes = written(s, frames);
            EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 3), "ID3");
            const std::string tag(bytes.begin(), bytes.begin() + 200);
            EXPECT_NE(tag.find("TSSE"), std::string::npos) << "the software is named";
        } else {
            EXPECT_EQ(read.software.rfind("fmdeck 0.1.0", 0), 0u) << sound_format_title(format);
        }
    }
}

TEST(SoundFile, QualityMakesTheLossyFilesSmallerOrLarger) {
    const std::vector<int16_t> frames = music(48000);
    for (const SoundFormat format : {SoundFormat::ogg, SoundFormat::opus, SoundFormat::mp3}) {
        SoundFileSettings s = settingsOf(format);
        // One rate for the three formats lets them share the same frames; Opus does not take the
        // 44100 the others default to.
        s.rate_hz = 48000;
        s.quality = 0.0;
        const size_t small = written(s, frames).size();
        s.quality = 1.0;
        const size_t large = written(s, frames).size();
        EXPECT_LT(2 * small, large) << sound_format_title(format);
    }
}

// A stream cannot go back: the header carries its final values from the start.
TEST(SoundFile, AStreamGetsItsFinalHeaderFirst) {
    const std::vector<int16_t> frames = music(44100);
    const auto count = static_cast<int64_t>(frames.size() / 2);
    for (const SampleEncoding encoding :
         {SampleEncoding::pcm16, SampleEncoding::pcm24, SampleEncoding::float32}) {
        const SoundFileSettings s = settingsOf(SoundFormat::wav, encoding);
        // The file gets no count, so its sizes must be filled in by going back, while the stream
        // is told the count beforehand. Equal bytes show that both ways end in the same header.
        const std::vector<uint8_t> file = written(s, frames, true);
        const std::vector<uint8_t> stream = written(s, frames, false, count);
        EXPECT_TRUE(stream == file) << "encoding " << static_cast<int>(encoding);
        // The RIFF size at byte 4 leaves out the eight bytes of the chunk's own identifier and
        // size.
        EXPECT_EQ(le32_at(stream.data() + 4), stream.size() - 8);
    }

    // FLAC: the count of samples is there; the checksum reads as unknown.
    const SoundFileSettings flac = settingsOf(SoundFormat::flac);
    const SoundRead flacStream = readBack(written(flac, frames, false, count));
    EXPECT_EQ(flacStream.frames, count);
    EXPECT_EQ(flacStream.shorts(), frames);

    // MP3: no frame of gapless-playback details (the encoder fills it in at
    // the end), and a constant bit rate, by which a reader finds the length:
    // the frames then come with the encoder's delay and padding.
    const SoundFileSettings mp3 = settingsOf(SoundFormat::mp3);
    const std::vector<uint8_t> mp3Stream = written(mp3, frames, false, count);
    const std::string bytes(mp3Stream.begin(), mp3Stream.end());
    EXPECT_EQ(bytes.find("Xing"), std::string::npos);
    EXPECT_EQ(bytes.find("Info"), std::string::npos);
    EXPECT_EQ(bytes.rfind("ID3", 0), 0u);
    const SoundRead mp3Read = readBack(mp3Stream);
    EXPECT_EQ(mp3Read.title, mp3.title);
    EXPECT_GE(static_cast<int64_t>(mp3Read.samples.size() / 2), count);
    // An MP3 frame holds 1152 sample frames at this rate, so up to two of them may be added:
    // between 88200 and 90504 frames for this signal.
    EXPECT_LE(static_cast<int64_t>(mp3Read.samples.size() / 2), count + 2 * 1152);
    const std::string file = [&] {
        const std::vector<uint8_t> b = written(mp3, frames, true);
        return std::string(b.begin(), b.end());
    }();
    // Encoders mark this frame "Xing" or "Info" depending on the bit rate mode, so either one will
    // do.
    EXPECT_TRUE(file.find("Xing") != std::string::npos || file.find("Info") != std::string::npos)
        << "a file has the frame";

    // A logic_error, unlike the runtime_error of the user's mistakes: leaving out the count is a
    // mistake of the calling code, and a handler for runtime_error does not catch it.
    EXPECT_THROW(written(settingsOf(SoundFormat::wav), frames, false), std::logic_error)
        << "a WAV stream needs its length";
}

TEST(SoundFile, AGivenCountCutsOrPadsWithSilence) {
    const std::vector<int16_t> frames = music(44100);
    const SoundFileSettings s = settingsOf(SoundFormat::wav);
    // The first block of written() already fills the 1000 frames, so the later blocks must be
    // dropped without an error.
    const SoundRead shorter = readBack(written(s, frames, false, 1000));
    EXPECT_EQ(shorter.shorts(), std::vector<int16_t>(frames.begin(), frames.begin() + 2000));
    const SoundRead longer = readBack(written(s, frames, true, 100000));
    const std::vector<int16_t> padded = longer.shorts();
    // ASSERT, because the iterators below reach 176400 samples in and would run past the end of a
    // shorter result. The 88200 frames given leave 11800 of silence, or 23600 samples.
    ASSERT_EQ(padded.size(), 200000u);
    EXPECT_EQ(std::vector<int16_t>(padded.begin(), padded.begin() + 176400), frames);
    EXPECT_EQ(std::vector<int16_t>(padded.begin() + 176400, padded.end()),
              std::vector<int16_t>(200000 - 176400, 0));
}

TEST(SoundFile, GainIsAppliedInTheFilesPrecisionAndClippingIsCounted) {
    const std::vector<int16_t> frames = {100, -100, 20000, -20000, 3, -3, 32767, -32768};
    struct Case {
        SampleEncoding encoding;
        double gain;
        std::vector<double> expected;
        int64_t clipped;
    };
    // Expected values are in 16-bit steps. At gain 2, 20000 becomes 40000 and is held at 32767 in
    // 16 bits but at 32768, which is 1.0, in float; four of the eight samples pass full scale. At
    // gain 0.5, 3 becomes 1.5, which 16 bits round to 2 while 24 bits and float keep it.
    const Case cases[] = {
        {SampleEncoding::pcm16, 2.0, {200, -200, 32767, -32768, 6, -6, 32767, -32768}, 4},
        {SampleEncoding::pcm16, 0.5, {50, -50, 10000, -10000, 2, -2, 16384, -16384}, 0},
        {SampleEncoding::pcm24, 0.5, {50, -50, 10000, -10000, 1.5, -1.5, 16383.5, -16384}, 0},
        {SampleEncoding::float32, 0.5, {50, -50, 10000, -10000, 1.5, -1.5, 16383.5, -16384}, 0},
        {SampleEncoding::float32, 2.0, {200, -200, 32768, -32768, 6, -6, 32768, -32768}, 4},
    };
    for (const Case& c : cases) {
        SoundFileSettings s = settingsOf(SoundFormat::wav, c.encoding);
        s.gain = c.gain;
        int64_t clipped = 0;
        const SoundRead read = readBack(written(s, frames, true, std::nullopt, &clipped));
        EXPECT_EQ(read.samples, c.expected)
            << "encoding " << static_cast<int>(c.encoding) << " gain " << c.gain;
        EXPECT_EQ(clipped, c.clipped)
            << "encoding " << static_cast<int>(c.encoding) << " gain " << c.gain;
    }
}

TEST(SoundFile, SettingsAFormatDoesNotTakeAndOutputsThatFailAreErrors) {
    MemoryOutput out(true);
    SoundFileSettings opus = settingsOf(SoundFormat::opus);
    opus.rate_hz = 44100;
    EXPECT_THROW(SoundFileWriter(out, opus), std::runtime_error);
    SoundFileSettings mp3 = settingsOf(SoundFormat::mp3);
    mp3.rate_hz = 49716;
    EXPECT_THROW(SoundFileWriter(out, mp3), std::runtime_error);
    EXPECT_THROW(SoundFileWriter(out, settingsOf(SoundFormat::flac, SampleEncoding::float32)),
                 std::runtime_error);
    // The limit depends on the encoding: a 24-bit stereo frame takes 6 bytes, so 32 bits of size
    // allow about 715 million frames. Exactly that many must be accepted and one more refused, at
    // construction, before any frame is written.
    const int64_t most = *sound_file_max_frames(SoundFormat::wav, SampleEncoding::pcm24);
    EXPECT_NO_THROW(
        SoundFileWriter(out, settingsOf(SoundFormat::wav, SampleEncoding::pcm24), most));
    try {
        SoundFileWriter tooLong(out, settingsOf(SoundFormat::wav, SampleEncoding::pcm24), most + 1);
        ADD_FAILURE() << "a WAV file past 4 GB";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("too long for a WAV file"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(sound_file_max_frames(SoundFormat::flac, SampleEncoding::pcm24), std::nullopt);

    FailingOutput full;
    // The error may surface in the constructor, in write() or in finish(), depending on when bytes
    // reach the output, so the three share one try. The output's own message must arrive word for
    // word.
    try {
        SoundFileWriter writer(full, settingsOf(SoundFormat::wav));
        const std::vector<int16_t> frames = music(44100);
        writer.write(frames.data(), static_cast<int>(frames.size() / 2));
        writer.finish();
        ADD_FAILURE() << "a full disk goes unnoticed";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot write \"out\": No space left on device");
    }
}

TEST(SoundFile, FormatsAreKnownByNameAndExtensionInAnyCase) {
    EXPECT_EQ(sound_format_of_extension("a/b.Flac"), SoundFormat::flac);
    EXPECT_EQ(sound_format_of_extension("song.OPUS"), SoundFormat::opus);
    EXPECT_EQ(sound_format_of_extension("x.mp3"), SoundFormat::mp3);
    EXPECT_EQ(sound_format_of_extension("x.OGA"), SoundFormat::ogg) << "audio in Ogg";
    EXPECT_EQ(sound_format_of_extension("x.mp4"), std::nullopt);
    // The dot belongs to the folder, so the file itself has no extension.
    EXPECT_EQ(sound_format_of_extension("folder.wav/out"), std::nullopt);
    EXPECT_EQ(sound_format_of_extension("-"), std::nullopt);
    EXPECT_EQ(sound_format_of_name("OGG"), SoundFormat::ogg);
    EXPECT_EQ(sound_format_of_name("vorbis"), std::nullopt);
    EXPECT_TRUE(sound_format_takes_rate(SoundFormat::flac, 49716));
    EXPECT_FALSE(sound_format_takes_rate(SoundFormat::opus, 44100));
    EXPECT_TRUE(sound_format_takes_rate(SoundFormat::mp3, 22050));
    EXPECT_EQ(sound_format_rates(SoundFormat::opus), "8000, 12000, 16000, 24000 or 48000");
    EXPECT_TRUE(sound_format_can_write(SoundFormat::wav));
    EXPECT_TRUE(sound_format_can_write(SoundFormat::flac));
    // The library's own lists say what opening an encoder finds.
    for (const SoundFormat format : all_sound_formats) {
        // Either answer is fine for a library without some encoder, as long as the cheap lookup
        // and the real opening agree.
        EXPECT_EQ(sound_format_built_in(format), sound_format_can_write(format))
            << sound_format_name(format);
    }
}

}  // namespace
}  // namespace fmdeck
