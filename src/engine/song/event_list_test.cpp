/*
 * Tests the lists through their public calls: append order and links, values at the ends of their
 * ranges, freeing, and failed allocation. isWellFormed checks the links both ways and eventsOf
 * turns the data into text to compare, while a CountingNodeHeap tells how many blocks are still
 * held and refuses allocations on request. Where a heap is used it is declared before the list,
 * because the list's destructor still releases nodes to it.
 */
#include "engine/song/event_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/song/event_list_check.h"
#include "engine/song/node_heap.h"

namespace fmdeck {
namespace {

// prev and next stay null from their default initialisers; the tests read only the data fields.
NoteEvent note(uint16_t time, uint8_t number, uint16_t duration) {
    return {time, number, duration};
}

TEST(EventList, AppendLinksEachNodeAfterTheTail) {
    // Each case appends notes in order; the last has three at one time, which
    // must stay in the order appended.
    struct Case {
        const char* name;
        std::vector<NoteEvent> appended;
        const char* events;
    };
    // clang-format off
    const Case cases[] = {
        {    "empty",                                            {},                  ""},
        { "one node",                             {note(7, 60, 12)},           "7:60/12"},
        {"two nodes",            {note(0, 60, 12), note(12, 62, 6)},   "0:60/12 12:62/6"},
        {"same time", {note(4, 1, 1), note(4, 2, 2), note(4, 3, 3)}, "4:1/1 4:2/2 4:3/3"},
    };
    // clang-format on
    for (const Case& c : cases) {
        EventList<NoteEvent> list;
        std::vector<NoteEvent*> returned;
        for (const NoteEvent& e : c.appended) {
            returned.push_back(list.append(e.time, e.note, e.duration));
        }
        EXPECT_TRUE(isWellFormed(list)) << c.name;
        EXPECT_EQ(eventsOf(list), c.events) << c.name;
        // With nothing appended there is no front or back to compare, so both ends are checked for
        // null and the rest is skipped.
        if (returned.empty()) {
            EXPECT_EQ(list.head(), nullptr);
            EXPECT_EQ(list.tail(), nullptr);
            continue;
        }
        EXPECT_EQ(list.head(), returned.front()) << c.name;
        EXPECT_EQ(list.tail(), returned.back()) << c.name;
        EXPECT_EQ(list.head()->prev, nullptr) << c.name;
        EXPECT_EQ(list.tail()->next, nullptr) << c.name;
    }
}

TEST(EventList, ValuesAreHeldUnchangedAtTheEndsOfTheirRanges) {
    EventList<PitchEvent> pitch;
    pitch.append(0, -100);
    // 155 would not fit a signed byte, so this also shows that the value is held in the wider
    // field.
    pitch.append(65535, 155);
    EXPECT_EQ(eventsOf(pitch), "0:-100 65535:155");

    EventList<PanEvent> pan;
    pan.append(1, -128);
    pan.append(2, 127);
    EXPECT_EQ(eventsOf(pan), "1:-128 2:127");

    EventList<NoteEvent> notes;
    notes.append(65535, 255, 65535);
    EXPECT_EQ(eventsOf(notes), "65535:255/65535");
}

TEST(EventList, FreeAllGivesBackEveryNodeAndEmptiesTheList) {
    CountingNodeHeap heap;
    EventList<VolumeEvent> list(heap);
    for (int i = 0; i < 5; ++i) {
        list.append(static_cast<uint16_t>(i), 100);
    }
    EXPECT_EQ(heap.liveBlocks(), 5);

    list.freeAll();
    EXPECT_EQ(heap.liveBlocks(), 0);
    EXPECT_EQ(list.head(), nullptr);
    EXPECT_EQ(list.tail(), nullptr);

    list.freeAll();  // an empty list: nothing to do
    EXPECT_EQ(heap.liveBlocks(), 0);
    EXPECT_TRUE(isWellFormed(list));

    list.append(9, 1);  // and the list is usable again
    EXPECT_EQ(eventsOf(list), "9:1");
}

TEST(EventList, ALostListFreesItsNodes) {
    CountingNodeHeap heap;
    {
        // The inner scope ends the list while the heap can still be asked. freeAll is not called
        // by hand, so the count of 0 comes from the destructor.
        EventList<TempoEvent> list(heap);
        list.append(0, 120);
        list.append(10, 90);
    }
    EXPECT_EQ(heap.liveBlocks(), 0);
}

TEST(EventList, FailedAllocationLeavesTheListAsItWas) {
    // Size 0 covers a failure with both ends null, 1 a head that is also the tail, and 3 a tail
    // with nodes before it.
    for (int size : {0, 1, 3}) {
        CountingNodeHeap heap;
        EventList<InstrumentEvent> list(heap);
        for (int i = 0; i < size; ++i) {
            list.append(static_cast<uint16_t>(i), static_cast<uint8_t>(i));
        }
        InstrumentEvent* const head = list.head();
        InstrumentEvent* const tail = list.tail();
        const std::string before = eventsOf(list);

        // A count of 0 refuses the very next allocation, here the append of 50.
        heap.failAfter(0);
        EXPECT_EQ(list.append(50, 7), nullptr) << "size " << size;
        EXPECT_EQ(list.head(), head) << "size " << size;
        EXPECT_EQ(list.tail(), tail) << "size " << size;
        if (tail != nullptr) {
            EXPECT_EQ(tail->next, nullptr) << "size " << size;
        }
        EXPECT_TRUE(isWellFormed(list)) << "size " << size;
        EXPECT_EQ(eventsOf(list), before) << "size " << size;
        EXPECT_EQ(heap.failedAllocations(), 1);

        // Goes on with the same list, to show that a failure does not spoil later appends.
        heap.failNever();
        ASSERT_NE(list.append(51, 8), nullptr);
        EXPECT_EQ(list.tail()->value, 8);
        EXPECT_TRUE(isWellFormed(list));
    }
}

TEST(CountingNodeHeap, FailsAfterTheGivenNumberOfAllocations) {
    CountingNodeHeap heap;
    EventList<PanEvent> list(heap);
    heap.failAfter(2);
    EXPECT_NE(list.append(0, 1), nullptr);
    EXPECT_NE(list.append(0, 2), nullptr);
    EXPECT_EQ(list.append(0, 3), nullptr);
    EXPECT_EQ(list.append(0, 4), nullptr);
    EXPECT_EQ(heap.liveBlocks(), 2);
    EXPECT_EQ(heap.failedAllocations(), 2);
    // Two appends use up the allowance and two are refused, so the peak stays at two nodes:
    // refused blocks add no bytes.
    EXPECT_EQ(heap.peakBytes(), 2 * static_cast<int64_t>(sizeof(PanEvent)));
    EXPECT_EQ(eventsOf(list), "0:1 0:2");
}

}  // namespace
}  // namespace fmdeck
