// What a loaded song holds, as `--info` shows it and the library reports it:
// the header values, the tracks and instruments it uses, its length, and the
// values that the player treats specially. Read from the Song alone, in the
// foreground, while nothing changes it.
//
// The length of one pass in seconds is not in the song's data: it follows
// from the sequencer's timing (the tempo events and the timer's rates), and
// whoever times the song fills it in (SongPlayer does).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/song/song.h"

namespace fmdeck {

// Events of one kind, counted, and the tracks they are in (bit n: track n).
struct EventTally {
    int events = 0;
    uint32_t tracks = 0;
    bool operator==(const EventTally&) const = default;
};

// An instrument number that an instrument event selects, with the name of
// that entry of the table (code page 437 bytes); past the table, no name.
struct UsedInstrument {
    int number = 0;
    bool inTable = false;
    std::string name;
    bool operator==(const UsedInstrument&) const = default;
};

struct SongInfo {
    std::string title;                        // code page 437 bytes, at most 30
    bool rhythm = false;                      // the chip's rhythm mode: tracks 6-10 are the drums
    uint32_t tracksWithEvents = 0;            // bit n: track n holds an event of any kind
    std::vector<UsedInstrument> instruments;  // by number, each once
    int ticksPerBeat = 0;
    int beatsPerMeasure = 0;
    // The tempo that tick 0 plays at: a tempo event's at tick 0, else the
    // 120 that every song starts with.
    int firstTempo = 0;
    uint32_t lengthTicks = 0;
    double passSeconds = 0;  // filled in by whoever times the song

    // What the player passes on as it stands although its tables stop
    // short: notes of 108 and up (above the chip's highest block),
    // instrument numbers past the 128 of the table, pan values other than
    // 0, 1 and 2.
    EventTally highNotes;
    EventTally instrumentsPastTable;
    EventTally pansOutOfRange;
};

// Tracks as the user counts them, from 1 to 20, in the order of the player
// screen's rows (track 1 is the song's first).
inline constexpr int firstTrackNumber = 1;
inline constexpr int lastTrackNumber = firstTrackNumber + trackCount - 1;
// "1-3, 7" for a set of tracks (bit n: track n + 1); "none" for none.
std::string trackListText(uint32_t tracks);

// Notes from here up do not fit the chip's block field.
inline constexpr int firstHighNote = 108;

SongInfo describeSong(const Song& song);

}  // namespace fmdeck
