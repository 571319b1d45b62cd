// A piece of code with no arguments and no result, as a value: a function and
// the object it works on. Interrupt vectors hold routines, and so do the timer
// service's slots, so that a handler can be saved, compared and put back, and a
// slot can call a member function of its owner without any global.
#pragma once

namespace fmdeck {

struct Routine {
    void (*entry)(void* context) = nullptr;
    void* context = nullptr;

    void operator()() const { entry(context); }
    bool operator==(const Routine&) const = default;

    // The routine that calls object.*member().
    template <auto member, typename Object>
    static Routine of(Object& object) {
        return {[](void* self) { (static_cast<Object*>(self)->*member)(); }, &object};
    }
};

}  // namespace fmdeck
