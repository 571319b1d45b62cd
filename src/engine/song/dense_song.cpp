/*
 * Builds a song in memory with SopBuilder: eight FM instruments, twenty channel tracks filled by
 * one loop, then a control track, and returns the bytes. Every value comes from the loop indices,
 * so each call describes the same song.
 */
#include "engine/song/dense_song.h"

#include <string>

#include "engine/song/sop_builder.h"

namespace fmdeck {

std::vector<uint8_t> denseSong() {
    SopBuilder song;
    song.title("Dense").percussive(1).ticksPerBeat(48).beatsPerMeasure(4);
    for (int i = 0; i < 8; ++i) {
        const auto b = static_cast<uint8_t>(i * 16);
        song.addInstrument(SopInstrument::withFm(
            "Tone " + std::to_string(i),
            {static_cast<uint8_t>(0x21 + i), b, 0xF4, 0x53, static_cast<uint8_t>(i & 7),
             static_cast<uint8_t>(i & 0x0F), 0x21, static_cast<uint8_t>(b / 2), 0xF3, 0x64,
             static_cast<uint8_t>((i + 1) & 7)}));
    }
    // 100 beats of 48 ticks, at the control track's 120 beats a minute.
    constexpr int ticks = 4800;  // 50 seconds
    for (int track = 0; track < 20; ++track) {
        SopTrack events;
        events.events.push_back(SopEvent::volume(0, 110));
        for (int tick = 0; tick < ticks; tick += 2) {
            if (tick % 48 == 0) {
                events.events.push_back(
                    SopEvent::instrument(0, static_cast<uint8_t>((tick / 48 + track) % 8)));
                events.events.push_back(SopEvent::pan(0, static_cast<uint8_t>(tick / 48 % 3)));
            }
            events.events.push_back(SopEvent::volume(0, static_cast<uint8_t>(80 + tick % 40)));
            // The note stays in 36..95: track 1 at tick 20 gives 36 + (70 + 5) % 60 = 51, lasting
            // 1 + 20 % 3 = 3 ticks.
            events.events.push_back(
                SopEvent::note(0, static_cast<uint8_t>(36 + (tick / 2 * 7 + track * 5) % 60),
                               static_cast<uint16_t>(1 + tick % 3)));
            // The first argument is a delta: 1 here and 1 on the raw event below make up the two
            // ticks of the loop's step.
            events.events.push_back(SopEvent::pitch(1, static_cast<uint8_t>(100 + tick % 17)));
            events.events.push_back(SopEvent::raw(1, 1, 0));  // a tick with no counted event
        }
        song.addTrack(events);
    }
    song.controlTrack({SopEvent::tempo(0, 120), SopEvent::masterVolume(2400, 100)});
    return song.bytes();
}

}  // namespace fmdeck
