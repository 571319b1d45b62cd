// The signals that end the process (ending_signals.h, but the crashes' and
// those ignored at the start), held back for the whole process while this
// lives and taken one by one by the foreground: for a run of many threads
// (a render of a collection) that must stop its work and remove what it
// left half done before a signal takes its course. The threads started
// after it hold them too, as they inherit the mask; none of them then runs
// a handler for them, and a write to a closed pipe fails with EPIPE.
//
// Made and used by the foreground thread alone.
#pragma once

#include <chrono>
#include <csignal>

namespace fmdeck {

class SignalWatch {
public:
    SignalWatch();
    // Puts the mask back; a signal that came meanwhile then acts.
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    // Waits up to `timeout` for one of the signals: its number, or 0.
    int wait(std::chrono::milliseconds timeout);
    // Ends the process by `signal_number` as its default action does (the
    // exit status 128 + the number), as if it had never been held.
    [[noreturn]] void end_by(int signal_number);

private:
    sigset_t watched_{};
    sigset_t before_{};
};

}  // namespace fmdeck
