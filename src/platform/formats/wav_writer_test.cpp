#include "platform/formats/wav_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "platform/formats/little_endian.h"
#include "testing/scratch_folder.h"

namespace fmdeck {
namespace {

namespace fs = std::filesystem;

TEST(WavWriter, WritesStereo16BitAtTheChipRateAndRenamesWhenFinished) {
    ScratchFolder dir;
    const fs::path target = fs::path(dir.path()) / "song.wav";
    const std::vector<int16_t> frames = {1, -1, 0x1234, -0x1234, 32767, -32768};
    {
        WavWriter wav(target, 49716);
        wav.write(frames.data(), 2);
        wav.write(frames.data() + 4, 1);
        EXPECT_FALSE(fs::exists(target)) << "only the temporary exists until finished";
        wav.finish();
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{target.filename().string()});

    const auto bytes = read_file(target);
    ASSERT_EQ(bytes.size(), 44u + 12u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(le32_at(bytes.data() + 4), 36u + 12u);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32_at(bytes.data() + 16), 16u);
    EXPECT_EQ(le32_at(bytes.data() + 20), 0x00020001u);  // PCM, 2 channels
    EXPECT_EQ(le32_at(bytes.data() + 24), 49716u);
    EXPECT_EQ(le32_at(bytes.data() + 28), 49716u * 4);
    EXPECT_EQ(le32_at(bytes.data() + 32), 0x00100004u);  // 4 bytes a frame, 16 bits
    EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
    EXPECT_EQ(le32_at(bytes.data() + 40), 12u);
    const std::vector<uint8_t> samples(bytes.begin() + 44, bytes.end());
    const std::vector<uint8_t> expected = {0x01, 0x00, 0xFF, 0xFF, 0x34, 0x12,
                                           0xCC, 0xED, 0xFF, 0x7F, 0x00, 0x80};
    EXPECT_EQ(samples, expected);
}

TEST(WavWriter, ResamplesToTheChosenRate) {
    ScratchFolder dir;
    const fs::path target = fs::path(dir.path()) / "song.wav";
    {
        WavWriter wav(target, 22050);
        const std::vector<int16_t> frames(2 * 49716, 1000);
        wav.write(frames.data(), 49716);
        wav.finish();
    }
    const auto bytes = read_file(target);
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(le32_at(bytes.data() + 24), 22050u);
    EXPECT_EQ(le32_at(bytes.data() + 28), 22050u * 4);
    EXPECT_EQ(le32_at(bytes.data() + 40), bytes.size() - 44);
    EXPECT_EQ(bytes.size() - 44, 4u * 22050) << "a second of frames is a second at any rate";
    const size_t middle = 44 + 4 * 11025;
    EXPECT_NEAR(static_cast<int16_t>(bytes[middle] | bytes[middle + 1] << 8), 1000, 2);
}

TEST(WavWriter, NoFramesMakeAnEmptyWavFile) {
    ScratchFolder dir;
    for (int rate : {49716, 44100}) {
        const fs::path target = fs::path(dir.path()) / ("empty-" + std::to_string(rate) + ".wav");
        WavWriter wav(target, rate);
        wav.write(nullptr, 0);
        wav.finish();
        const auto bytes = read_file(target);
        ASSERT_EQ(bytes.size(), 44u) << rate << " Hz";
        EXPECT_EQ(le32_at(bytes.data() + 40), 0u) << rate << " Hz";
    }
}

TEST(WavWriter, UnfinishedWriterLeavesNothingAndKeepsAnOldTarget) {
    ScratchFolder dir;
    const fs::path target = fs::path(dir.path()) / "song.wav";
    std::ofstream(target) << "an older render";
    {
        WavWriter wav(target, 44100);
        const std::vector<int16_t> frames(2 * 1000, 7);
        wav.write(frames.data(), 1000);
        EXPECT_TRUE(fs::exists(wav.temporary_path()));
        EXPECT_EQ(wav.temporary_path().parent_path(), fs::path(dir.path()));
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{target.filename().string()});
    const auto bytes = read_file(target);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "an older render");
}

TEST(WavWriter, BadTargetsAndRatesGetAClearMessage) {
    ScratchFolder dir;
    struct Case {
        fs::path target;
        int rate_hz;
        std::string message_part;
    };
    // clang-format off
    const Case cases[] = {
        {fs::path(dir.path()) / "missing" / "song.wav",  49716, "No such file or directory"},
        {            fs::path(dir.path()) / "song.wav",   7999,    "from 8000 to 192000 Hz"},
        {            fs::path(dir.path()) / "song.wav", 192001,    "from 8000 to 192000 Hz"},
    };
    // clang-format on
    for (const auto& c : cases) {
        try {
            WavWriter wav(c.target, c.rate_hz);
            ADD_FAILURE() << "no error for " << c.target << " at " << c.rate_hz;
        } catch (const std::runtime_error& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(c.target.string()), std::string::npos) << message;
            EXPECT_NE(message.find(c.message_part), std::string::npos) << message;
        }
    }
    EXPECT_TRUE(dir.entries().empty());
}

TEST(WavWriter, FullDiskIsAnErrorAndLeavesNoTarget) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full here";
    }
    // Writing to /dev/full fails as a full disk does; its folder cannot take
    // a temporary, so this shows the error path of a write instead.
    ScratchFolder dir;
    const fs::path target = fs::path(dir.path()) / "song.wav";
    fs::create_symlink("/dev/full",
                       fs::path(target.string() + "." + std::to_string(getpid()) + ".part"));
    WavWriter wav(target, 49716);
    const std::vector<int16_t> frames(2 * 100000, 1);
    try {
        wav.write(frames.data(), 100000);
        wav.finish();
        ADD_FAILURE() << "no error writing to a full disk";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("No space left on device"), std::string::npos)
            << error.what();
    }
    EXPECT_FALSE(fs::exists(target));
}

}  // namespace
}  // namespace fmdeck
