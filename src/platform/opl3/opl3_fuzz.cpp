// Random register streams on the OPL3: port accesses, register writes and
// blocks of frames in any order. Nothing may crash or reach undefined
// behaviour, whatever reaches the registers; and a chip that passes still
// operators over gives the frames of one that computes every operator (the
// latter in 16-byte vectors, the former in the widest the processor has).
// Two more chips take the same stream with complementary mute switches
// (chosen from the input's length): where nothing clips, their frames add up
// to the unmuted chip's. One more discards its sound: after every block it
// is in the inner state of the chip that made every frame.
//
// Input: groups of three bytes (action, a, b):
//   action & 3 == 0  write register a of bank (action >> 7) with b
//   action & 3 == 1  port write of a to base + (action >> 2 & 3)
//   action & 3 == 2  port read of base + (action >> 2 & 3)
//   action & 3 == 3  compute 1 + a % 32 frames
// Frames are what costs; an input computes at most 4096 of them, so that
// the fuzzer spends its time on register streams.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/opl3/opl3.h"
#include "testing/fuzz_seeds.h"

namespace {

constexpr uint16_t base = 0x388;
constexpr int max_block_frames = 32;
constexpr int max_input_frames = 4096;

std::vector<uint8_t> seed_melody() {
    std::vector<uint8_t> seed = {0x80, 0x05, 0x01};  // OPL3 mode
    for (uint8_t channel = 0; channel < 9; ++channel) {
        const uint8_t offsets[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
        for (uint8_t op : {offsets[channel], static_cast<uint8_t>(offsets[channel] + 3)}) {
            for (const uint8_t reg : std::initializer_list<uint8_t>{0x20, 0x40, 0x60, 0x80, 0xE0}) {
                const uint8_t value = reg == 0x40 ? 0x00 : reg == 0xE0 ? channel : 0xF4;
                seed.insert(seed.end(), {0x00, static_cast<uint8_t>(reg + op), value});
                seed.insert(seed.end(), {0x80, static_cast<uint8_t>(reg + op), value});
            }
        }
        seed.insert(seed.end(), {0x00, static_cast<uint8_t>(0xC0 + channel), 0x3E});
        seed.insert(seed.end(), {0x00, static_cast<uint8_t>(0xA0 + channel), 0x98});
        seed.insert(seed.end(), {0x00, static_cast<uint8_t>(0xB0 + channel), 0x31});
    }
    seed.insert(seed.end(),
                {0x80, 0x04, 0x3F, 0x03, 0x1F, 0x01, 0x00, 0xBD, 0xFF, 0x03, 0x1F, 0x00});
    return seed;
}

// Notes played and let go with their frequencies set to 0: the operators
// come to be still with their phases wherever they stopped, and the LFO
// steps on.
std::vector<uint8_t> seed_rest() {
    std::vector<uint8_t> seed = {0x80, 0x05, 0x01, 0x00, 0xBD, 0xC0};
    const uint8_t offsets[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
    for (uint8_t channel = 0; channel < 9; ++channel) {
        for (uint8_t op : {offsets[channel], static_cast<uint8_t>(offsets[channel] + 3)}) {
            for (const auto& [reg, value] : {std::pair<uint8_t, uint8_t>{0x20, 0xE1},
                                             {0x40, 0x00},
                                             {0x60, 0xFF},
                                             {0x80, 0x0F},
                                             {0xE0, channel}}) {
                seed.insert(seed.end(), {0x00, static_cast<uint8_t>(reg + op), value});
            }
        }
        seed.insert(seed.end(), {0x00, static_cast<uint8_t>(0xC0 + channel), 0x3F});
        seed.insert(seed.end(), {0x00, static_cast<uint8_t>(0xA0 + channel), 0x98});
        seed.insert(seed.end(), {0x00, static_cast<uint8_t>(0xB0 + channel), 0x31});
    }
    seed.insert(seed.end(), {0x03, 0x1F, 0x00, 0x03, 0x1F, 0x00});
    for (uint8_t channel = 0; channel < 9; ++channel) {
        seed.insert(seed.end(), {0x00, static_cast<uint8_t>(0xB0 + channel), 0x11});
    }
    seed.insert(seed.end(), {0x03, 0x1F, 0x00, 0x03, 0x1F, 0x00});
    for (uint8_t channel = 0; channel < 9; ++channel) {
        seed.insert(seed.end(), {0x00, static_cast<uint8_t>(0xA0 + channel), 0x00});
        seed.insert(seed.end(), {0x00, static_cast<uint8_t>(0xB0 + channel), 0x00});
    }
    for (int i = 0; i < 120; ++i) {
        seed.insert(seed.end(), {0x03, 0x1F, 0x00});
    }
    return seed;
}

std::vector<uint8_t> seed_detection() {
    std::vector<uint8_t> seed;
    auto port_write = [&seed](uint8_t reg, uint8_t value) {
        seed.insert(seed.end(), {0x01, reg, 0, 0x02, 0, 0, 0x05, value, 0, 0x06, 0, 0});
    };
    port_write(0x04, 0x60);
    port_write(0x04, 0x80);
    port_write(0x02, 0xFF);
    port_write(0x03, 0x01);
    port_write(0x04, 0x03);
    for (int i = 0; i < 50; ++i) {
        seed.insert(seed.end(), {0x02, 0, 0});
    }
    seed.insert(seed.end(), {0x03, 0x1F, 0x00});
    return seed;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    int index = 0;
    for (const std::vector<uint8_t>& seed : {seed_melody(), seed_detection(), seed_rest()}) {
        fmdeck::write_fuzz_seed("opl3-seed-" + std::to_string(index++), seed);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fmdeck::Opl3 chip;
    fmdeck::Opl3 computed;
    computed.set_still_allowed(false);
    computed.set_avx2(false);
    fmdeck::Opl3 some;
    fmdeck::Opl3 others;
    const auto channels = static_cast<uint32_t>(size * 2654435761u) & 0x3FFFF;
    const auto drums = static_cast<uint8_t>((size * 40503u >> 3) & 0x1F);
    some.set_muted(channels, drums);
    others.set_muted(~channels, static_cast<uint8_t>(~drums));
    fmdeck::Opl3 unheard;
    unheard.set_sound_discarded(true);
    std::array<int16_t, 2 * max_block_frames> out{};
    std::array<int16_t, 2 * max_block_frames> computed_out{};
    std::array<int16_t, 2 * max_block_frames> some_out{};
    std::array<int16_t, 2 * max_block_frames> others_out{};
    std::array<int16_t, 2 * max_block_frames> unheard_out{};
    const auto at_limit = [](int16_t sample) { return sample == 32767 || sample == -32768; };
    const auto generate = [&](int frames) {
        chip.generate(frames, out.data());
        computed.generate(frames, computed_out.data());
        if (!std::equal(out.begin(), out.begin() + 2 * frames, computed_out.begin())) {
            std::abort();  // passing over gave other frames than computing
        }
        some.generate(frames, some_out.data());
        others.generate(frames, others_out.data());
        unheard.generate(frames, unheard_out.data());
        if (!unheard.same_state(chip)) {
            std::abort();  // discarding the sound left another state
        }
        for (size_t i = 0; i < 2 * static_cast<size_t>(frames); ++i) {
            if (!at_limit(out[i]) && !at_limit(some_out[i]) && !at_limit(others_out[i]) &&
                some_out[i] + others_out[i] != out[i]) {
                std::abort();  // the muted parts do not add up to the whole
            }
        }
    };
    const auto write_register = [&](int bank, uint8_t reg, uint8_t value) {
        for (fmdeck::Opl3* each : {&chip, &computed, &some, &others, &unheard}) {
            each->write_register(bank, reg, value);
        }
    };
    const auto write_port = [&](uint16_t port, uint8_t value) {
        for (fmdeck::Opl3* each : {&chip, &computed, &some, &others, &unheard}) {
            each->write(port, value);
        }
    };
    int frames_left = max_input_frames;
    for (size_t i = 0; i + 2 < size; i += 3) {
        const uint8_t action = data[i];
        const uint8_t a = data[i + 1];
        const uint8_t b = data[i + 2];
        const auto port = static_cast<uint16_t>(base + ((action >> 2) & 3));
        switch (action & 3) {
            case 0:
                write_register(action >> 7, a, b);
                break;
            case 1:
                write_port(port, a);
                break;
            case 2:
                if (chip.read(port) != computed.read(port)) {
                    std::abort();
                }
                some.read(port);
                others.read(port);
                unheard.read(port);
                break;
            default: {
                const int frames = std::min(1 + a % max_block_frames, frames_left);
                generate(frames);
                frames_left -= frames;
                break;
            }
        }
    }
    generate(max_block_frames);
    return 0;
}
