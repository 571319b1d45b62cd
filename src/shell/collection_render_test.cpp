#include "shell/collection_render.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/song/sop_builder.h"
#include "testing/other_user.h"
#include "testing/program_run.h"
#include "testing/scratch_folder.h"
#include "testing/sound_file_reader.h"

namespace fmdeck {
namespace {

namespace fs = std::filesystem;

// A short song of one note, its pitch by `n`.
std::vector<uint8_t> tune(int n) {
    // The pitch stays within 48 to 83 and repeats every 36 songs: n = 77 gives 48 + 5 = 53. The
    // title does not repeat, so it tells which song a rendered file came from.
    return SopBuilder()
        .title("Tune " + std::to_string(n))
        .ticksPerBeat(96)
        .addTrack(
            {SopEvent::note(0, static_cast<uint8_t>(48 + n % 36), 20), SopEvent::volume(24, 100)})
        .bytes();
}

// A file of the tree, with the folders it needs.
bool put(const ScratchFolder& dir, const std::string& relative, const std::vector<uint8_t>& bytes) {
    // The error code keeps create_directories from throwing. It is not looked at: the caller
    // asserts on what add_file returns.
    std::error_code error;
    fs::create_directories(fs::path(dir / relative).parent_path(), error);
    return dir.add_file(relative, bytes);
}

// getline drops the line ends, and a newline at the end of the text adds no empty line, so back()
// is the last line printed.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        all.push_back(line);
    }
    return all;
}

size_t countStarting(const std::vector<std::string>& all, const std::string& start) {
    // rfind with position 0 can match only at the very start, which makes it a test for a prefix.
    return static_cast<size_t>(std::count_if(
        all.begin(), all.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; }));
}

// Paths come back relative to the folder and sorted, as the iterator gives them in no set order.
// Whatever is not a directory is listed, so a temporary left behind shows up. The folder must
// exist, or the iterator throws.
std::vector<std::string> filesUnder(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_directory()) {
            files.push_back(fs::relative(entry.path(), folder).string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(CollectionRender, FoldersAreSearchedForSongsInAnyCaseAndTheirLayoutIsKept) {
    ScratchFolder dir;
    for (const char* name : {"songs/b.sop", "songs/A.SOP", "songs/sub/c.Sop",
                             "songs/sub/deep/d.sop", "other/e.sop", "other/x.sop"}) {
        ASSERT_TRUE(put(dir, name, tune(1)));
    }
    ASSERT_TRUE(put(dir, "songs/notes.txt", tune(1)));
    ASSERT_TRUE(put(dir, "songs/sub/c.wav", tune(1)));
    ASSERT_TRUE(dir.add_folder("songs/folder.sop"));
    ASSERT_TRUE(dir.add_link("songs/linked", dir / "other"));  // not followed
    ASSERT_TRUE(dir.add_fifo("songs/pipe.sop"));

    const std::string out = dir / "out";
    const std::vector<CollectionSong> songs =
        findCollectionSongs({dir / "songs", dir / "other/e.sop", dir / "other/x.sop",
                             dir / "missing.sop", dir / "songs/sub/c.Sop"},
                            out, SoundFormat::flac);
    struct Expected {
        std::string song;
        std::string output;
        std::string problem;
    };
    const std::vector<Expected> expected = {
        {dir / "songs/A.SOP", out + "/A.flac", ""},
        {dir / "songs/b.sop", out + "/b.flac", ""},
        {dir / "songs/sub/c.Sop", out + "/sub/c.flac", ""},
        {dir / "songs/sub/deep/d.sop", out + "/sub/deep/d.flac", ""},
        {dir / "other/e.sop", out + "/e.flac", ""},
        {dir / "other/x.sop", out + "/x.flac", ""},
        {dir / "missing.sop", out + "/missing.flac", "no such file"},
        // songs/sub/c.Sop, named as well: taken once, where first reached
    };
    ASSERT_EQ(songs.size(), expected.size());
    for (size_t i = 0; i < songs.size(); ++i) {
        EXPECT_EQ(songs[i].song, expected[i].song) << i;
        EXPECT_EQ(songs[i].output, expected[i].output) << i;
        EXPECT_EQ(songs[i].problem, expected[i].problem) << i;
    }

    // Two songs for one output: the second is not rendered over the first;
    // one song named twice, or through a link, is rendered once.
    ASSERT_TRUE(put(dir, "more/b.sop", tune(2)));
    ASSERT_TRUE(dir.add_link("b-link.sop", dir / "songs/b.sop"));
    const std::vector<CollectionSong> twice = findCollectionSongs(
        {dir / "songs/b.sop", dir / "more/b.sop", dir / "songs/b.sop", dir / "b-link.sop"}, out,
        SoundFormat::wav);
    ASSERT_EQ(twice.size(), 2u);
    EXPECT_EQ(twice[0].problem, "");
    EXPECT_EQ(twice[1].problem, "renders to the same file as \"" + dir / "songs/b.sop" + "\"");
}

// A tree of a hundred songs, one of them broken: each is rendered to its
// place, the broken one reported while the others are done; a second run
// skips what is there, and --force renders it again.
TEST(CollectionRender, AHundredSongsInATreeOneBroken) {
    ScratchFolder dir;
    std::vector<std::string> expectedFiles;
    for (int n = 0; n < 100; ++n) {
        // 30 songs lie at the top, 40 in live and 30 in live/encore, so tune3, tune42 and tune77
        // used below are one from each.
        const std::string folder = n < 30 ? "" : n < 70 ? "live/" : "live/encore/";
        const std::string name = folder + "tune" + std::to_string(n);
        if (n == 42) {
            // Cut to 40 bytes, this song must fail to load. It is left out of expectedFiles, which
            // ends with 99 names.
            ASSERT_TRUE(put(dir, "songs/" + name + ".sop", SopBuilder().truncateAt(40).bytes()));
            continue;
        }
        ASSERT_TRUE(put(dir, "songs/" + name + ".sop", tune(n)));
        expectedFiles.push_back(name + ".wav");
    }
    // Sorted as text like the result of filesUnder, so tune10.wav stands before tune2.wav in both.
    std::sort(expectedFiles.begin(), expectedFiles.end());
    const std::string out = dir / "out";

    const ProgramRun first =
        run_fmdeck({"--render-to", out, "--jobs", "8", "--seconds", "0.3", dir / "songs"});
    EXPECT_EQ(first.code, 1) << "one song failed";
    EXPECT_EQ(first.err, "");
    const std::vector<std::string> firstLines = lines(first.out);
    // One line for each of the 100 songs and the summary. With eight jobs the order of the songs'
    // lines is not fixed, so they are counted by their start.
    ASSERT_EQ(firstLines.size(), 101u) << first.out;
    EXPECT_EQ(countStarting(firstLines, "rendered \""), 99u);
    EXPECT_EQ(countStarting(firstLines,
                            "failed \"" + dir / "songs/live/tune42.sop" + "\": not a SOP file"),
              1u)
        << first.out;
    EXPECT_EQ(firstLines.back().rfind("100 songs: 99 rendered, 0 skipped, 1 failed, in ", 0), 0u)
        << firstLines.back();
    EXPECT_EQ(filesUnder(out), expectedFiles) << "the layout kept, no temporary left";
    const SoundRead one = read_sound_file(out + "/live/encore/tune77.wav");
    EXPECT_EQ(one.title, "Tune 77");
    // The samples of both channels are interleaved, so half their number is the frames: 0.3 *
    // 44100 = 13230, give or take one for rounding.
    EXPECT_NEAR(static_cast<double>(one.samples.size()) / 2, 0.3 * 44100, 1);

    // A second run: what is there stays.
    const std::vector<uint8_t> kept = read_file(out + "/tune3.wav");
    // The marker bytes replace the finished render, so a skipped song and one rendered again can
    // be told apart. The real bytes are kept for the comparison after --force.
    ASSERT_TRUE(dir.add_file("out/tune3.wav", std::vector<uint8_t>{'o', 'l', 'd'}));
    const ProgramRun again = run_fmdeck({"--render-to", out, "--jobs", "8", "--seconds", "0.3",
                                         dir / "songs/tune3.sop", dir / "songs/tune4.sop"});
    EXPECT_EQ(again.code, 0);
    // Each outcome is a line of its own, in the order the jobs end.
    EXPECT_NE(again.out.find("skipped \"" + dir / "songs/tune3.sop" + "\": \"" + out +
                             "/tune3.wav\" exists (--force replaces it)\n"),
              std::string::npos)
        << again.out;
    EXPECT_NE(again.out.find("2 songs: 0 rendered, 2 skipped, 0 failed"), std::string::npos);
    EXPECT_EQ(read_file(out + "/tune3.wav"), (std::vector<uint8_t>{'o', 'l', 'd'}));

    const ProgramRun forced = run_fmdeck({"--render-to", out, "--force", "--seconds", "0.3",
                                          "--jobs", "2", dir / "songs/tune3.sop"});
    EXPECT_EQ(forced.code, 0);
    EXPECT_EQ(forced.out.rfind("rendered \"" + dir / "songs/tune3.sop" + "\" as \"" + out +
                                   "/tune3.wav\" (0:00.3)\n",
                               0),
              0u)
        << forced.out;
    // Equal byte for byte, though the number of jobs differs: a render depends only on the song
    // and its settings.
    EXPECT_EQ(read_file(out + "/tune3.wav"), kept);
}

// With memory for less than one song, the songs render one at a time (the
// budget's own test), and every one of them.
TEST(CollectionRender, WithMemoryForLessThanOneSongEverySongStillRenders) {
    ScratchFolder dir;
    for (int n = 0; n < 6; ++n) {
        ASSERT_TRUE(put(dir, "songs/tune" + std::to_string(n) + ".sop", tune(n)));
    }
    CollectionRequest request;
    request.folder = dir / "out";
    request.sources = {dir / "songs"};
    request.settings.seconds = 0.1;
    request.jobs = 4;
    request.memoryBytes = 1;
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(renderCollection(request, out, err, false), 0) << err.str();
    EXPECT_EQ(countStarting(lines(out.str()), "rendered \""), 6u) << out.str();
    EXPECT_EQ(filesUnder(dir / "out").size(), 6u);
}

TEST(CollectionRender, EveryOptionOfARenderAppliesAndTheProgressShowsOnATerminal) {
    ScratchFolder dir;
    ASSERT_TRUE(dir.add_file("a.sop", tune(1)));
    ASSERT_TRUE(dir.add_file("b.sop", tune(2)));
    const ProgramRun run = run_fmdeck(
        {"--render-to", dir / "out", "--format", "flac", "--bits", "24", "--rate", "22050",
         "--seconds", "0.5", "--gain", "-6", "--solo", "1", dir / "a.sop", dir / "b.sop"},
        true);
    EXPECT_EQ(run.code, 0) << run.out;
    const SoundRead read = read_sound_file(dir / "out/b.flac");
    EXPECT_EQ(read.rate_hz, 22050);
    EXPECT_EQ(read.samples.size(), 2u * 11025);
    EXPECT_NE(run.err.find("fmdeck: 0 of 2 songs ["), std::string::npos) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - 4), "\r\033[K") << "the bar is wiped at the end";
    EXPECT_NE(run.out.find("2 songs: 2 rendered"), std::string::npos) << run.out;

    // Stems: a folder for each song, as its output is placed.
    ASSERT_TRUE(put(dir, "more/c.sop", tune(3)));
    const ProgramRun stems = run_fmdeck({"--render-to", dir / "mixes", "--stems", dir / "stems",
                                         "--seconds", "0.2", dir / "a.sop", dir / "more"});
    EXPECT_EQ(stems.code, 0) << stems.out;
    EXPECT_EQ(filesUnder(dir / "stems"),
              (std::vector<std::string>{"a/01-track.wav", "c/01-track.wav"}));
    EXPECT_NE(stems.out.find("(0:00.2), 1 stem in \"" + dir / "stems/a" + "\""), std::string::npos)
        << stems.out;

    const ProgramRun none = run_fmdeck({"--render-to", dir / "out2", dir / "out"});
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(none.err, "fmdeck: no SOP song found in what was named\n");
}

TEST(CollectionRender, OutcomesComeAsJsonOrAsTheFailuresAlone) {
    ScratchFolder dir;
    ASSERT_TRUE(dir.add_file("a.sop", tune(1)));
    ASSERT_TRUE(dir.add_file("bad.sop", SopBuilder().truncateAt(40).bytes()));
    ASSERT_TRUE(put(dir, "out/exists.wav", std::vector<uint8_t>{'o', 'l', 'd'}));
    ASSERT_TRUE(dir.add_file("exists.sop", tune(2)));
    const std::vector<std::string> songs = {dir / "a.sop", dir / "bad.sop", dir / "exists.sop"};
    std::vector<std::string> args = {"--render-to", dir / "out", "--seconds", "0.2",
                                     "--fade",      "1",         "--json"};
    args.insert(args.end(), songs.begin(), songs.end());
    const ProgramRun json = run_fmdeck(args, true);
    EXPECT_EQ(json.code, 1);
    const std::vector<std::string> objects = lines(json.out);
    ASSERT_EQ(objects.size(), 3u) << json.out << "the summary goes to standard error";
    const auto object = [&objects](const std::string& song) {
        for (const std::string& line : objects) {
            if (line.rfind("{\"song\":\"" + song + "\"", 0) == 0) {
                return line;
            }
        }
        return std::string();
    };
    EXPECT_EQ(object(dir / "a.sop"),
              "{\"song\":\"" + dir / "a.sop" + "\",\"result\":\"rendered\",\"output\":\"" +
                  dir / "out/a.wav" +
                  "\",\"seconds\":0.200000,\"title\":\"Tune 1\",\"notes\":[\"the fade of "
                  "0:01.0 is longer than the render, 0:00.2: all of it fades out\"]}");
    EXPECT_EQ(object(dir / "bad.sop"),
              "{\"song\":\"" + dir / "bad.sop" + "\",\"result\":\"failed\",\"output\":\"" +
                  dir / "out/bad.wav" + "\",\"reason\":\"not a SOP file\"}");
    EXPECT_EQ(object(dir / "exists.sop"),
              "{\"song\":\"" + dir / "exists.sop" + "\",\"result\":\"skipped\",\"output\":\"" +
                  dir / "out/exists.wav" + "\",\"reason\":\"\\\"" + dir / "out/exists.wav" +
                  "\\\" exists (--force replaces it)\"}");
    EXPECT_NE(json.err.find("fmdeck: 3 songs: 1 rendered, 1 skipped, 1 failed, in "),
              std::string::npos)
        << json.err;

    args = {"--render-to", dir / "out", "--seconds", "0.2", "-q", "--force"};
    args.insert(args.end(), songs.begin(), songs.end());
    const ProgramRun quiet = run_fmdeck(args, true);
    EXPECT_EQ(quiet.code, 1);
    EXPECT_EQ(quiet.out, "failed \"" + dir / "bad.sop" + "\": not a SOP file\n");
    EXPECT_EQ(quiet.err, "") << "no bar, no summary";
}

// Ctrl+C, SIGTERM or a hangup while songs render: every job stops, no
// temporary is left, a file that was there stays as it was, the summary
// says what was done, and the program ends by the signal.
TEST(CollectionRender, ASignalStopsEveryJobAndLeavesNoTemporary) {
    const fs::path program = fs::path(FMDECK_BINARY_DIR) / "src" / "fmdeck";
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        ScratchFolder dir;
        for (int n = 0; n < 6; ++n) {
            ASSERT_TRUE(put(dir, "songs/s" + std::to_string(n) + ".sop", tune(n)));
        }
        ASSERT_TRUE(put(dir, "out/s5.wav", std::vector<uint8_t>{'o', 'l', 'd'}));
        const std::string out = dir / "out";
        const std::string songs = dir / "songs";
        int said[2];
        ASSERT_EQ(::pipe(said), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(said[1], STDOUT_FILENO);
            ::close(said[0]);
            ::close(said[1]);
            ::execl(program.c_str(), "fmdeck", "--render-to", out.c_str(), "--jobs", "3",
                    "--seconds", "3000", "--force", songs.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto temporaries = [&] {
            size_t count = 0;
            for (const std::string& file : filesUnder(out)) {
                count += file.find(".part") != std::string::npos ? 1 : 0;
            }
            return count;
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (temporaries() < 3 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(temporaries(), 3u) << "three jobs at work";
        ::kill(child, signal_number);
        ::close(said[1]);
        std::string summary;
        char buffer[256];
        for (ssize_t got; (got = ::read(said[0], buffer, sizeof buffer)) > 0;) {
            summary.append(buffer, static_cast<size_t>(got));
        }
        ::close(said[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_NE(summary.find("6 songs: 0 rendered, 0 skipped, 0 failed, 6 not done (stopped by "
                               "SIG" +
                               std::string(sigabbrev_np(signal_number)) + "), in "),
                  std::string::npos)
            << summary;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number)
            << strsignal(signal_number) << ": status " << status;
        EXPECT_EQ(filesUnder(out), std::vector<std::string>{"s5.wav"}) << strsignal(signal_number);
        EXPECT_EQ(read_file(out + "/s5.wav"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    }
}

}  // namespace
}  // namespace fmdeck

namespace fmdeck {
namespace {

// A folder or a song the user may not read is a failure line with its
// reason, and the exit status says so; so is an output that would go
// through a link another user planted in DIR when DIR is shared.
TEST(CollectionRender, WhatCannotBeReadOrLeadsThroughAPlantedLinkFails) {
    if (const std::string why = other_user_missing(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    ScratchFolder dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    for (const char* name :
         {"songs/fine.sop", "songs/locked/a.sop", "songs/secret.sop", "more/sub/b.sop"}) {
        ASSERT_TRUE(put(dir, name, tune(2)));
    }
    ASSERT_EQ(::chmod((dir / "songs/locked").c_str(), 0700), 0);
    ASSERT_EQ(::chmod((dir / "songs/secret.sop").c_str(), 0600), 0);
    ASSERT_TRUE(dir.add_folder("out"));
    ASSERT_EQ(::chmod((dir / "out").c_str(), 0777), 0);
    const std::string program = (fs::path(FMDECK_BINARY_DIR) / "src" / "fmdeck").string();
    const int log = ::open((dir / "log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_EQ(run_as_other_user({program, "--render-to", dir / "out", dir / "songs"}, log), 1);
    ::close(log);
    const std::vector<uint8_t> said = read_file(dir / "log");
    const std::vector<std::string> all = lines(std::string(said.begin(), said.end()));
    EXPECT_EQ(countStarting(all, "failed \"" + dir / "songs/locked" +
                                     "\": cannot read the folder: Permission denied"),
              1u);
    EXPECT_EQ(countStarting(all, "failed \"" + dir / "songs/secret.sop\": no permission"), 1u);
    EXPECT_EQ(countStarting(all, "rendered \"" + dir / "songs/fine.sop\""), 1u);

    // DIR shared by all; another user planted its subfolder, a link to a
    // folder of this user's.
    ASSERT_TRUE(dir.add_folder("shared"));
    ASSERT_EQ(::chmod((dir / "shared").c_str(), 01777), 0);
    ASSERT_TRUE(dir.add_folder("elsewhere"));
    ASSERT_EQ(run_as_other_user({"ln", "-s", dir / "elsewhere", dir / "shared/sub"}), 0);
    const ProgramRun run = run_fmdeck({"--render-to", dir / "shared", dir / "more"});
    EXPECT_EQ(run.code, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("failed \"" + dir / "more/sub/b.sop\": cannot make the folder \"" +
                           dir / "shared/sub\": it is a symbolic link that another user"),
              std::string::npos)
        << run.out;
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

}  // namespace
}  // namespace fmdeck
