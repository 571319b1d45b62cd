/*
 * Lists the signals that end a process and puts a handler on one of them at a time. The
 * constructor saves the old action before it installs the new one, and both the destructor and
 * pass_on restore from that saved copy.
 */
#include "platform/host/ending_signals.h"

#include <array>

namespace fmdeck {

namespace {

// clang-format off
inline constexpr std::array<int, 22> ending_signals = {
    SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,
    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
    SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,
};
// clang-format on

}  // namespace

std::vector<int> process_ending_signals() {
    std::vector<int> all(ending_signals.begin(), ending_signals.end());
    // glibc gives SIGRTMIN and SIGRTMAX at run time, so they cannot sit in the constexpr array.
    for (int real_time = SIGRTMIN; real_time <= SIGRTMAX; ++real_time) {
        all.push_back(real_time);
    }
    return all;
}

bool is_crash_signal(int signal_number) {
    switch (signal_number) {
        case SIGSEGV:
        case SIGBUS:
        case SIGFPE:
        case SIGILL:
        case SIGTRAP:
        case SIGSYS:
            return true;
        default:
            return false;
    }
}

SignalHandlerSlot::SignalHandlerSlot(int signal_number, void (*handler)(int), int flags)
    : signal_number_(signal_number) {
    if (sigaction(signal_number, nullptr, &previous_) != 0) {
        return;
    }
    // sa_handler shares storage with sa_sigaction on Linux, so it can be compared with SIG_IGN
    // only while SA_SIGINFO is clear.
    if (previous_.sa_handler == SIG_IGN && (previous_.sa_flags & SA_SIGINFO) == 0 &&
        !is_crash_signal(signal_number)) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    installed_ = sigaction(signal_number, &action, nullptr) == 0;
}

SignalHandlerSlot::~SignalHandlerSlot() {
    if (installed_) {
        sigaction(signal_number_, &previous_, nullptr);
    }
}

void SignalHandlerSlot::pass_on() const {
    // A local copy is changed, so previous_ stays as found for the destructor.
    struct sigaction back = previous_;
    if (back.sa_handler == SIG_IGN && (back.sa_flags & SA_SIGINFO) == 0) {
        back.sa_handler = SIG_DFL;  // a crash signal ignored before: it must end the process
    }
    sigaction(signal_number_, &back, nullptr);
    raise(signal_number_);
}

}  // namespace fmdeck
