// Drives the FM driver with any sequence of calls and argument values, as a
// damaged song could: voices, notes, volumes, pans and instrument bytes of
// every value. The driver must stay inside its tables, send nothing before
// its first opl_init, and afterwards touch only the four ports of its chip.
//
// Input: byte 0 bit 0 set: opl_init(0x388) first; bit 1: rhythm mode. Then
// records of 4 bytes: operation, voice, two argument bytes; an instrument
// takes its 11 bytes from the input that follows.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/fm/opl_access.h"
#include "engine/fm/voices.h"
#include "platform/pc/port_bus.h"
#include "testing/fuzz_seeds.h"

namespace fmdeck {
namespace {

// Every port of the machine: anything outside the chip's four, or anything
// at all before the base port is set, is a fault.
class PortWatch : public PortDevice {
public:
    explicit PortWatch(const OplAccess& opl) : opl_(opl) {}
    uint8_t read(uint16_t port) override {
        check(port);
        return 0;
    }
    void write(uint16_t port, uint8_t) override { check(port); }

private:
    void check(uint16_t port) const {
        const int base = opl_.base_port();
        if (base == 0 || port < base || port > base + 3) {
            std::fprintf(stderr, "port %04X reached with base port %04X\n", port, base);
            std::abort();
        }
    }
    const OplAccess& opl_;
};

void run(const uint8_t* data, size_t size) {
    if (size == 0) {
        return;
    }
    MachineLock lock;
    PortBus bus(lock);
    OplAccess opl(bus);
    FmVoices voices(opl);
    PortWatch watch(opl);
    bus.claim(0, 0x10000, watch);

    if ((data[0] & 1) != 0) {
        opl.opl_init(0x388);
    }
    voices.fm_set_rhythm_mode((data[0] >> 1) & 1);
    size_t at = 1;
    while (size - at >= 4) {
        const uint8_t operation = data[at];
        // Voices 0-19 mostly, and now and then one past them or far out.
        const int voice =
            data[at + 1] < 0xF0 ? data[at + 1] % 21 : static_cast<int8_t>(data[at + 1]);
        const uint8_t a = data[at + 2];
        const uint8_t b = data[at + 3];
        at += 4;
        switch (operation % 9) {
            case 0:
                voices.fm_note_on(voice, a);
                break;
            case 1:
                voices.fm_note_off(voice);
                break;
            case 2:
                voices.fm_set_pitch(voice, static_cast<int8_t>(a));
                break;
            case 3:
                voices.fm_set_volume(voice, static_cast<int16_t>(a | b << 8));
                break;
            case 4:
                voices.fm_set_pan(voice, static_cast<int8_t>(a));
                break;
            case 5: {
                std::array<uint8_t, fm_instrument_bytes> bytes{};
                for (size_t i = 0; i < bytes.size() && at < size; ++i) {
                    bytes[i] = data[at++];
                }
                voices.fm_set_instrument(voice, bytes);
                break;
            }
            case 6:
                voices.fm_set_rhythm_mode(a);
                break;
            case 7:
                opl.opl_set_opl3_mode(a);
                break;
            case 8:
                if (opl.base_port() != 0) {
                    opl.opl_reset();
                }
                break;
        }
    }
}

// A melodic song's start, a rhythm song with drums past the note tables, and
// voices 9, 10 and 20 at work before and after the first opl_init.
// clang-format off
const std::vector<std::vector<uint8_t>> seeds = {
    {0x01,                                     // opl_init, melodic
     5, 0, 0, 0,                               // instrument on voice 0:
     0x21, 0x4A, 0xF2, 0x34, 0xFD, 0x0B, 0x31, 0x8F, 0xE3, 0x45, 0x0E,
     3, 0, 100, 0,                             // volume 100
     0, 0, 60, 0,                              // note 60
     2, 0, 0xF6, 0,                            // pitch -10
     1, 0, 0, 0},                              // note off
    {0x03,                                     // opl_init, rhythm
     0, 8, 250, 0,                             // tom-tom past the tables
     0, 6, 60, 0,   0, 10, 200, 0,   1, 6, 0, 0,   4, 9, 7, 0,   6, 0, 0, 0},
    {0x00,                                     // no opl_init
     0, 9, 108, 0,   3, 10, 0xFF, 0xFF,   4, 0xF5, 2, 0,   0, 20, 60, 0,   8, 0, 0, 0},
};
// clang-format on

}  // namespace
}  // namespace fmdeck

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (size_t i = 0; i < fmdeck::seeds.size(); ++i) {
        fmdeck::write_fuzz_seed("fm-seed-" + std::to_string(i), fmdeck::seeds[i]);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fmdeck::run(data, size);
    return 0;
}
