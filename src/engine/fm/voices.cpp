#include "engine/fm/voices.h"

namespace fmdeck {

namespace {

// Registers of channel ch (0-8) of a bank:
//   0xA0 + ch  F-number, low 8 bits
//   0xB0 + ch  bit 5 key on, bits 2-4 block, bits 0-1 F-number bits 8-9
//   0xC0 + ch  bits 4-5 outputs A/B, bits 1-3 feedback, bit 0 connection
// Registers of the operator at offset op: 0x20, 0x40 (key-scale level, total
// level), 0x60, 0x80 and 0xE0 (waveform) + op.
// Bank-0 register 0xBD:
//   bit 5 rhythm mode; bits 4-0 bass drum, snare drum, tom-tom, top cymbal,
//   hi-hat; bits 6-7 (tremolo and vibrato depth) are kept at 0.
constexpr uint8_t reg_frequency_low = 0xA0;
constexpr uint8_t reg_key_block = 0xB0;
constexpr uint8_t reg_rhythm = 0xBD;
constexpr uint8_t reg_feedback_connection = 0xC0;
constexpr uint8_t reg_first_modulator = 0x20;
constexpr uint8_t reg_first_carrier = 0x23;
constexpr uint8_t key_on_bit = 0x20;
constexpr uint8_t rhythm_enable = 0x20;
constexpr uint8_t key_scale_bits = 0xC0;
constexpr uint8_t total_level_bits = 0x3F;
constexpr uint8_t output_bits_mask = 0x30;
constexpr uint8_t feedback_connection_bits = 0x0F;
constexpr uint8_t waveform_bits = 0x07;
constexpr int max_volume = 127;
// The carrier sits three operator slots above its modulator.
constexpr int carrier_offset = 3;

constexpr int bass_drum_voice = 6;
constexpr int snare_drum_voice = 7;
constexpr int tom_tom_voice = 8;
constexpr int top_cymbal_voice = 9;
constexpr int hi_hat_voice = 10;
constexpr int first_bank1_voice = 11;
// The tom-tom's channel also tunes the snare drum and the hi-hat, a fifth up.
constexpr int snare_above_tom_tom_semitones = 7;
// Where rhythm mode tunes the tom-tom and the snare drum.
constexpr uint8_t tom_tom_rhythm_note = 36;
constexpr uint8_t snare_drum_rhythm_note = 43;
constexpr uint8_t note_after_reset = 60;

// The operator that an instrument's first five bytes go to, per voice. In
// melodic mode voices 9 and 10 have none; in rhythm mode voices 7-10 are the
// single operators of the snare drum, tom-tom, top cymbal and hi-hat.
constexpr std::array<uint8_t, fm_voice_count> melodic_modulator_offset = {
    0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12, 0x00,
    0x00, 0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
constexpr std::array<uint8_t, fm_voice_count> rhythm_modulator_offset = {
    0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x14, 0x12, 0x15,
    0x11, 0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};

// The total-level register that the volume goes to: the carrier's, or the
// drum's single operator in rhythm mode. 0 where a voice has no channel.
constexpr std::array<uint8_t, fm_voice_count> melodic_level_register = {
    0x43, 0x44, 0x45, 0x4B, 0x4C, 0x4D, 0x53, 0x54, 0x55, 0x00,
    0x00, 0x43, 0x44, 0x45, 0x4B, 0x4C, 0x4D, 0x53, 0x54, 0x55};
constexpr std::array<uint8_t, fm_voice_count> rhythm_level_register = {
    0x43, 0x44, 0x45, 0x4B, 0x4C, 0x4D, 0x53, 0x54, 0x52, 0x55,
    0x51, 0x43, 0x44, 0x45, 0x4B, 0x4C, 0x4D, 0x53, 0x54, 0x55};

// The channel whose registers 0xA0-0xC0 belong to a voice (bank 1 from voice
// 11). Voice 9 shares channel 8 with the tom-tom, voice 10 channel 7 with the
// snare drum.
constexpr std::array<uint8_t, fm_voice_count> channel_of_voice = {0, 1, 2, 3, 4, 5, 6, 7, 8, 8,
                                                                  7, 0, 1, 2, 3, 4, 5, 6, 7, 8};

// Note numbers: 60 is middle C, 69 the A of 440 Hz. Semitone and block field
// (block x 4, in place for register 0xB0) of notes 0-131. Notes 0-23 share
// block 0. The block field has three bits, so from note 108 on the block stays
// at 7 instead of spilling into the key-on bit.
constexpr int pitch_table_notes = 132;
constexpr std::array<uint8_t, pitch_table_notes> note_semitone = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,   // notes 0-11
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,   // 12-23
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,   // 24-35
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,   // 36-47
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,   // 48-59
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,   // 60-71
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,   // 72-83
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,   // 84-95
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,   // 96-107
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,   // 108-119
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};  // 120-131
constexpr std::array<uint8_t, pitch_table_notes> note_block_field = {
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,    // notes 0-11
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,    // 12-23
    4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,    // 24-35
    8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,    // 36-47
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,   // 48-59
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,   // 60-71
    20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20,   // 72-83
    24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24,   // 84-95
    28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28,   // 96-107
    28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28,   // 108-119: block 7 at most
    28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28};  // 120-131
constexpr uint8_t highest_block_field = 28;

// F-number of each semitone, C to B, in the octave of middle C: the
// equal-tempered frequency times 65536 / 49716 (the chip's sample rate),
// rounded. Kept as the low byte and bits 8-9.
//   C 345  C# 365  D 387  D# 410  E 435  F 460  F# 488  G 517  G# 547
//   A 580  A# 615  B 651
constexpr std::array<uint8_t, 12> fnum_low = {89,  109, 131, 154, 179, 204,
                                              232, 5,   35,  68,  103, 139};
constexpr std::array<uint8_t, 12> fnum_high = {1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2};
static_assert(fnum_low[0] + 256 * fnum_high[0] == 345);
static_assert(fnum_low[9] + 256 * fnum_high[9] == 580);
static_assert(fnum_low[11] + 256 * fnum_high[11] == 651);

bool is_voice(int voice) {
    return static_cast<unsigned>(voice) < fm_voice_count;
}

int bank_of(int voice) {
    return voice >= first_bank1_voice ? 1 : 0;
}

uint8_t drum_bit(int voice) {
    return static_cast<uint8_t>(0x10 >> (voice - bass_drum_voice));
}

// Notes past the tables (the file stores them as bytes, and the tom-tom adds
// a fifth) keep their semitone at the highest block.
int pitch_table_index(int note) {
    return note < pitch_table_notes ? note : pitch_table_notes - 12 + note % 12;
}
static_assert(note_block_field[pitch_table_notes - 12] == highest_block_field);

}  // namespace

FmOutputMute fm_output_mute(uint32_t voices) {
    FmOutputMute mute;
    for (int voice = 0; voice < fm_voice_count; ++voice) {
        if (((voices >> voice) & 1) == 0) {
            continue;
        }
        if (voice < 9) {
            mute.channels |= uint32_t{1} << voice;
        } else if (voice >= first_bank1_voice) {
            mute.channels |= uint32_t{1} << (9 + voice - first_bank1_voice);
        }
        if (voice >= bass_drum_voice && voice <= bass_drum_voice + 4) {
            mute.drums |= drum_bit(voice);
        }
    }
    return mute;
}

FmVoices::FmVoices(OplAccess& opl) : opl_(opl) {
    opl_.set_reset_hook(this);
}

FmVoices::~FmVoices() {
    opl_.set_reset_hook(nullptr);
}

void FmVoices::fm_set_rhythm_mode(uint8_t on) {
    if (on != 0) {
        voices_[tom_tom_voice].last_note = tom_tom_rhythm_note;
        voices_[tom_tom_voice].pitch_offset = 0;
        fm_write_drum_frequency(tom_tom_voice);
        voices_[snare_drum_voice].last_note = snare_drum_rhythm_note;
        voices_[snare_drum_voice].pitch_offset = 0;
        fm_write_drum_frequency(snare_drum_voice);
    }
    rhythm_ = on;
    opl_.opl_write(reg_rhythm, on != 0 ? rhythm_enable : 0);
}

void FmVoices::fm_set_instrument(int voice, std::span<const uint8_t, fm_instrument_bytes> bytes) {
    if (!is_voice(voice)) {
        return;
    }
    FmVoice& state = voices_[voice];
    const auto& modulator_offset =
        rhythm_ != 0 ? rhythm_modulator_offset : melodic_modulator_offset;
    const uint8_t op = modulator_offset[voice];
    const uint8_t feedback = bytes[5] & feedback_connection_bits;
    state.additive = feedback & 1;
    const auto channel_register =
        static_cast<uint8_t>(reg_feedback_connection + channel_of_voice[voice]);

    // Outputs off while the operators change.
    write(voice, channel_register, 0);
    fm_write_operator(voice, static_cast<uint8_t>(reg_first_modulator + op), bytes.first<5>());
    if (is_single_operator_drum(voice)) {
        state.carrier_level = bytes[1];
        state.additive = 0;
    } else {
        fm_write_operator(voice, static_cast<uint8_t>(reg_first_carrier + op),
                          bytes.subspan<6, 5>());
        state.carrier_level = bytes[7];
        state.modulator_level = bytes[1];
    }
    fm_set_volume(voice, state.volume);
    write(voice, channel_register, state.output_bits | feedback);
}

void FmVoices::fm_note_on(int voice, uint8_t note) {
    if (!is_voice(voice)) {
        return;
    }
    FmVoice& state = voices_[voice];
    const Frequency frequency_of_note = frequency(note, state.pitch_offset);
    state.key_on = key_on_bit;
    if (is_drum(voice)) {
        // The drum bits in 0xBD key the drums; their channels only tune.
        if (voice == bass_drum_voice) {
            write_frequency(voice, bass_drum_voice, frequency_of_note, 0);
        } else if (voice == tom_tom_voice && note != state.last_note) {
            write_frequency(voice, tom_tom_voice, frequency_of_note, 0);
            write_frequency(voice, snare_drum_voice,
                            frequency(note + snare_above_tom_tom_semitones, state.pitch_offset), 0);
        }
        write(voice, reg_rhythm, opl_.shadow().recorded(0, reg_rhythm) | drum_bit(voice));
    } else {
        write_frequency(voice, channel_of_voice[voice], frequency_of_note, key_on_bit);
    }
    state.last_note = note;
}

void FmVoices::fm_note_off(int voice) {
    if (!is_voice(voice)) {
        return;
    }
    voices_[voice].key_on = 0;
    if (is_drum(voice)) {
        write(voice, reg_rhythm, opl_.shadow().recorded(0, reg_rhythm) & ~drum_bit(voice));
    } else {
        // Block and F-number stay, so the release sounds at the note's pitch.
        const auto key_block = static_cast<uint8_t>(reg_key_block + channel_of_voice[voice]);
        write(voice, key_block, recorded(voice, key_block) & ~key_on_bit);
    }
}

void FmVoices::fm_set_pitch(int voice, int8_t offset) {
    if (!is_voice(voice)) {
        return;
    }
    FmVoice& state = voices_[voice];
    const Frequency frequency_of_note = frequency(state.last_note, offset);
    state.pitch_offset = offset;
    if (is_drum(voice)) {
        // The other drums take a new offset at the next tom-tom note.
        if (voice == bass_drum_voice) {
            write_frequency(voice, bass_drum_voice, frequency_of_note, 0);
        }
    } else {
        // The key-on bit as it stands: a released voice stays released.
        write_frequency(voice, channel_of_voice[voice], frequency_of_note, state.key_on);
    }
}

void FmVoices::fm_set_volume(int voice, int volume) {
    if (!is_voice(voice)) {
        return;
    }
    FmVoice& state = voices_[voice];
    const int level = static_cast<unsigned>(volume) > max_volume ? max_volume : volume;
    state.volume = static_cast<uint8_t>(level);
    const auto& level_register = rhythm_ != 0 ? rhythm_level_register : melodic_level_register;
    const uint8_t carrier_register = level_register[voice];
    // The instrument's own carrier total level gives way to the volume; only
    // its key-scale bits stay.
    write(voice, carrier_register,
          static_cast<uint8_t>((state.carrier_level & key_scale_bits) | (63 - level / 2)));
    if (state.additive != 0) {
        // The modulator is heard too: scale its own attenuation by the volume.
        const int modulator = state.modulator_level;
        const int attenuation = 63 - (((63 - (modulator & total_level_bits)) * level + 64) / 128);
        write(voice, static_cast<uint8_t>(carrier_register - carrier_offset),
              static_cast<uint8_t>((modulator & key_scale_bits) | attenuation));
    }
}

void FmVoices::fm_set_pan(int voice, int pan) {
    if (!is_voice(voice) || static_cast<unsigned>(pan) >= fm_pan_output_bits.size()) {
        return;
    }
    FmVoice& state = voices_[voice];
    state.output_bits = fm_pan_output_bits[pan];
    const auto channel_register =
        static_cast<uint8_t>(reg_feedback_connection + channel_of_voice[voice]);
    // Feedback and connection as the instrument last set them. The register
    // is not recorded, so that the recorded value stays the instrument's.
    if (has_channel(voice)) {
        opl_.write_unrecorded(
            bank_of(voice), channel_register,
            state.output_bits | (recorded(voice, channel_register) & ~output_bits_mask));
    }
}

void FmVoices::reset_voices() {
    for (FmVoice& state : voices_) {
        state.pitch_offset = 0;
        state.key_on = 0;
        state.last_note = note_after_reset;
        state.additive = 0;
    }
    fm_set_rhythm_mode(0);
}

FmVoices::Frequency FmVoices::frequency(int note, int8_t offset) const {
    const int index = pitch_table_index(note);
    const int semitone = note_semitone[index];
    const int low = fnum_low[semitone] + offset;
    // The carry or borrow of the low byte moves into F-number bits 8-9.
    const int high = fnum_high[semitone] + (low >> 8);
    return {static_cast<uint8_t>(low & 0xFF), static_cast<uint8_t>(note_block_field[index] + high)};
}

bool FmVoices::is_drum(int voice) const {
    return rhythm_ != 0 && voice >= bass_drum_voice && voice <= hi_hat_voice;
}

bool FmVoices::is_single_operator_drum(int voice) const {
    return rhythm_ != 0 && voice >= snare_drum_voice && voice <= hi_hat_voice;
}

bool FmVoices::has_channel(int voice) const {
    return rhythm_ != 0 || (voice != top_cymbal_voice && voice != hi_hat_voice);
}

uint8_t FmVoices::recorded(int voice, uint8_t reg) const {
    return opl_.shadow().recorded(bank_of(voice), reg);
}

// Every register write of a voice goes through here, the pan write or the
// operator write: a voice without a channel (9 and 10 in melodic mode)
// keeps its values but reaches no register, since its table entries would
// land on channels 7 and 8 or on register 0.
void FmVoices::write(int voice, uint8_t reg, uint8_t value) {
    if (!has_channel(voice)) {
        return;
    }
    if (bank_of(voice) == 0) {
        opl_.opl_write(reg, value);
    } else {
        opl_.opl_write_bank1(reg, value);
    }
}

// Five operator registers, first, first + 0x20, + 0x40, + 0x60 and + 0xC0
// (the waveform, three bits), not recorded. The delay after each of the first
// four data bytes reads the address port, after the waveform the data port.
void FmVoices::fm_write_operator(int voice, uint8_t first_register,
                                 std::span<const uint8_t, 5> bytes) {
    if (!has_channel(voice)) {
        return;
    }
    const int address_port = bank_of(voice) == 0 ? opl_address_port : opl_bank1_address_port;
    const int data_port = bank_of(voice) == 0 ? opl_data_port : opl_bank1_data_port;
    for (int i = 0; i < 4; ++i) {
        opl_.port_write(address_port, static_cast<uint8_t>(first_register + 0x20 * i));
        opl_.delay_reads(address_port);
        opl_.port_write(data_port, bytes[i]);
        opl_.delay_reads(address_port);
    }
    opl_.port_write(address_port, static_cast<uint8_t>(first_register + 0xC0));
    opl_.delay_reads(address_port);
    opl_.port_write(data_port, bytes[4] & waveform_bits);
    opl_.delay_reads(data_port);
}

void FmVoices::write_frequency(int voice, int channel, Frequency pitch, uint8_t key) {
    write(voice, static_cast<uint8_t>(reg_frequency_low + channel), pitch.fnum_low);
    write(voice, static_cast<uint8_t>(reg_key_block + channel), pitch.block_fnum_high | key);
}

// Voices 7 and 8 sit on channels 7 and 8 in either mode.
void FmVoices::fm_write_drum_frequency(int voice) {
    const FmVoice& state = voices_[voice];
    write_frequency(voice, voice, frequency(state.last_note, state.pitch_offset), 0);
}

}  // namespace fmdeck
