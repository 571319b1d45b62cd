/*
 * Builds a small song of two instruments with the SOP builder and returns its bytes. Each of the
 * 20 tracks is added in order, with events where its bit is set and empty where it is not; a
 * control track with two tempos closes the song.
 */
#include "testing/band_song.h"

#include <array>

#include "engine/song/sop_builder.h"

namespace fmdeck {

std::vector<uint8_t> band_song(bool rhythm, uint32_t tracks) {
    constexpr std::array<uint8_t, 11> tone = {0x21, 0x31, 0x4F, 0x00, 0xF2, 0xF2,
                                              0x52, 0x73, 0x00, 0x00, 0x06};
    constexpr std::array<uint8_t, 11> drum = {0x01, 0x0A, 0xF8, 0x46, 0x00, 0x00,
                                              0x01, 0x0A, 0xF6, 0x46, 0x00};
    SopBuilder builder;
    builder.title(bandSongTitle).percussive(rhythm ? 1 : 0).ticksPerBeat(24).beatsPerMeasure(3);
    builder.addInstrument(SopInstrument::withFm("Tone", tone));
    builder.addInstrument(SopInstrument::withFm("Drum", drum));
    for (int track = 0; track < 20; ++track) {
        if (((tracks >> track) & 1) == 0) {
            // An empty track keeps the place, so that bit n stays track n.
            builder.addTrack(SopTrack({}));
            continue;
        }
        const bool isDrum = rhythm && track >= 6 && track <= 10;
        std::vector<SopEvent> events = {SopEvent::instrument(0, isDrum ? 1 : 0),
                                        SopEvent::volume(0, 70),
                                        SopEvent::pan(0, static_cast<uint8_t>(track % 3))};
        // Notes start at least 12 ticks apart and last 6 to 10, so none runs into the next. Their
        // pitches stay within 48 to 77: track 2 at i = 3 gives 48 + 31 % 30 = 49.
        for (int i = 0; i < 12; ++i) {
            events.push_back(SopEvent::note(i == 0 ? 0 : 12,
                                            static_cast<uint8_t>(48 + (track * 5 + i * 7) % 30),
                                            static_cast<uint16_t>(6 + track % 5)));
            if (i == 6) {
                events.push_back(SopEvent::pitch(3, 120));
            }
        }
        builder.addTrack(SopTrack(events));
    }
    builder.controlTrack({SopEvent::tempo(0, 140), SopEvent::tempo(60, 200)});
    return builder.bytes();
}

}  // namespace fmdeck
