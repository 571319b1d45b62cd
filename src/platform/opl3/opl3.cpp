#include "platform/opl3/opl3.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/opl3/opl3_rom.h"

namespace fmdeck {
namespace {

// --- Tables ---

// Operator slots in the order the chip processes them: within each bank,
// register offsets 00-05, 08-0D and 10-15 are slots 0-17; bank 1 follows as
// slots 18-35. Offsets 06, 07, 0E, 0F and 16-1F name no operator.
inline constexpr int no_slot = -1;
// clang-format off
inline constexpr std::array<int8_t, 32> slot_of_offset = {
    0,       1,       2,       3,       4,       5,       no_slot, no_slot,
    6,       7,       8,       9,       10,      11,      no_slot, no_slot,
    12,      13,      14,      15,      16,      17,      no_slot, no_slot,
    no_slot, no_slot, no_slot, no_slot, no_slot, no_slot, no_slot, no_slot};
// clang-format on

// First operator of each channel of a bank; the second is three slots on.
inline constexpr std::array<uint8_t, 9> first_slot_of_channel = {0, 1, 2, 6, 7, 8, 12, 13, 14};

// The channel (0-17) each slot (0-35) belongs to.
// clang-format off
inline constexpr std::array<uint8_t, 36> channel_of_slot = {
    0,  1,  2,  0,  1,  2,  3,  4,  5,  3,  4,  5,  6,  7,  8,  6,  7,  8,
    9, 10, 11,  9, 10, 11, 12, 13, 14, 12, 13, 14, 15, 16, 17, 15, 16, 17};
// clang-format on

// The rhythm instruments' operators, all in bank 0.
inline constexpr int bass_drum_modulator = 12;  // offset 10
inline constexpr int hihat_slot = 13;           // offset 11
inline constexpr int tom_slot = 14;             // offset 12
inline constexpr int bass_drum_carrier = 15;    // offset 13
inline constexpr int snare_slot = 16;           // offset 14
inline constexpr int cymbal_slot = 17;          // offset 15

// The drums' key bits in BD and the operators they key.
struct DrumKey {
    uint8_t bit;
    uint8_t slot;
};
// clang-format off
inline constexpr std::array<DrumKey, 6> drum_keys = {{
    {0x10, bass_drum_modulator},
    {0x10, bass_drum_carrier},
    {0x08, snare_slot},
    {0x04, tom_slot},
    {0x02, cymbal_slot},
    {0x01, hihat_slot},
}};
// clang-format on

// The drum that each rhythm-mode slot of bank 0 sounds, by its key bit in
// BD (for the mute switches); 0 for the slots of other channels.
constexpr uint8_t drum_bit_of_slot(int slot) {
    switch (slot) {
        case bass_drum_modulator:
        case bass_drum_carrier:
            return 0x10;
        case snare_slot:
            return 0x08;
        case tom_slot:
            return 0x04;
        case cymbal_slot:
            return 0x02;
        case hihat_slot:
            return 0x01;
        default:
            return 0;
    }
}

// Key bits of an operator: a channel's key-on and a drum's key-on are
// separate inputs, and the envelope is keyed while either is set.
inline constexpr uint8_t key_normal = 1;
inline constexpr uint8_t key_drum = 2;

// Frequency multiplier per MULT value, doubled so that 0 means x0.5.
// clang-format off
inline constexpr std::array<uint8_t, 16> multiple_x2 = {
    1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};
// clang-format on

// Key-scale level per top four F-number bits, at block 8 in 0.75 dB steps;
// each block lower takes 8 steps (6 dB) off.
// clang-format off
inline constexpr std::array<uint8_t, 16> key_scale_level = {
    0, 32, 40, 45, 48, 51, 53, 55, 56, 58, 59, 60, 61, 62, 63, 64};
// clang-format on

// Right shift of the key-scale attenuation per KSL value: none, 3 dB per
// octave, 1.5 dB per octave, 6 dB per octave.
inline constexpr std::array<uint8_t, 4> key_scale_level_shift = {8, 1, 2, 0};

// The envelope clock. A 36-bit counter steps on every other frame. Rates
// below 48 move the envelope on odd frames only, when the counter's lowest
// set bit says so: rate 4r moves once every 2^(13-r) frames, and the low
// two rate bits add a quarter each of that again. Rates 48 and up move on
// every frame by 1, 2 or 4 steps, more often by the pattern below for
// their low two bits and the counter's low two bits.
// clang-format off
inline constexpr std::array<std::array<uint8_t, 4>, 4> envelope_extra_step = {{
    {0, 0, 0, 0},
    {1, 0, 0, 0},
    {1, 0, 1, 0},
    {1, 1, 1, 0},
}};
// clang-format on
inline constexpr uint64_t envelope_counter_max = (uint64_t{1} << 36) - 1;
inline constexpr int envelope_counter_bits_seen = 13;
inline constexpr int envelope_rates = 64;         // 0 stands for a rate register of 0
inline constexpr int envelope_rate_instant = 60;  // 60-63: the fastest; attack is instant

// The step of the envelope (0: none; else the increment is 2^(shift-1),
// or in attack a fraction of the distance to 0) for a rate on a frame.
constexpr uint8_t envelope_shift(int rate, bool odd_frame, int counter_add, int counter_low) {
    if (rate == 0) {
        return 0;
    }
    const int rate_high = std::min(rate >> 2, 15);
    const int rate_low = rate & 3;
    if (rate_high < 12) {
        if (!odd_frame) {
            return 0;
        }
        switch (rate_high + counter_add) {
            case 12:
                return 1;
            case 13:
                return static_cast<uint8_t>((rate_low >> 1) & 1);
            case 14:
                return static_cast<uint8_t>(rate_low & 1);
            default:
                return 0;
        }
    }
    int shift =
        (rate_high & 3) +
        envelope_extra_step[static_cast<size_t>(rate_low)][static_cast<size_t>(counter_low)];
    if (shift & 4) {
        shift = 3;
    }
    if (shift == 0) {
        shift = odd_frame ? 1 : 0;
    }
    return static_cast<uint8_t>(shift);
}

// One row of increments (0, 1, 2 or 4: 2^(shift-1)) per state of the envelope clock: odd frame or
// not, the counter's lowest set bit plus one (0 when none of the low 13 bits is set), and its low
// two bits.
inline constexpr int envelope_clock_states = 2 * (envelope_counter_bits_seen + 1) * 4;
constexpr int envelope_clock_state(bool odd_frame, int counter_add, int counter_low) {
    return ((odd_frame ? 1 : 0) * (envelope_counter_bits_seen + 1) + counter_add) * 4 + counter_low;
}
using EnvelopeRow = std::array<uint8_t, envelope_rates>;
inline constexpr std::array<EnvelopeRow, envelope_clock_states> envelope_increment_table = [] {
    std::array<EnvelopeRow, envelope_clock_states> table{};
    for (int odd = 0; odd < 2; ++odd) {
        for (int add = 0; add <= envelope_counter_bits_seen; ++add) {
            for (int low = 0; low < 4; ++low) {
                auto& row = table[static_cast<size_t>(envelope_clock_state(odd != 0, add, low))];
                for (int rate = 0; rate < envelope_rates; ++rate) {
                    row[static_cast<size_t>(rate)] =
                        static_cast<uint8_t>((1 << envelope_shift(rate, odd != 0, add, low)) >> 1);
                }
            }
        }
    }
    return table;
}();

// The same increments taken apart for the pass over the lanes, which then
// looks nothing up. A rate below 48 moves by one on odd frames at some
// values of the counter's lowest set bit plus one: `slow` has a bit for
// each. A rate from 48 on moves on every frame by its step for odd or even
// and the counter's low two bits: `fast` has two bits for each of the eight
// (0, 1, 2 or 4 as 0-3). So the increment of a rate is
//   ((slow >> add) & odd) + step((fast >> 2 (4 odd + low)) & 3)
// where step(s) is s + 1 for 3 and s otherwise.
struct RateSteps {
    uint16_t slow = 0;
    uint16_t fast = 0;
};
inline constexpr std::array<RateSteps, envelope_rates> rate_steps = [] {
    std::array<RateSteps, envelope_rates> steps{};
    for (int rate = 1; rate < envelope_rates; ++rate) {
        RateSteps& each = steps[static_cast<size_t>(rate)];
        if ((rate >> 2) < 12) {
            for (int add = 0; add <= envelope_counter_bits_seen; ++add) {
                if (envelope_shift(rate, true, add, 0) != 0) {
                    each.slow = static_cast<uint16_t>(each.slow | (1 << add));
                }
            }
        } else {
            for (int state = 0; state < 8; ++state) {
                const int shift = envelope_shift(rate, state >= 4, 1, state & 3);
                each.fast = static_cast<uint16_t>(each.fast | (shift << (2 * state)));
            }
        }
    }
    return steps;
}();
constexpr int rate_increment(const RateSteps& steps, bool odd_frame, int counter_add,
                             int counter_low) {
    const int slow = (steps.slow >> counter_add) & (odd_frame ? 1 : 0);
    const int step = (steps.fast >> (2 * ((odd_frame ? 4 : 0) + counter_low))) & 3;
    return slow + step + ((step >> 1) & step & 1);
}
constexpr bool rate_steps_give_the_increments() {
    for (int odd = 0; odd < 2; ++odd) {
        for (int add = 0; add <= envelope_counter_bits_seen; ++add) {
            for (int low = 0; low < 4; ++low) {
                const EnvelopeRow& row = envelope_increment_table[static_cast<size_t>(
                    envelope_clock_state(odd != 0, add, low))];
                for (int rate = 0; rate < envelope_rates; ++rate) {
                    if (rate_increment(rate_steps[static_cast<size_t>(rate)], odd != 0, add, low) !=
                        row[static_cast<size_t>(rate)]) {
                        return false;
                    }
                }
            }
        }
    }
    return true;
}
static_assert(rate_steps_give_the_increments());

// The eight waveforms over a 10-bit phase, as an attenuation in the units
// of the log-sine ROM (0x1000 is silence) with bit 15 for the negative
// half. In OPL2 mode only the first four can be selected.
//   0 sine            1 half sine (positive half only)
//   2 absolute sine   3 pulsed sine (rising quarter of each half)
//   4 sine at double speed in the first half, silent in the second
//   5 absolute sine at double speed, then silent
//   6 square          7 logarithmic sawtooth
// The double-speed waves mirror the phase before doubling it, so they read
// only even ROM entries. The table holds the attenuation at 3072 (below),
// where silence begins whatever the level.
inline constexpr uint16_t wave_silent = 0x1000;
inline constexpr uint16_t wave_negative = 0x8000;
inline constexpr int wave_phases = 1024;
constexpr uint16_t log_sine(int phase) {
    return opl3_log_sine_rom[static_cast<size_t>(((phase & 0x100) ? ~phase : phase) & 0xFF)];
}
constexpr uint16_t log_sine_double(int phase) {
    return opl3_log_sine_rom[static_cast<size_t>((((phase & 0x80) ? ~phase : phase) << 1) & 0xFF)];
}
constexpr uint16_t wave_point(int waveform, int phase) {
    const bool second_half = (phase & 0x200) != 0;
    switch (waveform) {
        case 0:
            return static_cast<uint16_t>(log_sine(phase) | (second_half ? wave_negative : 0));
        case 1:
            return second_half ? wave_silent : log_sine(phase);
        case 2:
            return log_sine(phase);
        case 3:
            return (phase & 0x100) ? wave_silent : log_sine(phase);
        case 4:
            return second_half ? wave_silent
                               : static_cast<uint16_t>(log_sine_double(phase) |
                                                       ((phase & 0x100) ? wave_negative : 0));
        case 5:
            return second_half ? wave_silent : log_sine_double(phase);
        case 6:
            return second_half ? wave_negative : 0;
        default:
            return second_half
                       ? static_cast<uint16_t>((((phase & 0x1FF) ^ 0x1FF) << 3) | wave_negative)
                       : static_cast<uint16_t>(phase << 3);
    }
}
// The exponent ROM unrolled over every attenuation that can give a level:
// (ROM << 1) >> (attenuation >> 8), which is 0 from 3072 up; on the
// negative half-wave, its one's complement. A frame looks it up at a
// waveform point plus a level, each held at 3072, where anything more is
// silence as well: so each half runs to twice that. The waveform table
// holds its points as indices into this one, those of the negative half
// from negative_outputs on.
inline constexpr int exponent_silent = 12 * 256;
inline constexpr int level_silent = exponent_silent >> 3;  // in envelope steps
inline constexpr int negative_outputs = 2 * exponent_silent + 1;
inline constexpr std::array<int16_t, 2 * negative_outputs> output_table = [] {
    std::array<int16_t, 2 * negative_outputs> table{};
    for (int attenuation = 0; attenuation < exponent_silent; ++attenuation) {
        const int level =
            (opl3_exponent_rom[static_cast<size_t>(attenuation & 0xFF)] << 1) >> (attenuation >> 8);
        table[static_cast<size_t>(attenuation)] = static_cast<int16_t>(level);
        table[static_cast<size_t>(negative_outputs + attenuation)] = static_cast<int16_t>(~level);
    }
    for (int attenuation = exponent_silent; attenuation < negative_outputs; ++attenuation) {
        table[static_cast<size_t>(negative_outputs + attenuation)] = -1;
    }
    return table;
}();
static_assert(((opl3_exponent_rom[0] << 1) >> 12) == 0);

inline constexpr std::array<uint16_t, 8 * wave_phases> wave_table = [] {
    std::array<uint16_t, 8 * wave_phases> table{};
    for (int waveform = 0; waveform < 8; ++waveform) {
        for (int phase = 0; phase < wave_phases; ++phase) {
            const uint16_t point = wave_point(waveform, phase);
            table[static_cast<size_t>(waveform * wave_phases + phase)] =
                static_cast<uint16_t>(std::min(point & 0x1FFF, exponent_silent) +
                                      ((point & wave_negative) ? negative_outputs : 0));
        }
    }
    return table;
}();

// Tremolo is a triangle over 210 positions, one every 64 frames; vibrato
// has eight positions, one every 1024 frames.
inline constexpr int tremolo_positions = 210;
inline constexpr uint16_t tremolo_period_mask = 0x3F;
inline constexpr uint16_t vibrato_period_mask = 0x3FF;

// Timers count at fixed fractions of the master clock: timer 1 every
// 80 microseconds (four frames), timer 2 every 320.
inline constexpr std::array<int64_t, 2> timer_tick_clocks = {4 * opl3_clocks_per_frame,
                                                             16 * opl3_clocks_per_frame};
static_assert(timer_tick_clocks[1] % timer_tick_clocks[0] == 0);
inline constexpr uint8_t status_irq = 0x80;
inline constexpr std::array<uint8_t, 2> status_timer_flag = {0x40, 0x20};
inline constexpr std::array<uint8_t, 2> timer_mask_bit = {0x40, 0x20};
inline constexpr std::array<uint8_t, 2> timer_start_bit = {0x01, 0x02};

enum ChannelKind { two_operator, four_operator_first, four_operator_second, drum };
enum SlotKind { plain_slot, hihat, snare, cymbal };
constexpr int slot_kind(int slot) {
    switch (slot) {
        case hihat_slot:
            return hihat;
        case snare_slot:
            return snare;
        case cymbal_slot:
            return cymbal;
        default:
            return plain_slot;
    }
}

// Feedback can only reach the first operator of a channel.
constexpr bool can_take_feedback(int slot) {
    return (slot % 6) < 3;
}

// Vectors of lanes for the pass over the operators: of 16 bytes, which
// every target has in some form, and of 32 for AVX2.
using Int16x8 = int16_t __attribute__((vector_size(16)));
using Uint32x4 = uint32_t __attribute__((vector_size(16)));
using Int16x16 = int16_t __attribute__((vector_size(32)));
using Uint32x8 = uint32_t __attribute__((vector_size(32)));

int16_t clip(int32_t sample) {
    return static_cast<int16_t>(std::clamp(sample, -32768, 32767));
}

// The noise generator nine steps on: the nine new top bits come from bits
// that are all still in the register.
constexpr uint32_t noise_step_9(uint32_t noise) {
    return (noise >> 9) | (((noise ^ (noise >> 14)) & 0x1FF) << 14);
}

}  // namespace

Opl3::Opl3() {
    lanes_.attenuation.fill(0x1FF);
    lanes_.stage.fill(static_cast<int16_t>(EnvelopeStage::release));
    refresh_all();
    rewire();
    avx2_ = avx2_available();
}

bool Opl3::avx2_available() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

uint8_t Opl3::read(uint16_t port) {
    advance_clock(opl3_clocks_per_port_access);
    return (port & 3) == 0 ? status_ : 0xFF;
}

void Opl3::write(uint16_t port, uint8_t value) {
    advance_clock(opl3_clocks_per_port_access);
    switch (port & 3) {
        case 0:
        case 2:
            address_ = value;
            address_bank_ = (port & 2) ? 1 : 0;
            break;
        default:
            write_register(address_bank_, address_, value);
            break;
    }
}

void Opl3::generate(int frames, int16_t* out) {
    if (timing_only_) {
        std::fill_n(out, 2 * static_cast<ptrdiff_t>(std::max(frames, 0)), int16_t{0});
        if (stem_count_ != 0) {
            send_silent_stems(frames);
        }
    } else if (sound_discarded_) {
        // All but the last frames stepped, those computed in full: their
        // outputs, both mixes and the stems' are then what every frame
        // computed leaves. The stems hear silence for the frames stepped,
        // as the mix does.
        const int stepped = std::max(frames - exact_last_frames, 0);
        if (avx2_) {
            step_frames_avx2(stepped);
        } else {
            step_frames<16>(stepped);
        }
        int16_t* last = out + 2 * static_cast<ptrdiff_t>(stepped);
        if (stem_count_ != 0) {
            send_silent_stems(stepped);
            generate_frames<16, true>(frames - stepped, last);
        } else if (avx2_) {
            generate_frames_avx2(frames - stepped, last);
        } else {
            generate_frames<16>(frames - stepped, last);
        }
        std::fill_n(out, 2 * static_cast<ptrdiff_t>(std::max(frames, 0)), int16_t{0});
    } else if (stem_count_ != 0) {
        generate_frames<16, true>(frames, out);
    } else if (avx2_) {
        generate_frames_avx2(frames, out);
    } else {
        generate_frames<16>(frames, out);
    }
    advance_clock(int64_t{std::max(frames, 0)} * opl3_clocks_per_frame);
}

template <int vector_bytes>
[[gnu::always_inline]] inline void Opl3::step_frames(int frames) {
    for (int i = 0; i < frames; ++i) {
        if (still_slots_ == all_slots) {
            int16_t unheard[2];
            compute_frame<true, vector_bytes, false>(unheard);
        } else {
            step_frame<vector_bytes>();
        }
    }
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void Opl3::step_frames_avx2(int frames) {
    step_frames<32>(frames);
}
#else
void Opl3::step_frames_avx2(int frames) {
    step_frames<16>(frames);
}
#endif

template <int vector_bytes, bool stems>
[[gnu::always_inline]] inline void Opl3::generate_frames(int frames, int16_t* out) {
    for (int i = 0; i < frames; ++i) {
        int16_t* frame = out + 2 * static_cast<ptrdiff_t>(i);
        if (still_slots_ == 0) {
            compute_frame<false, vector_bytes, stems>(frame);
        } else {
            compute_frame<true, vector_bytes, stems>(frame);
        }
    }
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void Opl3::generate_frames_avx2(int frames, int16_t* out) {
    generate_frames<32>(frames, out);
}
#else
void Opl3::generate_frames_avx2(int frames, int16_t* out) {
    generate_frames<16>(frames, out);
}
#endif

void Opl3::set_muted(uint32_t channels, uint8_t drums) {
    muted_channels_ = channels & ((uint32_t{1} << channel_count) - 1);
    muted_drums_ = drums & 0x1F;
    still_slots_ = 0;
    rewire();
}

void Opl3::set_stems(std::span<const StemSources> groups, StemSink* sink) {
    stem_count_ =
        sink == nullptr ? 0 : static_cast<int>(std::min<size_t>(groups.size(), max_stems));
    stem_sink_ = sink;
    std::copy_n(groups.begin(), stem_count_, stem_sources_.begin());
    stem_a_.fill(0);
    stem_b_.fill(0);
    rewire();
}

// Each group's sum of its slots' outputs, each as often as it is heard.
void Opl3::mix_stems(std::array<int32_t, max_stems>& sums, const MixWeights& weights) const {
    sums.fill(0);
    for (size_t slot = 0; slot < operator_count; ++slot) {
        if (const int group = stem_group_[slot]; group >= 0) {
            sums[static_cast<size_t>(group)] += signal_[slot] * weights[slot];
        }
    }
}

// The frame of every group: output A of this frame, and output B of the
// frame before, as the mix sends them; `b` goes out with the next frame.
void Opl3::send_stems(const std::array<int32_t, max_stems>& b) {
    for (size_t group = 0; group < static_cast<size_t>(stem_count_); ++group) {
        stem_frame_[2 * group] = clip(stem_a_[group]);
        stem_frame_[2 * group + 1] = clip(stem_b_[group]);
    }
    stem_b_ = b;
    stem_sink_->on_stem_frame(stem_frame_.data());
}

void Opl3::send_silent_stems(int frames) {
    stem_frame_.fill(0);
    for (int i = 0; i < frames; ++i) {
        stem_sink_->on_stem_frame(stem_frame_.data());
    }
}

void Opl3::take_state(const Opl3& other) {
    OplWriteObserver* const observer = observer_;
    const uint32_t channels = muted_channels_;
    const uint8_t drums = muted_drums_;
    const bool timing_only = timing_only_;
    const bool still_allowed = still_allowed_;
    const bool avx2 = avx2_;
    // The stems stay this chip's; their pending output B comes along only
    // where the other chip mixed the same groups.
    const int stem_count = stem_count_;
    StemSink* const stem_sink = stem_sink_;
    const std::array<StemSources, max_stems> stem_sources = stem_sources_;
    const bool same_stems =
        other.stem_count_ == stem_count &&
        std::equal(stem_sources.begin(), stem_sources.begin() + stem_count,
                   other.stem_sources_.begin(), [](const StemSources& x, const StemSources& y) {
                       return x.channels == y.channels && x.drums == y.drums;
                   });
    const bool sound_discarded = sound_discarded_;
    *this = other;
    observer_ = observer;
    stem_count_ = stem_count;
    stem_sink_ = stem_sink;
    stem_sources_ = stem_sources;
    if (!same_stems) {
        stem_a_.fill(0);
        stem_b_.fill(0);
    }
    timing_only_ = timing_only;
    sound_discarded_ = sound_discarded;
    still_allowed_ = still_allowed;
    avx2_ = avx2;
    set_muted(channels, drums);
}

bool Opl3::same_state(const Opl3& other) const {
    const auto inner = [](const Opl3& chip) {
        std::array<Operator, operator_count> operators = chip.operators_;
        for (Operator& op : operators) {
            op.still_input = 0;
        }
        return std::tuple(operators, chip.lanes_, chip.unsteady_slots_, chip.channels_,
                          chip.signal_, chip.csm_nts_, chip.rhythm_, chip.four_op_, chip.new_,
                          chip.address_, chip.address_bank_, chip.lfo_counter_,
                          chip.tremolo_position_, chip.tremolo_, chip.vibrato_position_,
                          chip.noise_, chip.hihat_bits_, chip.cymbal_bits_, chip.eg_counter_,
                          chip.eg_carry_, chip.eg_odd_frame_, chip.eg_add_, chip.eg_counter_low_,
                          chip.mix_b_, chip.clock_, chip.timer_preset_, chip.timer_count_,
                          chip.timer_control_, chip.status_);
    };
    return inner(*this) == inner(other);
}

Opl3::OperatorProbe Opl3::probe_operator(int slot) const {
    const auto index = static_cast<size_t>(std::clamp(slot, 0, operator_count - 1));
    return {static_cast<uint16_t>(lanes_.attenuation[index]),
            static_cast<EnvelopeStage>(lanes_.stage[index]), lanes_.phase[index], signal_[index]};
}

// --- Register writes ---

void Opl3::write_register(int bank, uint8_t reg, uint8_t value) {
    bank = bank != 0 ? 1 : 0;
    still_slots_ = 0;
    if (observer_ != nullptr) {
        observer_->on_register_write(bank, reg, value);
    }
    const int low = reg & 0x0F;
    switch (reg & 0xF0) {
        case 0x00:
            if (bank == 1) {
                if (reg == 0x04) {
                    four_op_ = value & 0x3F;
                    rewire();
                } else if (reg == 0x05) {
                    new_ = value & 1;
                    refresh_all();
                    rewire();
                }
            } else if (reg == 0x02 || reg == 0x03) {
                timer_preset_[static_cast<size_t>(reg - 2)] = value;
            } else if (reg == 0x04) {
                write_timer_control(value);
            } else if (reg == 0x08) {
                csm_nts_ = value;
            }
            break;
        case 0x10:
        case 0xD0:
            break;  // no registers
        case 0xA0:
            if (low < 9) {
                write_frequency(9 * bank + low, false, value);
            }
            break;
        case 0xB0:
            if (bank == 0 && reg == 0xBD) {
                write_rhythm(value);
            } else if (low < 9) {
                write_frequency(9 * bank + low, true, value);
                write_key(9 * bank + low, (value & 0x20) != 0);
            }
            break;
        case 0xC0:
            if (low < 9) {
                channels_[static_cast<size_t>(9 * bank + low)].regC0 = value;
                rewire();
            }
            break;
        default:  // 20-9F and E0-FF: operator registers
            if (const int slot = slot_of_offset[reg & 0x1F]; slot != no_slot) {
                write_operator(18 * bank + slot, reg & 0xE0, value);
            }
            break;
    }
}

void Opl3::write_operator(int slot, uint8_t reg, uint8_t value) {
    Operator& op = operators_[static_cast<size_t>(slot)];
    switch (reg) {
        case 0x20:
            op.reg20 = value;
            break;
        case 0x40:
            op.reg40 = value;
            break;
        case 0x60:
            op.reg60 = value;
            break;
        case 0x80:
            op.reg80 = value;
            break;
        default:
            op.regE0 = value;
            break;
    }
    refresh_operator(slot);
}

int Opl3::channel_kind(int channel) const {
    const int bank = channel / 9;
    const int within = channel % 9;
    if (bank == 0 && within >= 6 && rhythm_mode()) {
        return drum;
    }
    if (opl3_mode() && within < 6) {
        const int pair_bit = 3 * bank + within % 3;
        if ((four_op_ >> pair_bit) & 1) {
            return within < 3 ? four_operator_first : four_operator_second;
        }
    }
    return two_operator;
}

// A0-A8: F-number low bits. B0-B8: key-on, block, F-number high bits.
// In a four-operator pair the second channel ignores its own frequency
// registers and takes the first one's as they are written: the F-number
// and key-scale value with either register, the block only with B0. So a
// pair joined while its second channel had another block keeps that block
// until the first channel's B0 is written.
void Opl3::write_frequency(int channel, bool high_register, uint8_t value) {
    const int kind = channel_kind(channel);
    if (kind == four_operator_second) {
        return;
    }
    Channel& ch = channels_[static_cast<size_t>(channel)];
    if (high_register) {
        ch.fnum = static_cast<uint16_t>((ch.fnum & 0xFF) | ((value & 3) << 8));
        ch.block = (value >> 2) & 7;
    } else {
        ch.fnum = static_cast<uint16_t>((ch.fnum & 0x300) | value);
    }
    // Note select picks F-number bit 9 or bit 8 for the key-scale rate; it
    // is taken when the frequency is written.
    const int note_select = (csm_nts_ >> 6) & 1;
    ch.key_scale = static_cast<uint8_t>((ch.block << 1) | ((ch.fnum >> (9 - note_select)) & 1));
    refresh_channel(channel);
    if (kind == four_operator_first) {
        Channel& second = channels_[static_cast<size_t>(channel + 3)];
        second.fnum = ch.fnum;
        second.key_scale = ch.key_scale;
        if (high_register) {
            second.block = ch.block;
        }
        refresh_channel(channel + 3);
    }
}

void Opl3::write_key(int channel, bool on) {
    const int kind = channel_kind(channel);
    if (kind == four_operator_second) {
        return;  // a pair is keyed by its first channel only
    }
    const int first = 18 * (channel / 9) + first_slot_of_channel[static_cast<size_t>(channel % 9)];
    const int count = kind == four_operator_first ? 4 : 2;
    for (int i = 0; i < count; ++i) {
        const int slot = first + 3 * i;
        const uint8_t key = operators_[static_cast<size_t>(slot)].key;
        set_key(slot, static_cast<uint8_t>(on ? (key | key_normal) : (key & ~key_normal)));
    }
}

// BD: tremolo depth, vibrato depth, rhythm mode, and the drums' key bits
// (bass drum, snare, tom-tom, top cymbal, hi-hat). With rhythm mode off
// every drum key is released.
void Opl3::write_rhythm(uint8_t value) {
    const uint8_t changed = rhythm_ ^ value;
    rhythm_ = value;
    for (const DrumKey& drum_key : drum_keys) {
        const uint8_t key = operators_[drum_key.slot].key;
        const bool on = rhythm_mode() && (value & drum_key.bit) != 0;
        set_key(drum_key.slot, static_cast<uint8_t>(on ? (key | key_drum) : (key & ~key_drum)));
    }
    // A song keys its drums here many times a second; the depths and the
    // mode change far less often.
    if (changed & 0x40) {
        refresh_all();  // the vibrato depth
    }
    if (changed & 0x20) {
        rewire();
    }
}

// Timer control (reg 04, bank 0):
//   bit 7  reset the status flags (the other bits are then not taken)
//   bit 6  mask timer 1     bit 5  mask timer 2
//   bit 1  start timer 2    bit 0  start timer 1
// A timer that starts loads its preset; a masked timer sets no flag.
void Opl3::write_timer_control(uint8_t value) {
    if (value & 0x80) {
        status_ = 0;
        return;
    }
    for (size_t t = 0; t < 2; ++t) {
        if ((value & timer_start_bit[t]) && !(timer_control_ & timer_start_bit[t])) {
            timer_count_[t] = timer_preset_[t];
        }
    }
    timer_control_ = value & 0x63;
}

// Connection of each channel, from CNT (C0 bit 0), the pair bits and
// rhythm mode. Two operators: CNT 0 is modulator into carrier, 1 both
// heard. A four-operator pair (operators A B of the first channel, C D of
// the second) takes CNT of the first channel as the high bit:
//   0: A>B>C>D   1: A>B + C>D   2: A + B>C>D   3: A + B>C + D
// and is heard through the second channel's output bits. In rhythm mode
// the drums are heard twice over, and the drums of channels 7 and 8 take
// no modulation. The first operator of a channel or pair takes its own
// feedback. In OPL2 mode every channel is heard on both outputs.
void Opl3::rewire() {
    if (stem_count_ != 0) {
        rewire_for<true>();
    } else {
        rewire_for<false>();
    }
}

template <bool stems>
void Opl3::rewire_for() {
    for (size_t slot = 0; slot < operator_count; ++slot) {
        operators_[slot].modulation_source = zero_signal;
        operators_[slot].feedback_shift = 0;
    }
    heard_a_.fill(0);
    heard_b_.fill(0);
    if constexpr (stems) {
        stem_group_.fill(-1);
        stem_heard_a_.fill(0);
        stem_heard_b_.fill(0);
    }
    for (int channel = 0; channel < channel_count; ++channel) {
        const int kind = channel_kind(channel);
        if (kind == four_operator_second) {
            continue;  // wired with its first channel
        }
        const Channel& ch = channels_[static_cast<size_t>(channel)];
        const auto a = static_cast<uint8_t>(
            18 * (channel / 9) + first_slot_of_channel[static_cast<size_t>(channel % 9)]);
        const auto b = static_cast<uint8_t>(a + 3);
        const auto c = static_cast<uint8_t>(a + 6);
        const auto d = static_cast<uint8_t>(a + 9);
        auto feed = [&](uint8_t slot, uint8_t from) { operators_[slot].modulation_source = from; };
        std::array<uint8_t, 4> heard{};
        int heard_count = 0;
        // A muted source is wired as ever and only left out of the mix; the
        // stems hear every source of their groups.
        std::array<uint8_t, 4> all{};
        int all_count = 0;
        const bool channel_muted = ((muted_channels_ >> channel) & 1) != 0;
        auto hear = [&](uint8_t slot) {
            const bool muted =
                kind == drum ? (muted_drums_ & drum_bit_of_slot(slot)) != 0 : channel_muted;
            if (!muted) {
                heard[static_cast<size_t>(heard_count++)] = slot;
            }
            if constexpr (stems) {
                all[static_cast<size_t>(all_count++)] = slot;
            }
        };
        const Channel* outputs = &ch;
        const bool takes_modulation = !(kind == drum && channel != 6);
        if (takes_modulation) {
            Operator& first = operators_[a];
            first.modulation_source = static_cast<uint8_t>(feedback_signal + a);
            first.feedback_shift = ch.feedback() != 0 ? static_cast<uint8_t>(9 - ch.feedback()) : 0;
            if (first.feedback_shift == 0) {
                signal_[feedback_signal + a] = 0;
            }
        }
        switch (kind) {
            case four_operator_first: {
                outputs = &channels_[static_cast<size_t>(channel + 3)];
                const int connection = (ch.additive() ? 2 : 0) | (outputs->additive() ? 1 : 0);
                switch (connection) {
                    case 0:
                        feed(b, a), feed(c, b), feed(d, c), hear(d);
                        break;
                    case 1:
                        feed(b, a), feed(d, c), hear(b), hear(d);
                        break;
                    case 2:
                        feed(c, b), feed(d, c), hear(a), hear(d);
                        break;
                    default:
                        feed(c, b), hear(a), hear(c), hear(d);
                        break;
                }
                break;
            }
            case drum:
                if (channel == 6) {
                    if (!ch.additive()) {
                        feed(b, a);
                    }
                    hear(b), hear(b);
                } else {
                    hear(a), hear(a), hear(b), hear(b);
                }
                break;
            default:
                if (ch.additive()) {
                    hear(a), hear(b);
                } else {
                    feed(b, a), hear(b);
                }
                break;
        }
        for (int i = 0; i < heard_count; ++i) {
            const size_t slot = heard[static_cast<size_t>(i)];
            if (!opl3_mode() || outputs->output_a()) {
                ++heard_a_[slot];
            }
            if (!opl3_mode() || outputs->output_b()) {
                ++heard_b_[slot];
            }
        }
        for (int i = 0; i < all_count; ++i) {
            const size_t slot = all[static_cast<size_t>(i)];
            for (int group = 0; group < stem_count_; ++group) {
                const StemSources& sources = stem_sources_[static_cast<size_t>(group)];
                const bool in =
                    kind == drum ? (sources.drums & drum_bit_of_slot(static_cast<int>(slot))) != 0
                                 : ((sources.channels >> channel) & 1) != 0;
                if (in) {
                    stem_group_[slot] = static_cast<int8_t>(group);
                    if (!opl3_mode() || outputs->output_a()) {
                        ++stem_heard_a_[slot];
                    }
                    if (!opl3_mode() || outputs->output_b()) {
                        ++stem_heard_b_[slot];
                    }
                    break;
                }
            }
        }
    }
}

// What the frame loop needs of one operator, from its registers, its
// channel's frequency and the vibrato.
void Opl3::refresh_operator(int slot) {
    Operator& op = operators_[static_cast<size_t>(slot)];
    const Channel& ch = channels_[channel_of_slot[static_cast<size_t>(slot)]];

    // Vibrato bends the F-number by up to its top three bits over eight
    // positions (0, +half, +full, +half, 0, -half, -full, -half), halved
    // again at the shallow depth (BD bit 6 clear).
    int fnum = ch.fnum;
    if (op.vibrato()) {
        int range = (fnum >> 7) & 7;
        if ((vibrato_position_ & 3) == 0) {
            range = 0;
        } else if (vibrato_position_ & 1) {
            range >>= 1;
        }
        range >>= (rhythm_ & 0x40) ? 0 : 1;
        fnum += (vibrato_position_ & 4) ? -range : range;
    }
    const uint32_t base = static_cast<uint32_t>(fnum << ch.block) >> 1;
    lanes_.phase_step[static_cast<size_t>(slot)] = (base * multiple_x2[op.mult()]) >> 1;

    const int key_scale_attenuation =
        std::max(0, key_scale_level[ch.fnum >> 6] * 4 - (8 - ch.block) * 32);
    op.level_fixed = static_cast<uint16_t>(
        (op.total_level() << 2) + (key_scale_attenuation >> key_scale_level_shift[op.ksl()]));
    lanes_.level_base[static_cast<size_t>(slot)] =
        static_cast<int16_t>(op.level_fixed + (op.tremolo() ? tremolo_ : 0));
    op.waveform_base = static_cast<uint16_t>((op.regE0 & (opl3_mode() ? 7 : 3)) * wave_phases);

    // A rate register of 0 never moves the envelope; otherwise the rate is
    // four times the register plus the key-scale rate: the block and one
    // F-number bit, or their top two bits without KSR.
    const int key_scale = ch.key_scale >> (op.ksr() ? 0 : 2);
    auto rate_of = [key_scale](int rate_register) {
        return static_cast<uint8_t>(
            rate_register == 0 ? 0 : std::min(rate_register * 4 + key_scale, envelope_rates - 1));
    };
    op.rate = {rate_of(op.attack_rate()), rate_of(op.decay_rate()),
               op.sustained() ? uint8_t{0} : rate_of(op.release_rate()),
               rate_of(op.release_rate())};
    op.sustain_attenuation_high = op.sustain_level() == 15 ? 0x1F : op.sustain_level();
    sync_envelope(slot);
}

void Opl3::refresh_channel(int channel) {
    const int first = 18 * (channel / 9) + first_slot_of_channel[static_cast<size_t>(channel % 9)];
    refresh_operator(first);
    refresh_operator(first + 3);
}

void Opl3::refresh_tremolo() {
    for (size_t slot = 0; slot < operator_count; ++slot) {
        const Operator& op = operators_[slot];
        lanes_.level_base[slot] =
            static_cast<int16_t>(op.level_fixed + (op.tremolo() ? tremolo_ : 0));
    }
}

void Opl3::refresh_all() {
    still_slots_ = 0;
    for (int slot = 0; slot < operator_count; ++slot) {
        refresh_operator(slot);
    }
}

// --- Frames ---

// Output A is mixed when bank 0's first 15 slots are done, so the carriers
// of channels 6-8 and all of bank 1 reach it a frame late; output B is
// mixed when bank 1's first 15 slots are done and sent out with the next
// frame.
//
// A frame first steps every operator's envelope and phase in one pass over
// the lanes, keeping what the frame hears from before the steps; then the
// operators give their outputs one after the other, each from those that
// modulate it. With some operators still, each of those is passed over
// while what modulates it stays the same; with all of them still, no
// signal can change and the frame is only mixed and clocked.
template <bool some_still, int vector_bytes, bool stems>
[[gnu::always_inline]] inline void Opl3::compute_frame(int16_t* out) {
    uint64_t still = still_slots_;
    [[maybe_unused]] std::array<int32_t, max_stems> stems_b;
    if (some_still && still == all_slots) {
        if constexpr (stems) {
            mix_stems(stem_a_, stem_heard_a_);
            mix_stems(stems_b, stem_heard_b_);
        }
        // From the second such frame on, the mixes are the same as well.
        if (frames_all_still_ < 2) {
            out[1] = clip(mix_b_);
            out[0] = clip(mix(heard_a_));
            mix_b_ = mix(heard_b_);
            all_still_out_ = {out[0], out[1]};
            ++frames_all_still_;
        } else {
            out[0] = all_still_out_[0];
            out[1] = all_still_out_[1];
        }
    } else {
        frames_all_still_ = 0;
        step_lanes<vector_bytes>();
        const FrameClock clock = {noise_, rhythm_mode()};
        // Slots first..first+count-1 in order, each with its number known to the compiler.
        auto output = [&]<int first, int... offsets>(std::integer_sequence<int, offsets...>) {
            (output_operator<first + offsets, slot_kind(first + offsets), some_still>(clock, still),
             ...);
        };

        out[1] = clip(mix_b_);
        output.template operator()<0>(std::make_integer_sequence<int, 15>{});
        const int32_t a = mix(heard_a_);
        if constexpr (stems) {
            mix_stems(stem_a_, stem_heard_a_);
        }
        output.template operator()<15>(std::make_integer_sequence<int, 3>{});
        out[0] = clip(a);
        output.template operator()<18>(std::make_integer_sequence<int, 15>{});
        mix_b_ = mix(heard_b_);
        if constexpr (stems) {
            mix_stems(stems_b, stem_heard_b_);
        }
        output.template operator()<33>(std::make_integer_sequence<int, 3>{});
        still_slots_ = still;
    }
    if constexpr (stems) {
        send_stems(stems_b);
    }

    // Before the clocks step: a step of the vibrato may change the phase
    // steps that this frame used.
    if (still_allowed_ && still != all_slots && lfo_counter_ % still_check_frames == 0) {
        find_still_operators();
    }
    noise_ = noise_step_9(noise_step_9(noise_step_9(noise_step_9(noise_))));
    step_frame_counters();
}

// A frame whose sound nobody hears: what the frames after it take from it
// alone. The pass over the lanes steps every envelope and phase; an
// operator that takes feedback gives its output, as its later outputs
// depend on all of its earlier ones; the drums' phase bits are taken as
// the hi-hat and the top cymbal would take them; the noise and the clocks
// step. The other outputs and the mixes wait for the next frame computed
// in full, whose outputs depend on nothing of theirs before; two such
// frames also bring the last two outputs that every first operator keeps
// for its feedback, and output B's late mix, up to date. An operator still
// gives the same output computed again, so the still ones stay as found.
template <int vector_bytes>
[[gnu::always_inline]] inline void Opl3::step_frame() {
    frames_all_still_ = 0;
    step_lanes<vector_bytes>();
    // The operators that take feedback are first operators, modulated by
    // their feedback alone.
    auto feed_back = [&]<int... slots>(std::integer_sequence<int, slots...>) {
        (step_feedback<slots>(), ...);
    };
    feed_back(std::make_integer_sequence<int, operator_count>{});
    const bool rhythm = rhythm_mode();
    const auto hihat_phase = static_cast<int>(lanes_.phase_index[hihat_slot]);
    hihat_bits_ = static_cast<uint8_t>(((hihat_phase >> 2) & 1) | ((hihat_phase >> 2) & 2) |
                                       ((hihat_phase >> 5) & 4) | ((hihat_phase >> 5) & 8));
    if (rhythm) {
        const auto cymbal_phase = static_cast<int>(lanes_.phase_index[cymbal_slot]);
        cymbal_bits_ = static_cast<uint8_t>(((cymbal_phase >> 3) & 1) | ((cymbal_phase >> 4) & 2));
    }
    noise_ = noise_step_9(noise_step_9(noise_step_9(noise_step_9(noise_))));
    step_frame_counters();
}

// What output_operator() does for an operator that takes feedback.
template <int slot>
[[gnu::always_inline]] inline void Opl3::step_feedback() {
    if constexpr (can_take_feedback(slot)) {
        Operator& op = operators_[static_cast<size_t>(slot)];
        if (op.feedback_shift != 0) {
            int16_t& out = signal_[static_cast<size_t>(slot)];
            const auto feedback =
                static_cast<int16_t>((op.previous_out + out) >> op.feedback_shift);
            signal_[static_cast<size_t>(feedback_signal + slot)] = feedback;
            op.previous_out = out;
            const auto phase = static_cast<int>(lanes_.phase_index[static_cast<size_t>(slot)]);
            const int point =
                wave_table[static_cast<size_t>(op.waveform_base + ((phase + feedback) & 0x3FF))];
            out =
                output_table[static_cast<size_t>(point + lanes_.level[static_cast<size_t>(slot)])];
        }
    }
}

// The pass over every lane, in vectors of vector_bytes. The level heard
// this frame is the envelope's attenuation from before this frame's step
// plus total level, key-scale level and tremolo; the waveform sees the
// phase from before this frame's step. A steady envelope adds the
// increment of its stage's rate on this frame, and a steady decay that has
// come to its end becomes the sustain, which adds nothing on the frame it
// begins. Near silence (attenuation 0x1F8 and up) a steady envelope drops
// to 0x1FF. The envelopes that are not steady are stepped one at a time
// afterwards, and one that restarts its attack restarts its phase too.
template <int vector_bytes>
[[gnu::always_inline]] inline void Opl3::step_lanes() {
    using Lanes16 = std::conditional_t<vector_bytes == 32, Int16x16, Int16x8>;
    using Lanes32 = std::conditional_t<vector_bytes == 32, Uint32x8, Uint32x4>;
    static_assert(sizeof(Lanes16) == vector_bytes && sizeof(Lanes32) == vector_bytes);
    constexpr size_t per16 = vector_bytes / sizeof(int16_t);
    constexpr size_t per32 = vector_bytes / sizeof(uint32_t);
    static_assert(lane_count % per16 == 0 && lane_count % per32 == 0);
    Lanes& l = lanes_;

    const uint8_t* increments =
        envelope_increment_table[static_cast<size_t>(
                                     envelope_clock_state(eg_odd_frame_, eg_add_, eg_counter_low_))]
            .data();
    const auto odd = static_cast<int16_t>(eg_odd_frame_ ? 1 : 0);
    const int add = eg_add_;
    const int fast_shift = 2 * (4 * odd + eg_counter_low_);
    const int16_t sustain = static_cast<int16_t>(EnvelopeStage::sustain);
    for (size_t i = 0; i < lane_count; i += per16) {
        Lanes16 attenuation;
        Lanes16 level_base;
        Lanes16 steady;
        Lanes16 decay_end;
        Lanes16 stage;
        Lanes16 slow_now;
        Lanes16 fast_now;
        Lanes16 slow_sustain;
        Lanes16 fast_sustain;
        std::memcpy(&attenuation, &l.attenuation[i], sizeof attenuation);
        std::memcpy(&level_base, &l.level_base[i], sizeof level_base);
        std::memcpy(&steady, &l.steady[i], sizeof steady);
        std::memcpy(&decay_end, &l.decay_end[i], sizeof decay_end);
        std::memcpy(&stage, &l.stage[i], sizeof stage);
        std::memcpy(&slow_now, &l.slow_now[i], sizeof slow_now);
        std::memcpy(&fast_now, &l.fast_now[i], sizeof fast_now);
        std::memcpy(&slow_sustain, &l.slow_sustain[i], sizeof slow_sustain);
        std::memcpy(&fast_sustain, &l.fast_sustain[i], sizeof fast_sustain);

        const Lanes16 level = attenuation + level_base;
        const Lanes16 loud = level < level_silent;
        const Lanes16 heard = ((level & loud) | (~loud & level_silent)) << 3;
        std::memcpy(&l.level[i], &heard, sizeof heard);

        const Lanes16 step = (fast_now >> fast_shift) & 3;
        const Lanes16 increment = ((slow_now >> add) & odd) + step + ((step >> 1) & step & 1);
        const Lanes16 ends = ((attenuation >> 4) == decay_end) & steady;
        const Lanes16 off = (attenuation & 0x1F8) == 0x1F8;
        const Lanes16 next = (off & 0x1FF) | (~off & (attenuation + (increment & ~ends)));
        attenuation = (steady & next) | (~steady & attenuation);
        decay_end |= ends;
        stage = (ends & sustain) | (~ends & stage);
        slow_now = (ends & slow_sustain) | (~ends & slow_now);
        fast_now = (ends & fast_sustain) | (~ends & fast_now);
        std::memcpy(&l.attenuation[i], &attenuation, sizeof attenuation);
        std::memcpy(&l.decay_end[i], &decay_end, sizeof decay_end);
        std::memcpy(&l.stage[i], &stage, sizeof stage);
        std::memcpy(&l.slow_now[i], &slow_now, sizeof slow_now);
        std::memcpy(&l.fast_now[i], &fast_now, sizeof fast_now);
    }
    for (size_t i = 0; i < lane_count; i += per32) {
        Lanes32 phase;
        Lanes32 phase_step;
        std::memcpy(&phase, &l.phase[i], sizeof phase);
        std::memcpy(&phase_step, &l.phase_step[i], sizeof phase_step);
        const Lanes32 index = (phase >> 9) & 0x3FF;
        phase += phase_step;
        std::memcpy(&l.phase_index[i], &index, sizeof index);
        std::memcpy(&l.phase[i], &phase, sizeof phase);
    }

    for (uint64_t left = unsteady_slots_; left != 0; left &= left - 1) {
        const int slot = std::countr_zero(left);
        if (step_envelope(slot, increments)) {
            l.phase[static_cast<size_t>(slot)] = l.phase_step[static_cast<size_t>(slot)];
        }
    }
}

// An operator is still when it is keyed off at full attenuation in the
// release (its envelope stays there whatever the clock; the frame just
// computed heard it at full attenuation as well, as the release comes to
// 0x1FF in steps far smaller than the margin below silence), its phase
// stands still, and it is no drum of rhythm mode (those take the noise
// generator's bits). Its output is then 0 or -1 by the sign of the waveform
// where the modulation points, the same again for the same modulation
// (what the tremolo adds to its level cannot matter, so the tremolo's steps
// leave it still). One that keeps its last two outputs for the feedback
// must also have given the same output twice, and its feedback input be
// what those two make. The pass leaves such an operator as it is.
void Opl3::find_still_operators() {
    for (int slot = 0; slot < operator_count; ++slot) {
        const auto lane = static_cast<size_t>(slot);
        Operator& op = operators_[lane];
        if (op.key != 0 || lanes_.stage[lane] != static_cast<int16_t>(EnvelopeStage::release) ||
            lanes_.attenuation[lane] != 0x1FF || lanes_.phase_step[lane] != 0 ||
            (rhythm_mode() && slot_kind(slot) != plain_slot)) {
            continue;
        }
        const int16_t out = signal_[lane];
        if (can_take_feedback(slot) &&
            (op.previous_out != out ||
             (op.feedback_shift != 0 &&
              signal_[feedback_signal + lane] !=
                  static_cast<int16_t>((op.previous_out + out) >> op.feedback_shift)))) {
            continue;
        }
        still_slots_ |= uint64_t{1} << slot;
        op.still_input = signal_[op.modulation_source];
    }
}

int32_t Opl3::mix(const MixWeights& weights) const {
    int32_t sum = 0;
    for (size_t slot = 0; slot < lane_count; ++slot) {
        sum += signal_[slot] * weights[slot];
    }
    return sum;
}

// One slot's turn in the frame: feedback, then output.
//
// The waveform sees the phase from before this frame's step plus the
// modulation. In rhythm mode the hi-hat, snare and top cymbal take phases
// made from the noise generator (the bit it shows at their turn) and from
// bits of the hi-hat's and top cymbal's phases. The output is
// 2^(-attenuation) by the exponent ROM; a negative half-wave is its one's
// complement, so a silent operator there gives -1.
template <int slot, int kind, bool some_still>
[[gnu::always_inline]] inline void Opl3::output_operator(const FrameClock& clock, uint64_t& still) {
    Operator& op = operators_[static_cast<size_t>(slot)];
    int16_t& out = signal_[static_cast<size_t>(slot)];

    if constexpr (some_still) {
        constexpr uint64_t slot_bit = uint64_t{1} << slot;
        if (still & slot_bit) {
            if (signal_[op.modulation_source] == op.still_input) {
                return;  // what it gave before
            }
            still &= ~slot_bit;
        }
    }

    // Feedback: the sum of the last two outputs, scaled by FB. Only the
    // first operator of a channel can take it.
    if constexpr (can_take_feedback(slot)) {
        if (op.feedback_shift != 0) {
            signal_[static_cast<size_t>(feedback_signal + slot)] =
                static_cast<int16_t>((op.previous_out + out) >> op.feedback_shift);
        }
        op.previous_out = out;
    }

    auto phase = static_cast<int>(lanes_.phase_index[static_cast<size_t>(slot)]);
    if constexpr (kind == hihat) {
        hihat_bits_ = static_cast<uint8_t>(((phase >> 2) & 1) | ((phase >> 2) & 2) |
                                           ((phase >> 5) & 4) | ((phase >> 5) & 8));
    }
    if constexpr (kind == cymbal) {
        if (clock.rhythm) {
            cymbal_bits_ = static_cast<uint8_t>(((phase >> 3) & 1) | ((phase >> 4) & 2));
        }
    }
    if constexpr (kind != plain_slot) {
        if (clock.rhythm) {
            const int noise_bit = static_cast<int>((clock.noise >> slot) & 1);
            const int hh2 = hihat_bits_ & 1;
            const int hh3 = (hihat_bits_ >> 1) & 1;
            const int hh7 = (hihat_bits_ >> 2) & 1;
            const int hh8 = (hihat_bits_ >> 3) & 1;
            const int tc3 = cymbal_bits_ & 1;
            const int tc5 = (cymbal_bits_ >> 1) & 1;
            const int mixed = (hh2 ^ hh7) | (hh3 ^ tc5) | (tc3 ^ tc5);
            if constexpr (kind == hihat) {
                phase = (mixed << 9) | ((mixed ^ noise_bit) ? 0xD0 : 0x34);
            } else if constexpr (kind == snare) {
                phase = (hh8 << 9) | ((hh8 ^ noise_bit) << 8);
            } else {
                phase = (mixed << 9) | 0x80;
            }
        }
    }

    const int point = wave_table[static_cast<size_t>(
        op.waveform_base + ((phase + signal_[op.modulation_source]) & 0x3FF))];
    out = output_table[static_cast<size_t>(point + lanes_.level[static_cast<size_t>(slot)])];
}

// The envelope generator keeps a 9-bit attenuation that falls to 0 in the
// attack, rises to the sustain level in the decay, holds there (EGT set) or
// goes on rising at the release rate, and rises at the release rate once
// the key is off. The steady stages are stepped in the pass over the
// lanes; this steps the rest. A key-on seen in the release restarts the
// attack (and the phase: the result says so); a key-off is seen at the end
// of the step. Near silence (attenuation 0x1F8 and up) the envelope drops
// to 0x1FF, except in the attack.
bool Opl3::step_envelope(int slot, const uint8_t* increments) {
    const auto lane = static_cast<size_t>(slot);
    const Operator& op = operators_[lane];
    const int attenuation = lanes_.attenuation[lane];
    const bool off = (attenuation & 0x1F8) == 0x1F8;
    const auto stage = static_cast<EnvelopeStage>(lanes_.stage[lane]);
    const bool keyed = op.key != 0;
    const bool restart = keyed && stage == EnvelopeStage::release;
    const int rate = op.rate[static_cast<size_t>(restart ? EnvelopeStage::attack : stage)];
    const int increment_now = increments[rate];
    int next = attenuation;
    int increment = 0;
    EnvelopeStage next_stage = stage;
    if (restart) {
        if (rate >= envelope_rate_instant) {
            next = 0;
        }
        next_stage = EnvelopeStage::attack;
    } else if (stage == EnvelopeStage::attack) {
        if (attenuation == 0) {
            next_stage = EnvelopeStage::decay;
        } else if (keyed && increment_now > 0 && rate < envelope_rate_instant) {
            // A fraction of the distance to 0: 1/8, 1/4 or 1/2 by the step.
            const auto shift =
                static_cast<int>(std::bit_width(static_cast<unsigned>(increment_now)));
            increment = ~attenuation >> (4 - shift);
        }
    } else {  // key off seen in decay or sustain
        if (off) {
            next = 0x1FF;
        }
        if (stage == EnvelopeStage::decay && (attenuation >> 4) == op.sustain_attenuation_high) {
            next_stage = EnvelopeStage::sustain;
        } else if (!off) {
            increment = increment_now;
        }
    }
    lanes_.attenuation[lane] = static_cast<int16_t>((next + increment) & 0x1FF);
    set_stage(slot, keyed ? next_stage : EnvelopeStage::release);
    return restart;
}

void Opl3::set_key(int slot, uint8_t key) {
    operators_[static_cast<size_t>(slot)].key = key;
    sync_envelope(slot);
}

void Opl3::set_stage(int slot, EnvelopeStage stage) {
    lanes_.stage[static_cast<size_t>(slot)] = static_cast<int16_t>(stage);
    sync_envelope(slot);
}

// What the pass reads of one operator's envelope, from its stage, key and
// rates.
void Opl3::sync_envelope(int slot) {
    const auto lane = static_cast<size_t>(slot);
    const Operator& op = operators_[lane];
    const auto stage = static_cast<EnvelopeStage>(lanes_.stage[lane]);
    const bool steady =
        stage != EnvelopeStage::attack && (op.key != 0) == (stage != EnvelopeStage::release);
    lanes_.steady[lane] = steady ? -1 : 0;
    const RateSteps& now = rate_steps[op.rate[static_cast<size_t>(stage)]];
    const RateSteps& sustain = rate_steps[op.rate[static_cast<size_t>(EnvelopeStage::sustain)]];
    lanes_.slow_now[lane] = static_cast<int16_t>(now.slow);
    lanes_.fast_now[lane] = static_cast<int16_t>(now.fast);
    lanes_.slow_sustain[lane] = static_cast<int16_t>(sustain.slow);
    lanes_.fast_sustain[lane] = static_cast<int16_t>(sustain.fast);
    lanes_.decay_end[lane] =
        steady && stage == EnvelopeStage::decay ? op.sustain_attenuation_high : int16_t{-1};
    const uint64_t bit = uint64_t{1} << slot;
    unsteady_slots_ = steady ? unsteady_slots_ & ~bit : unsteady_slots_ | bit;
}

void Opl3::step_frame_counters() {
    if ((lfo_counter_ & tremolo_period_mask) == tremolo_period_mask) {
        tremolo_position_ = static_cast<uint8_t>(
            tremolo_position_ + 1 == tremolo_positions ? 0 : tremolo_position_ + 1);
    }
    const int tremolo_shift = (rhythm_ & 0x80) ? 2 : 4;
    const int triangle = tremolo_position_ < tremolo_positions / 2
                             ? tremolo_position_
                             : tremolo_positions - tremolo_position_;
    if (const auto tremolo = static_cast<uint8_t>(triangle >> tremolo_shift); tremolo != tremolo_) {
        tremolo_ = tremolo;
        refresh_tremolo();
    }
    if ((lfo_counter_ & vibrato_period_mask) == vibrato_period_mask) {
        vibrato_position_ = (vibrato_position_ + 1) & 7;
        refresh_all();
    }
    ++lfo_counter_;

    if (eg_odd_frame_) {
        const int lowest = std::countr_zero(
            static_cast<uint32_t>(eg_counter_ & ((1u << envelope_counter_bits_seen) - 1)) |
            (1u << envelope_counter_bits_seen));
        eg_add_ = static_cast<uint8_t>(lowest >= envelope_counter_bits_seen ? 0 : lowest + 1);
        eg_counter_low_ = static_cast<uint8_t>(eg_counter_ & 3);
    }
    // The counter steps on odd frames; when it wraps, its carry comes in as
    // one more step on the frame after.
    if (eg_carry_ || eg_odd_frame_) {
        if (eg_counter_ == envelope_counter_max) {
            eg_counter_ = 0;
            eg_carry_ = true;
        } else {
            ++eg_counter_;
            eg_carry_ = false;
        }
    }
    eg_odd_frame_ = !eg_odd_frame_;
}

// --- Timers ---

void Opl3::advance_clock(int64_t clocks) {
    const int64_t before = clock_;
    clock_ += clocks;
    // Both timers' ticks fall on multiples of the shorter one: until the
    // next of those, no timer moves.
    if (clock_ >= next_tick_clock_) {
        advance_timers(before);
    }
}

void Opl3::advance_timers(int64_t before) {
    next_tick_clock_ = (clock_ / timer_tick_clocks[0] + 1) * timer_tick_clocks[0];
    // One timer at a time, its tick length a constant: the compiler divides
    // by it without a division instruction, and this runs on every port
    // access.
    const auto advance_timer = [&](size_t t, int64_t tick_clocks) {
        if (!(timer_control_ & timer_start_bit[t])) {
            return;
        }
        int64_t ticks = clock_ / tick_clocks - before / tick_clocks;
        const int remaining = 256 - timer_count_[t];
        if (ticks < remaining) {
            timer_count_[t] = static_cast<uint8_t>(timer_count_[t] + ticks);
            return;
        }
        ticks -= remaining;
        const int period = 256 - timer_preset_[t];
        timer_count_[t] = static_cast<uint8_t>(timer_preset_[t] + ticks % period);
        if (!(timer_control_ & timer_mask_bit[t])) {
            status_ = static_cast<uint8_t>(status_ | status_irq | status_timer_flag[t]);
        }
    };
    advance_timer(0, timer_tick_clocks[0]);
    advance_timer(1, timer_tick_clocks[1]);
}

}  // namespace fmdeck
