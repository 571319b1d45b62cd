/*
 * Blocks the ending signals in the calling thread's mask, so that they stay pending until
 * sigtimedwait takes one.
 */
#include "platform/host/signal_watch.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

#include "platform/host/ending_signals.h"

namespace fmdeck {

SignalWatch::SignalWatch() : watched_(ending_signals_acted_on()) {
    pthread_sigmask(SIG_BLOCK, &watched_, &before_);
}

SignalWatch::~SignalWatch() {
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

int SignalWatch::wait(std::chrono::milliseconds timeout) {
    const auto milliseconds = timeout.count() < 0 ? 0 : timeout.count();
    timespec span{};
    // 1500 ms becomes 1 s and 500000000 ns, as tv_nsec must stay below one second.
    span.tv_sec = static_cast<time_t>(milliseconds / 1000);
    span.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    for (;;) {
        const int got = sigtimedwait(&watched_, nullptr, &span);
        if (got > 0) {
            return got;
        }
        // A handler for some other signal can interrupt the wait, which then starts again; a
        // timeout gives 0.
        if (errno != EINTR) {
            return 0;
        }
    }
}

void SignalWatch::end_by(int signal_number) {
    end_process_by(signal_number);
}

}  // namespace fmdeck
