// Drives fmdeck_render_s16 with a song and a list of calls, both from the
// input: renders of any size, seeks either way, passes, mutes and settings
// set between them, mostly at the chip's rate and now and then at one of
// three others (a resampler's table costs more than the rest of an input). Whatever they are, a
// render gives the frames asked for until the render's end and none after it, the position moves on
// by what was rendered, and nothing crashes or reads outside a table (with the sanitizers). Each
// input renders at most about two seconds of song time: 40 ms a render, a quarter second a seek.
//
// Input: a byte n (calls, up to 8 used), then n calls of 3 bytes (kind,
// two argument bytes), then the song.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "library/fmdeck_handle.h"
#include "testing/fuzz_seeds.h"
#include "testing/seed_songs.h"

namespace {

constexpr size_t callBytes = 3;
constexpr size_t maxCalls = 8;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Render, seek back, mute, render, more passes, render, seek on.
    const uint8_t calls[] = {7,  0,    40, 1, 1, 10,   0, 2, 0x55, 0, 0,
                             60, 0xFF, 3,  2, 0, 0x30, 1, 1, 90,   0};
    fmdeck::write_seed_songs(calls);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const size_t calls = std::min<size_t>(data[0], maxCalls);
    if (size < 1 + calls * callBytes) {
        return 0;
    }
    const uint8_t* call = data + 1;
    const uint8_t* songBytes = call + calls * callBytes;
    const size_t songSize = size - 1 - calls * callBytes;
    // Mostly the chip's own rate: a resampler's table takes longer to make
    // than a whole input's render (the resampler has a fuzz target of its
    // own).
    const int asked = data[0] == 255   ? 44100
                      : data[0] == 254 ? 8000
                      : data[0] == 253 ? 192000
                                       : FMDECK_CHIP_RATE;
    fmdeck_song* song = fmdeck_open_memory(songBytes, songSize, asked, nullptr);
    if (song == nullptr) {
        return 0;
    }
    song->player.setMeasureLimitFrames(FMDECK_CHIP_RATE);
    const int rate = fmdeck_sample_rate(song);
    std::vector<int16_t> frames(2 * 8192);
    bool ended = false;
    for (size_t i = 0; i < calls; ++i, call += callBytes) {
        const int a = call[1];
        const int b = call[2];
        switch (call[0] % 7) {
            case 0: {
                const size_t want =
                    static_cast<size_t>(a * 256 + b) % static_cast<size_t>(rate / 25);
                const double before = fmdeck_position_seconds(song);
                const size_t got = fmdeck_render_s16(song, frames.data(), want);
                fmdeck::fuzz_require(got <= want);
                fmdeck::fuzz_require(!ended || got == 0);
                ended = ended || got < want;
                fmdeck::fuzz_require(std::abs(fmdeck_position_seconds(song) - before -
                                              static_cast<double>(got) / rate) < 1e-6);
                break;
            }
            case 1: {
                fmdeck::fuzz_require(fmdeck_seek_seconds(song, (a - 16) / 1000.0 + b / 1000.0) ==
                                     FMDECK_OK);
                fmdeck::fuzz_require(fmdeck_position_seconds(song) >= 0);
                ended = false;
                break;
            }
            case 2:
                fmdeck_set_mute(song, static_cast<uint32_t>(a << 12 | b << 4 | a));
                break;
            case 3:
                fmdeck_set_passes(song, a % 4);
                ended = false;
                break;
            case 4:
                fmdeck_set_master_volume(song, a % 104);
                break;
            case 5:
                fmdeck_set_tempo(song, 35 + b % 170);
                break;
            default:
                fmdeck::fuzz_require(fmdeck_song_info(song) != nullptr);
                fmdeck_duration_seconds(song);
                break;
        }
    }
    fmdeck_close(song);
    return 0;
}
