// Signals as input: while this lives, the signals it watches are not acted
// on where they land but noted, and a byte on a pipe wakes whoever waits on
// its read end (the renderer's wait for keys). The foreground then takes
// them between two frames and acts as the player would on a key: SIGINT,
// SIGTERM and SIGHUP end it as Alt+X does, SIGTSTP suspends it, SIGCONT
// brings the screen back, SIGWINCH has it look at the terminal's size. The
// handler itself only notes and writes the byte.
//
// One lives at a time; it is made and taken from in the foreground. A
// signal ignored when it is made stays ignored (under nohup, SIGHUP).
#pragma once

#include <csignal>
#include <initializer_list>
#include <memory>
#include <vector>

#include "platform/host/ending_signals.h"

namespace fmdeck {

class SignalPipe {
public:
    // The signals that end the player from any of its screens.
    static constexpr int quitting_signals[] = {SIGINT, SIGTERM, SIGHUP};

    explicit SignalPipe(std::initializer_list<int> signals);
    ~SignalPipe();
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    // Readable once a watched signal came; -1 when no pipe could be made
    // (the signals then act as they did before).
    int fd() const { return read_fd_; }
    bool watches(int signal_number) const;
    const std::vector<int>& watched() const { return watched_; }
    // The watched signals that came since the last call, each once.
    std::vector<int> take();
    // Stops the process as SIGTSTP would have, and returns once it is
    // continued (at once when its process group may not be stopped).
    void stop_the_process();

    static bool is_quitting(int signal_number);

private:
    int read_fd_ = -1;
    int write_fd_ = -1;
    std::vector<int> watched_;
    std::vector<std::unique_ptr<SignalHandlerSlot>> slots_;
};

}  // namespace fmdeck
