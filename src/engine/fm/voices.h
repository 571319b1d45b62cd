// The 20 logical voices of the FM driver: instruments, notes, pitch offsets,
// volumes and pan on the chip's channels, and the switch into rhythm mode.
// Voice n plays track n. In melodic mode voices 0-8 sit on the channels of
// bank 0 and voices 11-19 on those of bank 1; voices 9 and 10 have no channel
// and only keep their values. In rhythm mode voices 6-10 are the five drums
// (bass drum, snare drum, tom-tom, top cymbal, hi-hat).
//
// Called from the timer interrupt (the sequencer) and from the foreground
// (playback control); a foreground caller holds the machine lock around each
// call while a song plays. No call allocates or waits. A voice number outside
// 0-19 makes an operation do nothing.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "engine/fm/opl_access.h"

namespace fmdeck {

inline constexpr int fm_voice_count = 20;
// An instrument's operator settings, in the layout of an Instrument's fmData:
//   0-4   modulator: 0x20, 0x40, 0x60, 0x80, 0xE0 (+ operator offset)
//   5     feedback and connection, bits 0-3 of 0xC0 + channel
//   6-10  carrier: the same five registers (+ carrier offset)
inline constexpr int fm_instrument_bytes = 11;

// Pan position -> output bits of register 0xC0 + channel (bit 4 output A,
// bit 5 output B).
inline constexpr std::array<uint8_t, 3> fm_pan_output_bits = {0x20, 0x30, 0x10};

struct FmVoice {
    uint8_t output_bits = 0x30;   // from the pan table, ORed into 0xC0 + channel
    uint8_t additive = 0;         // 1 when both operators sound (instrument byte 5, bit 0)
    uint8_t volume = 0;           // 0-127, the last volume set
    uint8_t modulator_level = 0;  // instrument byte 1 (two-operator voices)
    uint8_t carrier_level = 0;    // instrument byte 7, or byte 1 for a single-operator drum
    int8_t pitch_offset = 0;      // F-number offset
    uint8_t last_note = 0;
    uint8_t key_on = 0;  // 0x20 from note-on until note-off, else 0
    bool operator==(const FmVoice&) const = default;
};

// The chip's mute switches (Opl3::set_muted) that silence a set of voices,
// bit n for voice n, in either mode: voices 0-8 are channels 0-8 and voices
// 11-19 channels 9-17 (bank 1); voices 6-10 are also the drums, bass drum to
// hi-hat, which the chip goes by in rhythm mode instead of channels 6-8. In
// melodic mode voices 9 and 10 have no channel and nothing to silence.
struct FmOutputMute {
    uint32_t channels = 0;
    uint8_t drums = 0;  // as the key bits of register 0xBD
};
FmOutputMute fm_output_mute(uint32_t voices);

class FmVoices : public OplResetHook {
public:
    // Registers itself as opl's reset hook for as long as it lives.
    explicit FmVoices(OplAccess& opl);
    ~FmVoices();
    FmVoices(const FmVoices&) = delete;
    FmVoices& operator=(const FmVoices&) = delete;

    // Nonzero: rhythm mode on, with the tom-tom tuned to note 36 and the snare
    // drum to note 43; zero: off. Either way all five drum bits are cleared.
    void fm_set_rhythm_mode(uint8_t on);
    // Programs the voice's operators and feedback/connection, then applies the
    // stored volume and pan.
    void fm_set_instrument(int voice, std::span<const uint8_t, fm_instrument_bytes> bytes);
    // Sets the frequency and keys the voice on (strikes the drum in rhythm
    // mode). A voice already keyed on changes pitch without a new attack.
    void fm_note_on(int voice, uint8_t note);
    void fm_note_off(int voice);
    // Stores a signed F-number offset and applies it to the last note.
    void fm_set_pitch(int voice, int8_t offset);
    // 0-127; anything else, negative values included, counts as 127.
    void fm_set_volume(int voice, int volume);
    // 0 right, 1 centre, 2 left; other values change nothing.
    void fm_set_pan(int voice, int pan);

    // For opl_reset: pitch offset 0, key off, last note 60 and no additive
    // flag on every voice, then rhythm mode off.
    void reset_voices() override;

    const std::array<FmVoice, fm_voice_count>& voices() const { return voices_; }
    uint8_t rhythm() const { return rhythm_; }

    // What the voice layer keeps, for a checkpoint and its restore.
    struct State {
        std::array<FmVoice, fm_voice_count> voices{};
        uint8_t rhythm = 0;
    };
    State state() const { return {voices_, rhythm_}; }
    void restore_state(const State& state) {
        voices_ = state.voices;
        rhythm_ = state.rhythm;
    }

private:
    struct Frequency {
        uint8_t fnum_low;         // register 0xA0 + channel
        uint8_t block_fnum_high;  // register 0xB0 + channel without the key-on bit
    };
    Frequency frequency(int note, int8_t offset) const;
    bool is_drum(int voice) const;
    bool is_single_operator_drum(int voice) const;
    bool has_channel(int voice) const;
    uint8_t recorded(int voice, uint8_t reg) const;
    void write(int voice, uint8_t reg, uint8_t value);
    // Registers 0xA0 and 0xB0 of a channel, the key bits ORed into 0xB0.
    void write_frequency(int voice, int channel, Frequency pitch, uint8_t key);
    void fm_write_operator(int voice, uint8_t first_register, std::span<const uint8_t, 5> bytes);
    void fm_write_drum_frequency(int voice);

    OplAccess& opl_;
    std::array<FmVoice, fm_voice_count> voices_{};
    uint8_t rhythm_ = 0;
};

}  // namespace fmdeck
