// Checks of the list invariants, for the tests and the fuzz target: walking
// a list both ways and reading its nodes' data back out.
#pragma once

#include <cstddef>
#include <ostream>
#include <type_traits>
#include <vector>

#include "song/event_list.h"

namespace fmdeck {

// True when head and tail are null together, following next from head ends
// at tail, and following prev from tail visits the same nodes backwards.
// Gives up (false) after `limit` nodes, so that a cycle cannot hang it.
template <typename Node>
bool isWellFormed(const EventList<Node>& list, std::size_t limit = 1u << 24) {
    if ((list.head() == nullptr) != (list.tail() == nullptr)) {
        return false;
    }
    std::vector<const Node*> forward;
    const Node* previous = nullptr;
    for (const Node* node = list.head(); node != nullptr; node = node->next) {
        if (forward.size() == limit || node->prev != previous) {
            return false;
        }
        forward.push_back(node);
        previous = node;
    }
    if (previous != list.tail()) {
        return false;
    }
    std::size_t index = forward.size();
    for (const Node* node = list.tail(); node != nullptr; node = node->prev) {
        if (index == 0 || forward[--index] != node) {
            return false;
        }
    }
    return index == 0;
}

// The nodes' contents from head to tail, links set to null so that two such
// vectors compare by data alone.
template <typename Node>
std::vector<Node> contentsOf(const EventList<Node>& list) {
    std::vector<Node> contents;
    for (const Node* node = list.head(); node != nullptr; node = node->next) {
        Node copy = *node;
        copy.prev = nullptr;
        copy.next = nullptr;
        contents.push_back(copy);
    }
    return contents;
}

// Shows a node's data fields, as a test failure names them.
template <typename Node>
requires requires(const Node& node) {
    node.time, node.prev, node.next;
}
std::ostream& operator<<(std::ostream& out, const Node& node) {
    out << "{time " << node.time;
    if constexpr (std::is_same_v<Node, NoteEvent>) {
        out << ", note " << int{node.note} << ", duration " << node.duration;
    } else {
        out << ", value " << int{node.value};
    }
    return out << '}';
}

}  // namespace fmdeck
