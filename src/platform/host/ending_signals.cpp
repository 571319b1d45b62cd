/*
 * Runs the registered undos when a signal is about to end the process, then lets the signal take
 * its former course. An UndoOnEndingSignal fills a place in the registrations and, for each signal
 * it is the first to cover, installs the common handler through a SignalHandlerSlot; the last one
 * covering the signal takes the slot away. A mutex serialises registering and ending, while the
 * handler, which cannot take a lock, reads the same tables through atomics.
 */
#include "platform/host/ending_signals.h"

#include <pthread.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace fmdeck {

namespace {

// clang-format off
inline constexpr std::array<int, 22> ending_signals = {
    SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,
    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
    SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,
};
// clang-format on

// The registered undos, each with the signals it leaves to others (a bit a
// signal), and one handler slot per signal while any registration covers
// it. These are the facility's own state, reached without an owner because
// a handler gets no context but the signal's number.
constexpr int most_undos = 16;
// Sizes the tables indexed by signal number; the assertion keeps the highest number inside them.
constexpr int signal_limit = 128;
static_assert(NSIG <= signal_limit);

// A non-null undo marks the place as taken. In others, signal n is bit n % 64 of word n / 64: 15
// is bit 15 of word 0, 64 is bit 0 of word 1.
struct Registration {
    std::atomic<EndingSignalUndo> undo{nullptr};
    std::atomic<void*> context{nullptr};
    std::array<std::atomic<uint64_t>, signal_limit / 64> others{};
};

std::array<Registration, most_undos> registrations;
std::array<std::atomic<SignalHandlerSlot*>, signal_limit> slots{};
// Going from 0 to 1 makes the signal's slot and from 1 to 0 deletes it; the steps between only
// count.
std::array<int, signal_limit> covering{};  // registrations that cover the signal, under the mutex
std::mutex registering;

bool leaves_to_others(const Registration& r, int signal_number) {
    const auto bit = static_cast<unsigned>(signal_number);
    return (r.others[bit / 64].load() >> (bit % 64) & 1) != 0;
}

void on_ending_signal(int signal_number) {
    for (int i = most_undos - 1; i >= 0; --i) {
        const Registration& r = registrations[static_cast<size_t>(i)];
        const EndingSignalUndo undo = r.undo.load();
        if (undo != nullptr && !leaves_to_others(r, signal_number)) {
            undo(r.context.load());
        }
    }
    // The undos must have run by now: once the signal is passed on, the process may end as soon as
    // this handler returns.
    if (const SignalHandlerSlot* slot = slots[static_cast<size_t>(signal_number)].load()) {
        slot->pass_on();  // acts once this returns; a fault strikes again when its
                          // instruction reruns
        return;
    }
    // No slot is found for a moment while one is made or removed, since the handler goes in before
    // its slot is stored and comes out after the slot has left the table.
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

}  // namespace

std::vector<int> process_ending_signals() {
    std::vector<int> all(ending_signals.begin(), ending_signals.end());
    // The C library may set these limits at run time, so they cannot join the constant array.
    for (int real_time = SIGRTMIN; real_time <= SIGRTMAX; ++real_time) {
        all.push_back(real_time);
    }
    return all;
}

// SIGABRT is not among them although it dumps core: it comes from abort(), not from an instruction
// that would run again.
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
    // Passing no new action only reads the current one. On failure installed_ stays false and the
    // destructor changes nothing.
    if (sigaction(signal_number, nullptr, &previous_) != 0) {
        return;
    }
    // With SA_SIGINFO the handler is in sa_sigaction, which may share storage with sa_handler, so
    // SIG_IGN counts only without that flag.
    if (previous_.sa_handler == SIG_IGN && (previous_.sa_flags & SA_SIGINFO) == 0 &&
        !is_crash_signal(signal_number)) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    // Even with an empty mask the signal itself is blocked while its handler runs, unless flags
    // holds SA_NODEFER; pass_on counts on that.
    sigemptyset(&action.sa_mask);
    installed_ = sigaction(signal_number, &action, nullptr) == 0;
}

SignalHandlerSlot::~SignalHandlerSlot() {
    if (installed_) {
        sigaction(signal_number_, &previous_, nullptr);
    }
}

void SignalHandlerSlot::pass_on() const {
    struct sigaction back = previous_;
    if (back.sa_handler == SIG_IGN && (back.sa_flags & SA_SIGINFO) == 0) {
        back.sa_handler = SIG_DFL;  // a crash signal ignored before: it must end the process
    }
    // The old action must be back before the handler returns, so that the raised signal, held
    // until then, meets it and not this handler again.
    sigaction(signal_number_, &back, nullptr);
    raise(signal_number_);
}

UndoOnEndingSignal::UndoOnEndingSignal(EndingSignalUndo undo, void* context,
                                       std::initializer_list<int> others)
    : UndoOnEndingSignal(undo, context, std::vector<int>(others)) {}

UndoOnEndingSignal::UndoOnEndingSignal(EndingSignalUndo undo, void* context,
                                       const std::vector<int>& others) {
    const std::lock_guard<std::mutex> hold(registering);
    for (int i = 0; i < most_undos; ++i) {
        Registration& r = registrations[static_cast<size_t>(i)];
        if (r.undo.load() != nullptr) {
            continue;
        }
        // The destructor leaves these bits as they were, so a reused place must lose those of its
        // former user.
        for (auto& word : r.others) {
            word.store(0);
        }
        for (const int signal_number : others) {
            if (signal_number > 0 && signal_number < signal_limit) {
                const auto bit = static_cast<unsigned>(signal_number);
                r.others[bit / 64].fetch_or(uint64_t{1} << (bit % 64));
            }
        }
        // The undo goes in last because it makes the place count as filled: a handler that sees it
        // also finds the matching context and bits.
        r.context.store(context);
        r.undo.store(undo);
        place_ = i;
        break;
    }
    if (place_ < 0) {
        return;
    }
    const Registration& mine = registrations[static_cast<size_t>(place_)];
    for (const int signal_number : process_ending_signals()) {
        if (leaves_to_others(mine, signal_number)) {
            continue;
        }
        const auto at = static_cast<size_t>(signal_number);
        // The undo is already in its place, so the first signal to reach the handler finds it. A
        // signal left ignored gets a slot and a count too, only without a handler.
        if (covering[at]++ == 0) {
            slots[at].store(new SignalHandlerSlot(signal_number, on_ending_signal));
        }
    }
}

UndoOnEndingSignal::~UndoOnEndingSignal() {
    if (place_ < 0) {
        return;
    }
    const std::lock_guard<std::mutex> hold(registering);
    Registration& mine = registrations[static_cast<size_t>(place_)];
    // The handlers from before are back first where no one else needs ours.
    for (const int signal_number : process_ending_signals()) {
        // Must skip the same signals as the constructor did, or the counts no longer match.
        if (leaves_to_others(mine, signal_number)) {
            continue;
        }
        const auto at = static_cast<size_t>(signal_number);
        if (--covering[at] == 0) {
            // Takes the slot out of the table, then deletes it at the end of this block, which
            // puts the earlier action back.
            std::unique_ptr<SignalHandlerSlot> slot(slots[at].exchange(nullptr));
        }
    }
    mine.undo.store(nullptr);
    mine.context.store(nullptr);
}

bool UndoOnEndingSignal::is_registered(EndingSignalUndo undo) {
    for (const Registration& r : registrations) {
        // Compares the function alone, whatever the context. A null undo would match a free place.
        if (r.undo.load() == undo) {
            return true;
        }
    }
    return false;
}

sigset_t ending_signals_acted_on() {
    sigset_t acted_on;
    sigemptyset(&acted_on);
    for (const int signal_number : process_ending_signals()) {
        struct sigaction action {};
        // Crash signals stay out because a fault cannot wait: its instruction cannot go on while
        // the signal is held.
        if (is_crash_signal(signal_number) || sigaction(signal_number, nullptr, &action) != 0) {
            continue;
        }
        // A signal ignored when the program started (nohup's SIGHUP) stays so.
        if (action.sa_handler == SIG_IGN && (action.sa_flags & SA_SIGINFO) == 0) {
            continue;
        }
        sigaddset(&acted_on, signal_number);
    }
    return acted_on;
}

// Setting the default action also drops the common handler, so the registered undos do not run
// here; the caller must have done its undoing before.
void end_process_by(int signal_number) {
    signal(signal_number, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal_number);
    // If this thread blocks the signal, it stays pending here and strikes when unblocked below;
    // otherwise the process ends in this call. SIGTERM, 15, gives the shell 143.
    raise(signal_number);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    // A signal whose default is to go on (none of the ending ones) ends here.
    std::_Exit(128 + signal_number);
}

}  // namespace fmdeck
