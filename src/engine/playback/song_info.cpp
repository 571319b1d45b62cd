#include "engine/playback/song_info.h"

#include <array>

#include "engine/playback/sequencer.h"

namespace fmdeck {
namespace {

template <typename Node>
bool holdsEvents(const EventList<Node>& list) {
    return list.head() != nullptr;
}

void count(EventTally& tally, int track) {
    ++tally.events;
    tally.tracks |= uint32_t{1} << track;
}

}  // namespace

SongInfo describeSong(const Song& song) {
    SongInfo info;
    info.title = std::string(fieldText(song.title));
    info.rhythm = song.percussive != 0;
    info.ticksPerBeat = song.ticksPerBeat;
    info.beatsPerMeasure = song.beatsPerMeasure;
    info.lengthTicks = song.length;
    const TempoEvent* firstTempo = song.tempoList.head();
    info.firstTempo =
        firstTempo != nullptr && firstTempo->time == 0 ? firstTempo->value : initialTempo;

    std::array<bool, 256> used{};
    for (int track = 0; track < trackCount; ++track) {
        const auto t = static_cast<size_t>(track);
        if (holdsEvents(song.noteLists[t]) || holdsEvents(song.volumeLists[t]) ||
            holdsEvents(song.pitchLists[t]) || holdsEvents(song.instrumentLists[t]) ||
            holdsEvents(song.panLists[t])) {
            info.tracksWithEvents |= uint32_t{1} << track;
        }
        for (const NoteEvent* e = song.noteLists[t].head(); e != nullptr; e = e->next) {
            if (e->note >= firstHighNote) {
                count(info.highNotes, track);
            }
        }
        for (const InstrumentEvent* e = song.instrumentLists[t].head(); e != nullptr; e = e->next) {
            used[e->value] = true;
            if (e->value >= instrumentCount) {
                count(info.instrumentsPastTable, track);
            }
        }
        for (const PanEvent* e = song.panLists[t].head(); e != nullptr; e = e->next) {
            if (e->value < 0 || e->value > 2) {
                count(info.pansOutOfRange, track);
            }
        }
    }
    for (int number = 0; number < static_cast<int>(used.size()); ++number) {
        if (!used[static_cast<size_t>(number)]) {
            continue;
        }
        UsedInstrument instrument{number, number < instrumentCount, {}};
        if (instrument.inTable) {
            instrument.name =
                std::string(fieldText(song.instruments[static_cast<size_t>(number)].name));
        }
        info.instruments.push_back(std::move(instrument));
    }
    return info;
}

std::string trackListText(uint32_t tracks) {
    std::string text;
    for (int track = firstTrackNumber; track <= lastTrackNumber; ++track) {
        const auto held = [tracks](int t) {
            return t >= firstTrackNumber && t <= lastTrackNumber &&
                   ((tracks >> (t - firstTrackNumber)) & 1) != 0;
        };
        if (!held(track) || held(track - 1)) {
            continue;
        }
        int last = track;
        while (held(last + 1)) {
            ++last;
        }
        text += (text.empty() ? "" : ", ") + std::to_string(track);
        if (last > track) {
            text += (last == track + 1 ? ", " : "-") + std::to_string(last);
        }
    }
    return text.empty() ? "none" : text;
}

}  // namespace fmdeck
