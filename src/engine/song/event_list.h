// The song's events, sorted by kind into doubly linked lists. Each node is
// one event at an absolute time in ticks, held in 16 bits: an event whose
// accumulated time passed 65535 holds the low 16 bits of it.
//
// The loader appends in file order; the sequencer walks a list from head to
// tail through `next` with cursors of its own and never changes it; playback
// control frees the lists when a song stops and clears the headers before the
// next load. All of this happens in the foreground while playback is stopped,
// so that the timer interrupt only ever reads finished lists; no lock guards
// them.
//
// Invariants of every list: head is null exactly when tail is null;
// following next from head visits every node once and ends at tail, and
// following prev from tail visits the same nodes backwards; nodes stay in the
// order they were appended.
#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>

#include "engine/song/node_heap.h"

namespace fmdeck {

// The node kinds, data fields first and in the order the loader fills them.
struct NoteEvent {
    uint16_t time;
    uint8_t note;
    uint16_t duration;  // ticks
    NoteEvent* prev = nullptr;
    NoteEvent* next = nullptr;
};

struct VolumeEvent {
    uint16_t time;
    uint8_t value;
    VolumeEvent* prev = nullptr;
    VolumeEvent* next = nullptr;
};

struct PitchEvent {
    uint16_t time;
    int16_t value;  // offset as loaded, -100..155
    PitchEvent* prev = nullptr;
    PitchEvent* next = nullptr;
};

struct InstrumentEvent {
    uint16_t time;
    uint8_t value;  // instrument number as read, 0..255
    InstrumentEvent* prev = nullptr;
    InstrumentEvent* next = nullptr;
};

struct PanEvent {
    uint16_t time;
    int8_t value;
    PanEvent* prev = nullptr;
    PanEvent* next = nullptr;
};

struct TempoEvent {
    uint16_t time;
    uint8_t value;  // beats per minute
    TempoEvent* prev = nullptr;
    TempoEvent* next = nullptr;
};

struct MasterVolumeEvent {
    uint16_t time;
    uint8_t value;
    MasterVolumeEvent* prev = nullptr;
    MasterVolumeEvent* next = nullptr;
};

// The header of one list. It owns its nodes: freeAll (or the destructor)
// gives every one back to the heap it came from. Cursors elsewhere only
// borrow nodes.
template <typename Node>
class EventList {
public:
    static_assert(std::is_trivially_destructible_v<Node>);

    // Nodes from the general heap.
    EventList() = default;
    // Nodes from `heap`, which must outlive the list.
    explicit EventList(NodeHeap& heap) : heap_(&heap) {}
    ~EventList() { freeAll(); }
    EventList(const EventList&) = delete;
    EventList& operator=(const EventList&) = delete;

    Node* head() const { return head_; }
    Node* tail() const { return tail_; }

    // Forgets the nodes without freeing them: the caller has freed them
    // already or knows the list is empty.
    void clear() {
        head_ = nullptr;
        tail_ = nullptr;
    }

    // Links a new node with these data after the tail and returns it. When no
    // memory can be had it returns null and the list stays exactly as it was.
    template <typename N = Node>
    requires std::same_as<N, NoteEvent> Node* append(uint16_t time, uint8_t note,
                                                     uint16_t duration) {
        return link(Node{time, note, duration, tail_, nullptr});
    }
    template <typename N = Node>
    requires(!std::same_as<N, NoteEvent>) Node* append(uint16_t time, decltype(N::value) value) {
        return link(Node{time, value, tail_, nullptr});
    }

    // Frees every node, reading each one's next before freeing it, and
    // leaves the list empty. Does nothing to an empty list.
    void freeAll();

private:
    Node* link(const Node& data);

    NodeHeap* heap_ = nullptr;  // null: the general heap
    Node* head_ = nullptr;
    Node* tail_ = nullptr;
};

extern template class EventList<NoteEvent>;
extern template class EventList<VolumeEvent>;
extern template class EventList<PitchEvent>;
extern template class EventList<InstrumentEvent>;
extern template class EventList<PanEvent>;
extern template class EventList<TempoEvent>;
extern template class EventList<MasterVolumeEvent>;

}  // namespace fmdeck
