#include "platform/opl3/opl3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/formats/little_endian.h"
#include "platform/formats/oplstream.h"
#include "testing/scratch_folder.h"
#include "testing/sha256.h"

namespace fmdeck {
namespace {

namespace fs = std::filesystem;

// Register offsets of the first operator of channels 0-8 of a bank.
constexpr int operator_offset[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};

// A chip with one channel set up as a test asks for: both operators at
// attack rate 15, release rate 15, held at full level, multiple 1, sine.
struct ChannelSetup {
    int channel = 0;                // 0-17
    bool additive = true;           // CNT: both operators heard
    bool modulator_silent = false;  // modulator attack rate 0: it never sounds
    uint8_t outputs = 0x30;         // C0 bits 4-7
};

void set_up_channel(Opl3& chip, const ChannelSetup& setup) {
    const int bank = setup.channel / 9;
    const int within = setup.channel % 9;
    const int modulator = operator_offset[within];
    const int carrier = modulator + 3;
    for (int op : {modulator, carrier}) {
        chip.write_register(bank, static_cast<uint8_t>(0x20 + op), 0x21);  // EGT, multiple 1
        chip.write_register(bank, static_cast<uint8_t>(0x40 + op), 0x00);
        chip.write_register(bank, static_cast<uint8_t>(0x60 + op), 0xF0);
        chip.write_register(bank, static_cast<uint8_t>(0x80 + op), 0x0F);
    }
    if (setup.modulator_silent) {
        chip.write_register(bank, static_cast<uint8_t>(0x60 + modulator), 0x00);
    }
    chip.write_register(bank, static_cast<uint8_t>(0xC0 + within),
                        static_cast<uint8_t>(setup.outputs | (setup.additive ? 1 : 0)));
    chip.write_register(bank, static_cast<uint8_t>(0xA0 + within), 0x44);
}

void key(Opl3& chip, int channel, bool on) {
    chip.write_register(channel / 9, static_cast<uint8_t>(0xB0 + channel % 9), on ? 0x32 : 0x12);
}

std::vector<int16_t> run(Opl3& chip, int frames) {
    std::vector<int16_t> out(2 * static_cast<size_t>(frames));
    chip.generate(frames, out.data());
    return out;
}

// --- Against the reference ---

fs::path reference_dir() {
    return fs::path(FMDECK_SHARED_DIR) / "opl3-reference";
}

std::vector<std::string> reference_case_names() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(reference_dir() / "cases", error)) {
        if (entry.path().extension() == ".opl") {
            names.push_back(entry.path().stem().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<int16_t> read_pcm(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file),
                                  std::istreambuf_iterator<char>()};
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                          (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    }
    return samples;
}

TEST(Opl3Reference, FolderIsThere) {
    if (!fs::is_directory(reference_dir())) {
        GTEST_SKIP() << reference_dir() << " is absent";
    }
    EXPECT_FALSE(reference_case_names().empty());
}

class Opl3ReferenceCase : public testing::TestWithParam<std::string> {};

TEST_P(Opl3ReferenceCase, RendersIdenticalToTheReference) {
    const std::string& name = GetParam();
    OplStream stream;
    std::string error;
    ASSERT_TRUE(
        load_oplstream((reference_dir() / "cases" / (name + ".opl")).string(), stream, error))
        << error;
    const std::vector<int16_t> expected = read_pcm(reference_dir() / "expected" / (name + ".s16"));
    const std::vector<int16_t> rendered = render_oplstream(stream);
    ASSERT_EQ(rendered.size(), expected.size());
    const auto [ours, theirs] = std::mismatch(rendered.begin(), rendered.end(), expected.begin());
    if (ours != rendered.end()) {
        const auto index = ours - rendered.begin();
        FAIL() << name << ": first difference at frame " << index / 2 << " on "
               << (index % 2 ? "B" : "A") << ": " << *ours << " against " << *theirs;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Opl3ReferenceCase, testing::ValuesIn(reference_case_names()),
                         [](const testing::TestParamInfo<std::string>& param_info) {
                             std::string name = param_info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Opl3ReferenceCase);

// The same cases kept in the repo, with the SHA-256 of each expected output,
// so that every case is checked bit for bit without the reference beside
// the project. Where it is there, the copies must be the same as its cases.
fs::path kept_cases_dir() {
    return fs::path(FMDECK_SOURCE_DIR) / "src/platform/opl3/testdata/reference";
}

std::map<std::string, std::string> kept_digests() {
    std::map<std::string, std::string> digests;
    std::ifstream file(kept_cases_dir() / "expected.sha256");
    std::string digest;
    std::string file_name;
    while (file >> digest >> file_name) {
        digests[fs::path(file_name).stem().string()] = digest;
    }
    return digests;
}

std::vector<std::string> kept_case_names() {
    std::vector<std::string> names;
    for (const auto& [name, digest] : kept_digests()) {
        names.push_back(name);
    }
    return names;
}

TEST(Opl3KeptReference, EveryKeptCaseHasItsDigest) {
    const std::vector<std::string> names = kept_case_names();
    EXPECT_EQ(names.size(), 90u);
    for (const std::string& name : names) {
        EXPECT_TRUE(fs::is_regular_file(kept_cases_dir() / (name + ".opl"))) << name;
    }
}

TEST(Opl3KeptReference, KeptCasesAndDigestsAreThoseOfTheReference) {
    if (!fs::is_directory(reference_dir())) {
        GTEST_SKIP() << reference_dir() << " is absent: the copies are not compared";
    }
    const std::vector<std::string> names = kept_case_names();
    EXPECT_EQ(names, reference_case_names());
    for (const std::string& name : names) {
        EXPECT_EQ(read_file((kept_cases_dir() / (name + ".opl")).string()),
                  read_file((reference_dir() / "cases" / (name + ".opl")).string()))
            << name;
        const std::vector<uint8_t> expected =
            read_file((reference_dir() / "expected" / (name + ".s16")).string());
        EXPECT_EQ(sha256_hex(expected), kept_digests()[name]) << name;
    }
}

class Opl3KeptCase : public testing::TestWithParam<std::string> {};

TEST_P(Opl3KeptCase, RendersToTheDigestOfTheReference) {
    const std::string& name = GetParam();
    OplStream stream;
    std::string error;
    ASSERT_TRUE(load_oplstream((kept_cases_dir() / (name + ".opl")).string(), stream, error))
        << error;
    const std::vector<int16_t> rendered = render_oplstream(stream);
    std::vector<uint8_t> bytes(2 * rendered.size());
    for (size_t i = 0; i < rendered.size(); ++i) {
        put_le16(&bytes[2 * i], static_cast<uint16_t>(rendered[i]));
    }
    EXPECT_EQ(bytes.size(), 4 * static_cast<size_t>(stream.frames)) << name;
    EXPECT_EQ(sha256_hex(bytes), kept_digests()[name])
        << name << ": the render differs from the reference (with the reference beside the "
        << "project, Opl3ReferenceCase names the first differing frame)";
}

INSTANTIATE_TEST_SUITE_P(Kept, Opl3KeptCase, testing::ValuesIn(kept_case_names()),
                         [](const testing::TestParamInfo<std::string>& param_info) {
                             std::string name = param_info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// The pass over the operators in AVX2's 32-byte vectors gives the frames of
// the one in 16-byte vectors: every kept case, on both.
TEST(Opl3Paths, BothVectorWidthsGiveTheSameFrames) {
    if (!Opl3::avx2_available()) {
        GTEST_SKIP() << "this build or processor has no AVX2";
    }
    for (const std::string& name : kept_case_names()) {
        OplStream stream;
        std::string error;
        ASSERT_TRUE(load_oplstream((kept_cases_dir() / (name + ".opl")).string(), stream, error))
            << error;
        std::vector<int16_t> frames[2];
        for (const bool avx2 : {false, true}) {
            Opl3 chip;
            chip.set_avx2(avx2);
            ASSERT_EQ(chip.avx2(), avx2);
            OplStreamPlayer player(stream, chip);
            std::vector<int16_t>& out = frames[avx2 ? 1 : 0];
            out.resize(2 * static_cast<size_t>(stream.frames));
            player.play(static_cast<int>(stream.frames), out.data());
        }
        EXPECT_EQ(frames[0], frames[1]) << name;
    }
}

// Each stem is the chip's frames with every source outside its group
// muted: a group for each channel and each drum, or the channels in pairs
// with the drums as one, on the cases of every kind of wiring.
TEST(Opl3Stems, EachGroupIsTheChipWithTheOthersMuted) {
    struct Collect : Opl3::StemSink {
        void on_stem_frame(const int16_t* groups) override {
            frames.insert(frames.end(), groups, groups + 2 * count);
        }
        size_t count = 0;
        std::vector<int16_t> frames;
    };
    std::vector<Opl3::StemSources> apart;
    for (int channel = 0; channel < 18; ++channel) {
        apart.push_back({uint32_t{1} << channel, 0});
    }
    for (const int drum : {0x10, 0x08, 0x04, 0x02, 0x01}) {
        apart.push_back({0, static_cast<uint8_t>(drum)});
    }
    std::vector<Opl3::StemSources> paired;
    for (int channel = 0; channel < 18; channel += 2) {
        paired.push_back({uint32_t{3} << channel, 0});
    }
    paired.push_back({0, 0x1F});
    for (const char* name : {"dense-4op", "dense-opl2", "dense-rhythm", "fourop-mixed",
                             "fourop-outbits", "rhythm-switch", "out-ab", "random-2"}) {
        OplStream stream;
        std::string error;
        ASSERT_TRUE(load_oplstream((kept_cases_dir() / (std::string(name) + ".opl")).string(),
                                   stream, error))
            << error;
        const auto frames = std::min<size_t>(stream.frames, 20000);  // enough to hear each
        for (const auto* groups : {&apart, &paired}) {
            Collect stems;
            stems.count = groups->size();
            Opl3 chip;
            chip.set_muted(0x3FFFF, 0x1F);  // the stems hear their sources whatever the mix's mutes
            chip.set_stems(*groups, &stems);
            OplStreamPlayer player(stream, chip);
            std::vector<int16_t> mix(2 * frames);
            player.play(static_cast<int>(frames), mix.data());
            ASSERT_EQ(stems.frames.size(), 2 * frames * groups->size()) << name;
            EXPECT_TRUE(std::all_of(mix.begin(), mix.end(), [](int16_t v) { return v == 0; }))
                << name;
            for (size_t g = 0; g < groups->size(); ++g) {
                const Opl3::StemSources heard = (*groups)[g];
                Opl3 solo;
                solo.set_muted(~heard.channels & 0x3FFFF,
                               static_cast<uint8_t>(~heard.drums & 0x1F));
                OplStreamPlayer soloPlayer(stream, solo);
                std::vector<int16_t> expected(2 * frames);
                soloPlayer.play(static_cast<int>(frames), expected.data());
                bool same = true;
                for (size_t f = 0; f < frames && same; ++f) {
                    same = stems.frames[(f * groups->size() + g) * 2] == expected[2 * f] &&
                           stems.frames[(f * groups->size() + g) * 2 + 1] == expected[2 * f + 1];
                }
                EXPECT_TRUE(same) << name << ", group " << g << " of " << groups->size();
            }
        }
    }
}

// A chip whose sound is discarded up to a point (a seek running ahead) is
// there in the state of one that made every frame, and makes the same
// frames from there on: every kept case (the reference's own), discarded
// up to a quarter, a half and three quarters of the way, in the seek's
// blocks of frames and, for the last frames before the point, in blocks of
// three, whose last two are computed in full. The state is compared whole
// at the point, the frames for a while after it.
class Opl3Discarded : public testing::TestWithParam<std::string> {};

TEST_P(Opl3Discarded, TheFramesAfterAreThoseOfAChipThatMadeThemAll) {
    constexpr int seek_block = 4096;
    constexpr int in_threes = 3 * 100;
    constexpr int compared_after = 20000;
    struct Discarded {
        int point = 0;
        std::unique_ptr<Opl3> chip;
        std::unique_ptr<OplStreamPlayer> player;
    };
    const fs::path path = kept_cases_dir() / (GetParam() + ".opl");
    OplStream stream;
    std::string error;
    ASSERT_TRUE(load_oplstream(path.string(), stream, error)) << error;
    const auto frames = static_cast<int>(stream.frames);
    Opl3 through;
    OplStreamPlayer through_player(stream, through);
    std::vector<int16_t> full(2 * static_cast<size_t>(frames));
    std::vector<int16_t> out(2 * static_cast<size_t>(std::max(seek_block, compared_after)));
    int made = 0;
    std::vector<Discarded> discarded;
    for (const int quarters : {1, 2, 3}) {
        Discarded seek{frames / 4 * quarters, std::make_unique<Opl3>(), nullptr};
        seek.player = std::make_unique<OplStreamPlayer>(stream, *seek.chip);
        made += through_player.play(seek.point - made, full.data() + 2 * made);
        seek.chip->set_sound_discarded(true);
        for (int done = 0; done < seek.point;) {
            const int left = seek.point - done;
            const int block =
                left > in_threes ? std::min(seek_block, left - in_threes) : std::min(3, left);
            done += seek.player->play(block, out.data());
        }
        seek.chip->set_sound_discarded(false);
        EXPECT_TRUE(seek.chip->same_state(through)) << path.filename() << " at " << seek.point;
        discarded.push_back(std::move(seek));
    }
    made += through_player.play(frames - made, full.data() + 2 * made);
    for (Discarded& seek : discarded) {
        const int after =
            seek.player->play(std::min(compared_after, frames - seek.point), out.data());
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + 2 * after, full.begin() + 2 * seek.point))
            << path.filename() << " from " << seek.point;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Opl3Discarded, testing::ValuesIn(kept_case_names()),
                         [](const testing::TestParamInfo<std::string>& param_info) {
                             std::string name = param_info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// --- Timing and levels of the output ---

// The frame at which a write first changes each output, against the same
// run without it: channels are taken at different points of the chip's
// cycle, and B is mixed a frame after A.
TEST(Opl3, WritesReachEachOutputWithTheChipsLatency) {
    enum What { carrier_level, carrier_wave, modulator_level, fnum, output_bits, key_on, key_off };
    struct Case {
        int channel;
        What what;
        int a_frames;  // first change of A after the write's frame
        int b_frames;
    };
    // clang-format off
    const Case cases[] = {
        { 0,   carrier_level, 0, 1},
        { 6,   carrier_level, 1, 1},
        { 9,   carrier_level, 1, 1},
        {15,   carrier_level, 1, 2},
        { 0,    carrier_wave, 0, 1},
        { 6,    carrier_wave, 1, 1},
        { 9,    carrier_wave, 1, 1},
        {15,    carrier_wave, 1, 2},
        { 0, modulator_level, 0, 1},
        { 6, modulator_level, 0, 1},
        { 9, modulator_level, 1, 1},
        {15, modulator_level, 1, 1},
        { 0,            fnum, 1, 2},
        { 6,            fnum, 1, 2},
        { 9,            fnum, 2, 2},
        {15,            fnum, 2, 2},
        { 0,     output_bits, 0, 1},
        { 6,     output_bits, 0, 1},
        { 9,     output_bits, 0, 1},
        {15,     output_bits, 0, 1},
        { 0,          key_on, 1, 2},
        { 6,          key_on, 2, 2},
        { 9,          key_on, 2, 2},
        {15,          key_on, 2, 3},
        { 0,         key_off, 2, 3},
        { 6,         key_off, 2, 3},
        { 9,         key_off, 3, 3},
        {15,         key_off, 3, 3},
    };
    // clang-format on
    constexpr int write_frame = 3000;
    constexpr int total_frames = 3100;
    for (const Case& c : cases) {
        const int bank = c.channel / 9;
        const int within = c.channel % 9;
        const auto carrier = static_cast<uint8_t>(operator_offset[within] + 3);
        std::vector<int16_t> outputs[2];
        for (int with_write = 0; with_write < 2; ++with_write) {
            Opl3 chip;
            chip.write_register(1, 0x05, 0x01);
            // A key-on is timed on a lone carrier (a silent modulator, whose
            // phase restart would show as steps between 0 and -1 if it were
            // heard), the rest with both operators heard.
            set_up_channel(chip, {c.channel, c.what != key_on, c.what == key_on, 0x30});
            key(chip, c.channel, c.what != key_on);
            outputs[with_write] = run(chip, write_frame);
            if (with_write) {
                switch (c.what) {
                    case carrier_level:
                        chip.write_register(bank, 0x40 + carrier, 0x10);
                        break;
                    case carrier_wave:
                        chip.write_register(bank, 0xE0 + carrier, 0x06);
                        break;
                    case modulator_level:
                        chip.write_register(bank, static_cast<uint8_t>(0x40 + carrier - 3), 0x10);
                        break;
                    case fnum:
                        chip.write_register(bank, static_cast<uint8_t>(0xA0 + within), 0x80);
                        break;
                    case output_bits:
                        chip.write_register(bank, static_cast<uint8_t>(0xC0 + within), 0x01);
                        break;
                    case key_on:
                        key(chip, c.channel, true);
                        break;
                    case key_off:
                        key(chip, c.channel, false);
                        break;
                }
            }
            const std::vector<int16_t> rest = run(chip, total_frames - write_frame);
            outputs[with_write].insert(outputs[with_write].end(), rest.begin(), rest.end());
        }
        int first_change[2] = {-1, -1};
        for (int side = 0; side < 2; ++side) {
            for (int frame = 0; frame < total_frames && first_change[side] < 0; ++frame) {
                const auto i = static_cast<size_t>(2 * frame + side);
                if (outputs[0][i] != outputs[1][i]) {
                    first_change[side] = frame - write_frame;
                }
            }
        }
        EXPECT_EQ(first_change[0], c.a_frames)
            << "A, channel " << c.channel << ", write " << c.what;
        EXPECT_EQ(first_change[1], c.b_frames)
            << "B, channel " << c.channel << ", write " << c.what;
    }
}

TEST(Opl3, LoneFullLevelSineSpansPlusMinus4084AndNegativesAreOnesComplement) {
    Opl3 chip;
    chip.write_register(1, 0x05, 0x01);
    set_up_channel(chip, {0, false, true, 0x30});
    key(chip, 0, true);
    const std::vector<int16_t> out = run(chip, 4000);
    const auto [low, high] = std::minmax_element(out.begin() + 200, out.end());
    EXPECT_EQ(*high, 4084);
    EXPECT_EQ(*low, -4085);

    // Keyed off and released, the carrier still follows its wave's sign:
    // 0 on the positive half, -1 on the negative one.
    key(chip, 0, false);
    run(chip, 2000);
    const std::vector<int16_t> silent = run(chip, 1000);
    EXPECT_EQ(*std::max_element(silent.begin(), silent.end()), 0);
    EXPECT_EQ(*std::min_element(silent.begin(), silent.end()), -1);
}

TEST(Opl3, ChannelsAddAndEachSideClipsTo16Bits) {
    Opl3 chip;
    chip.write_register(1, 0x05, 0x01);
    for (int channel = 0; channel < 18; ++channel) {
        set_up_channel(chip, {channel, true, false, 0x30});
    }
    for (int channel = 0; channel < 18; ++channel) {
        key(chip, channel, true);
    }
    const std::vector<int16_t> out = run(chip, 4000);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 32767);
    EXPECT_EQ(*std::min_element(out.begin(), out.end()), -32768);
}

TEST(Opl3, OutputBitsPickTheSidesInOpl3ModeOnly) {
    struct Case {
        bool opl3;
        uint8_t bits;
        bool heard_a;
        bool heard_b;
    };
    // clang-format off
    const Case cases[] = {
        { true, 0x10,  true, false},
        { true, 0x20, false,  true},
        { true, 0x30,  true,  true},
        { true, 0xC0, false, false}, // outputs C and D are not mixed
        { true, 0x00, false, false},
        {false, 0x00,  true,  true},
        {false, 0x10,  true,  true},
    };
    // clang-format on
    for (const Case& c : cases) {
        for (int channel : {4, 13}) {
            Opl3 chip;
            chip.write_register(1, 0x05, c.opl3 ? 1 : 0);
            set_up_channel(chip, {channel, true, false, c.bits});
            key(chip, channel, true);
            const std::vector<int16_t> out = run(chip, 500);
            int16_t peak[2] = {0, 0};
            for (size_t i = 0; i < out.size(); ++i) {
                peak[i % 2] = std::max<int16_t>(peak[i % 2], out[i]);
            }
            EXPECT_EQ(peak[0] > 1000, c.heard_a)
                << "channel " << channel << " bits " << int{c.bits} << " opl3 " << c.opl3;
            EXPECT_EQ(peak[1] > 1000, c.heard_b)
                << "channel " << channel << " bits " << int{c.bits} << " opl3 " << c.opl3;
        }
    }
}

// Bank 1 takes its writes in OPL2 mode too (the mode switch lives there),
// and its channels sound on both sides as bank 0's do.
TEST(Opl3, BankOneWritesReachTheirRegistersInOpl2Mode) {
    Opl3 chip;
    set_up_channel(chip, {12, true, false, 0x00});
    key(chip, 12, true);
    const std::vector<int16_t> out = run(chip, 500);
    EXPECT_GT(*std::max_element(out.begin(), out.end()), 1000);
}

TEST(Opl3, BlocksOfAnySizeGiveTheSameFrames) {
    auto render = [](int block) {
        Opl3 chip;
        chip.write_register(1, 0x05, 0x01);
        chip.write_register(0, 0xBD, 0xE0);  // deep tremolo and vibrato, rhythm mode
        for (int channel : {0, 3, 9, 16}) {
            set_up_channel(chip, {channel, channel % 2 == 0, false, 0x30});
            chip.write_register(channel / 9,
                                static_cast<uint8_t>(0x20 + operator_offset[channel % 9]), 0xE1);
        }
        for (int channel : {0, 3, 9, 16}) {
            key(chip, channel, true);
        }
        chip.write_register(0, 0xBD, 0xFF);  // every drum
        std::vector<int16_t> out;
        for (int done = 0; done < 5000; done += block) {
            const std::vector<int16_t> part = run(chip, std::min(block, 5000 - done));
            out.insert(out.end(), part.begin(), part.end());
        }
        return out;
    };
    const std::vector<int16_t> whole = render(5000);
    EXPECT_EQ(render(1), whole);
    EXPECT_EQ(render(7), whole);
    EXPECT_EQ(render(1024), whole);
}

// Still operators are passed over, and a chip with every operator still is
// only clocked: whatever led to it and whatever ends it, the frames are
// those of the full computation. Each case plays a stream (register writes
// between blocks of frames) on a chip that may pass operators over and on
// one that may not.
TEST(Opl3Still, FramesAreThoseOfTheFullComputation) {
    using Step = std::function<void(Opl3&)>;
    // A note played and released, its frequency then set to 0: the phases
    // stand still wherever they were, and silent operators on a negative
    // half-wave give -1, with feedback on the modulator.
    const Step stopped_mid_wave = [](Opl3& chip) {
        chip.write_register(1, 0x05, 0x01);
        for (int channel : {0, 4, 11}) {
            set_up_channel(chip, {channel, channel != 4, false, 0x30});
            chip.write_register(channel / 9, static_cast<uint8_t>(0xC0 + channel % 9),
                                0x3F);  // feedback 7
            chip.write_register(channel / 9,
                                static_cast<uint8_t>(0xE0 + operator_offset[channel % 9]),
                                static_cast<uint8_t>(channel % 8));
            key(chip, channel, true);
        }
    };
    const Step released = [](Opl3& chip) {
        for (int channel : {0, 4, 11}) {
            key(chip, channel, false);
        }
    };
    const Step frequency_zero = [](Opl3& chip) {
        for (int channel : {0, 4, 11}) {
            chip.write_register(channel / 9, static_cast<uint8_t>(0xA0 + channel % 9), 0x00);
            chip.write_register(channel / 9, static_cast<uint8_t>(0xB0 + channel % 9), 0x00);
        }
    };
    const Step key_on_again = [](Opl3& chip) {
        chip.write_register(0, 0xA0, 0x44);
        key(chip, 0, true);
    };
    const Step lfo_bits = [](Opl3& chip) {
        chip.write_register(0, 0xBD, 0xC0);  // deep tremolo and vibrato
        for (int op : {0x00, 0x03, 0x11, 0x14}) {
            chip.write_register(0, static_cast<uint8_t>(0x20 + op), 0xC1);  // AM VIB
        }
    };
    const Step rhythm_on = [](Opl3& chip) { chip.write_register(0, 0xBD, 0x20); };
    const Step rhythm_off = [](Opl3& chip) { chip.write_register(0, 0xBD, 0x00); };

    // Each case says how many operators must have been still at once at
    // some point, so that it cannot pass by never passing one over.
    struct Case {
        const char* name;
        std::vector<std::pair<Step, int>> stream;  // writes, then this many frames
        int most_still;
    };
    const std::vector<Case> cases = {
        {"power-on, over many vibrato and tremolo steps", {{lfo_bits, 40000}}, 36},
        {"stopped mid-wave, then keyed on again",
         {{stopped_mid_wave, 3000}, {released, 2000}, {frequency_zero, 9000}, {key_on_again, 3000}},
         30},
        {"one note on while the rest are still",
         {{stopped_mid_wave, 3000}, {released, 2000}, {frequency_zero, 500}, {key_on_again, 3000}},
         30},
        {"rhythm mode keeps its drums going, and off lets them be still",
         {{rhythm_on, 5000}, {rhythm_off, 5000}, {stopped_mid_wave, 100}},
         36},
        {"the LFO stepping a still chip",
         {{stopped_mid_wave, 500}, {released, 1000}, {frequency_zero, 100}, {lfo_bits, 70000}},
         30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opl3 chip;
        Opl3 computed_chip;
        computed_chip.set_still_allowed(false);
        int most_still = 0;
        for (const auto& [step, count] : c.stream) {
            step(chip);
            step(computed_chip);
            // In small blocks, to see how many are still along the way.
            for (int done = 0; done < count; done += 100) {
                const int block = std::min(100, count - done);
                ASSERT_EQ(run(chip, block), run(computed_chip, block)) << "at frame " << done;
                most_still = std::max(most_still, chip.still_operators());
            }
            EXPECT_EQ(computed_chip.still_operators(), 0);
        }
        EXPECT_GE(most_still, c.most_still);
    }
}

// --- The pieces ---

// Steady envelope rates: a rate below 48 moves the attenuation by one step
// (4 + its low two bits) times every 2^(15 - rate / 4) frames; a rate from
// 48 on moves it by (4 + low bits) << (rate / 4 - 12) steps every 8 frames,
// up to 32 at 60 and above.
TEST(Opl3Envelope, DecayStepsFollowTheRate) {
    struct Case {
        int decay_rate;
        int key_scale;  // block * 2 + F-number bit 9, with KSR set
        int window_frames;
        int steps;
    };
    // clang-format off
    const Case cases[] = {
        { 1, 0, 4096,  1}, // rate 4
        { 4, 0, 2048,  4}, // rate 16: every 512 frames
        { 4, 3, 2048,  7}, // rate 19
        {11, 0,   32,  8}, // rate 44: every 4 frames
        {11, 1,   32, 10}, // rate 45
        {11, 2,   32, 12}, // rate 46
        {11, 3,   32, 14}, // rate 47
        {12, 0,   32, 16}, // rate 48: every 2 frames
        {12, 1,   32, 20}, // rate 49
        {12, 3,   32, 28}, // rate 51
        {13, 2,   32, 48}, // rate 54
        {14, 3,   16, 56}, // rate 59
        {15, 0,   16, 64}, // rate 60: 4 a frame
        {15, 3,   16, 64}, // rate 63
    };
    // clang-format on
    for (const Case& c : cases) {
        Opl3 chip;
        chip.write_register(0, 0x20, 0x30);  // EGT, KSR, multiple 0
        chip.write_register(0, 0x60, static_cast<uint8_t>(0xF0 | c.decay_rate));
        chip.write_register(0, 0x80, 0xF0);  // decay all the way down
        chip.write_register(0, 0xA0, 0x00);
        chip.write_register(
            0, 0xB0, static_cast<uint8_t>(0x20 | (c.key_scale / 2) << 2 | (c.key_scale & 1) << 1));
        run(chip, 40);  // attack, and into the decay
        ASSERT_EQ(chip.probe_operator(0).stage, Opl3::EnvelopeStage::decay)
            << "decay rate " << c.decay_rate;
        const int before = chip.probe_operator(0).attenuation;
        run(chip, c.window_frames);
        EXPECT_EQ(chip.probe_operator(0).attenuation - before, c.steps)
            << "decay rate " << c.decay_rate << ", key scale " << c.key_scale;
    }
}

// How the steps of the faster rates fall on the frames, from power-on:
// rates below 48 step on odd frames only; from 48 on, the low rate bits add
// steps on both frames of an envelope-clock tick, by its low two bits.
TEST(Opl3Envelope, StepPatternOfFastRates) {
    struct Case {
        int decay_rate;
        int key_scale;
        std::vector<int> increments;  // frames 40-55
    };
    const Case cases[] = {
        {11, 0, {0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0}},
        {11, 3, {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 1, 0, 1}},
        {12, 1, {0, 1, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1}},
        {12, 2, {0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1}},
        {13, 1, {1, 1, 2, 2, 1, 1, 1, 1, 1, 1, 2, 2, 1, 1, 1, 1}},
        {14, 2, {2, 2, 4, 4, 2, 2, 4, 4, 2, 2, 4, 4, 2, 2, 4, 4}},
    };
    for (const Case& c : cases) {
        Opl3 chip;
        chip.write_register(0, 0x20, 0x30);
        chip.write_register(0, 0x60, static_cast<uint8_t>(0xF0 | c.decay_rate));
        chip.write_register(0, 0x80, 0xF0);
        chip.write_register(
            0, 0xB0, static_cast<uint8_t>(0x20 | (c.key_scale / 2) << 2 | (c.key_scale & 1) << 1));
        run(chip, 40);
        std::vector<int> increments;
        for (size_t frame = 0; frame < c.increments.size(); ++frame) {
            const int before = chip.probe_operator(0).attenuation;
            run(chip, 1);
            increments.push_back(chip.probe_operator(0).attenuation - before);
        }
        EXPECT_EQ(increments, c.increments)
            << "decay rate " << c.decay_rate << ", key scale " << c.key_scale;
    }
}

TEST(Opl3Envelope, AttackSustainAndRelease) {
    Opl3 chip;
    chip.write_register(0, 0x20, 0x20);  // EGT: hold at the sustain level
    chip.write_register(0, 0x60, 0xFC);  // attack 15: instant; decay 12
    chip.write_register(0, 0x80, 0x2F);  // sustain level 2 (6 dB), release 15
    chip.write_register(0, 0xB0, 0x20);
    run(chip, 1);
    EXPECT_EQ(chip.probe_operator(0).attenuation, 0);
    run(chip, 200);
    EXPECT_EQ(chip.probe_operator(0).stage, Opl3::EnvelopeStage::sustain);
    EXPECT_EQ(chip.probe_operator(0).attenuation, 2 * 16);
    chip.write_register(0, 0xB0, 0x00);
    run(chip, 200);
    EXPECT_EQ(chip.probe_operator(0).stage, Opl3::EnvelopeStage::release);
    EXPECT_EQ(chip.probe_operator(0).attenuation, 0x1FF);

    // Attack rate 0 never leaves silence.
    chip.write_register(0, 0x60, 0x0C);
    chip.write_register(0, 0xB0, 0x20);
    run(chip, 2000);
    EXPECT_EQ(chip.probe_operator(0).stage, Opl3::EnvelopeStage::attack);
    EXPECT_EQ(chip.probe_operator(0).attenuation, 0x1FF);
}

// The phase advances by (F-number << block) / 2 times the multiple (MULT 0
// is one half; 11, 13 and 14 act as 10, 12 and 15) each frame, in 1/2^19
// of a cycle.
TEST(Opl3Phase, StepFollowsFnumBlockAndMultiple) {
    struct Case {
        int fnum;
        int block;
        int mult;
        uint32_t step;
    };
    // clang-format off
    const Case cases[] = {
        {0x200, 4,  1,   4096},
        {0x200, 4,  0,   2048},
        {0x200, 4,  2,   8192},
        {0x200, 4, 10,  40960},
        {0x200, 4, 11,  40960},
        {0x200, 4, 12,  49152},
        {0x200, 4, 13,  49152},
        {0x200, 4, 14,  61440},
        {0x200, 4, 15,  61440},
        {0x3FF, 7, 15, 982080},
        {    1, 0,  1,      0}, // block 0 drops the lowest bit
        {    3, 0,  1,      1},
    };
    // clang-format on
    for (const Case& c : cases) {
        Opl3 chip;
        chip.write_register(0, 0x20, static_cast<uint8_t>(c.mult));
        chip.write_register(0, 0xA0, static_cast<uint8_t>(c.fnum & 0xFF));
        chip.write_register(0, 0xB0, static_cast<uint8_t>(c.block << 2 | c.fnum >> 8));
        run(chip, 10);
        const uint32_t before = chip.probe_operator(0).phase;
        run(chip, 1);
        EXPECT_EQ(chip.probe_operator(0).phase - before, c.step)
            << "fnum " << c.fnum << " block " << c.block << " mult " << c.mult;
    }
}

// Vibrato bends the F-number by its top three bits over eight positions of
// 1024 frames each: 0, +half, +full, +half, 0, -half, -full, -half; the
// shallow depth (BD bit 6 clear) halves that again.
TEST(Opl3Phase, VibratoBendsTheFnumInEightPositions) {
    const int deep[8] = {0, 3, 7, 3, 0, -3, -7, -3};
    const int shallow[8] = {0, 1, 3, 1, 0, -1, -3, -1};
    for (const bool is_deep : {true, false}) {
        Opl3 chip;
        chip.write_register(0, 0xBD, is_deep ? 0x40 : 0x00);
        chip.write_register(0, 0x20, 0x41);  // vibrato, multiple 1
        chip.write_register(0, 0xA0, 0x80);
        chip.write_register(0, 0xB0, 0x03);  // F-number 0x380, block 0
        for (int position = 0; position < 8; ++position) {
            run(chip, 512);  // to the middle of the position
            const uint32_t before = chip.probe_operator(0).phase;
            run(chip, 1);
            const int fnum = 0x380 + (is_deep ? deep : shallow)[position];
            EXPECT_EQ(chip.probe_operator(0).phase - before, static_cast<uint32_t>(fnum >> 1))
                << (is_deep ? "deep" : "shallow") << " position " << position;
            run(chip, 511);
        }
    }
}

TEST(Opl3Noise, MaximalLengthRegisterSteppedOncePerSlot) {
    // A 23-bit register with the right taps returns to its start after
    // 2^23 - 1 steps and no sooner.
    uint32_t noise = 1;
    uint32_t steps = 0;
    do {
        noise = opl3_noise_step(noise);
        ++steps;
    } while (noise != 1 && steps <= (1u << 23));
    EXPECT_EQ(steps, (1u << 23) - 1);

    Opl3 chip;
    EXPECT_EQ(chip.noise(), 1u);
    uint32_t expected = 1;
    for (int frame = 0; frame < 3; ++frame) {
        run(chip, 1);
        for (int slot = 0; slot < 36; ++slot) {
            expected = opl3_noise_step(expected);
        }
        EXPECT_EQ(chip.noise(), expected) << "after frame " << frame;
    }
}

// --- Ports, timers and status ---

constexpr uint16_t base = 0x388;

// A register write as the player makes it: address, four delay reads, data,
// four delay reads.
void port_write(Opl3& chip, int bank, uint8_t reg, uint8_t value) {
    const auto address_port = static_cast<uint16_t>(base + 2 * bank);
    chip.write(address_port, reg);
    for (int i = 0; i < 4; ++i) {
        chip.read(address_port);
    }
    chip.write(static_cast<uint16_t>(address_port + 1), value);
    for (int i = 0; i < 4; ++i) {
        chip.read(static_cast<uint16_t>(address_port + 1));
    }
}

TEST(Opl3Timers, DetectionSequenceSeesTimerOneRunOut) {
    Opl3 chip;
    port_write(chip, 0, 0x04, 0x60);  // both timers masked
    port_write(chip, 0, 0x04, 0x80);  // flags reset
    const uint8_t first = chip.read(base);
    port_write(chip, 0, 0x02, 0xFF);  // timer 1 one tick from running out
    port_write(chip, 0, 0x04, 0x21);  // start timer 1, mask timer 2
    for (int i = 0; i < 200; ++i) {
        chip.read(base);
    }
    const uint8_t second = chip.read(base);
    EXPECT_EQ(first & 0xE0, 0x00);
    EXPECT_EQ(second & 0xE0, 0xC0);
    EXPECT_EQ(second & 0x1F, 0x00);
    port_write(chip, 0, 0x04, 0x60);
    port_write(chip, 0, 0x04, 0x80);
    EXPECT_EQ(chip.read(base), 0x00);
}

TEST(Opl3Timers, TimersRunOnBusTimeAndFramesAndHonourTheirMasks) {
    struct Case {
        const char* name;
        uint8_t timer1;
        uint8_t timer2;
        uint8_t control;
        int port_reads;  // about a microsecond each
        int frames;      // 20.1 microseconds each
        uint8_t status;
    };
    // clang-format off
    const Case cases[] = {
        {                  "timer 1 not yet run out", 0xFF, 0x00, 0x01,   0,    0, 0x00},
        {              "timer 1 at 255 within 80 us", 0xFF, 0x00, 0x01,  90,    0, 0xC0},
        {             "timer 2 at 255 within 320 us", 0x00, 0xFF, 0x02, 340,    0, 0xA0},
        {                 "timer 2 not within 80 us", 0x00, 0xFF, 0x02,  90,    0, 0x00},
        {                                     "both", 0xFF, 0xFF, 0x03, 340,    0, 0xE0},
        {              "masked timer 1 sets no flag", 0xFF, 0xFF, 0x43, 340,    0, 0xA0},
        {              "masked timer 2 sets no flag", 0xFF, 0xFF, 0x23, 340,    0, 0xC0},
        {                           "stopped timers", 0xFF, 0xFF, 0x00, 340,    0, 0x00},
        {         "timer 1 at 0: 256 ticks, not yet", 0x00, 0x00, 0x01,   0, 1000, 0x00},
        {   "timer 1 at 0: 256 ticks of four frames", 0x00, 0x00, 0x01,   0, 1030, 0xC0},
        {"timer 2 at 0: 256 ticks of sixteen frames", 0x00, 0x00, 0x02,   0, 4110, 0xA0},
    };
    // clang-format on
    for (const Case& c : cases) {
        Opl3 chip;
        port_write(chip, 0, 0x02, c.timer1);
        port_write(chip, 0, 0x03, c.timer2);
        port_write(chip, 0, 0x04, c.control);
        for (int i = 0; i < c.port_reads; ++i) {
            chip.read(base);
        }
        run(chip, c.frames);
        EXPECT_EQ(chip.read(base), c.status) << c.name;
    }
}

TEST(Opl3Ports, DataGoesToTheLatchedRegisterOfItsBankAndOtherReadsGiveFF) {
    struct Recorder : OplWriteObserver {
        std::vector<std::vector<int>> writes;
        void on_register_write(int bank, uint8_t reg, uint8_t value) override {
            writes.push_back({bank, reg, value});
        }
    };
    Opl3 chip;
    Recorder recorder;
    chip.set_write_observer(&recorder);
    port_write(chip, 0, 0xB3, 0x31);
    port_write(chip, 1, 0x05, 0x01);
    chip.write(base + 2, 0x42);
    chip.write(base + 1, 0x07);  // one latch: the data goes to bank 1's reg 42
    const std::vector<std::vector<int>> expected = {
        {0, 0xB3, 0x31}, {1, 0x05, 0x01}, {1, 0x42, 0x07}};
    EXPECT_EQ(recorder.writes, expected);
    EXPECT_EQ(chip.read(base + 1), 0xFF);
    EXPECT_EQ(chip.read(base + 2), 0xFF);
    EXPECT_EQ(chip.read(base + 3), 0xFF);

    chip.set_write_observer(nullptr);
    port_write(chip, 0, 0x20, 0x01);
    EXPECT_EQ(recorder.writes.size(), expected.size());
}

}  // namespace
}  // namespace fmdeck
