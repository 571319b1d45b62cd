// Checks of the list invariants, for the tests and the fuzz target: walking
// a list both ways, and its nodes' data as text.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/song/event_list.h"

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

// The nodes' data from head to tail as text, for comparing in tests:
// "time:value" per node ("time:note/duration" for notes), separated by
// spaces, e.g. "0:60/12 12:62/24" or "6:-100".
template <typename Node>
std::string eventsOf(const EventList<Node>& list) {
    std::string text;
    for (const Node* node = list.head(); node != nullptr; node = node->next) {
        if (!text.empty()) {
            text += ' ';
        }
        text += std::to_string(node->time) + ':';
        if constexpr (std::is_same_v<Node, NoteEvent>) {
            text += std::to_string(node->note) + '/' + std::to_string(node->duration);
        } else {
            text += std::to_string(node->value);
        }
    }
    return text;
}

}  // namespace fmdeck
