#include "testing/seed_songs.h"

#include <array>

#include "engine/song/sop_builder.h"
#include "testing/fuzz_seeds.h"

namespace fmdeck {
namespace {

// The FM data of a plain tone.
constexpr std::array<uint8_t, 11> tone = {0x21, 0x31, 0x4F, 0x00, 0xF2, 0xF2,
                                          0x52, 0x73, 0x00, 0x00, 0x06};

// What the loader meets: every kind of event, files cut in an event, in an
// instrument's record and after the counts, a wrong signature, a track the
// loader passes over, more instruments and tracks than the tables hold, and
// a track whose counts lie.
void add_loader_songs(std::vector<std::pair<std::string, std::vector<uint8_t>>>& all) {
    const SopBuilder full =
        SopBuilder()
            .title("Every kind of event")
            .percussive(1)
            .ticksPerBeat(24)
            .beatsPerMeasure(4)
            .addInstrument(SopInstrument::withFm("Piano", tone))
            .addInstrument(SopInstrument::withoutFm("Snare"))
            .addTrack({SopEvent::instrument(0, 0), SopEvent::volume(0, 100), SopEvent::pan(0, 200),
                       SopEvent::note(0, 60, 24), SopEvent::pitch(12, 150), SopEvent::tempo(12, 90),
                       SopEvent::raw(5, 1, 0), SopEvent::note(0, 64, 24)})
            .addTrack({SopEvent::note(65535, 48, 96), SopEvent::volume(10, 60)})
            .controlTrack({SopEvent::tempo(0, 120), SopEvent::note(24, 1, 0),
                           SopEvent::masterVolume(24, 127)});
    all.emplace_back("full", full.bytes());
    SopBuilder cut = full;
    const SopLayout layout = full.layout();
    all.emplace_back("cut-in-event", cut.truncateAt(layout.events[0][3] + 4).bytes());
    all.emplace_back("cut-in-record", cut.truncateAt(layout.instrumentRecords[0] + 30).bytes());
    all.emplace_back("counts-only", cut.truncateAt(75).bytes());
    all.emplace_back("bad-signature", SopBuilder(full).signature("vanteuL").bytes());

    all.emplace_back("passed-over", SopBuilder()
                                        .addTrack(SopTrack::passedOver({SopEvent::note(1, 2, 3)}))
                                        .addTrack({SopEvent::note(4, 60, 4)})
                                        .controlTrack({SopEvent::tempo(0, 100)})
                                        .bytes());

    SopBuilder crowded;
    for (int i = 0; i < 130; ++i) {
        crowded.addInstrument(i % 3 == 0 ? SopInstrument::withoutFm("drum")
                                         : SopInstrument::withFm("tone", tone));
    }
    for (int track = 0; track < 23; ++track) {
        crowded.addTrack({SopEvent::note(static_cast<uint16_t>(track), 40, 1)});
    }
    crowded.controlTrack({SopEvent::masterVolume(1, 64)});
    all.emplace_back("crowded", crowded.bytes());

    SopTrack lying{SopEvent::volume(1, 1), SopEvent::volume(1, 2)};
    lying.eventCount = 65535;
    lying.lengthField = 3;
    all.emplace_back("lying-count", SopBuilder().addTrack(lying).channelTrackCount(255).bytes());
}

// What playback meets: both modes with every event kind over its range on
// every third track, tempo changes and a tempo of 0, a title of a control
// and a graphic character, those songs cut in half; a short fast song; songs
// of one note without a tempo event, one of them with no ticks per beat
// either; and notes 65535 ticks apart.
void add_playback_songs(std::vector<std::pair<std::string, std::vector<uint8_t>>>& all) {
    std::vector<SopEvent> events = {SopEvent::instrument(0, 0), SopEvent::volume(0, 120)};
    for (int value = 0; value < 256; value += 17) {
        const auto v = static_cast<uint8_t>(value);
        events.push_back(SopEvent::note(1, v, static_cast<uint16_t>(value % 4)));
        events.push_back(SopEvent::pitch(0, v));
        events.push_back(SopEvent::pan(0, v));
        events.push_back(SopEvent::instrument(0, v));
        events.push_back(SopEvent::volume(0, v));
    }
    for (const uint8_t rhythm : {uint8_t{0}, uint8_t{1}}) {
        SopBuilder song;
        song.title("Seed \x01\xB0")
            .percussive(rhythm)
            .ticksPerBeat(96)
            .addInstrument(SopInstrument::withFm("Tone", tone));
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
    all.emplace_back("length-0",
                     SopBuilder().ticksPerBeat(48).addTrack({SopEvent::note(0, 60, 9)}).bytes());
    all.emplace_back("still", SopBuilder().addTrack({SopEvent::note(0, 60, 9)}).bytes());
    all.emplace_back("wrapped",
                     SopBuilder()
                         .ticksPerBeat(255)
                         .addTrack({SopEvent::note(65535, 60, 3), SopEvent::note(65535, 62, 0),
                                    SopEvent::note(3, 64, 1)})
                         .bytes());
}

}  // namespace

std::vector<std::pair<std::string, std::vector<uint8_t>>> seed_songs() {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> all;
    add_loader_songs(all);
    add_playback_songs(all);
    return all;
}

void write_seed_songs(std::span<const uint8_t> prefix, std::string_view suffix) {
    for (const auto& [name, bytes] : seed_songs()) {
        std::vector<uint8_t> seed(prefix.begin(), prefix.end());
        seed.insert(seed.end(), bytes.begin(), bytes.end());
        write_fuzz_seed("seed-" + name + std::string(suffix), seed);
    }
}

}  // namespace fmdeck
