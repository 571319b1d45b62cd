/*
 * Blocks the signals it watches in the constructing thread, hands them out by a timed wait, and
 * lets one of them kill the process after all.
 */
#include "platform/host/signal_watch.h"

#include <pthread.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "platform/host/ending_signals.h"

namespace fmdeck {

SignalWatch::SignalWatch() {
    sigemptyset(&watched_);
    for (const int signal_number : process_ending_signals()) {
        struct sigaction action {};
        if (is_crash_signal(signal_number) || sigaction(signal_number, nullptr, &action) != 0) {
            continue;
        }
        // A signal ignored when the program started (nohup's SIGHUP) stays so.
        if (action.sa_handler == SIG_IGN && (action.sa_flags & SA_SIGINFO) == 0) {
            continue;
        }
        sigaddset(&watched_, signal_number);
    }
    pthread_sigmask(SIG_BLOCK, &watched_, &before_);
}

SignalWatch::~SignalWatch() {
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

int SignalWatch::wait(std::chrono::milliseconds timeout) {
    const auto milliseconds = timeout.count() < 0 ? 0 : timeout.count();
    timespec span{};
    span.tv_sec = static_cast<time_t>(milliseconds / 1000);
    // tv_nsec must stay below one second: 1500 ms becomes 1 s and 500000000 ns. A negative timeout
    // has become 0, which only polls.
    span.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    for (;;) {
        const int got = sigtimedwait(&watched_, nullptr, &span);
        if (got > 0) {
            return got;
        }
        // EAGAIN, the timeout, ends here as 0; an interruption by some other signal's handler
        // waits again.
        if (errno != EINTR) {
            return 0;
        }
    }
}

void SignalWatch::end_by(int signal_number) {
    signal(signal_number, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal_number);
    // Raised while still blocked, the signal stays pending; the unblocking below delivers it.
    raise(signal_number);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    // A signal whose default is to go on (none of the watched) ends here.
    std::_Exit(128 + signal_number);
}

}  // namespace fmdeck
