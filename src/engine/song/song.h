// The one loaded song: a few header values, the table of 128 instruments and
// the song's events in 102 lists (five per track for 20 tracks, and the song's
// tempo and master-volume lists).
//
// The shell owns one Song for the whole run and hands references down. The
// loader overwrites it in place; playback control frees and clears its lists
// around each load; the sequencer (from the timer interrupt) and the player
// screen only read it, and only while nothing changes it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "engine/song/event_list.h"
#include "engine/song/node_heap.h"

namespace fmdeck {

inline constexpr int trackCount = 20;  // track n plays on FM voice n
inline constexpr int instrumentCount = 128;
inline constexpr int titleSize = 31;           // at most 30 characters and a NUL
inline constexpr int instrumentNameSize = 20;  // at most 19 characters and a NUL
inline constexpr int instrumentFmDataSize = 11;

// The title shown until the first file with a valid signature is read.
inline constexpr std::string_view initialTitle = "Designed by doruvex...";
static_assert(initialTitle.size() < titleSize);

struct Instrument {
    std::array<char, instrumentNameSize> name{};         // NUL-terminated
    std::array<uint8_t, instrumentFmDataSize> fmData{};  // as read from the file
};

struct Song {
    // Lists whose nodes come from the general heap.
    Song();
    // Lists whose nodes come from `heap`, which must outlive the song.
    explicit Song(NodeHeap& heap);
    Song(const Song&) = delete;
    Song& operator=(const Song&) = delete;

    // Sets all 102 list headers empty without freeing a node.
    void clearAllLists();
    // Frees every node of all 102 lists.
    void freeAllLists();

    std::array<char, titleSize> title{};  // NUL-terminated
    int percussive = 0;                   // nonzero: the chip's rhythm mode, 0..255 as loaded
    int ticksPerBeat = 0;                 // 0..255 as loaded
    int beatsPerMeasure = 0;              // 0..255 as loaded
    uint32_t length = 0;                  // ticks: the greatest accumulated time of any track
    std::array<Instrument, instrumentCount> instruments{};

    std::array<EventList<NoteEvent>, trackCount> noteLists;
    std::array<EventList<VolumeEvent>, trackCount> volumeLists;
    std::array<EventList<PitchEvent>, trackCount> pitchLists;
    std::array<EventList<InstrumentEvent>, trackCount> instrumentLists;
    std::array<EventList<PanEvent>, trackCount> panLists;
    EventList<TempoEvent> tempoList;
    EventList<MasterVolumeEvent> masterVolumeList;
};

// The text of a NUL-terminated field (a title or an instrument name), up to
// its first NUL or the end of the field.
template <std::size_t size>
std::string_view fieldText(const std::array<char, size>& field) {
    std::size_t length = 0;
    while (length < size && field[length] != '\0') {
        ++length;
    }
    return {field.data(), length};
}

}  // namespace fmdeck
