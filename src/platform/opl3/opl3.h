// The YMF262 (OPL3) FM chip, emulated to the bit: 36 operators in 18
// channels over two register banks, OPL2-compatible and OPL3 modes,
// four-operator pairs, rhythm mode, both timers and the status register.
//
// The chip sits on the port bus at base..base+3 (0x388 in the player) and
// produces 49716 stereo frames a second: left is output A, right output B.
// The machine thread asks for blocks of frames with generate(); port
// accesses come from either thread. Every call is made with the machine
// lock held; the chip itself never locks, allocates or reads a host clock.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <span>

#include "platform/pc/machine_clock.h"
#include "platform/pc/sound_chip.h"

namespace fmdeck {

// Sees every data write with the register the address latch selects, in
// the order the chip takes them, before it takes them: also writes to
// addresses that name no register, as the bus carried them (register
// dumps of the player). Called with the machine lock held, from whichever
// thread made the write.
class OplWriteObserver {
public:
    virtual ~OplWriteObserver() = default;
    virtual void on_register_write(int bank, uint8_t reg, uint8_t value) = 0;
};

// The chip's master clock is the machine's: 14.31818 MHz, 288 cycles per
// output frame.
inline constexpr int opl3_clocks_per_frame = chip_clocks_per_frame;
// An ISA bus cycle to the chip takes about a microsecond (14 of its clocks).
inline constexpr int opl3_clocks_per_port_access = 14;

// The noise generator: a 23-bit shift register whose new top bit is the
// exclusive or of bits 0 and 14. The chip steps it once per operator slot,
// 36 times a frame, from 1 at power-on.
constexpr uint32_t opl3_noise_step(uint32_t noise) {
    return (noise >> 1) | (((noise ^ (noise >> 14)) & 1) << 22);
}

class Opl3 : public SoundChip {
public:
    Opl3();

    // Ports, decoded by port & 3:
    //   0  write: register number, bank 0   read: status (below)
    //   1  write: data for the selected register
    //   2  write: register number, bank 1
    //   3  write: data for the selected register
    // The chip has one address latch: a data write goes to the register
    // last selected on either address port. Reads of 1, 2 and 3 give 0xFF.
    // Every access, read or write, takes a bus cycle of chip time.
    uint8_t read(uint16_t port) override;
    void write(uint16_t port, uint8_t value) override;

    void generate(int frames, int16_t* out) override;

    // A register write as it reaches the chip, without bus time: for
    // renderers of register logs. bank is 0 or 1 (other values count as 1).
    void write_register(int bank, uint8_t reg, uint8_t value);

    // nullptr (the default) for none. The observer must outlive its use.
    void set_write_observer(OplWriteObserver* observer) { observer_ = observer; }

    enum class EnvelopeStage : uint8_t { attack, decay, sustain, release };

    // One operator's inner state, for tests. Slots are numbered in the
    // order the chip processes them: register offsets 00-05, 08-0D and
    // 10-15 of bank 0 are slots 0-17, those of bank 1 slots 18-35.
    struct OperatorProbe {
        uint16_t attenuation;  // envelope, 0 (loudest) to 511 (silent), 0.1875 dB steps
        EnvelopeStage stage;
        uint32_t phase;  // 1/2^19 of a cycle in the low 19 bits
        int16_t out;
    };
    OperatorProbe probe_operator(int slot) const;
    uint32_t noise() const { return noise_; }

    // An operator that is silent, keyed off and standing still gives the
    // same output frame after frame while its modulation stays the same; it
    // is then not computed again (and a chip with every operator so is only
    // clocked). Tests turn that off to compare with the full computation.
    void set_still_allowed(bool allowed) {
        still_allowed_ = allowed;
        still_slots_ = 0;
    }
    int still_operators() const { return std::popcount(still_slots_); }

    // Mute switches behind the outputs: what a muted channel or drum would
    // add to both sides is left out of the mix, and nothing else changes
    // (every operator runs as before, so a drum that takes another's phase
    // bits still hears them). Where nothing clips, the frames of a chip with
    // some sources muted and of one with the rest muted add up to those of
    // a chip with none muted.
    //   channels  bit c: channel c, 0-8 in bank 0 and 9-17 in bank 1; a
    //             four-operator pair by its first channel's bit
    //   drums     in rhythm mode, the bits of their keys in BD: 0x10 bass
    //             drum, 0x08 snare drum, 0x04 tom-tom, 0x02 top cymbal,
    //             0x01 hi-hat; channels 6-8 of bank 0 then go by these
    // The mixes' weights are set once here, so frames cost what they did.
    void set_muted(uint32_t channels, uint8_t drums);
    uint32_t muted_channels() const { return muted_channels_; }
    uint8_t muted_drums() const { return muted_drums_; }

    // Stems: beside its mix, the chip mixes groups of its sources apart,
    // each group named by its sources as set_muted names them (a source in
    // the first group that names it). A group's frame is the frame that the
    // chip would give with every source outside the group muted, whatever
    // its own mutes, so where nothing clips the groups of all the sources
    // add up to the mix. After each frame the sink hears the groups' frames
    // (left and right of the first group, then of the next...). The stems
    // are mixed in a frame loop of their own: without them the frames cost
    // what they did. No groups, or no sink, for none.
    struct StemSources {
        uint32_t channels = 0;
        uint8_t drums = 0;
    };
    class StemSink {
    public:
        virtual ~StemSink() = default;
        virtual void on_stem_frame(const int16_t* groups) = 0;
    };
    static constexpr int max_stems = 24;
    // At most max_stems groups (the rest are left out). The sink must
    // outlive its use.
    void set_stems(std::span<const StemSources> groups, StemSink* sink);

    // Every frame steps all operators in one pass over vectors: of 16 bytes
    // anywhere, of 32 (AVX2) where the processor has them, which is then the
    // default. The frames are the same either way; tests compare the two.
    static bool avx2_available();
    void set_avx2(bool use) { avx2_ = use && avx2_available(); }
    bool avx2() const { return avx2_; }

    // A chip that only keeps time: its registers and timers work as ever,
    // but its frames are silence and cost nothing. For measuring how long a
    // song plays, which the chip's sound never decides.
    void set_timing_only(bool timing_only) { timing_only_ = timing_only; }

    // A chip whose sound nobody hears (a seek running the machine ahead):
    // the frames given are silence, and computing them costs about half,
    // as only what later frames depend on is computed, but in the last two
    // frames of each generate(). After every generate() the chip's inner
    // state is what it would be had it made every frame's sound, and the
    // frames it makes once this is off are the same.
    void set_sound_discarded(bool discarded) { sound_discarded_ = discarded; }

    // Takes over the whole inner state of `other` (a copy of this chip kept
    // as a checkpoint): registers, operators with their phases and
    // envelopes, the LFOs, the noise generator, the envelope clock, the
    // timers, the status and the address latch. What this chip is watched by
    // and how it is heard stay its own: the write observer, the mutes, timing
    // only and whether still operators are passed over, and the vectors'
    // width. The frames that follow are those `other` would have made.
    void take_state(const Opl3& other);
    // Whether `other` is in the same inner state: what take_state takes
    // over, but for what only the passing over of still operators keeps.
    bool same_state(const Opl3& other) const;

private:
    static constexpr int operator_count = 36;
    static constexpr int channel_count = 18;
    // The operators' lanes padded to whole vectors of 16 (the padding lanes
    // stay silent and never move).
    static constexpr int lane_count = 48;

    // One operator (the chip calls it a slot). Its registers are kept as
    // written and decoded by the accessors; what the frame loop needs from
    // them is derived once, when they or the channel's frequency change.
    // What every frame steps lives in the lanes (below).
    struct Operator {
        uint8_t reg20 = 0;  // AM VIB EGT KSR MULT(4)
        uint8_t reg40 = 0;  // KSL(2) TL(6)
        uint8_t reg60 = 0;  // AR(4) DR(4)
        uint8_t reg80 = 0;  // SL(4) RR(4)
        uint8_t regE0 = 0;  // WS(3)

        bool tremolo() const { return (reg20 & 0x80) != 0; }
        bool vibrato() const { return (reg20 & 0x40) != 0; }
        bool sustained() const { return (reg20 & 0x20) != 0; }
        bool ksr() const { return (reg20 & 0x10) != 0; }
        uint8_t mult() const { return reg20 & 0x0F; }
        uint8_t ksl() const { return reg40 >> 6; }
        uint8_t total_level() const { return reg40 & 0x3F; }
        uint8_t attack_rate() const { return reg60 >> 4; }
        uint8_t decay_rate() const { return reg60 & 0x0F; }
        uint8_t sustain_level() const { return reg80 >> 4; }
        uint8_t release_rate() const { return reg80 & 0x0F; }

        // Derived.
        uint16_t level_fixed = 0;              // total level and key-scale level, envelope steps
        uint16_t waveform_base = 0;            // row of the waveform table
        uint8_t sustain_attenuation_high = 0;  // decay ends where attenuation >> 4 equals it
        std::array<uint8_t, 4> rate{};         // envelope rate per stage, 0 for none, else 4-63
        uint8_t modulation_source = 0;         // index into signal_
        uint8_t feedback_shift = 0;            // 0 when the operator takes no feedback

        uint8_t key = 0;  // key_normal | key_drum

        int16_t previous_out = 0;
        // What modulated it when it became still (below).
        int16_t still_input = 0;

        bool operator==(const Operator&) const = default;
    };

    // What every frame steps of the operators, one lane per slot, so that
    // one pass steps all of them at once: the envelope where it is steady,
    // the phase, and the level that the frame hears. All in 16-bit lanes but
    // the phases.
    struct alignas(64) Lanes {
        std::array<int16_t, lane_count> attenuation{};  // 9 bits, 0 loudest
        std::array<int16_t, lane_count> level_base{};   // fixed level and the tremolo of the moment
        std::array<int16_t, lane_count> stage{};        // EnvelopeStage
        // Decay, sustain or release with the key as the stage expects: the
        // envelope's common case, stepped in the pass (-1), or not (0).
        std::array<int16_t, lane_count> steady{};
        // The steps of the stage's rate and of the sustain's, which follows
        // the decay, as rate_steps holds them.
        std::array<int16_t, lane_count> slow_now{};
        std::array<int16_t, lane_count> fast_now{};
        std::array<int16_t, lane_count> slow_sustain{};
        std::array<int16_t, lane_count> fast_sustain{};
        // In a steady decay, the attenuation >> 4 where it ends; else -1.
        std::array<int16_t, lane_count> decay_end{};
        // What this frame hears, from before its steps: the level (the
        // attenuation and the fixed level, held at 384 where anything more is
        // silence as well) in the waveform's units, and the phase's ten bits.
        std::array<int16_t, lane_count> level{};
        std::array<uint32_t, lane_count> phase_index{};
        std::array<uint32_t, lane_count> phase{};       // 1/2^19 of a cycle in the low 19 bits
        std::array<uint32_t, lane_count> phase_step{};  // per frame, vibrato included

        bool operator==(const Lanes&) const = default;
    };

    // One two-operator channel. The frequency in effect is kept apart from
    // the registers: the second channel of a four-operator pair takes the
    // first one's frequency when that is written, and keeps it when the
    // pair is split.
    struct Channel {
        uint8_t regC0 = 0;      // CHD CHC CHB CHA FB(3) CNT
        uint16_t fnum = 0;      // 10 bits
        uint8_t block = 0;      // 3 bits
        uint8_t key_scale = 0;  // block and one F-number bit, for key-scale rate

        uint8_t feedback() const { return (regC0 >> 1) & 7; }
        bool additive() const { return (regC0 & 1) != 0; }
        bool output_a() const { return (regC0 & 0x10) != 0; }
        bool output_b() const { return (regC0 & 0x20) != 0; }
        bool operator==(const Channel&) const = default;
    };

    // How often each operator's output is heard on one output: 0, 1, or 2
    // for the drums, which are heard twice over; 0 in the padding lanes.
    using MixWeights = std::array<int16_t, lane_count>;

    void write_operator(int slot, uint8_t reg, uint8_t value);
    int channel_kind(int channel) const;
    void write_frequency(int channel, bool high_register, uint8_t value);
    void write_key(int channel, bool on);
    void write_rhythm(uint8_t value);
    void write_timer_control(uint8_t value);
    bool opl3_mode() const { return (new_ & 1) != 0; }
    bool rhythm_mode() const { return (rhythm_ & 0x20) != 0; }
    void rewire();
    template <bool stems>
    void rewire_for();
    void refresh_operator(int slot);
    void refresh_channel(int channel);
    void refresh_tremolo();
    void refresh_all();

    // What every slot of a frame sees of the chip-wide clocks.
    struct FrameClock {
        uint32_t noise;  // the noise generator at the frame's start
        bool rhythm;
    };
    template <int vector_bytes, bool stems = false>
    void generate_frames(int frames, int16_t* out);
    void generate_frames_avx2(int frames, int16_t* out);
    template <bool some_still, int vector_bytes, bool stems>
    void compute_frame(int16_t* out);
    void mix_stems(std::array<int32_t, max_stems>& sums, const MixWeights& weights) const;
    void send_stems(const std::array<int32_t, max_stems>& b);
    // Silence for every group, for frames that nobody hears.
    void send_silent_stems(int frames);
    template <int vector_bytes>
    void step_lanes();
    template <int vector_bytes>
    void step_frames(int frames);
    void step_frames_avx2(int frames);
    template <int vector_bytes>
    void step_frame();
    template <int slot>
    void step_feedback();
    int32_t mix(const MixWeights& weights) const;
    template <int slot, int kind, bool some_still>
    void output_operator(const FrameClock& clock, uint64_t& still);
    void find_still_operators();
    bool step_envelope(int slot, const uint8_t* increments);
    void set_key(int slot, uint8_t key);
    void set_stage(int slot, EnvelopeStage stage);
    void sync_envelope(int slot);
    void step_frame_counters();

    // Inline in the accesses' path; the timers move out of it.
    void advance_clock(int64_t clocks);
    void advance_timers(int64_t before);

    std::array<Operator, operator_count> operators_{};
    Lanes lanes_;
    // The slots whose envelope is not steady (a bit each), stepped one by
    // one after the pass.
    uint64_t unsteady_slots_ = 0;
    std::array<Channel, channel_count> channels_{};
    // The pass over the lanes in AVX2's 32-byte vectors: a run-time choice
    // where the processor has them; the frames are the same either way.
    bool avx2_ = false;

    // What the operators pass on within a frame: their outputs (0-35), the
    // feedback inputs of the operators that take feedback (36-71), and a
    // constant zero for operators without modulation.
    static constexpr uint8_t feedback_signal = operator_count;
    static constexpr uint8_t zero_signal = 2 * operator_count;
    // The outputs come first, so that a mix takes the first lane_count.
    alignas(64) std::array<int16_t, 2 * operator_count + 1> signal_{};
    alignas(64) MixWeights heard_a_{};
    alignas(64) MixWeights heard_b_{};

    // Chip-wide registers.
    uint8_t csm_nts_ = 0;  // bank 0 reg 08: bit 6 note select
    uint8_t rhythm_ = 0;   // bank 0 reg BD: depths, rhythm mode, drum keys
    uint8_t four_op_ = 0;  // bank 1 reg 04: six pair bits
    uint8_t new_ = 0;      // bank 1 reg 05: bit 0 OPL3 mode
    uint8_t address_ = 0;  // the address latch
    uint8_t address_bank_ = 0;

    // Low-frequency oscillators and the noise generator.
    uint16_t lfo_counter_ = 0;      // frames, wraps
    uint8_t tremolo_position_ = 0;  // 0-209, a triangle
    uint8_t tremolo_ = 0;           // the attenuation it adds now
    uint8_t vibrato_position_ = 0;  // 0-7
    uint32_t noise_ = 1;            // 23-bit shift register
    // Phase bits that the hi-hat, snare and top cymbal share in rhythm
    // mode: bits 2, 3, 7, 8 of the hi-hat's, bits 3, 5 of the cymbal's.
    uint8_t hihat_bits_ = 0;
    uint8_t cymbal_bits_ = 0;

    // The envelope generator's clock, and what the frames take from it: its
    // lowest set bit plus one (0 when none of the low 13 is set) and its
    // low two bits, both as they were at its last step.
    uint64_t eg_counter_ = 0;  // 36 bits
    bool eg_carry_ = false;
    bool eg_odd_frame_ = false;
    uint8_t eg_add_ = 0;
    uint8_t eg_counter_low_ = 0;

    // Output B is mixed late in the frame and sent out with the next one.
    int32_t mix_b_ = 0;

    // The still operators, a bit per slot; a write or a step of the
    // vibrato ends every operator's stillness, and the frames look for it
    // again every still_check_frames.
    static constexpr uint64_t all_slots = (uint64_t{1} << operator_count) - 1;
    static constexpr int still_check_frames = 32;
    uint64_t still_slots_ = 0;
    bool still_allowed_ = true;
    bool timing_only_ = false;
    bool sound_discarded_ = false;
    // The frames at the end of a generate() computed in full while the
    // sound is discarded.
    static constexpr int exact_last_frames = 2;
    uint32_t muted_channels_ = 0;
    uint8_t muted_drums_ = 0;

    // The stems: the groups, and for each slot the group it is heard in
    // (-1 for none) and how often on each output; output A of the frame,
    // output B as it goes out with the next frame, and the frame sent.
    int stem_count_ = 0;
    StemSink* stem_sink_ = nullptr;
    std::array<StemSources, max_stems> stem_sources_{};
    std::array<int8_t, operator_count> stem_group_{};
    alignas(64) MixWeights stem_heard_a_{};
    alignas(64) MixWeights stem_heard_b_{};
    std::array<int32_t, max_stems> stem_a_{};
    std::array<int32_t, max_stems> stem_b_{};
    std::array<int16_t, 2 * max_stems> stem_frame_{};
    // Frames in a row with every operator still (counted up to 2), and what
    // such frames give once their mixes have settled. Every way to all
    // still passes through a computed frame, which counts from 0 again.
    int frames_all_still_ = 0;
    std::array<int16_t, 2> all_still_out_{};

    // Timers.
    int64_t clock_ = 0;  // master clocks since power-on
    // The first clock after clock_ at which a timer can tick, a multiple of
    // the shorter tick.
    int64_t next_tick_clock_ = 4 * opl3_clocks_per_frame;
    std::array<uint8_t, 2> timer_preset_{};
    std::array<uint8_t, 2> timer_count_{};
    uint8_t timer_control_ = 0;  // mask and start bits of reg 04
    // Status (read at base+0):
    //   bit 7  set while a timer flag is set
    //   bit 6  timer 1 ran out      bit 5  timer 2 ran out
    // The low five bits read as zero.
    uint8_t status_ = 0;

    OplWriteObserver* observer_ = nullptr;
};

}  // namespace fmdeck
