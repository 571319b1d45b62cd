/*
 * These tests check a new Song's contents, the difference between freeing and clearing its lists,
 * and how fieldText finds the end of a field. The list tests use a CountingNodeHeap, whose count
 * of live blocks shows whether nodes were really given back. fillEveryList puts one event in every
 * list, so a list that a bulk operation misses shows up in that count or in the checks on the
 * headers.
 */
#include "engine/song/song.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/song/event_list_check.h"
#include "engine/song/node_heap.h"

namespace fmdeck {
namespace {

TEST(Song, StartsWithItsOwnTitleZeroInstrumentsAndEmptyLists) {
    Song song;
    EXPECT_EQ(fieldText(song.title), "Designed by doruvex...");
    // Index 30 is the last byte of the 31-byte title.
    EXPECT_EQ(song.title[30], '\0');
    for (const Instrument& instrument : song.instruments) {
        EXPECT_EQ(instrument.name, (std::array<char, 20>{}));
        EXPECT_EQ(instrument.fmData, (std::array<uint8_t, 11>{}));
    }
    EXPECT_EQ(song.length, 0u);
    for (int track = 0; track < 20; ++track) {
        EXPECT_EQ(song.noteLists[track].head(), nullptr);
        EXPECT_EQ(song.panLists[track].tail(), nullptr);
    }
    EXPECT_EQ(song.tempoList.head(), nullptr);
    EXPECT_EQ(song.masterVolumeList.head(), nullptr);
}

// One event in each of the 102 lists.
void fillEveryList(Song& song) {
    // Five events on each of 20 tracks and two song-wide ones take 102 nodes, the number the tests
    // below expect as live blocks.
    for (int track = 0; track < 20; ++track) {
        song.noteLists[track].append(1, 60, 10);
        song.volumeLists[track].append(2, 100);
        song.pitchLists[track].append(3, -5);
        song.instrumentLists[track].append(4, 7);
        song.panLists[track].append(5, -1);
    }
    song.tempoList.append(0, 120);
    song.masterVolumeList.append(0, 127);
}

TEST(Song, FreeAllListsReleasesTheNodesOfAll102Lists) {
    CountingNodeHeap heap;
    Song song(heap);
    fillEveryList(song);
    EXPECT_EQ(heap.liveBlocks(), 102);

    song.freeAllLists();
    EXPECT_EQ(heap.liveBlocks(), 0);
    for (int track = 0; track < 20; ++track) {
        // Freeing must also reset the headers, or the lists would point at released nodes.
        EXPECT_TRUE(isWellFormed(song.noteLists[track]));
        EXPECT_EQ(song.instrumentLists[track].head(), nullptr);
    }
    EXPECT_EQ(song.tempoList.tail(), nullptr);
    EXPECT_EQ(song.masterVolumeList.tail(), nullptr);
}

// Gives back the nodes from `head` on, as a caller that has kept the list's
// nodes after clearing its header would.
template <typename Node>
int releaseNodes(Node* head, NodeHeap& heap) {
    // A null head releases nothing and returns 0.
    int released = 0;
    while (head != nullptr) {
        // The link is read before the node is released, since the node's memory must not be
        // touched afterwards.
        Node* next = head->next;
        heap.release(head, sizeof(Node));
        head = next;
        ++released;
    }
    return released;
}

TEST(Song, ClearAllListsEmptiesEveryHeaderAndFreesNothing) {
    CountingNodeHeap heap;
    Song song(heap);
    fillEveryList(song);
    // The heads are saved before clearing, because afterwards the song has no way to reach the
    // nodes. A separate vector per kind keeps the node type, from which releaseNodes takes the
    // size to release.
    std::vector<NoteEvent*> notes;
    std::vector<VolumeEvent*> volumes;
    std::vector<PitchEvent*> pitches;
    std::vector<InstrumentEvent*> instruments;
    std::vector<PanEvent*> pans;
    for (int track = 0; track < 20; ++track) {
        notes.push_back(song.noteLists[track].head());
        volumes.push_back(song.volumeLists[track].head());
        pitches.push_back(song.pitchLists[track].head());
        instruments.push_back(song.instrumentLists[track].head());
        pans.push_back(song.panLists[track].head());
    }
    TempoEvent* const tempo = song.tempoList.head();
    MasterVolumeEvent* const masterVolume = song.masterVolumeList.head();

    song.clearAllLists();
    // The count is unchanged from filling, which shows that no node was released.
    EXPECT_EQ(heap.liveBlocks(), 102);
    // Head and tail are checked in turn from one kind of list to the next.
    for (int track = 0; track < 20; ++track) {
        EXPECT_EQ(song.noteLists[track].head(), nullptr) << track;
        EXPECT_EQ(song.volumeLists[track].tail(), nullptr) << track;
        EXPECT_EQ(song.pitchLists[track].head(), nullptr) << track;
        EXPECT_EQ(song.instrumentLists[track].tail(), nullptr) << track;
        EXPECT_EQ(song.panLists[track].head(), nullptr) << track;
    }
    EXPECT_EQ(song.tempoList.head(), nullptr);
    EXPECT_EQ(song.masterVolumeList.tail(), nullptr);

    // Releasing through the saved heads leaves the heap balanced and proves that the nodes were
    // still intact and linked as before.
    int released = releaseNodes(tempo, heap) + releaseNodes(masterVolume, heap);
    for (int track = 0; track < 20; ++track) {
        released += releaseNodes(notes[track], heap) + releaseNodes(volumes[track], heap) +
                    releaseNodes(pitches[track], heap) + releaseNodes(instruments[track], heap) +
                    releaseNodes(pans[track], heap);
    }
    EXPECT_EQ(released, 102);
    EXPECT_EQ(heap.liveBlocks(), 0);
}

TEST(Song, FieldTextStopsAtTheFirstNulOrTheEndOfTheField) {
    // The 'c' after the NUL is left out. The next case has no NUL at all, so the field's size of 3
    // ends the text.
    EXPECT_EQ(fieldText(std::array<char, 4>{'a', 'b', '\0', 'c'}), "ab");
    EXPECT_EQ(fieldText(std::array<char, 3>{'x', 'y', 'z'}), "xyz");
    EXPECT_EQ(fieldText(std::array<char, 3>{}), "");
}

}  // namespace
}  // namespace fmdeck
