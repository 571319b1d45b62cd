/*
 * Drives the FM voice layer against a recording chip and compares the register writes that come
 * out, in order, with literal tables. Most tests build a fresh Driver, make the preparing calls,
 * empty the log with writes(), make the call under test and read the log again, so that a table
 * row holds what this one call wrote. The state in voices() is compared beside the log, because
 * some calls change stored values and write nothing. Voices 0-8 sit on bank 0 and 11-19 on bank 1;
 * in rhythm mode voices 6-10 become the five drums, with operators and channels of their own.
 */
#include "engine/fm/voices.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/pc/recording_device.h"
#include "testing/opl_writes.h"

namespace fmdeck {
namespace {

// The address ports of the chip's two register banks; the data port lies one above each. An
// expected write names its bank by this port, then the register and the value.
constexpr uint16_t bank0 = 0x388;
constexpr uint16_t bank1 = 0x38A;

using Bytes = std::array<uint8_t, fm_instrument_bytes>;
using Writes = std::vector<OplWrite>;

// The driver on a recording chip at 0x388, initialised, with its log empty.
struct Driver {
    // The rhythm switch has to follow opl_init, since no write reaches a port before it. What the
    // two calls wrote is cleared, so that a test sees its own traffic alone.
    explicit Driver(uint8_t rhythm = 0) {
        bus.claim(0x388, 4, chip);
        opl.opl_init(0x388);
        voices.fm_set_rhythm_mode(rhythm);
        chip.clear();
    }
    // The register writes since the last call.
    Writes writes() {
        // Reading also empties the log, so a bare writes() between two calls drops the traffic of
        // the preparation.
        Writes result = opl_writes(chip.log());
        chip.clear();
        return result;
    }

    // The order of the members matters: they are built as declared, and the bus needs the lock,
    // opl the bus and voices opl.
    MachineLock lock;
    PortBus bus{lock};
    RecordingDevice chip;
    OplAccess opl{bus};
    FmVoices voices{opl};
};

// Byte 5 (feedback and connection) and byte 7 (carrier level) vary; the rest
// of the instrument is recognisable in the log.
Bytes instrument(uint8_t byte5, uint8_t byte1 = 0x4A, uint8_t byte7 = 0x8F) {
    // Bytes 0-4 go to the modulator's registers 0x20, 0x40, 0x60, 0x80 and 0xE0, bytes 6-10 to the
    // same registers of the carrier, and byte 5 to the channel's 0xC0. The waveform bytes 0xFD and
    // 0x0E have bits set above the low three, so that the masking to 5 and 6 shows.
    return {0x21, byte1, 0xF2, 0x34, 0xFD, byte5, 0x31, byte7, 0xE3, 0x45, 0x0E};
}

// The low eight bits of the F-number go to 0xA0; 0xB0 takes its top two bits, the block from bit 2
// up and the key-on bit 0x20. Note 60 is semitone 0 with F-number 345, 0x159, in block 60 / 12 - 1
// = 4, so 0xB0 gets 0x20 + 0x10 + 1 = 0x31. Note 255 is semitone 3, with its block held at 7.
TEST(FmVoices, NoteOnWritesFnumberAndBlockWithTheKeyOnBit) {
    struct Case {
        int voice;
        uint8_t note;
        // Counted in F-number steps, not semitones, and without effect on the block: 345 - 128 =
        // 217 stays in block 4 and loses its high bits, which gives 0xD9 and 0x30.
        int8_t offset;
        Writes writes;
    };
    // clang-format off
    const Case cases[] = {
        { 0,  60,    0, {{bank0, 0xA0, 0x59}, {bank0, 0xB0, 0x31}}}, // middle C, block 4
        {11,  69,    0, {{bank1, 0xA0, 0x44}, {bank1, 0xB0, 0x32}}}, // A 440 on bank 1
        {19,  69,    0, {{bank1, 0xA8, 0x44}, {bank1, 0xB8, 0x32}}},
        { 4,  67,  -10, {{bank0, 0xA4, 0xFB}, {bank0, 0xB4, 0x31}}}, // 517 - 10: borrow
        { 1,  71,  127, {{bank0, 0xA1, 0x0A}, {bank0, 0xB1, 0x33}}}, // 651 + 127: carry
        { 0,  60, -128, {{bank0, 0xA0, 0xD9}, {bank0, 0xB0, 0x30}}},
        { 0,   0,    0, {{bank0, 0xA0, 0x59}, {bank0, 0xB0, 0x21}}}, // notes 0-23: block 0
        { 0,   5,    0, {{bank0, 0xA0, 0xCC}, {bank0, 0xB0, 0x21}}},
        { 0,  17,    0, {{bank0, 0xA0, 0xCC}, {bank0, 0xB0, 0x21}}},
        { 0,  23,    0, {{bank0, 0xA0, 0x8B}, {bank0, 0xB0, 0x22}}},
        { 0,  24,    0, {{bank0, 0xA0, 0x59}, {bank0, 0xB0, 0x25}}},
        { 0, 107,    0, {{bank0, 0xA0, 0x8B}, {bank0, 0xB0, 0x3E}}}, // block 7
  // Past block 7 the block stays at 7 and the semitone is kept.
        { 0, 108,    0, {{bank0, 0xA0, 0x59}, {bank0, 0xB0, 0x3D}}},
        { 0, 131,    0, {{bank0, 0xA0, 0x8B}, {bank0, 0xB0, 0x3E}}},
        { 0, 132,    0, {{bank0, 0xA0, 0x59}, {bank0, 0xB0, 0x3D}}},
        { 0, 255,    0, {{bank0, 0xA0, 0x9A}, {bank0, 0xB0, 0x3D}}}, // D#
    };
    // clang-format on
    for (const auto& c : cases) {
        Driver d;
        // The offset is stored before the note, which must pick it up. A pitch change writes
        // registers of its own, so the log is emptied before the note is played.
        d.voices.fm_set_pitch(c.voice, c.offset);
        d.writes();
        d.voices.fm_note_on(c.voice, c.note);
        EXPECT_EQ(d.writes(), c.writes)
            << "voice " << c.voice << " note " << int{c.note} << " offset " << int{c.offset};
        EXPECT_EQ(d.voices.voices()[c.voice].last_note, c.note);
        // Kept as the register's bit, 0x20, not as a flag of 1.
        EXPECT_EQ(d.voices.voices()[c.voice].key_on, 0x20);
    }
}

// The block and F-number must stay in 0xB0 on release, or the note would change pitch while it
// dies away. Voice 3 on note 69 has 0x32 there, and without 0x20 that is 0x12. Voice 5 had no note
// and gets 0x00: the release works from the recorded register, not from the stored note 60, which
// would give 0x11.
TEST(FmVoices, NoteOffClearsOnlyTheKeyOnBitOfTheRecordedValue) {
    struct Case {
        int voice;
        int note;  // -1: no note since the reset
        Writes writes;
    };
    const Case cases[] = {
        {3, 69, {{bank0, 0xB3, 0x12}}},
        {12, 60, {{bank1, 0xB1, 0x11}}},
        {5, -1, {{bank0, 0xB5, 0x00}}},
    };
    for (const auto& c : cases) {
        Driver d;
        if (c.note >= 0) {
            d.voices.fm_note_on(c.voice, static_cast<uint8_t>(c.note));
            d.writes();
        }
        d.voices.fm_note_off(c.voice);
        EXPECT_EQ(d.writes(), c.writes) << "voice " << c.voice;
        EXPECT_EQ(d.voices.voices()[c.voice].key_on, 0);
    }
}

// One step up from note 60 is 346, 0x15A, so 0xA0 gets 0x5A. The key-on bit goes out again only if
// the note is still held, 0x31 against 0x11; a pitch change on a released voice must not strike it
// anew.
TEST(FmVoices, PitchRewritesTheLastNoteAndKeepsTheKeyAsItIs) {
    struct Case {
        const char* name;
        std::function<void(FmVoices&)> before;
        Writes writes;
    };
    // clang-format off
    const Case cases[] = {
        {                        "sounding",
         [](FmVoices& v) { v.fm_note_on(0, 60); },
         {{bank0, 0xA0, 0x5A}, {bank0, 0xB0, 0x31}}   },
        {                        "released",
         [](FmVoices& v) {
         v.fm_note_on(0, 60);
         v.fm_note_off(0);
         }, {{bank0, 0xA0, 0x5A}, {bank0, 0xB0, 0x11}}},
        {"no note since the reset: note 60",
         [](FmVoices&) {},
         {{bank0, 0xA0, 0x5A}, {bank0, 0xB0, 0x11}}   },
    };
    // clang-format on
    for (const auto& c : cases) {
        Driver d;
        c.before(d.voices);
        d.writes();
        d.voices.fm_set_pitch(0, 1);
        EXPECT_EQ(d.writes(), c.writes) << c.name;
        EXPECT_EQ(d.voices.voices()[0].pitch_offset, 1) << c.name;
    }
}

// The chip's six level bits attenuate: 0 is loudest, 63 quietest. The carrier gets 63 - volume / 2
// under the instrument's key-scale bits, and its own level 15 plays no part: volume 64 gives 31,
// 0x1F, which with 0x80 makes 0x9F. By the same division 127 and 126 both give level 0, and 1 and
// 0 both give 63.
TEST(FmVoices, VolumeReplacesTheCarrierLevelAndScalesAnAdditiveModulator) {
    struct Case {
        int voice;
        // An additive modulator is heard directly, so it has to follow the volume as well, but
        // scaled from its own level. Level 10 is 53 steps above silence; volume 64 leaves 27 of
        // them, so the level becomes 36 and the byte 0x64. Volume 127 leaves it at 0x4A.
        uint8_t byte5;  // bit 0: additive
        int volume;
        // What voices() keeps, limited to 127: both 200 and -1 are stored as 127.
        uint8_t stored;
        Writes writes;
    };
    // Carrier byte 0x8F (key-scale 2, level 15), modulator byte 0x4A (key-scale
    // 1, level 10).
    // clang-format off
    const Case cases[] = {
        { 0, 0x00, 127, 127,                      {{bank0, 0x43, 0x80}}},
        { 0, 0x00, 126, 126,                      {{bank0, 0x43, 0x80}}},
        { 0, 0x00,  64,  64,                      {{bank0, 0x43, 0x9F}}},
        { 0, 0x00,   1,   1,                      {{bank0, 0x43, 0xBF}}},
        { 0, 0x00,   0,   0,                      {{bank0, 0x43, 0xBF}}},
        { 0, 0x00, 200, 127,                      {{bank0, 0x43, 0x80}}}, // above 127
        { 0, 0x00,  -1, 127,                      {{bank0, 0x43, 0x80}}}, // negative, taken as unsigned
        { 8, 0x00, 127, 127,                      {{bank0, 0x55, 0x80}}},
        {14, 0x00,   0,   0,                      {{bank1, 0x4B, 0xBF}}},
        { 0, 0x01,  64,  64, {{bank0, 0x43, 0x9F}, {bank0, 0x40, 0x64}}},
        { 0, 0x01, 127, 127, {{bank0, 0x43, 0x80}, {bank0, 0x40, 0x4A}}},
        { 0, 0x01,   0,   0, {{bank0, 0x43, 0xBF}, {bank0, 0x40, 0x7F}}},
        {19, 0x0F,  64,  64, {{bank1, 0x55, 0x9F}, {bank1, 0x52, 0x64}}},
    };
    // clang-format on
    for (const auto& c : cases) {
        Driver d;
        // The instrument comes first, because the volume takes the key-scale bits and the
        // modulator's level from the bytes stored with it.
        d.voices.fm_set_instrument(c.voice, instrument(c.byte5));
        d.writes();
        d.voices.fm_set_volume(c.voice, c.volume);
        EXPECT_EQ(d.writes(), c.writes)
            << "voice " << c.voice << " byte 5 " << int{c.byte5} << " volume " << c.volume;
        EXPECT_EQ(d.voices.voices()[c.voice].volume, c.stored) << "volume " << c.volume;
    }
}

// The channel's 0xC0 register is the first write, with 0, and the last, with the output bits, so
// that a half-programmed voice is not heard. The last value joins the output bits 0x30 to the low
// four bits of byte 5: 0xFC gives 0x3C. The level write just before it comes from the stored
// volume and replaces the instrument's own.
TEST(FmVoices, InstrumentProgramsBothOperatorsBetweenOutputsOffAndOn) {
    struct Case {
        const char* name;
        // Nonzero puts voices 7 and 9 on single operators, 0x14 and 0x15, with the outputs of
        // channels 7 and 8. Voice 6, the bass drum, keeps both of its operators.
        uint8_t rhythm;
        int voice;
        uint8_t byte5;
        Writes writes;
    };
    // clang-format off
    const Case cases[] = {
        {   "two operators, bank 0",
         0,  4,
         0xFC, {{bank0, 0xC4, 0x00},
 {bank0, 0x29, 0x21},
 {bank0, 0x49, 0x4A},
 {bank0, 0x69, 0xF2},
 {bank0, 0x89, 0x34},
 {bank0, 0xE9, 0x05},  // waveform: three bits
 {bank0, 0x2C, 0x31},
 {bank0, 0x4C, 0x8F},
 {bank0, 0x6C, 0xE3},
 {bank0, 0x8C, 0x45},
 {bank0, 0xEC, 0x06},
 {bank0, 0x4C, 0x9F},  // the stored volume, 64
 {bank0, 0xC4, 0x3C}}},
        {        "additive, bank 1",
         0, 13,
         0x0B, {{bank1, 0xC2, 0x00},
 {bank1, 0x22, 0x21},
 {bank1, 0x42, 0x4A},
 {bank1, 0x62, 0xF2},
 {bank1, 0x82, 0x34},
 {bank1, 0xE2, 0x05},
 {bank1, 0x25, 0x31},
 {bank1, 0x45, 0x8F},
 {bank1, 0x65, 0xE3},
 {bank1, 0x85, 0x45},
 {bank1, 0xE5, 0x06},
 {bank1, 0x45, 0x9F},
 {bank1, 0x42, 0x64},
 {bank1, 0xC2, 0x3B}}},
        {"bass drum: two operators",
         1,  6,
         0x00, {{bank0, 0xC6, 0x00},
 {bank0, 0x30, 0x21},
 {bank0, 0x50, 0x4A},
 {bank0, 0x70, 0xF2},
 {bank0, 0x90, 0x34},
 {bank0, 0xF0, 0x05},
 {bank0, 0x33, 0x31},
 {bank0, 0x53, 0x8F},
 {bank0, 0x73, 0xE3},
 {bank0, 0x93, 0x45},
 {bank0, 0xF3, 0x06},
 {bank0, 0x53, 0x9F},
 {bank0, 0xC6, 0x30}}},
 // A single-operator drum takes bytes 0-5 only, and is never additive.
        {              "top cymbal",
         1,  9,
         0x0B, {{bank0, 0xC8, 0x00},
 {bank0, 0x35, 0x21},
 {bank0, 0x55, 0x4A},
 {bank0, 0x75, 0xF2},
 {bank0, 0x95, 0x34},
 {bank0, 0xF5, 0x05},
 {bank0, 0x55, 0x5F},
 {bank0, 0xC8, 0x3B}}},
        {              "snare drum",
         1,  7,
         0x01, {{bank0, 0xC7, 0x00},
 {bank0, 0x34, 0x21},
 {bank0, 0x54, 0x4A},
 {bank0, 0x74, 0xF2},
 {bank0, 0x94, 0x34},
 {bank0, 0xF4, 0x05},
 {bank0, 0x54, 0x5F},
 {bank0, 0xC7, 0x31}}},
    };
    // clang-format on
    for (const auto& c : cases) {
        Driver d(c.rhythm);
        // This volume has to outlive the instrument: 64 turns the level byte 0x8F into 0x9F, and a
        // one-operator drum's 0x4A into 0x5F.
        d.voices.fm_set_volume(c.voice, 64);
        d.writes();
        d.voices.fm_set_instrument(c.voice, instrument(c.byte5));
        EXPECT_EQ(d.writes(), c.writes) << c.name;
    }
}

// A one-operator drum keeps byte 1 as its carrier level and leaves the modulator level at 0, so
// 0x11 lands in another field in each row and 0x77 is not taken for the tom-tom. Its additive flag
// stays 0 although bit 0 of byte 5 is set, and its note 36 comes from the switch to rhythm mode.
TEST(FmVoices, InstrumentStoresTheLevelsThatVolumeUses) {
    struct Case {
        const char* name;
        uint8_t rhythm;
        int voice;
        uint8_t byte5;
        FmVoice expected;
    };
    // output bits, additive, volume, modulator level, carrier level, pitch, note, key
    // clang-format off
    const Case cases[] = {
        {"two operators", 0, 2, 0x01, {0x30, 1, 0, 0x11, 0x77, 0, 60, 0}},
        {      "tom-tom", 1, 8, 0x01, {0x30, 0, 0, 0x00, 0x11, 0, 36, 0}},
    };
    // clang-format on
    for (const auto& c : cases) {
        Driver d(c.rhythm);
        d.voices.fm_set_instrument(c.voice, instrument(c.byte5, 0x11, 0x77));
        EXPECT_EQ(d.voices.voices()[c.voice], c.expected) << c.name;
    }
}

TEST(FmVoices, DirectWritesDriveThePortsWithTheirOwnDelays) {
    Driver d;
    d.voices.fm_set_instrument(0, instrument(0x00));
    const std::vector<PortAccess> log = d.chip.log();
    // Thirteen register writes: outputs off, five bytes for each operator, the carrier level for
    // the volume, outputs on. Each takes ten port accesses: the address, four delay reads, the
    // data, four more reads.
    ASSERT_EQ(log.size(), 13u * 10);
    const auto delays = [](uint16_t port) {
        return std::vector<PortAccess>(4, PortAccess::in(port, 0));
    };
    // The port of the last four reads is a parameter because it is the one part of the sequence
    // that differs between the writes checked below.
    const auto write = [&](uint8_t reg, uint8_t value, uint16_t last_delay_port) {
        std::vector<PortAccess> accesses = {PortAccess::out(0x388, reg)};
        const auto first = delays(0x388);
        const auto last = delays(last_delay_port);
        accesses.insert(accesses.end(), first.begin(), first.end());
        accesses.push_back(PortAccess::out(0x389, value));
        accesses.insert(accesses.end(), last.begin(), last.end());
        return accesses;
    };
    // The operator write: after each of the first four data bytes the delay
    // reads the address port, after the waveform the data port.
    EXPECT_EQ(std::vector(log.begin() + 10, log.begin() + 20), write(0x20, 0x21, 0x388));
    // Write n fills the accesses from 10 * n on. Counting the write that turns the outputs off as
    // 0, the modulator's 0x80 is write 4, its waveform write 5 and the carrier's waveform write
    // 10.
    EXPECT_EQ(std::vector(log.begin() + 40, log.begin() + 50), write(0x80, 0x34, 0x388));
    EXPECT_EQ(std::vector(log.begin() + 50, log.begin() + 60), write(0xE0, 0x05, 0x389));
    EXPECT_EQ(std::vector(log.begin() + 100, log.begin() + 110), write(0xE3, 0x06, 0x389));

    // The pan write: the sequence of a register write.
    d.chip.clear();
    // The instrument's byte 5 was 0, so the value is the output bit 0x10 alone.
    d.voices.fm_set_pan(0, 2);
    EXPECT_EQ(d.chip.log(), write(0xC0, 0x10, 0x389));
}

// Positions 0, 1 and 2 stand for the output bits 0x20, 0x30 and 0x10. They are joined to the
// instrument's low four bits, so position 0 over 0x0B writes 0x2B; writing the output bits alone
// would wipe feedback and connection.
TEST(FmVoices, PanSetsTheOutputBitsOverTheInstrumentsFeedbackWithoutRecordingThem) {
    struct Case {
        uint8_t rhythm;
        int voice;
        int pan;
        Writes writes;
        uint8_t output_bits;
    };
    // Every voice gets an instrument with feedback and connection 0x0B first.
    // clang-format off
    const Case cases[] = {
        {0,  2,   0, {{bank0, 0xC2, 0x2B}}, 0x20},
        {0,  2,   1, {{bank0, 0xC2, 0x3B}}, 0x30},
        {0,  2,   2, {{bank0, 0xC2, 0x1B}}, 0x10},
        {0, 15,   2, {{bank1, 0xC4, 0x1B}}, 0x10},
        {1,  9,   0, {{bank0, 0xC8, 0x2B}}, 0x20}, // top cymbal: the tom-tom's channel
        {1, 10,   0, {{bank0, 0xC7, 0x2B}}, 0x20}, // hi-hat: the snare drum's channel
  // Only three positions: anything else leaves the voice as it is.
        {0,  2,   3,                    {}, 0x30},
        {0,  2,  -1,                    {}, 0x30},
        {0,  2, 200,                    {}, 0x30},
    };
    // clang-format on
    for (const auto& c : cases) {
        Driver d(c.rhythm);
        d.voices.fm_set_instrument(c.voice, instrument(0x0B));
        d.writes();
        // A copy from before the call. The pan is kept in the voice's output_bits and goes out to
        // the chip, but the register shadow has to stay as the instrument left it.
        const OplShadow recorded = d.opl.shadow();
        d.voices.fm_set_pan(c.voice, c.pan);
        EXPECT_EQ(d.writes(), c.writes) << "voice " << c.voice << " pan " << c.pan;
        EXPECT_EQ(d.voices.voices()[c.voice].output_bits, c.output_bits)
            << "voice " << c.voice << " pan " << c.pan;
        EXPECT_EQ(d.opl.shadow(), recorded) << "voice " << c.voice << " pan " << c.pan;
    }
}

// The write that ends an instrument change must take its output bits from the stored pan. Position
// 0 is 0x20, so the last write is 0x2B; the default 0x30 would put the voice back in the centre
// with each new instrument.
TEST(FmVoices, PanCarriesIntoTheNextInstrument) {
    Driver d;
    d.voices.fm_set_pan(5, 0);
    d.writes();
    d.voices.fm_set_instrument(5, instrument(0x0B));
    EXPECT_EQ(d.writes().back(), (OplWrite{bank0, 0xC5, 0x2B}));
}

// The tom-tom goes to note 36 and the snare to 43, a fifth up, both in block 2: 345 gives 0x59 and
// 0x09, 517 gives 0x05 and 0x0A. Neither value has the key-on bit, as drums are struck through
// 0xBD, whose bit 0x20 turns the mode on after the tuning. Switching off writes 0xBD alone and
// leaves the notes and the pitch as they were.
TEST(FmVoices, RhythmModeTunesTomTomAndSnareThenEnablesTheDrums) {
    struct Case {
        uint8_t on;
        Writes writes;
    };
    // clang-format off
    const Case cases[] = {
        {   1,
         {{bank0, 0xA8, 0x59},
         {bank0, 0xB8, 0x09},
         {bank0, 0xA7, 0x05},
         {bank0, 0xB7, 0x0A},
         {bank0, 0xBD, 0x20}}       },
        {0x80,
         {{bank0, 0xA8, 0x59},
         {bank0, 0xB8, 0x09},
         {bank0, 0xA7, 0x05},
         {bank0, 0xB7, 0x0A},
         {bank0, 0xBD, 0x20}}       },
        {   0, {{bank0, 0xBD, 0x00}}},
    };
    // clang-format on
    for (const auto& c : cases) {
        Driver d;
        d.voices.fm_set_pitch(8, 9);  // put back to 0 by the switch
        d.writes();
        d.voices.fm_set_rhythm_mode(c.on);
        EXPECT_EQ(d.writes(), c.writes) << "on " << int{c.on};
        // The argument is kept as given, 0x80 included, so a reader has to test it for nonzero,
        // not for 1.
        EXPECT_EQ(d.voices.rhythm(), c.on);
        EXPECT_EQ(d.voices.voices()[8].last_note, c.on != 0 ? 36 : 60);
        EXPECT_EQ(d.voices.voices()[8].pitch_offset, c.on != 0 ? 0 : 9);
        EXPECT_EQ(d.voices.voices()[7].last_note, c.on != 0 ? 43 : 60);
    }
}

// One register holds the bits of the five drums beside the mode's 0x20: bass 0x10, snare 0x08,
// tom-tom 0x04, cymbal 0x02, hi-hat 0x01. A strike or release must leave the other bits alone:
// with the bass drum on, 0x30, the hi-hat makes it 0x31, and releasing the bass drum leaves 0x21.
TEST(FmVoices, DrumsStrikeAndReleaseThroughTheirBitsInBD) {
    // The steps of a case share one driver, so each 0xBD value builds on the steps before it.
    // Empty writes are a check too: a drum's pitch is stored silently and goes out with the next
    // tom-tom note, where 387 + 5 = 392 gives 0x188.
    struct Step {
        std::function<void(FmVoices&)> call;
        Writes writes;
    };
    struct Case {
        const char* name;
        // In the case past the tables, the tom-tom's 250 is semitone 10 and the snare's 250 + 7 =
        // 257 is semitone 5. The sum must not be cut to eight bits, where 257 would turn into note
        // 1.
        std::vector<Step> steps;
    };
    // clang-format off
    const Case cases[] = {
        {"bass drum tuned, hi-hat struck, bass drum released",
         {{[](FmVoices& v) { v.fm_note_on(6, 60); },
         {{bank0, 0xA6, 0x59}, {bank0, 0xB6, 0x11}, {bank0, 0xBD, 0x30}}},
         {[](FmVoices& v) { v.fm_note_on(10, 60); }, {{bank0, 0xBD, 0x31}}},
         {[](FmVoices& v) { v.fm_note_off(6); }, {{bank0, 0xBD, 0x21}}},
         {[](FmVoices& v) { v.fm_note_off(10); }, {{bank0, 0xBD, 0x20}}}}                        },
        {                "snare and cymbal keep their tuning",
         {{[](FmVoices& v) { v.fm_note_on(7, 90); }, {{bank0, 0xBD, 0x28}}},
         {[](FmVoices& v) { v.fm_note_on(9, 20); }, {{bank0, 0xBD, 0x2A}}},
         {[](FmVoices& v) { v.fm_note_on(7, 90); }, {{bank0, 0xBD, 0x2A}}}}                      },
        {                   "tom-tom on its rhythm-mode note",
         {{[](FmVoices& v) { v.fm_note_on(8, 36); }, {{bank0, 0xBD, 0x24}}}}                     },
        {"tom-tom on a new note retunes the snare a fifth up",
         {{[](FmVoices& v) { v.fm_note_on(8, 38); },
         {{bank0, 0xA8, 0x83},
         {bank0, 0xB8, 0x09},
         {bank0, 0xA7, 0x44},
         {bank0, 0xB7, 0x0A},
         {bank0, 0xBD, 0x24}}},
         {[](FmVoices& v) { v.fm_note_on(8, 38); }, {{bank0, 0xBD, 0x24}}}}                      },
        {  "tom-tom past the tables: block 7, semitones kept",
         {{[](FmVoices& v) { v.fm_note_on(8, 250); },
         {{bank0, 0xA8, 0x67},
         {bank0, 0xB8, 0x1E},
         {bank0, 0xA7, 0xCC},
         {bank0, 0xB7, 0x1D},
         {bank0, 0xBD, 0x24}}}}                                                                  },
        {    "a drum's pitch waits for the next tom-tom note",
         {{[](FmVoices& v) { v.fm_set_pitch(8, 5); }, {}},
         {[](FmVoices& v) { v.fm_set_pitch(7, 5); }, {}},
         {[](FmVoices& v) { v.fm_set_pitch(9, 5); }, {}},
         {[](FmVoices& v) { v.fm_set_pitch(10, 5); }, {}},
         {[](FmVoices& v) { v.fm_note_on(8, 38); },
         {{bank0, 0xA8, 0x88},
         {bank0, 0xB8, 0x09},
         {bank0, 0xA7, 0x49},
         {bank0, 0xB7, 0x0A},
         {bank0, 0xBD, 0x24}}}}                                                                  },
        {                    "bass drum pitch: no key-on bit",
         {{[](FmVoices& v) { v.fm_note_on(6, 60); },
         {{bank0, 0xA6, 0x59}, {bank0, 0xB6, 0x11}, {bank0, 0xBD, 0x30}}},
         {[](FmVoices& v) { v.fm_set_pitch(6, 3); }, {{bank0, 0xA6, 0x5C}, {bank0, 0xB6, 0x11}}}}},
        {                 "voices 0-5 and 11-19 stay melodic",
         {{[](FmVoices& v) { v.fm_note_on(5, 60); }, {{bank0, 0xA5, 0x59}, {bank0, 0xB5, 0x31}}},
         {[](FmVoices& v) { v.fm_note_off(11); }, {{bank1, 0xB0, 0x00}}},
         {[](FmVoices& v) { v.fm_set_volume(5, 127); }, {{bank0, 0x4D, 0x00}}}}                  },
        {                                       "drum levels",
         {{[](FmVoices& v) { v.fm_set_volume(6, 127); }, {{bank0, 0x53, 0x00}}},
         {[](FmVoices& v) { v.fm_set_volume(7, 127); }, {{bank0, 0x54, 0x00}}},
         {[](FmVoices& v) { v.fm_set_volume(8, 127); }, {{bank0, 0x52, 0x00}}},
         {[](FmVoices& v) { v.fm_set_volume(9, 127); }, {{bank0, 0x55, 0x00}}},
         {[](FmVoices& v) { v.fm_set_volume(10, 127); }, {{bank0, 0x51, 0x00}}}}                 },
    };
    // clang-format on
    for (const auto& c : cases) {
        // Rhythm mode is on from the start, so the tom-tom already stands on note 36. That is why
        // a strike on 36 writes 0xBD alone, while 38 retunes two channels first.
        Driver d(1);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            c.steps[i].call(d.voices);
            EXPECT_EQ(d.writes(), c.steps[i].writes) << c.name << ", step " << i;
        }
    }
}

// Every operation of the voice layer on one voice, with the values of a song.
void play_everything(FmVoices& voices, int voice) {
    // Ends on a held note with volume 100, pitch -3 and the pan at 0x10, so that a later
    // comparison can tell these from the values of a fresh voice.
    voices.fm_set_instrument(voice, instrument(0x0B));
    voices.fm_set_volume(voice, 100);
    voices.fm_set_pan(voice, 2);
    voices.fm_set_pitch(voice, -3);
    voices.fm_note_on(voice, 72);
    voices.fm_note_off(voice);
    voices.fm_note_on(voice, 74);
}

TEST(FmVoices, VoicesOutsideZeroToNineteenDoNothing) {
    // 20 is the first number past the last voice; -1 would slip through a signed check of the
    // upper end alone.
    for (int voice : {20, 21, 255, -1}) {
        Driver d;
        // A copy, so that the comparison after the calls does not look at the same array twice.
        const auto before = d.voices.voices();
        const OplShadow recorded = d.opl.shadow();
        play_everything(d.voices, voice);
        EXPECT_TRUE(d.chip.log().empty()) << "voice " << voice;
        EXPECT_EQ(d.voices.voices(), before) << "voice " << voice;
        EXPECT_EQ(d.opl.shadow(), recorded) << "voice " << voice;
    }
}

// Outside rhythm mode voices 9 and 10 have no channel in either bank. Their calls still store
// everything, the key-on bit included, unlike those for a number out of range, which change
// nothing.
TEST(FmVoices, MelodicVoicesNineAndTenKeepTheirValuesButReachNoRegister) {
    for (int voice : {9, 10}) {
        Driver d;
        play_everything(d.voices, voice);
        EXPECT_TRUE(d.chip.log().empty()) << "voice " << voice;
        // Pan 2 gives 0x10, bit 0 of 0x0B the additive flag, and bytes 1 and 7 the two levels; the
        // rest comes from the last calls.
        const FmVoice expected = {0x10, 1, 100, 0x4A, 0x8F, -3, 74, 0x20};
        EXPECT_EQ(d.voices.voices()[voice], expected) << "voice " << voice;
    }
}

TEST(FmVoices, NothingReachesAnyPortBeforeTheFirstInit) {
    MachineLock lock;
    PortBus bus(lock);
    RecordingDevice dma;
    RecordingDevice chip;
    // Catches writes made from a base address that is still 0: they would land on ports 0 to 3,
    // and the chip's own log would not show them.
    bus.claim(0x0000, 4, dma);
    bus.claim(0x388, 4, chip);
    OplAccess opl(bus);
    FmVoices voices(opl);

    play_everything(voices, 3);
    play_everything(voices, 12);
    // Turned on between the voices so that voice 7 then takes the path of a drum, which must stay
    // off the ports as well.
    voices.fm_set_rhythm_mode(1);
    play_everything(voices, 7);

    EXPECT_TRUE(dma.log().empty());
    EXPECT_TRUE(chip.log().empty());
    EXPECT_EQ(voices.voices()[3].volume, 100);  // the stored values change all the same
    EXPECT_EQ(voices.voices()[12].last_note, 74);
    EXPECT_EQ(voices.rhythm(), 1);
}

TEST(FmVoices, ResetPutsBackPitchKeyNoteAndAdditiveButKeepsVolumeLevelsAndPan) {
    Driver d;
    d.voices.fm_set_rhythm_mode(1);
    for (int voice = 0; voice < fm_voice_count; ++voice) {
        play_everything(d.voices, voice);
        d.voices.fm_note_on(voice, 80);
    }
    // The expected state is the one before the reset with four fields put back, so the other four
    // are compared with whatever the calls above left in them.
    std::array<FmVoice, fm_voice_count> expected = d.voices.voices();
    for (FmVoice& voice : expected) {
        voice.pitch_offset = 0;
        voice.key_on = 0;
        voice.last_note = 60;
        voice.additive = 0;
    }

    // The reset is asked of the register layer, not of the voices, and has to reach them from
    // there; otherwise they would go on counting their keys as held.
    d.opl.opl_reset();

    EXPECT_EQ(d.voices.voices(), expected);
    EXPECT_EQ(d.voices.voices()[9].output_bits, 0x10);  // the pan carries over to the next song
    // Voice 8 was programmed as a drum, so this is the instrument's byte 1, and it stays after
    // rhythm mode has ended.
    EXPECT_EQ(d.voices.voices()[8].carrier_level, 0x4A);
    EXPECT_EQ(d.voices.rhythm(), 0);
}

}  // namespace
}  // namespace fmdeck
