/*
 * Exercises OutputFiles against the real file system: a test opens names, writes, commits or lets
 * the set go, and then looks at what is left on disk. Folder listings are compared whole, so a
 * forgotten temporary fails the test whatever its name. Cases that change process-wide state
 * (signal handling, limits, standard output) run in a forked child, which reports through its wait
 * status while the parent checks the files.
 */
#include "platform/host/output_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/pseudo_terminal.h"
#include "testing/scratch_folder.h"

namespace fmdeck {
namespace {

namespace fs = std::filesystem;

// A missing file reads as an empty string, the same as an empty one. On a FIFO the open waits for
// a writer and the read goes on until the writing end is closed.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Sorted, since a directory is listed in no particular order and the callers compare with fixed
// lists.
std::vector<std::string> names(const ScratchFolder& folder, const std::string& relative = "") {
    std::vector<std::string> all;
    for (const auto& entry :
         fs::directory_iterator(relative.empty() ? folder.path() : folder / relative)) {
        all.push_back(entry.path().filename().string());
    }
    std::sort(all.begin(), all.end());
    return all;
}

// The set is gone on return, so callers see what remains after both the commit and the destructor.
void writeAndCommit(const std::string& name, const std::string& text) {
    OutputFiles outputs;
    OutputFile& out = outputs.open(name);
    out.write(text.data(), text.size());
    outputs.commit();
}

TEST(OutputFiles, AFileIsWrittenBesideItsTargetAndPutInPlaceWhole) {
    ScratchFolder folder;
    // The mode set next, 0640, differs from the 0644 a new file gets under the common umask 022,
    // so a mode that was not carried over would show.
    put(folder / "old.wav", "an older render");
    ::chmod((folder / "old.wav").c_str(), 0640);
    {
        OutputFiles outputs;
        OutputFile& fresh = outputs.open(folder / "new.wav");
        OutputFile& old = outputs.open(folder / "old.wav");
        EXPECT_TRUE(fresh.can_seek());
        EXPECT_FALSE(old.is_stream());
        fresh.write("new", 3);
        // This text is still in the stream's buffer when write_at is called, which must drain it
        // first. Otherwise the "R" would land first and the later drain would cover it, leaving
        // "replaced".
        old.stream() << "replaced";
        old.write_at(0, "R", 1);
        EXPECT_EQ(contents(folder / "old.wav"), "an older render") << "untouched until the commit";
        EXPECT_FALSE(fs::exists(folder / "new.wav"));
        ASSERT_EQ(outputs.temporary_paths().size(), 2u);
        // A rename works only within one file system, hence the check that each temporary lies in
        // its target's folder.
        for (const std::string& temporary : outputs.temporary_paths()) {
            EXPECT_EQ(fs::path(temporary).parent_path(), folder.path()) << temporary;
        }
        outputs.commit();
    }
    EXPECT_EQ(contents(folder / "new.wav"), "new");
    EXPECT_EQ(contents(folder / "old.wav"), "Replaced");
    EXPECT_EQ(fs::status(folder / "old.wav").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
        << "a replaced file keeps its mode";
    // The umask can be read only by setting it, so it is put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(static_cast<mode_t>(fs::status(folder / "new.wav").permissions()), 0666 & ~mask);
    EXPECT_EQ(names(folder), (std::vector<std::string>{"new.wav", "old.wav"}));
}

TEST(OutputFiles, ALinkIsWrittenThroughAndStaysALink) {
    ScratchFolder folder;
    ASSERT_TRUE(folder.add_folder("renders"));
    ASSERT_TRUE(folder.add_folder("links"));
    put(folder / "renders/song.wav", "old");
    // The link's text is relative to links/, not to the current folder. The chain below needs two
    // hops to reach the song.
    ASSERT_TRUE(folder.add_link("links/relative.wav", "../renders/song.wav"));
    ASSERT_TRUE(folder.add_link("links/chain.wav", "relative.wav"));
    // Its target does not exist yet: the output counts as a new file, with its temporary in
    // renders/.
    ASSERT_TRUE(folder.add_link("links/dangling.wav", "../renders/later.wav"));

    writeAndCommit(folder / "links/chain.wav", "through a chain");
    EXPECT_EQ(contents(folder / "renders/song.wav"), "through a chain");
    EXPECT_TRUE(fs::is_symlink(folder / "links/chain.wav"));
    EXPECT_TRUE(fs::is_symlink(folder / "links/relative.wav"));

    writeAndCommit(folder / "links/dangling.wav", "made where it points");
    EXPECT_EQ(contents(folder / "renders/later.wav"), "made where it points");
    EXPECT_TRUE(fs::is_symlink(folder / "links/dangling.wav"));
    EXPECT_EQ(names(folder, "renders"), (std::vector<std::string>{"later.wav", "song.wav"}));
    EXPECT_EQ(names(folder, "links"),
              (std::vector<std::string>{"chain.wav", "dangling.wav", "relative.wav"}));
}

// A FIFO, a terminal, and a link to one: written as they are, never
// replaced; the bytes reach whoever reads them.
TEST(OutputFiles, AStreamIsWrittenAsItIsAndNeverReplaced) {
    ScratchFolder folder;
    ASSERT_TRUE(folder.add_fifo("fifo.wav"));
    ASSERT_TRUE(folder.add_link("link.wav", folder / "fifo.wav"));
    for (const char* name : {"fifo.wav", "link.wav"}) {
        std::string received;
        // Needs a thread of its own: opening a FIFO for reading and opening it for writing each
        // wait for the other side, so one thread doing both would hang.
        std::thread reader([&] { received = contents(folder / "fifo.wav"); });
        {
            OutputFiles outputs;
            OutputFile& out = outputs.open(folder / name);
            EXPECT_TRUE(out.is_stream()) << name;
            EXPECT_FALSE(out.can_seek()) << name;
            EXPECT_TRUE(outputs.temporary_paths().empty()) << name;
            out.write("through ", 8);
            // Held in the buffer until the commit, while the direct write above has already gone
            // out, so the order is kept.
            out.stream() << name;
            outputs.commit();
        }
        // The commit closed the writing end, which gives the reader its end of file. Only after
        // the join may `received` be read without a race.
        reader.join();
        EXPECT_EQ(received, std::string("through ") + name);
    }
    // symlink_status looks at the name itself, so a regular file renamed over the FIFO would be
    // noticed.
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(folder / "fifo.wav")));
    EXPECT_TRUE(fs::is_symlink(folder / "link.wav"));

    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.opened());
    writeAndCommit(terminal.path(), "to a terminal");
    EXPECT_EQ(terminal.read_until("to a terminal"), "to a terminal");
    EXPECT_TRUE(fs::is_character_file(terminal.path()));
}

TEST(OutputFiles, WhatCannotTakeAnOutputIsRefusedBeforeAnythingIsMade) {
    ScratchFolder folder;
    ASSERT_TRUE(folder.add_folder("folder"));
    // A link to itself already fails in stat with ELOOP, before the set follows links on its own.
    // The expected text is the part that the system's message and the set's own message share.
    ASSERT_TRUE(folder.add_link("loop", "loop"));
    struct Case {
        std::string name;
        std::string message;
    };
    const Case cases[] = {
        {folder / "folder", "it is a folder"},
        {folder / "missing/out.wav", "its folder \"" + folder / "missing" + "\" does not exist"},
        {folder / "loop", "symbolic links"},
        {"", "no such file"},
        {folder / "esc\x1b[2J.wav/x", "esc\\x1B[2J.wav"},
    };
    for (const Case& c : cases) {
        // A fresh set for each case, so no refusal can influence the next.
        OutputFiles outputs;
        try {
            outputs.open(c.name);
            ADD_FAILURE() << "no error for " << c.name;
        } catch (const OutputError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
            EXPECT_EQ(std::string(error.what()).find('\x1b'), std::string::npos)
                << "no raw escape in a message";
        }
    }
    EXPECT_EQ(names(folder), (std::vector<std::string>{"folder", "loop"}));
}

// Runs `body` in a child process and gives its wait status.
template <typename Body>
int inChild(Body body) {
    // The child leaves by _exit, which runs no destructors of objects copied from the parent and
    // flushes none of its inherited stdio buffers. A body that calls _exit itself skips the
    // destructors of its own locals too.
    const pid_t child = ::fork();
    if (child == 0) {
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

// One output cannot be completed (a file size limit stands in for a full
// disk): none of them replaces its file, and no temporary stays.
TEST(OutputFiles, WhenOneOutputFailsNoneReplacesItsFile) {
    ScratchFolder folder;
    put(folder / "a.wav", "old a");
    put(folder / "b.vgm", "old b");
    const int status = inChild([&] {
        // By default this signal would end the child at the limit; ignored, it lets the write fail
        // with EFBIG, as an ordinary error.
        std::signal(SIGXFSZ, SIG_IGN);
        // Applies to each file: the 5 bytes of a.wav fit, the 10000 of b.vgm do not. The hard
        // limit is lowered too, which an unprivileged process cannot undo.
        const rlimit small{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &small);
        int code = 3;  // committed
        {
            // In a scope of its own, so that the destructor removes the temporaries before _exit,
            // which would skip it.
            OutputFiles outputs;
            OutputFile& a = outputs.open(folder / "a.wav");
            OutputFile& b = outputs.open(folder / "b.vgm");
            a.write("new a", 5);
            // Fits in the 64 KiB stream buffer, so nothing fails here. The error comes in the
            // commit, when a.wav is already complete but nothing has been renamed.
            b.stream() << std::string(10000, 'b');
            try {
                outputs.commit();
            } catch (const OutputError& error) {
                code = std::string(error.what()).find("b.vgm") != std::string::npos ? 0 : 4;
            }
        }
        ::_exit(code);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: committed, 4: another message";
    EXPECT_EQ(contents(folder / "a.wav"), "old a");
    EXPECT_EQ(contents(folder / "b.vgm"), "old b");
    EXPECT_EQ(names(folder), (std::vector<std::string>{"a.wav", "b.vgm"}));

    {
        // Ends without a commit, so the destructor has to remove the temporary.
        OutputFiles outputs;
        outputs.open(folder / "a.wav").write("never committed", 15);
    }
    EXPECT_EQ(contents(folder / "a.wav"), "old a");
    EXPECT_EQ(names(folder), (std::vector<std::string>{"a.wav", "b.vgm"}));
}

// A signal that ends the process removes the temporaries first; the process
// still ends by that signal, so its parent sees 128 + the signal's number.
TEST(OutputFiles, ASignalThatEndsTheProcessLeavesNoTemporary) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) {
        ScratchFolder folder;
        put(folder / "old.wav", "old");
        const int status = inChild([&] {
            // A child inherits ignored signals, such as SIGHUP under nohup. The reset has to come
            // before the first open, which installs the set's own handlers.
            std::signal(signal_number, SIG_DFL);
            OutputFiles outputs;
            outputs.open(folder / "old.wav").write("new", 3);
            outputs.open(folder / "new.wav").write("new", 3);
            ::raise(signal_number);
            ::_exit(5);
        });
        // An exit with status 5 would mean that the process outlived the signal, and fails here.
        ASSERT_TRUE(WIFSIGNALED(status)) << strsignal(signal_number);
        EXPECT_EQ(WTERMSIG(status), signal_number);
        EXPECT_EQ(names(folder), std::vector<std::string>{"old.wav"}) << strsignal(signal_number);
        EXPECT_EQ(contents(folder / "old.wav"), "old");
    }
}

// /dev/stdout and its kin name the process's own open file: when that is a
// file opened for appending, the output is appended, never put in its place.
TEST(OutputFiles, DevStdoutIsTheOpenFileItself) {
    ScratchFolder folder;
    put(folder / "log.txt", "before\n");
    // Three spellings of descriptor 1, each run in a new child that appends to the same log.
    for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        const int status = inChild([&] {
            const int log = ::open((folder / "log.txt").c_str(), O_WRONLY | O_APPEND);
            ::dup2(log, STDOUT_FILENO);
            ::close(log);
            OutputFiles outputs;
            OutputFile& out = outputs.open(name);
            if (!out.is_stream()) {
                ::_exit(7);
            }
            out.stream() << name << '\n';
            outputs.commit();
        });
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << name;
    }
    // One line from each run after the old text; an output put in the log's place would have left
    // only the last name.
    EXPECT_EQ(contents(folder / "log.txt"), "before\n/dev/stdout\n/dev/fd/1\n/proc/self/fd/1\n");
    EXPECT_EQ(names(folder), std::vector<std::string>{"log.txt"});
}

TEST(OutputFiles, DashIsStandardOutput) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    // The child is waited for before the pipe is read, which works because these few bytes fit in
    // the pipe's buffer.
    const int status = inChild([&] {
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        OutputFiles outputs;
        OutputFile& out = outputs.open("-");
        if (!out.is_stream() || out.can_seek()) {
            ::_exit(6);
        }
        out.stream() << "on standard output";
        outputs.commit();
    });
    ::close(pipe_fds[1]);
    char got[64] = {};
    // The parent closed its own writing end first, so a child that wrote nothing gives 0 here
    // instead of an endless wait.
    const ssize_t count = ::read(pipe_fds[0], got, sizeof got);
    ::close(pipe_fds[0]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // A failed read gives -1, which as a size would be enormous; it is raised to 0.
    EXPECT_EQ(std::string(got, static_cast<size_t>(std::max<ssize_t>(count, 0))),
              "on standard output");
}

}  // namespace
}  // namespace fmdeck
