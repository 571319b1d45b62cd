#include "platform/host/ending_signals.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace fmdeck {
namespace {

// An undo that writes its letter to the pipe whose write end is its context.
struct Note {
    int fd;
    char letter;
};

void writeNote(void* context) {
    const Note* note = static_cast<const Note*>(context);
    [[maybe_unused]] const ssize_t written = ::write(note->fd, &note->letter, 1);
}

struct Ending {
    std::string undone;  // the letters, in the order the undos ran
    int signal = 0;      // the signal that ended the child, or 0
};

// A child registers undo 'a' for every ending signal, then 'b' for all but
// SIGINT, and raises `signal_number`.
Ending endChildBy(int signal_number) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        const rlimit noCore{0, 0};  // a crash signal leaves no core file behind
        ::setrlimit(RLIMIT_CORE, &noCore);
        std::signal(signal_number, SIG_DFL);
        Note a{fds[1], 'a'};
        Note b{fds[1], 'b'};
        const UndoOnEndingSignal first(&writeNote, &a);
        const UndoOnEndingSignal second(&writeNote, &b, {SIGINT});
        ::raise(signal_number);
        ::_exit(0);
    }
    ::close(fds[1]);
    Ending ending;
    char letter = 0;
    while (::read(fds[0], &letter, 1) == 1) {
        ending.undone += letter;
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ending.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return ending;
}

TEST(UndoOnEndingSignal, EveryUndoRunsLastFirstAndTheSignalThenEndsTheProcess) {
    struct Case {
        int signal_number;
        const char* undone;
    };
    const Case cases[] = {
        {SIGTERM, "ba"},
        {SIGINT, "a"},    // the second leaves SIGINT to others
        {SIGSEGV, "ba"},  // a crash too, and it still ends by its signal
        {SIGUSR1, "ba"},
    };
    for (const Case& c : cases) {
        const Ending ending = endChildBy(c.signal_number);
        EXPECT_EQ(ending.undone, c.undone) << strsignal(c.signal_number);
        EXPECT_EQ(ending.signal, c.signal_number) << strsignal(c.signal_number);
    }
}

TEST(UndoOnEndingSignal, TheHandlerFromBeforeIsBackOnceTheLastRegistrationEnds) {
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGUSR2, nullptr, &before), 0);
    {
        Note note{-1, 'x'};
        const UndoOnEndingSignal undo(&writeNote, &note);
        EXPECT_TRUE(undo.registered());
        EXPECT_TRUE(UndoOnEndingSignal::is_registered(&writeNote));
        struct sigaction during {};
        ASSERT_EQ(sigaction(SIGUSR2, nullptr, &during), 0);
        EXPECT_NE(during.sa_handler, before.sa_handler);
    }
    EXPECT_FALSE(UndoOnEndingSignal::is_registered(&writeNote));
    struct sigaction after {};
    ASSERT_EQ(sigaction(SIGUSR2, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
}  // namespace fmdeck
