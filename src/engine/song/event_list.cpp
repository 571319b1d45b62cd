/*
 * Links nodes at the tail and frees them from the head. Both paths test heap_ the same way, so a
 * node goes back to where it came from.
 */
#include "engine/song/event_list.h"

#include <new>

namespace fmdeck {

template <typename Node>
void EventList<Node>::freeAll() {
    Node* node = head_;
    while (node != nullptr) {
        Node* next = node->next;
        if (heap_ != nullptr) {
            heap_->release(node, sizeof(Node));
        } else {
            ::operator delete(node);
        }
        node = next;
    }
    head_ = nullptr;
    tail_ = nullptr;
}

template <typename Node>
Node* EventList<Node>::link(const Node& data) {
    void* block = heap_ != nullptr ? heap_->allocate(sizeof(Node))
                                   : ::operator new(sizeof(Node), std::nothrow);
    // Returning before any pointer changes keeps the list as it was.
    if (block == nullptr) {
        return nullptr;
    }
    // append() has already set prev to the old tail and next to null in `data`.
    Node* node = new (block) Node(data);
    if (tail_ != nullptr) {
        tail_->next = node;
    } else {
        head_ = node;
    }
    tail_ = node;
    return node;
}

// The bodies above are visible only here, so a new node kind needs a line here and an extern one
// in the header.
template class EventList<NoteEvent>;
template class EventList<VolumeEvent>;
template class EventList<PitchEvent>;
template class EventList<InstrumentEvent>;
template class EventList<PanEvent>;
template class EventList<TempoEvent>;
template class EventList<MasterVolumeEvent>;

}  // namespace fmdeck
