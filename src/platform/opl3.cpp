#include "platform/opl3.h"

#include <algorithm>

#include "platform/opl3_rom.h"

namespace fmdeck {
namespace {

// Operator slots in the order the chip processes them: within each bank,
// register offsets 00-05, 08-0D and 10-15 are slots 0-17; bank 1 follows as
// slots 18-35. Offsets 06, 07, 0E, 0F and 16-1F name no operator.
inline constexpr int no_slot = -1;
inline constexpr std::array<int8_t, 32> slot_of_offset = {
    0,  1,  2,  3,  4,  5,  no_slot, no_slot, 6,       7,       8,       9,       10,      11,      no_slot, no_slot,
    12, 13, 14, 15, 16, 17, no_slot, no_slot, no_slot, no_slot, no_slot, no_slot, no_slot, no_slot, no_slot, no_slot};

// First operator of each channel of a bank; the second is three slots on.
inline constexpr std::array<uint8_t, 9> first_slot_of_channel = {0, 1, 2, 6, 7, 8, 12, 13, 14};

// The channel (0-17) each slot (0-35) belongs to.
inline constexpr std::array<uint8_t, 36> channel_of_slot = {
    0,  1,  2,  0,  1,  2,  3,  4,  5,  3,  4,  5,  6,  7,  8,  6,  7,  8,
    9, 10, 11,  9, 10, 11, 12, 13, 14, 12, 13, 14, 15, 16, 17, 15, 16, 17};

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
inline constexpr std::array<DrumKey, 6> drum_keys = {{
    {0x10, bass_drum_modulator},
    {0x10, bass_drum_carrier},
    {0x08, snare_slot},
    {0x04, tom_slot},
    {0x02, cymbal_slot},
    {0x01, hihat_slot},
}};

// Key bits of an operator: a channel's key-on and a drum's key-on are
// separate inputs, and the envelope is keyed while either is set.
inline constexpr uint8_t key_normal = 1;
inline constexpr uint8_t key_drum = 2;

// Frequency multiplier per MULT value, doubled so that 0 means x0.5.
inline constexpr std::array<uint8_t, 16> multiple_x2 = {
    1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};

// Key-scale level per top four F-number bits, at block 8 in 0.75 dB steps;
// each block lower takes 8 steps (6 dB) off.
inline constexpr std::array<uint8_t, 16> key_scale_level = {
    0, 32, 40, 45, 48, 51, 53, 55, 56, 58, 59, 60, 61, 62, 63, 64};

// Right shift of the key-scale attenuation per KSL value: none, 3 dB per
// octave, 1.5 dB per octave, 6 dB per octave.
inline constexpr std::array<uint8_t, 4> key_scale_level_shift = {8, 1, 2, 0};

// The extra step of rates 12 to 15, per low two rate bits and the low two
// bits of the envelope clock.
inline constexpr std::array<std::array<uint8_t, 4>, 4> envelope_extra_step = {{
    {0, 0, 0, 0},
    {1, 0, 0, 0},
    {1, 0, 1, 0},
    {1, 1, 1, 0},
}};

// Tremolo is a triangle over 210 positions, one every 64 frames.
inline constexpr int tremolo_positions = 210;
inline constexpr uint64_t envelope_counter_max = (uint64_t{1} << 36) - 1;

// Timers count at fixed fractions of the master clock: timer 1 every
// 80 microseconds (four frames), timer 2 every 320.
inline constexpr std::array<int64_t, 2> timer_tick_clocks = {4 * opl3_clocks_per_frame,
                                                             16 * opl3_clocks_per_frame};
inline constexpr uint8_t status_irq = 0x80;
inline constexpr std::array<uint8_t, 2> status_timer_flag = {0x40, 0x20};
inline constexpr std::array<uint8_t, 2> timer_mask_bit = {0x40, 0x20};
inline constexpr std::array<uint8_t, 2> timer_start_bit = {0x01, 0x02};

enum ChannelKind { two_operator, four_operator_first, four_operator_second, drum };

// Level for an attenuation in 1/256 of a factor of two, 0 to 4084.
int exponent(int attenuation) {
    attenuation = std::min(attenuation, 0x1FFF);
    return (opl3_exponent_rom[attenuation & 0xFF] << 1) >> (attenuation >> 8);
}

// The quarter-wave ROM read forwards in the first and third quarter of a
// half wave, backwards in the second and fourth.
int log_sine(int phase) {
    return opl3_log_sine_rom[static_cast<uint8_t>((phase & 0x100) ? ~phase : phase)];
}

// The same at double speed: the phase is mirrored first and then shifted,
// so only even entries are read.
int log_sine_double(int phase) {
    return opl3_log_sine_rom[static_cast<uint8_t>(((phase & 0x80) ? ~phase : phase) << 1)];
}

// One operator's output for a 10-bit phase and a 9-bit envelope level
// (0.1875 dB steps). A negative half-wave is the one's complement of the
// positive one, so a silent operator there gives -1.
int16_t waveform_output(int waveform, int phase, int level) {
    phase &= 0x3FF;
    const int envelope = level << 3;
    int attenuation = 0;
    bool negative = false;
    switch (waveform) {
        case 0:  // sine
            negative = (phase & 0x200) != 0;
            attenuation = log_sine(phase);
            break;
        case 1:  // half sine
            attenuation = (phase & 0x200) ? 0x1000 : log_sine(phase);
            break;
        case 2:  // absolute sine
            attenuation = log_sine(phase);
            break;
        case 3:  // pulsed sine: the rising quarter of each half
            attenuation = (phase & 0x100) ? 0x1000 : log_sine(phase);
            break;
        case 4:  // sine at double speed in the first half, silent in the second
            negative = (phase & 0x300) == 0x100;
            attenuation = (phase & 0x200) ? 0x1000 : log_sine_double(phase);
            break;
        case 5:  // absolute sine at double speed, then silent
            attenuation = (phase & 0x200) ? 0x1000 : log_sine_double(phase);
            break;
        case 6:  // square
            negative = (phase & 0x200) != 0;
            break;
        default:  // 7, logarithmic sawtooth
            if (phase & 0x200) {
                negative = true;
                phase = (phase & 0x1FF) ^ 0x1FF;
            }
            attenuation = phase << 3;
            break;
    }
    const int level_out = exponent(attenuation + envelope);
    return static_cast<int16_t>(negative ? ~level_out : level_out);
}

int16_t clip(int32_t sample) { return static_cast<int16_t>(std::clamp(sample, -32768, 32767)); }

}  // namespace

Opl3::Opl3() { rewire(); }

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
    for (int i = 0; i < frames; ++i) {
        compute_frame(out + 2 * i);
    }
    advance_clock(int64_t{frames} * opl3_clocks_per_frame);
}

Opl3::OperatorProbe Opl3::probe_operator(int slot) const {
    const Operator& op = operators_[static_cast<size_t>(std::clamp(slot, 0, 35))];
    return {op.attenuation, op.stage, op.phase, op.out};
}

// --- Register writes ---

void Opl3::write_register(int bank, uint8_t reg, uint8_t value) {
    bank = bank != 0 ? 1 : 0;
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
                    rewire();
                }
            } else if (reg == 0x02 || reg == 0x03) {
                timer_preset_[reg - 2] = value;
            } else if (reg == 0x04) {
                write_timer_control(value);
            } else if (reg == 0x08) {
                csm_nts_ = value;
            }
            break;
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
        case 0x10:
        case 0xD0:
            break;  // no registers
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
        case 0x20: op.reg20 = value; break;
        case 0x40: op.reg40 = value; break;
        case 0x60: op.reg60 = value; break;
        case 0x80: op.reg80 = value; break;
        default: op.regE0 = value; break;
    }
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
    if (kind == four_operator_first) {
        Channel& second = channels_[static_cast<size_t>(channel + 3)];
        second.fnum = ch.fnum;
        second.key_scale = ch.key_scale;
        if (high_register) {
            second.block = ch.block;
        }
    }
}

void Opl3::write_key(int channel, bool on) {
    const int kind = channel_kind(channel);
    if (kind == four_operator_second) {
        return;
    }
    const int first = 18 * (channel / 9) + first_slot_of_channel[static_cast<size_t>(channel % 9)];
    const int count = kind == four_operator_first ? 4 : 2;
    for (int i = 0; i < count; ++i) {
        Operator& op = operators_[static_cast<size_t>(first + 3 * i)];
        op.key = static_cast<uint8_t>(on ? (op.key | key_normal) : (op.key & ~key_normal));
    }
}

// BD: tremolo depth, vibrato depth, rhythm mode, and the drums' key bits
// (bass drum, snare, tom-tom, top cymbal, hi-hat). With rhythm mode off
// every drum key is released.
void Opl3::write_rhythm(uint8_t value) {
    rhythm_ = value;
    for (const DrumKey& drum_key : drum_keys) {
        Operator& op = operators_[drum_key.slot];
        const bool on = rhythm_mode() && (value & drum_key.bit) != 0;
        op.key = static_cast<uint8_t>(on ? (op.key | key_drum) : (op.key & ~key_drum));
    }
    rewire();
}

void Opl3::write_timer_control(uint8_t value) {
    if (value & 0x80) {
        status_ = 0;  // flags reset; the other bits are not taken
        return;
    }
    for (int t = 0; t < 2; ++t) {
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
// no modulation.
void Opl3::rewire() {
    Wiring& w = wiring_;
    w.modulation.fill(Modulation::none);
    w.modulator.fill(no_operator);
    for (auto& outputs : w.outputs) {
        outputs.fill(no_operator);
    }
    for (int channel = 0; channel < 18; ++channel) {
        const int kind = channel_kind(channel);
        const uint8_t a = static_cast<uint8_t>(18 * (channel / 9) + first_slot_of_channel[static_cast<size_t>(channel % 9)]);
        const uint8_t b = a + 3;
        auto& outputs = w.outputs[static_cast<size_t>(channel)];
        const bool additive = channels_[static_cast<size_t>(channel)].additive();
        auto feed = [&](uint8_t slot, uint8_t from) {
            w.modulation[slot] = Modulation::previous;
            w.modulator[slot] = from;
        };
        switch (kind) {
            case four_operator_second:
                break;  // wired with its first channel
            case four_operator_first: {
                const uint8_t c = a + 6;
                const uint8_t d = a + 9;
                auto& heard = w.outputs[static_cast<size_t>(channel + 3)];
                const int connection = (additive ? 2 : 0) | (channels_[static_cast<size_t>(channel + 3)].additive() ? 1 : 0);
                w.modulation[a] = Modulation::feedback;
                switch (connection) {
                    case 0:
                        feed(b, a), feed(c, b), feed(d, c);
                        heard = {d, no_operator, no_operator, no_operator};
                        break;
                    case 1:
                        feed(b, a), feed(d, c);
                        heard = {b, d, no_operator, no_operator};
                        break;
                    case 2:
                        feed(c, b), feed(d, c);
                        heard = {a, d, no_operator, no_operator};
                        break;
                    default:
                        feed(c, b);
                        heard = {a, c, d, no_operator};
                        break;
                }
                break;
            }
            case drum:
                if (channel == 6) {
                    w.modulation[a] = Modulation::feedback;
                    if (!additive) {
                        feed(b, a);
                    }
                    outputs = {b, b, no_operator, no_operator};
                } else {
                    outputs = {a, a, b, b};
                }
                break;
            default:
                w.modulation[a] = Modulation::feedback;
                if (additive) {
                    outputs = {a, b, no_operator, no_operator};
                } else {
                    feed(b, a);
                    outputs = {b, no_operator, no_operator, no_operator};
                }
                break;
        }
    }
}

// --- Frames ---

// Output A is mixed when bank 0's first 15 slots are done, so the carriers
// of channels 6-8 and all of bank 1 reach it a frame late; output B is
// mixed when bank 1's first 15 slots are done and sent out with the next
// frame.
void Opl3::compute_frame(int16_t* out) {
    out[1] = clip(mix_b_);
    for (int slot = 0; slot < 15; ++slot) {
        process_operator(slot);
    }
    const int32_t a = mix(0);
    for (int slot = 15; slot < 18; ++slot) {
        process_operator(slot);
    }
    out[0] = clip(a);
    for (int slot = 18; slot < 33; ++slot) {
        process_operator(slot);
    }
    mix_b_ = mix(1);
    for (int slot = 33; slot < 36; ++slot) {
        process_operator(slot);
    }
    step_frame_counters();
}

int32_t Opl3::mix(int side) const {
    std::array<int16_t, 37> outs{};
    for (size_t i = 0; i < 36; ++i) {
        outs[i] = operators_[i].out;
    }
    int32_t sum = 0;
    const uint8_t enable_bit = side == 0 ? 0x10 : 0x20;
    for (size_t channel = 0; channel < 18; ++channel) {
        // OPL2 mode has no output bits: every channel is heard on both sides.
        if (opl3_mode() && !(channels_[channel].regC0 & enable_bit)) {
            continue;
        }
        const auto& o = wiring_.outputs[channel];
        sum += static_cast<int16_t>(outs[o[0]] + outs[o[1]] + outs[o[2]] + outs[o[3]]);
    }
    return sum;
}

void Opl3::process_operator(int slot) {
    Operator& op = operators_[static_cast<size_t>(slot)];
    const Channel& ch = channels_[channel_of_slot[static_cast<size_t>(slot)]];

    // Feedback: the mean of the operator's last two outputs, scaled.
    if (const int fb = ch.feedback(); fb != 0) {
        op.feedback = static_cast<int16_t>((op.previous_out + op.out) >> (9 - fb));
    } else {
        op.feedback = 0;
    }
    op.previous_out = op.out;

    // Level for this frame, from the envelope as it stood.
    int level = op.attenuation + (op.total_level() << 2) +
                (std::max(0, key_scale_level[ch.fnum >> 6] * 4 - (8 - ch.block) * 32) >>
                 key_scale_level_shift[op.ksl()]) +
                (op.tremolo() ? tremolo_ : 0);
    level = std::min(level, 0x1FF);

    bool reset_phase = false;
    run_envelope(op, ch, reset_phase);
    const uint16_t phase = phase_input(slot, op, ch, reset_phase);

    int modulation = 0;
    switch (wiring_.modulation[static_cast<size_t>(slot)]) {
        case Modulation::none: break;
        case Modulation::feedback: modulation = op.feedback; break;
        case Modulation::previous: modulation = operators_[wiring_.modulator[static_cast<size_t>(slot)]].out; break;
    }
    const int waveform = op.regE0 & (opl3_mode() ? 7 : 3);
    op.out = waveform_output(waveform, phase + modulation, level);
}

// The envelope generator: a 9-bit attenuation that rises (attack), falls to
// the sustain level (decay), holds or keeps falling (sustain, by EGT), and
// falls at the release rate once the key is off. The rate (0-15, four
// steps each, plus the key-scale rate) picks how often and by how much the
// level moves on each tick of the global envelope clock.
void Opl3::run_envelope(Operator& op, const Channel& ch, bool& reset_phase) {
    const bool keyed = op.key != 0;
    const bool restart = keyed && op.stage == EnvelopeStage::release;
    int rate_register = 0;
    if (restart) {
        rate_register = op.attack_rate();
    } else {
        switch (op.stage) {
            case EnvelopeStage::attack: rate_register = op.attack_rate(); break;
            case EnvelopeStage::decay: rate_register = op.decay_rate(); break;
            case EnvelopeStage::sustain: rate_register = op.sustained() ? 0 : op.release_rate(); break;
            case EnvelopeStage::release: rate_register = op.release_rate(); break;
        }
    }
    reset_phase = restart;

    const int key_scale = ch.key_scale >> (op.ksr() ? 0 : 2);
    const int rate = key_scale + (rate_register << 2);
    const int rate_high = std::min(rate >> 2, 15);
    const int rate_low = rate & 3;
    int shift = 0;
    if (rate_register != 0) {
        if (rate_high < 12) {
            if (eg_odd_frame_) {
                switch (rate_high + eg_add_) {
                    case 12: shift = 1; break;
                    case 13: shift = (rate_low >> 1) & 1; break;
                    case 14: shift = rate_low & 1; break;
                    default: break;
                }
            }
        } else {
            shift = (rate_high & 3) + envelope_extra_step[static_cast<size_t>(rate_low)][eg_counter_low_];
            if (shift & 4) {
                shift = 3;
            }
            if (shift == 0) {
                shift = eg_odd_frame_ ? 1 : 0;
            }
        }
    }

    int attenuation = op.attenuation;
    int increment = 0;
    if (restart && rate_high == 15) {
        attenuation = 0;  // instant attack
    }
    const bool off = (op.attenuation & 0x1F8) == 0x1F8;
    if (op.stage != EnvelopeStage::attack && !restart && off) {
        attenuation = 0x1FF;
    }
    switch (op.stage) {
        case EnvelopeStage::attack:
            if (op.attenuation == 0) {
                op.stage = EnvelopeStage::decay;
            } else if (keyed && shift > 0 && rate_high != 15) {
                increment = ~int{op.attenuation} >> (4 - shift);
            }
            break;
        case EnvelopeStage::decay: {
            const int sustain = op.sustain_level() == 15 ? 0x1F : op.sustain_level();
            if ((op.attenuation >> 4) == sustain) {
                op.stage = EnvelopeStage::sustain;
            } else if (!off && !restart && shift > 0) {
                increment = 1 << (shift - 1);
            }
            break;
        }
        case EnvelopeStage::sustain:
        case EnvelopeStage::release:
            if (!off && !restart && shift > 0) {
                increment = 1 << (shift - 1);
            }
            break;
    }
    op.attenuation = static_cast<uint16_t>((attenuation + increment) & 0x1FF);
    if (restart) {
        op.stage = EnvelopeStage::attack;
    }
    if (!keyed) {
        op.stage = EnvelopeStage::release;
    }
}

// The phase generator: a 19-bit phase (ten bits of which reach the
// waveform) advanced by F-number, block and multiple each frame, with
// vibrato bending the F-number. The waveform sees the phase from before
// this frame's step. In rhythm mode the hi-hat, snare and top cymbal take
// phases made from the noise generator and from bits of the hi-hat's and
// top cymbal's phases.
uint16_t Opl3::phase_input(int slot, Operator& op, const Channel& ch, bool reset_phase) {
    int fnum = ch.fnum;
    if (op.vibrato()) {
        int range = (fnum >> 7) & 7;
        const int position = vibrato_position_;
        if ((position & 3) == 0) {
            range = 0;
        } else if (position & 1) {
            range >>= 1;
        }
        range >>= (rhythm_ & 0x40) ? 0 : 1;
        fnum += (position & 4) ? -range : range;
    }
    const uint32_t base = static_cast<uint32_t>(fnum << ch.block) >> 1;
    uint16_t phase = static_cast<uint16_t>(op.phase >> 9);
    if (reset_phase) {
        op.phase = 0;
    }
    op.phase += (base * multiple_x2[op.mult()]) >> 1;

    const uint32_t noise = noise_;
    if (slot == hihat_slot) {
        hihat_bits_ = static_cast<uint8_t>(((phase >> 2) & 1) | (((phase >> 3) & 1) << 1) |
                                           (((phase >> 7) & 1) << 2) | (((phase >> 8) & 1) << 3));
    }
    if (slot == cymbal_slot && rhythm_mode()) {
        cymbal_bits_ = static_cast<uint8_t>(((phase >> 3) & 1) | (((phase >> 5) & 1) << 1));
    }
    if (rhythm_mode()) {
        const int hh2 = hihat_bits_ & 1;
        const int hh3 = (hihat_bits_ >> 1) & 1;
        const int hh7 = (hihat_bits_ >> 2) & 1;
        const int hh8 = (hihat_bits_ >> 3) & 1;
        const int tc3 = cymbal_bits_ & 1;
        const int tc5 = (cymbal_bits_ >> 1) & 1;
        const int mixed = (hh2 ^ hh7) | (hh3 ^ tc5) | (tc3 ^ tc5);
        switch (slot) {
            case hihat_slot:
                phase = static_cast<uint16_t>((mixed << 9) | ((mixed ^ (noise & 1)) ? 0xD0 : 0x34));
                break;
            case snare_slot:
                phase = static_cast<uint16_t>((hh8 << 9) | ((hh8 ^ (noise & 1)) << 8));
                break;
            case cymbal_slot:
                phase = static_cast<uint16_t>((mixed << 9) | 0x80);
                break;
            default:
                break;
        }
    }
    // The noise generator: a 23-bit shift register stepped once per slot.
    const uint32_t bit = ((noise >> 14) ^ noise) & 1;
    noise_ = (noise >> 1) | (bit << 22);
    return phase;
}

void Opl3::step_frame_counters() {
    if ((lfo_counter_ & 0x3F) == 0x3F) {
        tremolo_position_ = static_cast<uint8_t>((tremolo_position_ + 1) % tremolo_positions);
    }
    const int tremolo_shift = (rhythm_ & 0x80) ? 2 : 4;
    const int triangle = tremolo_position_ < tremolo_positions / 2 ? tremolo_position_
                                                                    : tremolo_positions - tremolo_position_;
    tremolo_ = static_cast<uint8_t>(triangle >> tremolo_shift);
    if ((lfo_counter_ & 0x3FF) == 0x3FF) {
        vibrato_position_ = (vibrato_position_ + 1) & 7;
    }
    ++lfo_counter_;

    if (eg_odd_frame_) {
        int lowest = 0;
        while (lowest < 13 && ((eg_counter_ >> lowest) & 1) == 0) {
            ++lowest;
        }
        eg_add_ = static_cast<uint8_t>(lowest > 12 ? 0 : lowest + 1);
        eg_counter_low_ = static_cast<uint8_t>(eg_counter_ & 3);
    }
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
    for (int t = 0; t < 2; ++t) {
        if (!(timer_control_ & timer_start_bit[t])) {
            continue;
        }
        int64_t ticks = clock_ / timer_tick_clocks[t] - before / timer_tick_clocks[t];
        const int remaining = 256 - timer_count_[t];
        if (ticks < remaining) {
            timer_count_[t] = static_cast<uint8_t>(timer_count_[t] + ticks);
            continue;
        }
        ticks -= remaining;
        const int period = 256 - timer_preset_[t];
        timer_count_[t] = static_cast<uint8_t>(timer_preset_[t] + ticks % period);
        if (!(timer_control_ & timer_mask_bit[t])) {
            status_ |= status_irq | status_timer_flag[t];
        }
    }
}

}  // namespace fmdeck
