// Feeds arbitrary bytes to fmdeck_open_memory: whatever they are, opening
// gives a handle or NULL with an error code (never both, never neither), the
// library prints nothing, and what a handle tells of its song is sane: a
// title in UTF-8 without control characters, information that agrees with
// itself, a first fraction of a second that renders. Measuring the pass is
// held to 2 seconds of song time to keep each input cheap.
//
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "library/fmdeck_handle.h"
#include "testing/fuzz_seeds.h"
#include "testing/seed_songs.h"

namespace {

// Well-formed UTF-8 of code points from 0x20 up, none of them DEL.
bool printableUtf8(const char* text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        int extra = 0;
        if (*p < 0x20 || *p == 0x7F) {
            return false;
        }
        if (*p >= 0xF0) {
            return false;  // nothing of code page 437 lies past the first plane
        }
        extra = *p >= 0xE0 ? 2 : *p >= 0xC0 ? 1 : *p >= 0x80 ? -1 : 0;
        if (extra < 0) {
            return false;
        }
        ++p;
        for (int i = 0; i < extra; ++i, ++p) {
            if ((*p & 0xC0) != 0x80) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fmdeck::write_seed_songs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Mostly the chip's own rate: a resampler's table takes longer to make
    // than the rest of an input. A byte the loader passes over (in the
    // header's unused part) asks for 44100 Hz now and then.
    const int rate = size > 20 && data[20] == 0x44 ? 44100 : FMDECK_CHIP_RATE;
    int error = 12345;
    fmdeck_song* song = fmdeck_open_memory(size == 0 ? nullptr : data, size, rate, &error);
    fmdeck::fuzz_require((song == nullptr) == (error != FMDECK_OK));
    fmdeck::fuzz_require(fmdeck_error_string(error) != nullptr);
    if (song == nullptr) {
        fmdeck::fuzz_require(error == FMDECK_ERROR_NOT_SOP);
        fmdeck::fuzz_require(size < 7 || std::memcmp(data, "vanteul", 7) != 0 || size < 75);
        return 0;
    }
    song->player.setMeasureLimitFrames(2 * FMDECK_CHIP_RATE);
    fmdeck::fuzz_require(printableUtf8(fmdeck_title(song)));
    const fmdeck_info* info = fmdeck_song_info(song);
    fmdeck::fuzz_require(info != nullptr);
    fmdeck::fuzz_require(std::strcmp(info->title, fmdeck_title(song)) == 0);
    fmdeck::fuzz_require(info->tracks_with_events < (1u << 20));
    fmdeck::fuzz_require(info->instrument_count >= 0 && info->instrument_count <= 256);
    for (int i = 0; i < info->instrument_count; ++i) {
        const fmdeck_instrument& instrument = info->instruments[i];
        fmdeck::fuzz_require(instrument.in_table == (instrument.number < 128 ? 1 : 0));
        fmdeck::fuzz_require(i == 0 || info->instruments[i - 1].number < instrument.number);
        fmdeck::fuzz_require(printableUtf8(instrument.name));
    }
    fmdeck::fuzz_require(info->pass_seconds == fmdeck_pass_seconds(song));
    fmdeck::fuzz_require(info->pass_seconds < 0 || info->pass_seconds <= 2.0);

    std::vector<int16_t> frames(2 * 1024);
    const size_t got = fmdeck_render_s16(song, frames.data(), 1024);
    fmdeck::fuzz_require(got == 1024);  // 0 passes: the render has no end
    fmdeck_close(song);
    return 0;
}
