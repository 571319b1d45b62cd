// What a loaded song holds, as `--info` shows it and the library reports it:
// the header values, the tracks and instruments it uses, its length, and the
// values that the player treats specially. Read from the Song alone, in the
// foreground, while nothing changes it.
//
// Only the events that play count as used. A pass plays the ticks from 0 to
// the song's length less one, each list's events in turn while each is due
// at a tick still to come: an event at the song's length or past it, or at a
// tick its list has already passed (a second event of a list at one tick,
// or a time that wrapped past 65535), never plays, nor does any later event
// of its list. A tempo event that brings the tick rate to 0 stops the song
// after its tick (the tick plays whole), and one that starts at a rate of 0
// (no ticks per beat) plays no tick at all; what lies after never plays.
// Every pass plays the same events (the tempo at which a pass starts changes
// only when they play). The tick rates are those of the tempo setting at 100
// percent.
//
// The length of one pass in seconds is not in the song's data: it follows
// from the sequencer's timing (the tempo events and the timer's rates), and
// whoever times the song fills it in (SongPlayer does).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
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
    uint32_t tracksWithEvents = 0;            // bit n: track n has an event that plays
    std::vector<UsedInstrument> instruments;  // played, by number, each once
    // The number of each track's first instrument event that plays; -1 for
    // none.
    std::array<int, trackCount> firstInstrument{};
    int ticksPerBeat = 0;
    int beatsPerMeasure = 0;
    // The tempo that tick 0 plays at: a tempo event's at tick 0, else the
    // 120 that every song starts with.
    int firstTempo = 0;
    uint32_t lengthTicks = 0;
    double passSeconds = 0;  // filled in by whoever times the song
    // Where the song stands still, as the tick counter then reads (the tick
    // after the tempo event's, or 0): a pass, and a render by passes, end
    // there. Nothing for a song that plays to its end.
    std::optional<uint32_t> stillAtTick;

    // What the player passes on as it stands although its tables stop
    // short: notes of 108 and up (above the chip's highest block),
    // instrument numbers past the 128 of the table, pan values other than
    // 0, 1 and 2.
    EventTally highNotes;
    EventTally instrumentsPastTable;
    EventTally pansOutOfRange;
    // The events that never play: the tracks', and the control track's
    // tempo and master volume events.
    EventTally neverPlayed;
    int neverPlayedControl = 0;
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
