/*
 * Runs OutputFiles against real files, FIFOs, pipes and pseudo-terminals, and judges it by what is
 * left: file contents, link types and whole folder listings after a commit, a drop or a signal.
 * Steps that change state of the whole process (standard output, signal actions, the file size
 * limit) or that end it run in a forked child through inChild. The child answers with its exit
 * code or the signal it died of, and the parent then looks at the folder. Listings are compared
 * entire, so that a temporary left behind fails a test as an extra name.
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

#include "testing/other_user.h"
#include "testing/pseudo_terminal.h"
#include "testing/scratch_folder.h"

namespace fmdeck {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string. On a FIFO the open waits for a writer and
// the read goes on until the last writer closes, which the stream test relies on.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Hidden names are listed too, since directory_iterator leaves out only "." and "..", so a
// forgotten temporary shows up. The order of a directory is unspecified, hence the sort before any
// comparison.
std::vector<std::string> names(const ScratchFolder& folder, const std::string& relative = "") {
    std::vector<std::string> all;
    for (const auto& entry :
         fs::directory_iterator(relative.empty() ? folder.path() : folder / relative)) {
        all.push_back(entry.path().filename().string());
    }
    std::sort(all.begin(), all.end());
    return all;
}

// An OutputError from open or commit is not caught here: it leaves the calling test as a failure.
void writeAndCommit(const std::string& name, const std::string& text) {
    OutputFiles outputs;
    OutputFile& out = outputs.open(name);
    out.write(text.data(), text.size());
    outputs.commit();
}

TEST(OutputFiles, AFileIsWrittenBesideItsTargetAndPutInPlaceWhole) {
    ScratchFolder folder;
    put(folder / "old.wav", "an older render");
    ::chmod((folder / "old.wav").c_str(), 0640);
    {
        OutputFiles outputs;
        OutputFile& fresh = outputs.open(folder / "new.wav");
        OutputFile& old = outputs.open(folder / "old.wav");
        EXPECT_TRUE(fresh.can_seek());
        EXPECT_FALSE(old.is_stream());
        fresh.write("new", 3);
        // These eight bytes may still be in the stream's buffer when write_at patches byte 0. The
        // patch has to land after them: written out later, they would cover the "R" and the file
        // would read "replaced".
        old.stream() << "replaced";
        old.write_at(0, "R", 1);
        EXPECT_EQ(contents(folder / "old.wav"), "an older render") << "untouched until the commit";
        EXPECT_FALSE(fs::exists(folder / "new.wav"));
        ASSERT_EQ(outputs.temporary_paths().size(), 2u);
        // The temporary must share its target's folder, because a rename cannot cross from one
        // file system to another.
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
    // The mask can be read only by setting it, so it is set to 0 and put back at once. With a mask
    // of 022 the new file is expected to have mode 0644.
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
    // A relative target counts from the folder that holds the link, not from the working
    // directory: from links/, "../renders/song.wav" is renders/song.wav. The chain adds a second
    // link in front of this one, and the dangling link names a file that does not exist yet.
    ASSERT_TRUE(folder.add_link("links/relative.wav", "../renders/song.wav"));
    ASSERT_TRUE(folder.add_link("links/chain.wav", "relative.wav"));
    ASSERT_TRUE(folder.add_link("links/dangling.wav", "../renders/later.wav"));

    writeAndCommit(folder / "links/chain.wav", "through a chain");
    EXPECT_EQ(contents(folder / "renders/song.wav"), "through a chain");
    EXPECT_TRUE(fs::is_symlink(folder / "links/chain.wav"));
    EXPECT_TRUE(fs::is_symlink(folder / "links/relative.wav"));

    writeAndCommit(folder / "links/dangling.wav", "made where it points");
    EXPECT_EQ(contents(folder / "renders/later.wav"), "made where it points");
    EXPECT_TRUE(fs::is_symlink(folder / "links/dangling.wav"));
    // Both folders are listed, so a temporary left beside the link would show as well as one
    // beside the target.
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
        // Opening a FIFO blocks until its other end is opened too, so the reader needs its own
        // thread, started before open(). It ends at end of file, once the output has been closed;
        // the join therefore comes after the block that holds the set.
        std::thread reader([&] { received = contents(folder / "fifo.wav"); });
        {
            OutputFiles outputs;
            OutputFile& out = outputs.open(folder / name);
            EXPECT_TRUE(out.is_stream()) << name;
            EXPECT_FALSE(out.can_seek()) << name;
            EXPECT_TRUE(outputs.temporary_paths().empty()) << name;
            // One part goes through write() and the next through the buffered stream; the reader
            // must still get them in the order they were written.
            out.write("through ", 8);
            out.stream() << name;
            outputs.commit();
        }
        reader.join();
        EXPECT_EQ(received, std::string("through ") + name);
    }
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
    // A link that names itself never resolves, so following it has to end in an error rather than
    // go on for ever.
    ASSERT_TRUE(folder.add_link("loop", "loop"));
    struct Case {
        std::string name;
        std::string message;
    };
    // Each message is a fragment to be found in the whole error text. The last name holds a raw
    // escape sequence that would clear a terminal; the message has to spell the escape byte out as
    // the four characters \x1B.
    const Case cases[] = {
        {folder / "folder", "it is a folder"},
        {folder / "missing/out.wav", "its folder \"" + folder / "missing" + "\" does not exist"},
        {folder / "loop", "symbolic links"},
        {"", "no such file"},
        {folder / "esc\x1b[2J.wav/x", "esc\\x1B[2J.wav"},
    };
    for (const Case& c : cases) {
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
    // Only what the test itself made is there: no refused open left a file or a temporary.
    EXPECT_EQ(names(folder), (std::vector<std::string>{"folder", "loop"}));
}

// Runs `body` in a child process and gives its wait status.
template <typename Body>
int inChild(Body body) {
    // The child leaves by _exit, so it neither runs the test program's exit handlers nor flushes
    // output buffers copied from the parent. Locals of `body` are destroyed when it returns,
    // before that _exit; a body that calls _exit itself skips their destructors.
    const pid_t child = ::fork();
    if (child == 0) {
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // This is the raw status, not an exit code: 0 means an exit with 0, an exit with 8 gives 8 <<
    // 8 = 2048, and a death by signal without a core dump gives the signal's number.
    return status;
}

// In a folder that is sticky and writable by all, a link that another user
// planted leads nowhere: not onto this user's file, not to a file it would
// create, not through a folder on the way. This user's own links, and the
// folder owner's, are followed.
TEST(OutputFiles, ALinkThatAnotherUserPlantedInASharedFolderIsNotFollowed) {
    if (const std::string why = other_user_missing(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    ScratchFolder folder;
    // The other user must be able to pass through the scratch folder to plant links below it.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    ASSERT_TRUE(folder.add_folder("mine"));
    ASSERT_TRUE(folder.add_folder("shared"));
    ASSERT_TRUE(folder.add_folder("theirs"));
    // Sticky and writable by all (01777) is what brings the rule on links into force; "theirs"
    // gets the same mode but belongs to the other user.
    ASSERT_EQ(::chmod((folder / "shared").c_str(), 01777), 0);
    ASSERT_EQ(::chown((folder / "theirs").c_str(), other_user_id(), static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::chmod((folder / "theirs").c_str(), 01777), 0);
    put(folder / "mine/precious", "this user's own");
    // The link is made by a process of the other user, so that user owns it; add_link below makes
    // one owned by this user.
    const auto plant = [&](const std::string& link, const std::string& target) {
        return run_as_other_user({"ln", "-s", target, folder / link}) == 0;
    };
    // The three traps differ in where they lead: onto an existing file, to a file that would be
    // created, and through a folder in the middle of the path.
    ASSERT_TRUE(plant("shared/render.wav", folder / "mine/precious"));
    ASSERT_TRUE(plant("shared/later.wav", folder / "mine/later.wav"));
    ASSERT_TRUE(plant("shared/into", folder / "mine"));
    ASSERT_TRUE(plant("theirs/owners.wav", folder / "mine/owners.wav"));
    ASSERT_TRUE(folder.add_link("shared/own.wav", folder / "mine/own.wav"));

    for (const char* name : {"shared/render.wav", "shared/later.wav", "shared/into/precious"}) {
        OutputFiles outputs;
        try {
            outputs.open(folder / name);
            ADD_FAILURE() << name << " was followed";
        } catch (const UnsafeLinkError& error) {
            EXPECT_NE(std::string(error.what())
                          .find("another user (uid " + std::to_string(other_user_id()) + ")"),
                      std::string::npos)
                << error.what();
        }
    }
    // The old text shows that nothing was written through, and the listing that no new file or
    // temporary was made on the far side.
    EXPECT_EQ(contents(folder / "mine/precious"), "this user's own");
    EXPECT_EQ(names(folder, "mine"), std::vector<std::string>{"precious"});

    writeAndCommit(folder / "shared/own.wav", "through this user's link");
    // This link has the same maker as the refused ones. It is followed because that user also owns
    // the folder it lies in.
    writeAndCommit(folder / "theirs/owners.wav", "through the folder owner's link");
    EXPECT_EQ(contents(folder / "mine/own.wav"), "through this user's link");
    EXPECT_EQ(contents(folder / "mine/owners.wav"), "through the folder owner's link");
    EXPECT_EQ(names(folder, "shared"),
              (std::vector<std::string>{"into", "later.wav", "own.wav", "render.wav"}));
}

// The temporary is removed from the folder it was made in, wherever that
// folder has gone meanwhile; a commit puts the file there.
TEST(OutputFiles, AFolderRenamedMidRenderKeepsNoTemporary) {
    enum class End { dropped, signalled, committed };
    for (const End end : {End::dropped, End::signalled, End::committed}) {
        ScratchFolder folder;
        ASSERT_TRUE(folder.add_folder("renders"));
        const int status = inChild([&] {
            // A signal ignored by the parent stays ignored in the child, and raise() would then
            // return. The default action is set before the set exists, as setting it later would
            // replace a handler installed for the set's temporaries.
            std::signal(SIGTERM, SIG_DFL);
            OutputFiles outputs;
            outputs.open(folder / "renders/out.wav").write("new", 3);
            // The rename comes while the temporary exists, so the path under which it was made is
            // no longer valid for the removal or the commit.
            if (std::rename((folder / "renders").c_str(), (folder / "moved").c_str()) != 0) {
                ::_exit(8);
            }
            // For End::dropped neither branch runs: the body returns and the set's destructor does
            // the removal.
            if (end == End::signalled) {
                ::raise(SIGTERM);
            }
            if (end == End::committed) {
                outputs.commit();
            }
        });
        // SIGTERM dumps no core, so the raw wait status equals the signal's number and can be
        // compared as it is.
        EXPECT_EQ(status, end == End::signalled ? SIGTERM : 0) << static_cast<int>(end);
        EXPECT_EQ(names(folder), std::vector<std::string>{"moved"});
        EXPECT_EQ(names(folder, "moved"), end == End::committed
                                              ? std::vector<std::string>{"out.wav"}
                                              : std::vector<std::string>{})
            << static_cast<int>(end);
    }
}

// A temporary is hidden and names its process. One whose process has gone
// (a SIGKILL) is reported by the next run of the same output, never
// removed; a live process's, or another output's, is none of its business.
TEST(OutputFiles, AStaleTemporaryIsReportedAndKept) {
    ScratchFolder folder;
    // The child ends at once and is waited for, since a process that has ended but was not reaped
    // still holds its number. After that the number stands for a process that is gone.
    const pid_t gone = ::fork();
    if (gone == 0) {
        ::_exit(0);
    }
    ::waitpid(gone, nullptr, 0);
    // The three leftovers differ in one respect each: the same output from a process that is gone,
    // the same output from this live process, and another output from the gone one. Only the first
    // may be reported.
    const std::string stale = ".out.wav.fmdeck-" + std::to_string(gone) + "-AbC123.part";
    const std::string live = ".out.wav.fmdeck-" + std::to_string(::getpid()) + "-XyZ789.part";
    const std::string other = ".other.wav.fmdeck-" + std::to_string(gone) + "-AbC123.part";
    for (const std::string& name : {stale, live, other}) {
        put(folder / name, "half a render");
    }
    {
        OutputFiles outputs;
        OutputFile& out = outputs.open(folder / "out.wav");
        ASSERT_EQ(outputs.notices().size(), 1u);
        EXPECT_NE(outputs.notices()[0].find("\"" + folder / stale + "\""), std::string::npos)
            << outputs.notices()[0];
        EXPECT_NE(outputs.notices()[0].find("process " + std::to_string(gone)), std::string::npos);
        ASSERT_EQ(outputs.temporary_paths().size(), 1u);
        const std::string own = fs::path(outputs.temporary_paths()[0]).filename();
        // rfind with position 0 tries the match only at the start, so this asks whether the name
        // begins with the prefix.
        EXPECT_EQ(own.rfind(".out.wav.fmdeck-" + std::to_string(::getpid()) + "-", 0), 0u) << own;
        EXPECT_EQ(own.size(), stale.size()) << own;
        out.write("whole", 5);
        outputs.commit();
    }
    std::vector<std::string> expected = {stale, live, other, "out.wav"};
    // Where the names sort depends on the process numbers in them, so the expected list is sorted
    // at run time too.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(folder), expected);

    // A name as long as a name can be: its temporary's is cut to fit.
    const std::string longest(255, 'n');
    writeAndCommit(folder / longest, "long");
    EXPECT_EQ(contents(folder / longest), "long");
}

// Sound or a picture onto a terminal would be taken for its commands: an
// output that says so is refused there, however the terminal is named.
TEST(OutputFiles, AnOutputKeptOffTerminalsIsRefusedOnOne) {
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.opened());
    // The first three names reach the terminal through descriptor 1, which the child points at it;
    // the last one opens it by its own path.
    for (const std::string& name : {std::string("-"), std::string("/dev/stdout"),
                                    std::string("/proc/self/fd/1"), terminal.path()}) {
        const int status = inChild([&] {
            ::dup2(terminal.program_fd(), STDOUT_FILENO);
            OutputFiles outputs;
            try {
                outputs.open(name, OntoTerminal::refused);
            } catch (const OutputError& error) {
                ::_exit(std::string(error.what()).find("it is a terminal") != std::string::npos
                            ? 0
                            : 4);
            }
            ::_exit(7);
        });
        EXPECT_EQ(status, 0) << name << ": 7 when opened, 4 for another message";
    }
}

// One output cannot be completed (a file size limit stands in for a full
// disk): none of them replaces its file, and no temporary stays.
TEST(OutputFiles, WhenOneOutputFailsNoneReplacesItsFile) {
    ScratchFolder folder;
    put(folder / "a.wav", "old a");
    put(folder / "b.vgm", "old b");
    const int status = inChild([&] {
        // By default SIGXFSZ would kill the child at the limit. Ignored, it lets the write fail
        // with an error that the output can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // With 4096 bytes allowed, the 5 bytes of a.wav fit and the 10000 of b.vgm do not, so one
        // output is complete when the other fails. The limit is set in the child to spare the rest
        // of the tests.
        const rlimit small{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &small);
        int code = 3;  // committed
        {
            // The set needs a block of its own: _exit runs no destructors, and the temporaries
            // have to be gone before it.
            OutputFiles outputs;
            OutputFile& a = outputs.open(folder / "a.wav");
            OutputFile& b = outputs.open(folder / "b.vgm");
            a.write("new a", 5);
            // Inserting into the stream does not throw when the bytes cannot be written; the
            // failure is kept and comes out of commit(), which is why only that call is in the
            // try.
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
        // The plain case, without any error: a set that goes away uncommitted leaves the old file
        // alone.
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
            // The test program may have been started with some of these ignored, as nohup does
            // with SIGHUP; the child would then outlive raise() and exit with 5.
            std::signal(signal_number, SIG_DFL);
            OutputFiles outputs;
            outputs.open(folder / "old.wav").write("new", 3);
            outputs.open(folder / "new.wav").write("new", 3);
            ::raise(signal_number);
            ::_exit(5);
        });
        // The status is taken apart with the macros because SIGQUIT may dump core, which sets a
        // further bit in it.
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
    for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        const int status = inChild([&] {
            // Opened for appending and put on descriptor 1, as a shell's ">>" does.
            const int log = ::open((folder / "log.txt").c_str(), O_WRONLY | O_APPEND);
            ::dup2(log, STDOUT_FILENO);
            ::close(log);
            OutputFiles outputs;
            OutputFile& out = outputs.open(name);
            if (!out.is_stream()) {
                ::_exit(7);
            }
            // Every round adds its own name to the same log, so the final text shows all three in
            // order after "before". A fresh open of the file without O_APPEND would start at
            // offset 0 and write over that line.
            out.stream() << name << '\n';
            outputs.commit();
        });
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << name;
    }
    EXPECT_EQ(contents(folder / "log.txt"), "before\n/dev/stdout\n/dev/fd/1\n/proc/self/fd/1\n");
    EXPECT_EQ(names(folder), std::vector<std::string>{"log.txt"});
}

TEST(OutputFiles, DashIsStandardOutput) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    // The child has ended before the parent reads. That cannot block it, since 18 bytes fit in a
    // pipe's buffer.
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
    // The parent's own write end is closed by now, so the read would return 0 instead of waiting
    // if the child had written nothing.
    char got[64] = {};
    const ssize_t count = ::read(pipe_fds[0], got, sizeof got);
    ::close(pipe_fds[0]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // A failed read gives -1, which as a size_t would be an enormous length; it is taken as 0.
    EXPECT_EQ(std::string(got, static_cast<size_t>(std::max<ssize_t>(count, 0))),
              "on standard output");
}

}  // namespace
}  // namespace fmdeck
