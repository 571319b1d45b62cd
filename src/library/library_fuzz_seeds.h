// Seed songs for the library's fuzz targets: songs from the builder that
// reach each part of playback (both modes, every event kind over its range,
// tempo changes and a tempo of 0, a cut file, a wrapped time).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "song/sop_builder.h"
#include "testing/fuzz_seeds.h"

namespace fmdeck {

inline std::vector<std::pair<std::string, std::vector<uint8_t>>> librarySeedSongs() {
    const std::array<uint8_t, 11> fm = {0x21, 0x31, 0x4F, 0x00, 0xF2, 0xF2,
                                        0x52, 0x73, 0x00, 0x00, 0x06};
    std::vector<std::pair<std::string, std::vector<uint8_t>>> all;
    std::vector<SopEvent> events = {SopEvent::instrument(0, 0), SopEvent::volume(0, 120)};
    for (int value = 0; value < 256; value += 17) {
        const auto v = static_cast<uint8_t>(value);
        events.push_back(SopEvent::note(1, v, static_cast<uint16_t>(value % 4)));
        events.push_back(SopEvent::pitch(0, v));
        events.push_back(SopEvent::pan(0, v));
        events.push_back(SopEvent::instrument(0, v));
        events.push_back(SopEvent::volume(0, v));
    }
    for (uint8_t rhythm : {0, 1}) {
        SopBuilder song;
        song.title("Seed \x01\xB0")
            .percussive(rhythm)
            .ticksPerBeat(96)
            .addInstrument(SopInstrument::withFm("Tone", fm));
        for (int track = 0; track < 20; track += 3) {
            song.addTrack(SopTrack(events));
        }
        song.controlTrack({SopEvent::tempo(0, 200), SopEvent::masterVolume(5, 255),
                           SopEvent::tempo(9, 0), SopEvent::tempo(1, 255)});
        all.emplace_back(rhythm != 0 ? "rhythm" : "melodic", song.bytes());
        all.emplace_back(rhythm != 0 ? "rhythm-cut" : "melodic-cut",
                         song.truncateAt(song.layout().size / 2).bytes());
    }
    all.emplace_back("short", SopBuilder()
                                  .ticksPerBeat(200)
                                  .addTrack({SopEvent::note(0, 60, 9), SopEvent::note(20, 62, 0)})
                                  .controlTrack({SopEvent::tempo(0, 250)})
                                  .bytes());
    all.emplace_back("still", SopBuilder().addTrack({SopEvent::note(0, 60, 9)}).bytes());
    return all;
}

// Each seed song behind the given bytes, through the fuzz targets' seed writer.
inline void writeLibrarySeeds(const std::vector<uint8_t>& prefix) {
    for (const auto& [name, bytes] : librarySeedSongs()) {
        std::vector<uint8_t> seed = prefix;
        seed.insert(seed.end(), bytes.begin(), bytes.end());
        write_fuzz_seed("seed-" + name, seed);
    }
}

}  // namespace fmdeck
