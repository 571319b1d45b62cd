/*
 * Checks WavWriter by reading back the bytes it leaves in a memory output that plays either a
 * seekable file or a pipe. Tests that announce no length use the seekable kind, because the header
 * is completed by a later write_at. With a length announced, a pipe must serve too: one test
 * compares its bytes with a file's, another expects a refused render to leave it empty.
 */
#include "platform/formats/wav_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/formats/little_endian.h"

namespace fmdeck {
namespace {

// Bytes in memory, as a regular file (it can go back) or as a pipe (it
// cannot).
class MemoryOutput : public ByteOutput {
public:
    explicit MemoryOutput(bool seekable) : seekable_(seekable) {}
    void write(const void* data, std::size_t count) override {
        const auto* bytes = static_cast<const uint8_t*>(data);
        // The local `bytes` hides the member of that name, hence `this->`.
        this->bytes.insert(this->bytes.end(), bytes, bytes + count);
    }
    bool can_seek() const override { return seekable_; }
    void write_at(uint64_t offset, const void* data, std::size_t count) override {
        // A failed ASSERT returns from this function alone: the test is marked failed, but the
        // writer carries on.
        ASSERT_TRUE(seekable_) << "a pipe cannot go back";
        ASSERT_LE(offset + count, bytes.size());
        std::memcpy(bytes.data() + offset, data, count);
    }
    std::vector<uint8_t> bytes;

private:
    bool seekable_;
};

// `at` is not checked against the size here, so tests assert the size before they call this.
uint32_t le32(const std::vector<uint8_t>& bytes, size_t at) {
    return le32_at(&bytes[at]);
}

TEST(WavWriter, WritesStereo16BitAtTheChipRate) {
    MemoryOutput out(true);
    const std::vector<int16_t> frames = {1, -1, 0x1234, -0x1234, 32767, -32768};
    WavWriter wav(out, 49716);
    wav.write(frames.data(), 2);
    // The pointer steps in samples and the count in frames: two stereo frames are four samples, so
    // the third frame starts at +4.
    wav.write(frames.data() + 4, 1);
    wav.finish();

    const std::vector<uint8_t>& bytes = out.bytes;
    ASSERT_EQ(bytes.size(), 44u + 12u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    // The RIFF size leaves out the first 8 bytes of the file: 44 + 12 - 8 = 48.
    EXPECT_EQ(le32(bytes, 4), 36u + 12u);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(bytes, 16), 16u);
    // Two 16-bit fields read as one: the lower half is the format at byte 20, the upper half the
    // channel count at byte 22.
    EXPECT_EQ(le32(bytes, 20), 0x00020001u);  // PCM, 2 channels
    EXPECT_EQ(le32(bytes, 24), 49716u);
    EXPECT_EQ(le32(bytes, 28), 49716u * 4);
    EXPECT_EQ(le32(bytes, 32), 0x00100004u);  // 4 bytes a frame, 16 bits
    EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
    EXPECT_EQ(le32(bytes, 40), 12u);
    const std::vector<uint8_t> samples(bytes.begin() + 44, bytes.end());
    // Low byte first: -0x1234 is 0xEDCC in two's complement, so it is stored as CC ED.
    const std::vector<uint8_t> expected = {0x01, 0x00, 0xFF, 0xFF, 0x34, 0x12,
                                           0xCC, 0xED, 0xFF, 0x7F, 0x00, 0x80};
    EXPECT_EQ(samples, expected);
}

TEST(WavWriter, ResamplesToTheChosenRate) {
    MemoryOutput out(true);
    WavWriter wav(out, 22050);
    const std::vector<int16_t> frames(2 * 49716, 1000);
    wav.write(frames.data(), 49716);
    wav.finish();
    const std::vector<uint8_t>& bytes = out.bytes;
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(le32(bytes, 24), 22050u);
    EXPECT_EQ(le32(bytes, 28), 22050u * 4);
    EXPECT_EQ(le32(bytes, 40), bytes.size() - 44);
    EXPECT_EQ(bytes.size() - 44, 4u * 22050) << "a second of frames is a second at any rate";
    // The left sample of frame 11025, half a second in, far from the ends where the filter would
    // mix in silence.
    const size_t middle = 44 + 4 * 11025;
    EXPECT_NEAR(static_cast<int16_t>(bytes[middle] | bytes[middle + 1] << 8), 1000, 2);
}

TEST(WavWriter, NoFramesMakeAnEmptyWavFile) {
    // One rate bypasses the resampler and the other goes through it, which must add no tail when
    // nothing came in.
    for (int rate : {49716, 44100}) {
        MemoryOutput out(true);
        WavWriter wav(out, rate);
        wav.write(nullptr, 0);
        wav.finish();
        ASSERT_EQ(out.bytes.size(), 44u) << rate << " Hz";
        EXPECT_EQ(le32(out.bytes, 40), 0u) << rate << " Hz";
    }
}

// Given the render's length, the header says the final sizes from its first
// byte and the file holds exactly that many frames, whatever the resampler's
// own tail: so a pipe gets a valid file, and the same bytes as a file.
TEST(WavWriter, AKnownLengthIsInTheHeaderFirstAndHeldExactly) {
    struct Case {
        int rate_hz;
        int64_t chip_frames_written;
        int64_t chip_frames_announced;
    };
    const Case cases[] = {
        {49716, 1000, 1000},   {44100, 49716, 49716},
        {48000, 12345, 12345}, {22050, 1000, 4000},  // fewer came: padded with silence
        {44100, 4000, 1000},                         // more came: cut
        {44100, 0, 0},
    };
    for (const Case& c : cases) {
        MemoryOutput pipe(false);
        MemoryOutput file(true);
        for (MemoryOutput* out : {&pipe, &file}) {
            WavWriter wav(*out, c.rate_hz, c.chip_frames_announced);
            // Looked at before the first write of frames, since a pipe's header cannot be patched
            // afterwards.
            if (out == &pipe) {
                ASSERT_EQ(pipe.bytes.size(), 44u);
                EXPECT_EQ(le32(pipe.bytes, 40),
                          4 * wav_frames_for(c.chip_frames_announced, c.rate_hz))
                    << c.rate_hz << " Hz: the header comes first with the final size";
            }
            const std::vector<int16_t> frames(static_cast<size_t>(2 * c.chip_frames_written), 900);
            wav.write(frames.data(), static_cast<int>(c.chip_frames_written));
            wav.finish();
        }
        const uint64_t data =
            4 * static_cast<uint64_t>(wav_frames_for(c.chip_frames_announced, c.rate_hz));
        EXPECT_EQ(pipe.bytes.size(), 44 + data) << c.rate_hz << " Hz";
        EXPECT_EQ(le32(pipe.bytes, 4), 36 + data);
        EXPECT_EQ(pipe.bytes, file.bytes) << c.rate_hz << " Hz";
    }
}

TEST(WavWriter, RatesOutOfRangeAndOverlongRendersGetAClearMessage) {
    struct Case {
        int rate_hz;
        int64_t chip_frames;
        std::string message_part;
    };
    // 25000 seconds at 44100 Hz need 25000 * 176400 = 4,410,000,000 bytes, above the 4,294,967,295
    // that a 32-bit size can hold. The two bad rates lie 1 Hz outside each limit.
    const Case cases[] = {
        {7999, 100, "from 8000 to 192000 Hz"},
        {192001, 100, "from 8000 to 192000 Hz"},
        {44100, int64_t{49716} * 25000, "too long for a WAV file (at most 24347 seconds"},
    };
    for (const Case& c : cases) {
        MemoryOutput out(false);
        try {
            WavWriter wav(out, c.rate_hz, c.chip_frames);
            ADD_FAILURE() << "no error at " << c.rate_hz;
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.message_part), std::string::npos)
                << error.what();
        }
        // The refusal must come before any header byte goes out, as a pipe could not take it back.
        EXPECT_TRUE(out.bytes.empty()) << c.rate_hz;
    }
}

}  // namespace
}  // namespace fmdeck
