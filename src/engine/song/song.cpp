/*
 * Builds a Song with its starting title and its event lists, and empties those lists in two ways.
 * The constructor that takes a heap binds all the lists to that one heap, while the default one
 * leaves them on the general heap. Both bulk operations go through forEachList, so a list added to
 * Song must be added there too.
 */
#include "engine/song/song.h"

#include <algorithm>
#include <utility>

namespace fmdeck {
namespace {

// Twenty lists of one kind, all drawing nodes from the same heap.
template <typename Node, std::size_t... index>
std::array<EventList<Node>, sizeof...(index)> listsOn(NodeHeap& heap,
                                                      std::index_sequence<index...>) {
    // The comma drops the index and yields a list, so the pack expands to one list per index, each
    // built with the heap.
    return {(static_cast<void>(index), EventList<Node>(heap))...};
}

template <typename Node>
std::array<EventList<Node>, trackCount> trackListsOn(NodeHeap& heap) {
    return listsOn<Node>(heap, std::make_index_sequence<trackCount>());
}

std::array<char, titleSize> startingTitle() {
    // The array starts as all NULs, so the copied text needs no terminator of its own.
    std::array<char, titleSize> title{};
    std::copy(initialTitle.begin(), initialTitle.end(), title.begin());
    return title;
}

// Applies the operation to all 102 lists.
template <typename Operation>
void forEachList(Song& song, Operation operation) {
    // Five lists for each of 20 tracks make 100; the two song-wide lists follow.
    for (int track = 0; track < trackCount; ++track) {
        operation(song.noteLists[track]);
        operation(song.volumeLists[track]);
        operation(song.pitchLists[track]);
        operation(song.instrumentLists[track]);
        operation(song.panLists[track]);
    }
    operation(song.tempoList);
    operation(song.masterVolumeList);
}

}  // namespace

Song::Song() : title(startingTitle()) {}

Song::Song(NodeHeap& heap)
    : title(startingTitle()),
      noteLists(trackListsOn<NoteEvent>(heap)),
      volumeLists(trackListsOn<VolumeEvent>(heap)),
      pitchLists(trackListsOn<PitchEvent>(heap)),
      instrumentLists(trackListsOn<InstrumentEvent>(heap)),
      panLists(trackListsOn<PanEvent>(heap)),
      tempoList(heap),
      masterVolumeList(heap) {}

// The nodes stay allocated, so a caller that still needs to release them must take the heads
// first.
void Song::clearAllLists() {
    forEachList(*this, [](auto& list) { list.clear(); });
}

void Song::freeAllLists() {
    forEachList(*this, [](auto& list) { list.freeAll(); });
}

}  // namespace fmdeck
