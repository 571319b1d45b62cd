/*
 * Builds small songs with SopBuilder and compares the resulting bytes with values written out by
 * hand. The loader is never run here, so the builder is held to the file format itself and not to
 * what a reader accepts. Offsets are added up from the start of the file, each part beginning
 * where the previous one ends, so a part of the wrong size also upsets the checks after it. No
 * builder is shared between tests.
 */
#include "engine/song/sop_builder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "testing/scratch_folder.h"

namespace fmdeck {
namespace {

// Copies the range out. There is no bounds check: from + count must not exceed the size of the
// vector.
std::vector<uint8_t> slice(const std::vector<uint8_t>& bytes, std::size_t from, std::size_t count) {
    return {bytes.begin() + static_cast<std::ptrdiff_t>(from),
            bytes.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

TEST(SopBuilder, WritesTheHeaderAtItsOffsets) {
    const std::vector<uint8_t> file = SopBuilder()
                                          .title("Tune")
                                          .percussive(1)
                                          .ticksPerBeat(24)
                                          .beatsPerMeasure(3)
                                          .addInstrument({})
                                          .addTrack({})
                                          .addTrack({})
                                          .bytes();
    // Two empty channel tracks still take a 6-byte chunk header each, and the third 6 is the
    // control track, written although it was never set: 153 bytes. ASSERT stops the test here,
    // before the fixed indexes below could read past a shorter file.
    ASSERT_EQ(file.size(), 96u + 39 + 6 + 6 + 6);
    EXPECT_EQ(slice(file, 0, 7), (std::vector<uint8_t>{'v', 'a', 'n', 't', 'e', 'u', 'l'}));
    EXPECT_EQ(slice(file, 23, 5), (std::vector<uint8_t>{'T', 'u', 'n', 'e', 0}));
    EXPECT_EQ(file[53], 0);
    EXPECT_EQ(file[54], 1);
    EXPECT_EQ(file[56], 24);
    EXPECT_EQ(file[58], 3);
    EXPECT_EQ(file[73], 2);  // channel tracks
    EXPECT_EQ(file[74], 1);  // instrument records
}

TEST(SopBuilder, WritesRecordsAndChunksOneAfterTheOther) {
    const SopBuilder builder =
        SopBuilder()
            .addInstrument(SopInstrument::withoutFm("ABC"))
            .addInstrument(SopInstrument::withFm("D", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}))
            .addTrack({SopEvent::note(0x0102, 60, 0x0304), SopEvent::volume(5, 99)})
            .controlTrack({SopEvent::note(7, 61, 0xFFFF), SopEvent::tempo(0, 120)});
    const std::vector<uint8_t> file = builder.bytes();

    // A type-12 record has no FM data: 28 bytes.
    EXPECT_EQ(slice(file, 96, 12),
              (std::vector<uint8_t>{12, 0, 0, 0, 0, 0, 0, 0, 0, 'A', 'B', 'C'}));
    // The name field holds 19 bytes and "ABC" fills three, so 16 NULs follow, up to the record's
    // end at 96 + 28.
    EXPECT_EQ(slice(file, 96 + 12, 16), std::vector<uint8_t>(16, 0));
    const std::size_t second = 96 + 28;
    EXPECT_EQ(file[second], 0);
    EXPECT_EQ(file[second + 9], 'D');
    EXPECT_EQ(slice(file, second + 28, 11),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));

    // The channel track: count 2, length 10, a 6-byte note, a 4-byte volume.
    const std::size_t track = second + 39;
    EXPECT_EQ(slice(file, track, 16),
              (std::vector<uint8_t>{2, 0, 10, 0, 0, 0,  //
                                    0x02, 0x01, 2, 60, 0x04, 0x03, 5, 0, 4, 99}));
    // The control track: a note there has no duration.
    const std::size_t control = track + 16;
    // The duration 0xFFFF passed to the note appears nowhere: both events take 4 bytes, which
    // gives the length 8.
    EXPECT_EQ(slice(file, control, 14),
              (std::vector<uint8_t>{2, 0, 8, 0, 0, 0, 7, 0, 2, 61, 0, 0, 3, 120}));
    EXPECT_EQ(file.size(), control + 14);

    const SopLayout layout = builder.layout();
    EXPECT_EQ(layout.instrumentRecords, (std::vector<std::size_t>{96, second}));
    EXPECT_EQ(layout.channelTracks, (std::vector<std::size_t>{track}));
    EXPECT_EQ(layout.controlTrack, control);
    ASSERT_EQ(layout.events.size(), 2u);
    // The first event follows the 6-byte chunk header. The second lies 6 bytes further on because
    // the note carries a duration; in the control track the step is only 4.
    EXPECT_EQ(layout.events[0], (std::vector<std::size_t>{track + 6, track + 12}));
    EXPECT_EQ(layout.events[1], (std::vector<std::size_t>{control + 6, control + 10}));
    EXPECT_EQ(layout.size, file.size());
}

TEST(SopBuilder, WritesWhatALoaderMustSurvive) {
    SopTrack lying{SopEvent::volume(1, 2)};
    lying.eventCount = 7;
    // The truthful values would be a count of 1 and a length of 6, the 4-byte event plus two extra
    // bytes.
    lying.lengthField = 0xDEADBEEF;
    lying.extraBytes = {0xAA, 0xBB};
    const std::vector<uint8_t> file = SopBuilder()
                                          .signature("VANTEUL!")
                                          .title(std::string(40, 'x'))
                                          .channelTrackCount(200)
                                          .instrumentCount(255)
                                          .headerByte(55, 0x77)
                                          .headerByte(74, 3)   // wins over the count
                                          .headerByte(500, 1)  // no such header byte
                                          .addTrack(lying)
                                          .addTrack(SopTrack::passedOver({SopEvent::note(1, 2, 3)}))
                                          .bytes();
    EXPECT_EQ(slice(file, 0, 7), (std::vector<uint8_t>{'V', 'A', 'N', 'T', 'E', 'U', 'L'}));
    EXPECT_EQ(slice(file, 23, 31), std::vector<uint8_t>(31, 'x'));
    EXPECT_EQ(file[54], 0);  // the title was cut at its field
    EXPECT_EQ(file[55], 0x77);
    EXPECT_EQ(file[73], 200);
    EXPECT_EQ(file[74], 3);
    EXPECT_EQ(slice(file, 96, 12),
              (std::vector<uint8_t>{7, 0, 0xEF, 0xBE, 0xAD, 0xDE, 1, 0, 4, 2, 0xAA, 0xBB}));
    // The passed-over chunk: length field 94725, and a body of that size that
    // starts with its note.
    const std::size_t passed = 96 + 12;
    // 94725 is 0x17205, so the length field reads 05 72 01 00, low byte first.
    EXPECT_EQ(slice(file, passed, 12), (std::vector<uint8_t>{1, 0, 0x05, 0x72, 0x01, 0x00,  //
                                                             1, 0, 2, 2, 3, 0}));
    // The note's 6 bytes lie inside the 94725 and are not added to them.
    EXPECT_EQ(file.size(), passed + 6 + 94725 + 6);  // then the empty control track
}

TEST(SopBuilder, TruncatesAndSaves) {
    SopBuilder builder;
    builder.title("Cut").addTrack({SopEvent::note(0, 60, 1)});
    const std::vector<uint8_t> whole = builder.bytes();
    // The whole file has 96 + 12 + 6 = 114 bytes, so the cut at 100 falls inside the track's
    // length field, after two of its four bytes.
    builder.truncateAt(100);
    const std::vector<uint8_t> cut = builder.bytes();
    EXPECT_EQ(cut, slice(whole, 0, 100));
    // The layout describes the file before truncation, so the limit of 100 does not change its
    // size.
    EXPECT_EQ(builder.layout().size, whole.size());
    // Replaces the earlier limit, which also lets save below write the whole file.
    builder.truncateAt(100'000);  // beyond the end: the whole file
    EXPECT_EQ(builder.bytes(), whole);

    ScratchFile place(std::vector<uint8_t>{});
    ASSERT_TRUE(builder.save(place.path()));
    std::ifstream in(place.path(), std::ios::binary);
    // Stream buffer iterators take every byte as it is, without skipping whitespace, up to the end
    // of the stream.
    const std::vector<uint8_t> saved{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(saved, whole);
    // The path leads through a regular file as if it were a folder, so it cannot be opened
    // whatever the user's permissions.
    EXPECT_FALSE(builder.save(place.path() + "/no/such/folder"));
}

}  // namespace
}  // namespace fmdeck
