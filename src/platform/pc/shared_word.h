// A machine word that two flows of control touch: the interrupt writes it, the
// foreground reads it for display without a lock (or the other way round). On
// the PC each such value is one word, loaded and stored whole; here it is a
// relaxed atomic with the manners of a plain value, so that such sharing is
// well defined and code reads as it would with a plain field.
#pragma once

#include <atomic>

namespace fmdeck {

template <typename T>
class SharedWord {
public:
    constexpr SharedWord() : value_{} {}
    constexpr SharedWord(T value) : value_{value} {}  // NOLINT: reads as a plain field
    SharedWord(const SharedWord& other) : value_{other.load()} {}
    SharedWord& operator=(const SharedWord& other) {
        store(other.load());
        return *this;
    }
    SharedWord& operator=(T value) {
        store(value);
        return *this;
    }
    operator T() const { return load(); }  // NOLINT: reads as a plain field

    T load() const { return value_.load(std::memory_order_relaxed); }
    void store(T value) { value_.store(value, std::memory_order_relaxed); }

private:
    std::atomic<T> value_;
    static_assert(std::atomic<T>::is_always_lock_free);
};

}  // namespace fmdeck
