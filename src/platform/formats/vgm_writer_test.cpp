/*
 * Checks the bytes of a VGM file against values counted by hand: the header's fields, the commands
 * and waits, the loop point and the tag. Tests of single features drive a Vgm, a writer on an
 * output in memory: writes and marks go in, then finish() completes the file and hands back its
 * bytes, which are read at their offsets. The stream test builds its writers directly, since it
 * compares outputs that can seek, cannot seek and keep nothing.
 */
#include "platform/formats/vgm_writer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/formats/little_endian.h"
#include "testing/memory_output.h"

namespace fmdeck {
namespace {

// The header takes 0x80 bytes, so this gives the commands, the end command 0x66 and, when there is
// one, the tag after it.
std::vector<uint8_t> data_of(const std::vector<uint8_t>& file) {
    return {file.begin() + 0x80, file.end()};
}

// A writer on a file in memory; finish() gives the file.
struct Vgm {
    // The writer holds a reference to the file, so the file must stay declared first: members are
    // built in this order and destroyed in reverse.
    MemoryOutput file;
    VgmWriter writer{file};
    void set_tag(const VgmTag& tag) { writer.set_tag(tag); }
    void write(uint32_t frame, int bank, uint8_t reg, uint8_t value) {
        writer.write(frame, bank, reg, value);
    }
    void mark_loop(uint32_t frame) { writer.mark_loop(frame); }
    std::vector<uint8_t> finish(uint32_t frames) {
        writer.finish(frames);
        return file.bytes;
    }
};

TEST(VgmWriter, HeaderNamesTheYmf262AndCountsTheSamples) {
    Vgm vgm;
    const auto file = vgm.finish(49716);  // one second
    ASSERT_EQ(file.size(), 0x80u + 3 + 1);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "Vgm ");
    EXPECT_EQ(le32_at(file.data() + 0x04), file.size() - 4);
    EXPECT_EQ(le32_at(file.data() + 0x08), 0x151u);
    EXPECT_EQ(le32_at(file.data() + 0x18), 44100u);
    EXPECT_EQ(le32_at(file.data() + 0x1C), 0u);  // no loop
    // The offset counts from its own field: 0x34 + 0x4C = 0x80, where the commands start.
    EXPECT_EQ(le32_at(file.data() + 0x34), 0x4Cu);
    EXPECT_EQ(le32_at(file.data() + 0x5C), 14318180u);
    // 44100 samples are 0xAC44, low byte first after the wait command 0x61.
    EXPECT_EQ(data_of(file), (std::vector<uint8_t>{0x61, 0x44, 0xAC, 0x66}));
}

TEST(VgmWriter, WritesOnBothBanksWithWaitsBetween) {
    Vgm vgm;
    // The bank picks the command: 0x5F for bank 1, 0x5E for bank 0. Both writes fall on frame 0,
    // so no wait stands between them.
    vgm.write(0, 1, 0x05, 0x01);
    vgm.write(0, 0, 0xB0, 0x31);
    // 10 * 44100 / 49716 is 8.87, rounded down to 8. A short wait packs its length into the
    // command as 0x70 + samples - 1, hence 0x77.
    vgm.write(10, 0, 0xA0, 0x59);     // frame 10 is sample 8: a short wait of 8
    // 44092 is 0xAC3C. Finishing at this same frame then adds no further wait.
    vgm.write(49716, 0, 0xB0, 0x11);  // sample 44100: 44092 more
    const auto file = vgm.finish(49716);
    const std::vector<uint8_t> expected = {
        0x5F, 0x05, 0x01,  //
        0x5E, 0xB0, 0x31,  //
        0x77,              // wait 8
        0x5E, 0xA0, 0x59,  //
        0x61, 0x3C, 0xAC,  // wait 44092
        0x5E, 0xB0, 0x11,  //
        0x66,
    };
    EXPECT_EQ(data_of(file), expected);
    EXPECT_EQ(le32_at(file.data() + 0x18), 44100u);
}

TEST(VgmWriter, LongGapsSplitIntoWaitsOf65535) {
    Vgm vgm;
    const auto file = vgm.finish(49716 * 3);  // 132300 samples
    // A wait holds 16 bits: 132300 = 65535 + 65535 + 1230, and 1230 is 0x04CE.
    const std::vector<uint8_t> expected = {0x61, 0xFF, 0xFF, 0x61, 0xFF,
                                           0xFF, 0x61, 0xCE, 0x04, 0x66};
    EXPECT_EQ(data_of(file), expected);
}

TEST(VgmWriter, LoopPointsAtTheFirstCommandAfterTheMark) {
    Vgm vgm;
    vgm.write(0, 0, 0x01, 0x20);
    // Marked before the write at the same frame, so that write belongs to the loop.
    vgm.mark_loop(49716);
    vgm.write(49716, 0, 0xB0, 0x31);
    const auto file = vgm.finish(2 * 49716);
    // Data: write (3), wait 44100 (3), then the loop's first write at 0x86.
    EXPECT_EQ(le32_at(file.data() + 0x1C) + 0x1C, 0x80u + 6);
    EXPECT_EQ(file[0x86], 0x5E);
    // The field at 0x20 holds the loop's length, not its start: 88200 - 44100.
    EXPECT_EQ(le32_at(file.data() + 0x20), 44100u);
    EXPECT_EQ(le32_at(file.data() + 0x18), 88200u);
}

TEST(VgmWriter, LoopAtTheEndIsLeftOut) {
    Vgm vgm;
    // A loop from frame 100 to an end at frame 100 would hold no samples, so both loop fields stay
    // 0.
    vgm.mark_loop(100);
    const auto file = vgm.finish(100);
    EXPECT_EQ(le32_at(file.data() + 0x1C), 0u);
    EXPECT_EQ(le32_at(file.data() + 0x20), 0u);
}

TEST(VgmWriter, FramesGoingBackCountAsTheLatest) {
    Vgm vgm;
    vgm.write(100, 0, 0x20, 1);
    vgm.write(50, 0, 0x20, 2);
    // The end follows the same rule: frame 0 lies before the last write, so the file ends at frame
    // 100, which is sample 88.
    const auto file = vgm.finish(0);
    EXPECT_EQ(le32_at(file.data() + 0x18), VgmWriter::sample_of_frame(100));
}

// A GD3 tag read as a VGM player reads it: from the offset at 0x14, its
// eleven texts in UTF-16LE.
std::vector<std::u16string> gd3_texts(const std::vector<uint8_t>& file) {
    const uint32_t at = le32_at(file.data() + 0x14) + 0x14;
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function that
    // gives texts cannot do.
    EXPECT_EQ(std::string(file.begin() + at, file.begin() + at + 4), "Gd3 ");
    EXPECT_EQ(le32_at(file.data() + at + 4), 0x100u);
    const uint32_t length = le32_at(file.data() + at + 8);
    EXPECT_EQ(at + 12 + length, file.size()) << "the tag ends the file";
    // One text is open from the start; each 0 closes it and opens the next, so after eleven texts
    // an empty twelfth is left to drop.
    std::vector<std::u16string> texts(1);
    for (uint32_t i = at + 12; i + 1 < at + 12 + length; i += 2) {
        const char16_t unit = le16_at(file.data() + i);
        if (unit == 0) {
            texts.emplace_back();
        } else {
            texts.back() += unit;
        }
    }
    texts.pop_back();  // after the last text's 0
    return texts;
}

TEST(VgmWriter, TheTagNamesTheTrackTheSystemAndTheCreatorAfterTheData) {
    Vgm vgm;
    vgm.set_tag({"Caf\xC3\xA9 \xE2\x99\xAA", "IBM PC", "fmdeck 0.1.0"});
    vgm.write(0, 0, 0x01, 0x20);
    const auto file = vgm.finish(49716);
    EXPECT_EQ(le32_at(file.data() + 0x04), file.size() - 4) << "the end of the file covers it";
    EXPECT_EQ(file[0x80 + 3 + 3], 0x66) << "the data ends before the tag";
    const std::vector<std::u16string> texts = gd3_texts(file);
    ASSERT_EQ(texts.size(), 11u);
    EXPECT_EQ(texts[0], u"Caf\u00E9 \u266A");
    EXPECT_EQ(texts[4], u"IBM PC");
    EXPECT_EQ(texts[9], u"fmdeck 0.1.0");
    for (const int empty : {1, 2, 3, 5, 6, 7, 8, 10}) {
        EXPECT_EQ(texts[static_cast<size_t>(empty)], u"") << empty;
    }
    Vgm untagged;
    EXPECT_EQ(le32_at(untagged.finish(49716).data() + 0x14), 0u) << "no tag asked, none given";
}

// A file longer than the writer's blocks, to a file and to a stream: on the
// stream the header comes first, from the plan that a writer on an output
// keeping nothing made of the same writes, and the bytes are the file's.
TEST(VgmWriter, AStreamGetsTheFilesBytesFromAPlan) {
    const auto record = [](VgmWriter& vgm) {
        vgm.set_tag({"Long", "IBM PC", "fmdeck"});
        // Steps of 7 alternate the banks, 7 being odd, and hit 200004 = 7 * 28572 for the mark.
        // The 57143 writes of 3 bytes with one-byte waits between them come to some 228 thousand
        // bytes, past three blocks (196608).
        for (uint32_t frame = 0; frame < 400000; frame += 7) {
            vgm.write(frame, frame % 2, static_cast<uint8_t>(frame), 0x20);
            if (frame == 200004) {
                vgm.mark_loop(frame);
            }
        }
        return vgm.finish(400100);
    };
    MemoryOutput file;
    VgmWriter onFile(file);
    const VgmLayout layout = record(onFile);
    ASSERT_GT(file.bytes.size(), 3u * 64 * 1024) << "several blocks";
    EXPECT_EQ(le32_at(file.bytes.data() + 0x04), file.bytes.size() - 4);
    EXPECT_EQ(le32_at(file.bytes.data() + 0x1C) + 0x1C, 0x80 + layout.loop_offset);

    NullOutput nothing;
    VgmWriter planning(nothing);
    // The layout depends on the calls alone, not on the output, which is what lets a dry run plan
    // the stream.
    EXPECT_EQ(record(planning), layout);
    MemoryOutput stream(false);
    VgmWriter onStream(stream, layout);
    EXPECT_EQ(record(onStream), layout);
    EXPECT_EQ(stream.bytes, file.bytes);

    VgmLayout wrong = layout;
    wrong.total_samples += 1;
    MemoryOutput other(false);
    VgmWriter misplanned(other, wrong);
    EXPECT_THROW(record(misplanned), std::runtime_error) << "a plan that does not hold";
    MemoryOutput unplanned(false);
    // Braces are needed: with parentheses the statement would declare a variable named unplanned
    // instead of building a writer on it.
    EXPECT_THROW(VgmWriter{unplanned}, std::logic_error);
}

}  // namespace
}  // namespace fmdeck
