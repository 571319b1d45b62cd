/*
 * Works out, without running the sequencer, which events of a song a pass reaches, and gathers
 * facts from those alone. The tempo list is walked first, because a tempo event that stops the
 * song shortens the range of ticks for the lists walked after it. Each walk goes through
 * forEachPlayed: its visit callback looks at the played events, and its result adds to the
 * never-played counts. Instrument numbers met on the way are marked in a table, which becomes the
 * ordered list at the end. trackListText stands apart and formats a track mask.
 */
#include "engine/playback/song_info.h"

#include <array>

#include "engine/playback/playback_control.h"
#include "engine/playback/sequencer.h"

namespace fmdeck {
namespace {

void count(EventTally& tally, int track) {
    ++tally.events;
    tally.tracks |= uint32_t{1} << track;
}

// Visits the events of the list that a pass of `ticks` ticks (0 to
// ticks - 1) plays, in order, and gives the count of those that it never
// plays: the cursor stops at the first event that is not due at a tick
// still to come, or after one whose visit says that the song stops there.
template <typename Node, typename Visit>
int forEachPlayed(const EventList<Node>& list, uint32_t ticks, Visit visit) {
    // Held in 32 bits, so an event at tick 65535 moves it to 65536 and not back to 0.
    uint32_t next = 0;  // the first tick the cursor is still tested at
    const Node* e = list.head();
    while (e != nullptr) {
        const uint32_t time = e->time;
        if (time < next || time >= ticks) {
            break;
        }
        const bool goesOn = visit(*e);
        next = time + 1;
        e = e->next;
        if (!goesOn) {
            break;
        }
    }
    // Here e is the first event that was not visited, or null. With times 0, 0 and 5 and 15 ticks,
    // the second event ends the walk and the result is 2.
    int unplayed = 0;
    for (; e != nullptr; e = e->next) {
        ++unplayed;
    }
    return unplayed;
}

}  // namespace

SongInfo describeSong(const Song& song) {
    SongInfo info;
    info.title = std::string(fieldText(song.title));
    info.rhythm = song.percussive != 0;
    info.ticksPerBeat = song.ticksPerBeat;
    info.beatsPerMeasure = song.beatsPerMeasure;
    info.lengthTicks = song.length;
    // 0 is a valid instrument number, so the member's default of zeros could not stand for "none".
    info.firstInstrument.fill(-1);
    const TempoEvent* firstTempo = song.tempoList.head();
    // Looking at the head is enough: a second event at tick 0 would never play.
    info.firstTempo =
        firstTempo != nullptr && firstTempo->time == 0 ? firstTempo->value : initialTempo;

    // The ticks a pass plays: up to the length, or to a stop.
    uint32_t ticks = song.length;
    const auto stops = [&song](int tempo) {
        return tickRate(song.ticksPerBeat, tempo, PlayerSettings{}.accelTempo) == 0;
    };
    if (stops(initialTempo)) {
        info.stillAtTick = 0;
        ticks = 0;
    }
    info.neverPlayedControl += forEachPlayed(song.tempoList, ticks, [&](const TempoEvent& e) {
        if (stops(e.value)) {
            // The running walk has its own copy of ticks and ends through the false below; the new
            // bound is for the later walks. A stop at tick 30 gives 31, so tick 30 itself still
            // counts as played.
            info.stillAtTick = uint32_t{e.time} + 1;
            ticks = *info.stillAtTick;
            return false;
        }
        return true;
    });
    info.neverPlayedControl +=
        forEachPlayed(song.masterVolumeList, ticks, [](const MasterVolumeEvent&) { return true; });

    std::array<bool, 256> used{};
    for (int track = 0; track < trackCount; ++track) {
        const auto t = static_cast<size_t>(track);
        bool plays = false;
        // Counts one event at a time, so that a list with nothing unplayed leaves the track's bit
        // clear.
        const auto unplayed = [&](int events) {
            for (int i = 0; i < events; ++i) {
                count(info.neverPlayed, track);
            }
        };
        unplayed(forEachPlayed(song.noteLists[t], ticks, [&](const NoteEvent& e) {
            plays = true;
            if (e.note >= firstHighNote) {
                count(info.highNotes, track);
            }
            return true;
        }));
        // The assignment yields true, which also tells the walk to go on.
        const auto any = [&plays](const auto&) { return plays = true; };
        unplayed(forEachPlayed(song.volumeLists[t], ticks, any));
        unplayed(forEachPlayed(song.pitchLists[t], ticks, any));
        unplayed(forEachPlayed(song.instrumentLists[t], ticks, [&](const InstrumentEvent& e) {
            plays = true;
            used[e.value] = true;
            if (info.firstInstrument[t] < 0) {
                info.firstInstrument[t] = e.value;
            }
            if (e.value >= instrumentCount) {
                count(info.instrumentsPastTable, track);
            }
            return true;
        }));
        unplayed(forEachPlayed(song.panLists[t], ticks, [&](const PanEvent& e) {
            plays = true;
            if (e.value < 0 || e.value > 2) {
                count(info.pansOutOfRange, track);
            }
            return true;
        }));
        if (plays) {
            info.tracksWithEvents |= uint32_t{1} << track;
        }
    }
    // Going through the table by number gives the list its order and drops repeats.
    for (int number = 0; number < static_cast<int>(used.size()); ++number) {
        if (!used[static_cast<size_t>(number)]) {
            continue;
        }
        // The name is read only for a number in the table; a higher one would index past
        // song.instruments.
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
        // The range check comes first: for track 0 the shift count would be -1, and the check also
        // ends a run at the last track.
        const auto held = [tracks](int t) {
            return t >= firstTrackNumber && t <= lastTrackNumber &&
                   ((tracks >> (t - firstTrackNumber)) & 1) != 0;
        };
        // Only the first track of a run gets past this, so each run is written once.
        if (!held(track) || held(track - 1)) {
            continue;
        }
        int last = track;
        while (held(last + 1)) {
            ++last;
        }
        text += (text.empty() ? "" : ", ") + std::to_string(track);
        // A run of two is written as a pair: 0b11 gives "1, 2", while 0b111 gives "1-3".
        if (last > track) {
            text += (last == track + 1 ? ", " : "-") + std::to_string(last);
        }
    }
    return text.empty() ? "none" : text;
}

}  // namespace fmdeck
