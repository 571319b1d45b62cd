/*
 * Builds small SOP songs in memory, loads them through a scratch file and compares what the Song
 * then holds with expected values. A test describes its song with SopBuilder, or cuts and alters
 * the builder's bytes, and passes it to a load helper that returns the result code and the console
 * output. Event lists are compared as text, time:value or time:number/duration for notes, so one
 * string checks the order, the values and the running sum of the deltas. Several tests fill parts
 * of the Song before loading; what remains of those values shows which fields the loader replaces
 * and which it leaves alone.
 */
#include "engine/song/sop_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engine/song/event_list_check.h"
#include "engine/song/sop_builder.h"
#include "testing/scratch_folder.h"

namespace fmdeck {
namespace {

// What a load reports besides the song data, which goes into the Song the test passes in.
struct Loaded {
    int result;
    std::string output;  // what went to the console
};

// The caller owns the Song, so a test can prefill it before the load and inspect it afterwards.
// DosFiles and the console are new for each call, so the open count and the output belong to this
// load alone.
Loaded load(const std::vector<uint8_t>& bytes, Song& song) {
    ScratchFile file(bytes);
    DosFiles dos;
    std::ostringstream output;
    DosConsole console(output);
    const int result = loadSop(file.path(), song, dos, console);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so cannot
    // stand in a function that returns one.
    EXPECT_EQ(dos.open_count(), 0) << "the file is closed on every way out";
    return {result, output.str()};
}

Loaded load(const SopBuilder& builder, Song& song) {
    return load(builder.bytes(), song);
}

// FM data that differs from entry to entry: first, first + 1, ...
std::array<uint8_t, 11> fm(uint8_t first) {
    std::array<uint8_t, 11> data{};
    for (std::size_t i = 0; i < data.size(); ++i) {
        // The sum is wider than a byte and the cast keeps its low 8 bits: fm(100) gives 100 to
        // 110, and a first value above 245 would wrap round to 0.
        data[i] = static_cast<uint8_t>(first + i);
    }
    return data;
}

// Eleven zero bytes, which is also what the tests expect in an instrument entry that neither the
// file nor the test has given FM data.
constexpr std::array<uint8_t, 11> noFm{};

TEST(LoadSop, ReadsHeaderInstrumentsAndEveryKindOfEvent) {
    // Deltas add up along a track. In the first track the pitch event comes at 6 and the pan event
    // at 6 + 6 = 12, where the second note also falls, its own delta being 0. In the control track
    // the second tempo comes at 0 + 30 + 10 = 40, although the event before it goes to a different
    // list.
    const SopBuilder builder =
        SopBuilder()
            .title("Morning Song")
            .percussive(1)
            .ticksPerBeat(24)
            .beatsPerMeasure(3)
            .addInstrument(SopInstrument::withFm("Piano", fm(1)))
            .addInstrument(SopInstrument::withFm("Bass", fm(100)))
            .addTrack({SopEvent::instrument(0, 1), SopEvent::volume(0, 90),
                       SopEvent::note(0, 60, 12), SopEvent::pitch(6, 130), SopEvent::pan(6, 255),
                       SopEvent::note(0, 62, 24)})
            .addTrack({SopEvent::note(48, 36, 48)})
            .controlTrack({SopEvent::tempo(0, 120), SopEvent::masterVolume(30, 100),
                           SopEvent::tempo(10, 90)});
    Song song;
    const Loaded loaded = load(builder, song);
    EXPECT_EQ(loaded.result, 1);
    EXPECT_EQ(loaded.output, "");

    EXPECT_EQ(fieldText(song.title), "Morning Song");
    EXPECT_EQ(song.percussive, 1);
    EXPECT_EQ(song.ticksPerBeat, 24);
    EXPECT_EQ(song.beatsPerMeasure, 3);
    EXPECT_EQ(fieldText(song.instruments[0].name), "Piano");
    EXPECT_EQ(song.instruments[0].fmData, fm(1));
    EXPECT_EQ(fieldText(song.instruments[1].name), "Bass");
    EXPECT_EQ(song.instruments[1].fmData, fm(100));
    EXPECT_EQ(song.instruments[2].fmData, noFm);

    EXPECT_EQ(eventsOf(song.instrumentLists[0]), "0:1");
    EXPECT_EQ(eventsOf(song.volumeLists[0]), "0:90");
    EXPECT_EQ(eventsOf(song.noteLists[0]), "0:60/12 12:62/24");
    // The stored pitch is the byte less 100, so 130 becomes 30; the pan byte 255 below is taken as
    // signed and becomes -1.
    EXPECT_EQ(eventsOf(song.pitchLists[0]), "6:30");
    EXPECT_EQ(eventsOf(song.panLists[0]), "12:-1");
    EXPECT_EQ(eventsOf(song.noteLists[1]), "48:36/48");
    EXPECT_EQ(eventsOf(song.volumeLists[1]), "");
    EXPECT_EQ(eventsOf(song.noteLists[2]), "");
    EXPECT_EQ(eventsOf(song.tempoList), "0:120 40:90");
    EXPECT_EQ(eventsOf(song.masterVolumeList), "30:100");
    // The longest track: the second channel track ends at 48, the control
    // track at 40. A note's duration does not lengthen the song.
    EXPECT_EQ(song.length, 48u);
}

TEST(LoadSop, TurnsAwayAWrongSignatureOrAFileTooShortForTheCounts) {
    const std::vector<uint8_t> good = SopBuilder().title("Never shown").bytes();
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // One pass for each signature byte, so a comparison that skipped a position would let one of
    // these files through. Flipping bit 0x20 changes only the letter's case, which shows that case
    // matters.
    for (std::size_t i = 0; i < 7; ++i) {
        std::vector<uint8_t> bytes = good;
        bytes[i] ^= 0x20;  // "Vanteul", "vAnteul", ...
        cases.push_back({"signature byte " + std::to_string(i), bytes});
    }
    cases.push_back({"empty file", {}});
    cases.push_back({"six bytes", std::vector<uint8_t>(good.begin(), good.begin() + 6)});
    // 7 bytes hold the signature alone. The longest of these, 74, is one byte short of the
    // smallest file that loads, which is 75 bytes.
    for (int size : {7, 60, 73, 74}) {  // 74: the track count, but no instrument count
        cases.push_back({std::to_string(size) + " bytes",
                         std::vector<uint8_t>(good.begin(), good.begin() + size)});
    }
    for (const Case& c : cases) {
        Song song;
        // Marks left in the song before the load. A refused file must change nothing, so these
        // values, the default title and the zero ticks per beat are all expected afterwards. A
        // loader that stored header fields before it had checked for the counts would show the
        // file's title here.
        song.instruments[0].fmData = fm(7);
        song.length = 1234;
        const Loaded loaded = load(c.bytes, song);
        EXPECT_EQ(loaded.result, -1) << c.name;
        EXPECT_EQ(loaded.output, "Corrupt SOP File....\n") << c.name;
        EXPECT_EQ(fieldText(song.title), "Designed by doruvex...") << c.name;
        EXPECT_EQ(song.ticksPerBeat, 0) << c.name;
        EXPECT_EQ(song.instruments[0].fmData, fm(7)) << c.name;
        EXPECT_EQ(song.length, 1234u) << c.name;
    }
}

// A file that cannot be opened gives the same -1 as a corrupt one, but without the complaint, so
// only the console output tells the two apart. The load helper is not used because it creates the
// file it loads.
TEST(LoadSop, AMissingFileFailsSilently) {
    Song song;
    DosFiles dos;
    std::ostringstream output;
    DosConsole console(output);
    EXPECT_EQ(loadSop("/no/such/folder/song.sop", song, dos, console), -1);
    EXPECT_EQ(output.str(), "");
    EXPECT_EQ(fieldText(song.title), "Designed by doruvex...");
}

TEST(LoadSop, AFileEndingRightAfterTheCountsIsASongWithNothingInIt) {
    // The header promises three channel tracks, but the cut at 75 bytes leaves none of them in the
    // file. Loading still succeeds, and the length of 99 left from before must be replaced by 0.
    std::vector<uint8_t> bytes = SopBuilder().title("Short").channelTrackCount(3).bytes();
    bytes.resize(75);
    Song song;
    song.length = 99;
    EXPECT_EQ(load(bytes, song).result, 1);
    EXPECT_EQ(fieldText(song.title), "Short");
    EXPECT_EQ(song.length, 0u);
}

TEST(LoadSop, TitlesKeep30CharactersAndNames19) {
    const std::string t31(31, 'T');
    const std::string t30(30, 'T');
    const std::string n19(19, 'N');
    // The explicit size keeps the bytes after the NUL; built from the literal alone, the string
    // would end after "ab" and the case would test nothing new.
    const std::string withNul("ab\0cd", 5);
    struct Case {
        std::string field;   // as written in the file
        std::string loaded;  // as the song holds it
    };
    // clang-format off
    const Case titles[] = {
        {    t31,  t30}, // the 31st byte makes room for the NUL
        {    t30,  t30},
        {withNul, "ab"},
        {     "",   ""},
    };
    // clang-format on
    for (const Case& c : titles) {
        Song song;
        ASSERT_EQ(load(SopBuilder().title(c.field), song).result, 1);
        EXPECT_EQ(fieldText(song.title), c.loaded) << c.field;
        // Index 30 is the place after the 30 characters a title can keep, so the terminator has to
        // be there even when the title fills its field.
        EXPECT_EQ(song.title[30], '\0');
    }

    // clang-format off
    const Case names[] = {
        {    n19,  n19},
        {withNul, "ab"},
        {     "",   ""},
    };
    // clang-format on
    for (const Case& c : names) {
        Song song;
        // With no zero byte in the old name, the loader has to supply the terminator itself; any
        // old letters it left before that would show up in the text.
        song.instruments[0].name.fill('z');  // an older name is replaced whole
        ASSERT_EQ(
            load(SopBuilder().addInstrument(SopInstrument::withFm(c.field, noFm)), song).result, 1);
        EXPECT_EQ(fieldText(song.instruments[0].name), c.loaded) << c.field;
        EXPECT_EQ(song.instruments[0].name[19], '\0');
    }
}

TEST(LoadSop, TypeTwelveRecordsAreShortAndKeepTheEntrysFmData) {
    SopInstrument odd = SopInstrument::withFm("Lead", fm(50));
    // A type other than 12, but next to it, on a record that does carry FM data. It must be read
    // at full size; were it taken for a short record, its FM bytes would be read as the start of
    // the next one.
    odd.type = 11;
    const SopBuilder builder = SopBuilder()
                                   .addInstrument(SopInstrument::withoutFm("Snare"))
                                   .addInstrument(odd)
                                   .addInstrument(SopInstrument::withoutFm("Hat"))
                                   .addTrack({SopEvent::note(3, 70, 1)});
    Song song;
    // Entries 0 and 2 receive records without FM data, so these values must survive while the
    // names beside them change.
    song.instruments[0].fmData = fm(10);
    song.instruments[2].fmData = fm(20);
    song.instruments[3].fmData = fm(30);  // beyond the file's records
    std::strcpy(song.instruments[3].name.data(), "Kept");
    ASSERT_EQ(load(builder, song).result, 1);

    EXPECT_EQ(fieldText(song.instruments[0].name), "Snare");
    EXPECT_EQ(song.instruments[0].fmData, fm(10));
    EXPECT_EQ(fieldText(song.instruments[1].name), "Lead");
    EXPECT_EQ(song.instruments[1].fmData, fm(50));
    EXPECT_EQ(fieldText(song.instruments[2].name), "Hat");
    EXPECT_EQ(song.instruments[2].fmData, fm(20));
    EXPECT_EQ(fieldText(song.instruments[3].name), "Kept");
    EXPECT_EQ(song.instruments[3].fmData, fm(30));
    // The track after the records is found where the short records put it.
    EXPECT_EQ(eventsOf(song.noteLists[0]), "3:70/1");
}

TEST(LoadSop, OnlyCountedEventTypesAdvanceATracksTime) {
    // Each case is one channel track: the case's events, then a volume event
    // of delta 5, whose time tells which deltas counted.
    struct Case {
        const char* name;
        std::vector<SopEvent> before;
        const char* volumes;
    };
    // The deltas here add up to 1 + 2 + 3 + 4 = 10, so the volume event would land at 15 instead
    // of 5 if these types counted.
    const std::vector<SopEvent> uncountedTypes = {SopEvent::raw(1, 0, 0), SopEvent::raw(2, 9, 0),
                                                  SopEvent::raw(3, 200, 0),
                                                  SopEvent::raw(4, 255, 9)};
    // clang-format off
    const std::vector<SopEvent> uncountedBetweenCounted = {
        SopEvent::pitch(1, 0), SopEvent::raw(50, 1, 0), SopEvent::pan(2, 0)};
    // Expected times are the counted deltas plus the final 5. In the last case 1 + 2 + 5 = 8, with
    // the 50 left out; in the note case 7 + 5 = 12, as the duration of 100 does not move time on.
    const Case cases[] = {
        {               "type 1 not counted",       {SopEvent::raw(10, 1, 0)},  "5:77"},
        { "types 0, 9, 200, 255 not counted",                  uncountedTypes,  "5:77"},
        {        "tempo counted, not stored",      {SopEvent::tempo(10, 120)}, "15:77"},
        {"master volume counted, not stored", {SopEvent::masterVolume(20, 1)}, "25:77"},
        {                     "note counted",    {SopEvent::note(7, 60, 100)}, "12:77"},
        {        "uncounted between counted",         uncountedBetweenCounted,  "8:77"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SopTrack track(c.before);
        // The probe comes last, so it also shows that the events before it were passed over at
        // their right size: one misjudged by a byte would garble its delta and value.
        track.events.push_back(SopEvent::volume(5, 77));
        Song song;
        ASSERT_EQ(load(SopBuilder().addTrack(track), song).result, 1) << c.name;
        EXPECT_EQ(eventsOf(song.volumeLists[0]), c.volumes) << c.name;
        EXPECT_EQ(eventsOf(song.tempoList), "") << c.name;
        EXPECT_EQ(eventsOf(song.masterVolumeList), "") << c.name;
    }
}

TEST(LoadSop, TheControlTrackStoresOnlyTempoAndMasterVolume) {
    // A note there is four bytes long and only advances time, as do the
    // channel kinds; the bytes after it are the next event, not a duration.
    const SopBuilder builder = SopBuilder().controlTrack(
        {SopEvent::note(4, 60, 0), SopEvent::tempo(1, 100), SopEvent::volume(2, 1),
         SopEvent::pitch(3, 2), SopEvent::instrument(4, 3), SopEvent::pan(5, 4),
         SopEvent::raw(6, 1, 0), SopEvent::masterVolume(7, 64)});
    Song song;
    ASSERT_EQ(load(builder, song).result, 1);
    // The note's 4 and the tempo's own 1 give 5. The next four events add 2 + 3 + 4 + 5 to reach
    // 19, the type 1 event's 6 is not counted, and the master volume's 7 gives 26, which is also
    // the song's length.
    EXPECT_EQ(eventsOf(song.tempoList), "5:100");
    EXPECT_EQ(eventsOf(song.masterVolumeList), "26:64");
    for (int track = 0; track < 20; ++track) {
        EXPECT_EQ(song.noteLists[track].head(), nullptr);
        EXPECT_EQ(song.volumeLists[track].head(), nullptr);
        EXPECT_EQ(song.pitchLists[track].head(), nullptr);
        EXPECT_EQ(song.instrumentLists[track].head(), nullptr);
        EXPECT_EQ(song.panLists[track].head(), nullptr);
    }
    EXPECT_EQ(song.length, 26u);
}

TEST(LoadSop, ValueBytesBecomeTheirKindsValues) {
    // Each delta is 0, so the events share time 0 and the lists must keep them in file order.
    const SopBuilder builder = SopBuilder().addTrack(
        {SopEvent::pitch(0, 0), SopEvent::pitch(0, 100), SopEvent::pitch(0, 255),
         SopEvent::pan(0, 200), SopEvent::pan(0, 127), SopEvent::pan(0, 128), SopEvent::pan(0, 0),
         SopEvent::note(0, 255, 65535), SopEvent::instrument(0, 200), SopEvent::volume(0, 255)});
    Song song;
    ASSERT_EQ(load(builder, song).result, 1);
    // Pitch bytes lose 100, giving -100 to 155, which does not fit in a signed byte. Pan bytes are
    // read as signed: 200 becomes 200 - 256 = -56, and 127 and 128 are the two sides of the change
    // of sign.
    EXPECT_EQ(eventsOf(song.pitchLists[0]), "0:-100 0:0 0:155");
    EXPECT_EQ(eventsOf(song.panLists[0]), "0:-56 0:127 0:-128 0:0");
    EXPECT_EQ(eventsOf(song.noteLists[0]), "0:255/65535");
    // Instrument numbers are kept as read, even past the table's 128 entries.
    EXPECT_EQ(eventsOf(song.instrumentLists[0]), "0:200");
    EXPECT_EQ(eventsOf(song.volumeLists[0]), "0:255");
}

TEST(LoadSop, AChunkWithLength94725IsPassedOverWhole) {
    // Its events would be notes at time 60000; they are never read, and the
    // chunk adds nothing to the length. The next chunk starts 94725 bytes
    // after its length field.
    const SopBuilder builder =
        SopBuilder()
            .addTrack(SopTrack::passedOver({SopEvent::note(60000, 1, 1), SopEvent::note(0, 2, 2)}))
            .addTrack({SopEvent::note(9, 64, 3)})
            .controlTrack(SopTrack::passedOver({SopEvent::tempo(50000, 1)}));
    Song song;
    ASSERT_EQ(load(builder, song).result, 1);
    EXPECT_EQ(eventsOf(song.noteLists[0]), "");
    EXPECT_EQ(eventsOf(song.noteLists[1]), "9:64/3");
    EXPECT_EQ(eventsOf(song.tempoList), "");
    // Had the events of either passed-over chunk been read, the length would be at least 50000.
    EXPECT_EQ(song.length, 9u);

    // Only 94725 itself: a length field one less is an ordinary chunk.
    SopTrack almost{SopEvent::note(4, 1, 1)};
    almost.lengthField = 94724;
    Song other;
    ASSERT_EQ(load(SopBuilder().addTrack(almost), other).result, 1);
    EXPECT_EQ(eventsOf(other.noteLists[0]), "4:1/1");
}

TEST(LoadSop, TimesKeepTheirLow16BitsWhileTheLengthKeepsAll32) {
    const SopBuilder builder =
        SopBuilder()
            .addTrack({SopEvent::note(65535, 60, 1), SopEvent::volume(6, 3)})
            .addTrack({SopEvent::volume(65535, 1), SopEvent::volume(65535, 2),
                       SopEvent::volume(65535, 3)})
            .controlTrack({SopEvent::tempo(65535, 100), SopEvent::tempo(1, 101)});
    Song song;
    ASSERT_EQ(load(builder, song).result, 1);
    EXPECT_EQ(eventsOf(song.noteLists[0]), "65535:60/1");
    EXPECT_EQ(eventsOf(song.volumeLists[0]), "5:3");  // 65541
    // The full times are 65535, 131070 and 196605; less multiples of 65536 they become 65535,
    // 65534 and 65533. The events stay in file order, so times can fall along a list.
    EXPECT_EQ(eventsOf(song.volumeLists[1]), "65535:1 65534:2 65533:3");
    EXPECT_EQ(eventsOf(song.tempoList), "65535:100 0:101");
    // The second channel track's full time, 196605, which is kept although none of the stored
    // event times can show it.
    EXPECT_EQ(song.length, 3u * 65535);
}

TEST(LoadSop, NoCountedEventsGiveLengthZero) {
    // Three ways to count nothing: a track with only uncounted types, an empty track, and a
    // control track with only an uncounted type. The old length must still be cleared.
    const SopBuilder builder = SopBuilder()
                                   .addTrack({SopEvent::raw(500, 1, 0), SopEvent::raw(600, 9, 0)})
                                   .addTrack({})
                                   .controlTrack({SopEvent::raw(700, 0, 0)});
    Song song;
    song.length = 4321;  // from an earlier song
    ASSERT_EQ(load(builder, song).result, 1);
    EXPECT_EQ(song.length, 0u);
}

TEST(LoadSop, ACutFileKeepsEverythingThatEndsBeforeTheCut) {
    // The same song cut at every byte past the counts: an instrument record
    // or an event counts only when all its bytes are in the file, and the
    // loader still succeeds.
    const SopBuilder builder =
        SopBuilder()
            .addInstrument(SopInstrument::withFm("One", fm(1)))
            .addInstrument(SopInstrument::withoutFm("Two"))
            .addInstrument(SopInstrument::withFm("Three", fm(3)))
            .addTrack({SopEvent::note(1, 60, 2), SopEvent::volume(1, 50), SopEvent::note(1, 61, 2)})
            .controlTrack({SopEvent::tempo(3, 120), SopEvent::tempo(4, 130)});
    const std::vector<uint8_t> whole = builder.bytes();
    const SopLayout layout = builder.layout();
    // The first record starts at byte 96. A record with FM data takes 39 bytes and one without
    // takes 28, the difference being the 11 FM bytes, so the ends are 135, 163 and 202.
    const std::size_t recordEnds[] = {96 + 39, 96 + 39 + 28, 96 + 39 + 28 + 39};
    // The layout gives the offset where an event starts. A note takes 6 bytes, two more than the 4
    // of the other events, for its 16-bit duration.
    const std::size_t firstNoteEnd = layout.events[0][0] + 6;
    const std::size_t volumeEnd = layout.events[0][1] + 4;
    const std::size_t secondNoteEnd = layout.events[0][2] + 6;
    const std::size_t firstTempoEnd = layout.events[1][0] + 4;
    const std::size_t secondTempoEnd = layout.events[1][1] + 4;
    // The last event has to end with the file; otherwise the loop below would not show what a cut
    // inside that event does.
    ASSERT_EQ(secondTempoEnd, whole.size());

    // A cut record leaves its entry as it was: no name, and entry 1 (a
    // type-12 record) keeps its earlier FM data in any case.
    const char* const names[] = {"One", "Two", "Three"};
    const std::array<uint8_t, 11> loadedFm[] = {fm(1), fm(22), fm(3)};
    const std::array<uint8_t, 11> earlierFm[] = {noFm, fm(22), noFm};

    // The upper bound is included, so the last round loads the uncut song and checks the complete
    // result.
    for (std::size_t size = 75; size <= whole.size(); ++size) {
        Song song;
        song.instruments[1].fmData = fm(22);
        const Loaded loaded = load(std::vector<uint8_t>(whole.begin(), whole.begin() + size), song);
        ASSERT_EQ(loaded.result, 1) << "cut at " << size;
        EXPECT_EQ(loaded.output, "") << "cut at " << size;

        for (std::size_t i = 0; i < 3; ++i) {
            const bool wholeRecord = size >= recordEnds[i];
            EXPECT_EQ(fieldText(song.instruments[i].name), wholeRecord ? names[i] : "")
                << "cut at " << size << ", record " << i;
            EXPECT_EQ(song.instruments[i].fmData, wholeRecord ? loadedFm[i] : earlierFm[i])
                << "cut at " << size << ", record " << i;
        }
        const char* const notes = size >= secondNoteEnd  ? "1:60/2 3:61/2"
                                  : size >= firstNoteEnd ? "1:60/2"
                                                         : "";
        EXPECT_EQ(eventsOf(song.noteLists[0]), notes) << "cut at " << size;
        EXPECT_EQ(eventsOf(song.volumeLists[0]), size >= volumeEnd ? "2:50" : "")
            << "cut at " << size;
        const char* const tempos = size >= secondTempoEnd  ? "3:120 7:130"
                                   : size >= firstTempoEnd ? "3:120"
                                                           : "";
        EXPECT_EQ(eventsOf(song.tempoList), tempos) << "cut at " << size;
        // The longest end time among the events still whole, tested from the latest cut backwards.
        // The channel track reaches 1, 2 and then 3; the first tempo, also at 3, adds nothing, and
        // the second raises the length to 3 + 4 = 7.
        const uint32_t length = size >= secondTempoEnd  ? 7
                                : size >= firstTempoEnd ? 3
                                : size >= secondNoteEnd ? 3
                                : size >= volumeEnd     ? 2
                                : size >= firstNoteEnd  ? 1
                                                        : 0;
        EXPECT_EQ(song.length, length) << "cut at " << size;
    }
}

TEST(LoadSop, TracksAndRecordsBeyondTheSongsRoomAreReadPast) {
    // 130 instrument records and 22 channel tracks: records 128 and 129 and
    // tracks 20 and 21 have no place in the song; the control track after
    // them is still found. The surplus tracks' times do not lengthen the song.
    SopBuilder builder;
    // Short and long records alternate, so both sizes occur among the two surplus records, 128 and
    // 129. Each must be passed over at its own size, or the tracks after them would not be found.
    for (int i = 0; i < 130; ++i) {
        const std::string name = "I" + std::to_string(i);
        builder.addInstrument(i % 2 == 0
                                  ? SopInstrument::withoutFm(name)
                                  : SopInstrument::withFm(name, fm(static_cast<uint8_t>(i))));
    }
    for (int track = 0; track < 22; ++track) {
        // Each track has its own time, so a track stored in the wrong place shows: track 19 is at
        // 1900, while the surplus tracks at 2000 and 2100 would raise the length if they counted.
        builder.addTrack({SopEvent::note(static_cast<uint16_t>(track * 100), 40, 1)});
    }
    builder.controlTrack({SopEvent::tempo(5, 140)});
    Song song;
    ASSERT_EQ(load(builder, song).result, 1);

    EXPECT_EQ(fieldText(song.instruments[126].name), "I126");
    EXPECT_EQ(song.instruments[126].fmData, noFm);  // type 12
    EXPECT_EQ(fieldText(song.instruments[127].name), "I127");
    EXPECT_EQ(song.instruments[127].fmData, fm(127));
    for (int track = 0; track < 20; ++track) {
        EXPECT_EQ(eventsOf(song.noteLists[track]), std::to_string(track * 100) + ":40/1")
            << "track " << track;
    }
    EXPECT_EQ(eventsOf(song.tempoList), "5:140");
    EXPECT_EQ(song.length, 1900u);
}

TEST(LoadSop, EventsThatFindNoMemoryAreLostAndLoadingGoesOn) {
    const SopBuilder builder = SopBuilder()
                                   .addTrack({SopEvent::note(1, 60, 1), SopEvent::note(1, 61, 1),
                                              SopEvent::note(1, 62, 1)})
                                   .controlTrack({SopEvent::tempo(10, 120)});
    // Declared before the song, and so destroyed after it, because the song takes its event nodes
    // from this heap.
    CountingNodeHeap heap;
    Song song(heap);
    // One node can be had and the later requests fail: the first note is stored, and the other two
    // notes and the tempo event make up the three failed allocations counted below.
    heap.failAfter(1);
    const Loaded loaded = load(builder, song);
    EXPECT_EQ(loaded.result, 1);
    EXPECT_EQ(loaded.output, "");
    EXPECT_EQ(eventsOf(song.noteLists[0]), "1:60/1");
    EXPECT_TRUE(isWellFormed(song.noteLists[0]));
    EXPECT_EQ(eventsOf(song.tempoList), "");
    EXPECT_EQ(heap.failedAllocations(), 3);
    // The lost tempo event still moves the control track's time to 10, so the length does not
    // depend on whether events could be stored.
    EXPECT_EQ(song.length, 10u);
}

}  // namespace
}  // namespace fmdeck
