/*
 * Tests the program from its arguments to its files: a test builds songs in a scratch folder, runs
 * the command line and compares the exit code, the two output streams and what is left in the
 * folder. run_fmdeck serves where captured text is enough; the built program is started through a
 * shell, a pipe or a fork where real descriptors, terminals or signals matter. Sound is judged
 * mainly by comparing one render with another, so no reference recordings are needed. SongDir
 * supplies a very short song and a corrupt one, BandDir a fuller song and a helper that renders it
 * and reads the file back.
 */
#include "shell/command_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/song/sop_builder.h"
#include "platform/formats/little_endian.h"
#include "platform/host/loudness.h"
#include "shell/render_settings.h"
#include "shell/time_option.h"
#include "testing/band_song.h"
#include "testing/other_user.h"
#include "testing/program_run.h"
#include "testing/pseudo_terminal.h"
#include "testing/scratch_folder.h"
#include "testing/sound_file_reader.h"

namespace fmdeck {
namespace {

namespace fs = std::filesystem;

// A folder for one test holding a song of about a second ("song.sop"), a
// corrupt one ("corrupt.sop") and a folder ("folder").
class SongDir : public ScratchFolder {
public:
    // The note lasts 96 ticks at 48 a beat, so two beats, or one second at 120 beats a minute. The
    // volume event after it matters: a track holding a lone note counts as having no events to
    // play, as the test with empty.sop shows.
    SongDir() {
        std::filesystem::create_directories(*this / "folder");
        SopBuilder()
            .ticksPerBeat(48)
            .addTrack({SopEvent::note(0, 69, 96), SopEvent::volume(96, 100)})
            .save(song());
        // With this signature the loader refuses the file as no SOP file.
        SopBuilder().signature("vanteuX").save(*this / "corrupt.sop");
    }
    std::string song() const { return *this / "song.sop"; }
};

// Where a WAV file's samples lie: the data chunk's offset and size, found
// by walking the chunks after "RIFF", its size, "WAVE".
struct WavData {
    // Stays 0 when no data chunk is found, which no real chunk can give, as the search starts at
    // byte 12.
    size_t offset = 0;
    uint32_t bytes = 0;
};

// Searches instead of assuming a header of 44 bytes, because other chunks may stand before the
// samples. The size is returned as the chunk states it, without comparing it with the file's
// length; the pipe test makes that comparison itself.
WavData wavData(const std::vector<uint8_t>& wav) {
    // Begins after "RIFF", the size and "WAVE", 4 bytes each. The condition keeps the id and size
    // of the next chunk inside the buffer, so a cut-off file ends the walk.
    for (size_t at = 12; at + 8 <= wav.size();) {
        const uint32_t size = le32_at(wav.data() + at + 4);
        if (std::string(wav.begin() + static_cast<std::ptrdiff_t>(at),
                        wav.begin() + static_cast<std::ptrdiff_t>(at) + 4) == "data") {
            return {at + 8, size};
        }
        // Chunks are padded to an even length and the size does not count the pad byte: a chunk of
        // 5 bytes takes 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return {};
}

TEST(CommandLine, RendersAWavFileAndSaysNothing) {
    SongDir dir;
    const ProgramRun run = run_fmdeck({"--render", dir / "out.wav", "--seconds", "2", dir.song()});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    const std::vector<uint8_t> wav = read_file(dir / "out.wav");
    // Keeps the fixed offsets read below inside the buffer.
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    // The rate stands at byte 24 when the format chunk comes first: 12 bytes of RIFF header, 8 of
    // chunk header, then 2 for the format and 2 for the channels.
    EXPECT_EQ(le32_at(wav.data() + 24), 44100u) << "a common rate by default";
    // A frame is two channels of 2 bytes, hence the division by 4: two seconds are 2 * 44100 =
    // 88200 frames. The tolerance leaves room for the end of the rate conversion.
    EXPECT_NEAR(wavData(wav).bytes / 4.0, 88200, 2) << "two seconds";
    // Compares the whole listing, so a file left over under whatever name would show.
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"corrupt.sop", "folder", "out.wav", "song.sop"}))
        << "no temporary left";

    // Writes to the same name as the first run, so this also goes through replacing an existing
    // file.
    const ProgramRun chipRate =
        run_fmdeck({"--render", dir / "out.wav", "--seconds", "2", "--rate", "49716", dir.song()});
    EXPECT_EQ(chipRate.code, 0) << chipRate.err;
    const std::vector<uint8_t> exact = read_file(dir / "out.wav");
    EXPECT_EQ(le32_at(exact.data() + 24), 49716u);
    // No tolerance here: at the chip's own rate nothing is converted, and two seconds are exactly
    // 99432 frames.
    EXPECT_EQ(wavData(exact).bytes, 4u * 2 * 49716) << "the chip's frames as they are";
}

TEST(CommandLine, BadUsageIsExitCode2WithAMessage) {
    SongDir dir;
    const std::string out = dir / "out.wav";
    // Some of the cases name the song as an output. Its bytes are kept to show at the end that
    // none of them wrote to it.
    const std::vector<uint8_t> song = read_file(dir.song());
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Each case pairs arguments with a part of the message they must give. The longest lengths
    // come from the 32-bit sizes of a WAV file: 4294967295 / (44100 * 4) is 24347.9, so 24347
    // seconds, and at 8000 Hz 4294967295 / 32000 is 134217.7, so 134217.
    const Case cases[] = {
        {{"--ui", "bogus", dir.song()}, "--ui"},
        {{"--snapshot-after", "2", dir.song()}, "--snapshot"},
        {{"--render", out, "--ui", "window", dir.song()}, "excludes"},
        {{"--render", out}, "--render needs a song"},
        {{"--seconds", "2", dir.song()}, "--seconds goes with --render"},
        {{"--loops", "0", dir.song()}, "--loops takes a whole number of 1 or more, not 0"},
        {{"--start", "1:75", dir.song()},
         "--start takes 0 to 43200 seconds into the song (S, M:SS or H:MM:SS), not 1:75"},
        {{"--render", out, "--shuffle", dir.song()}, "excludes"},
        {{"--render-to", dir / "outs", "--repeat", dir.song()}, "excludes"},
        {{"--render", out, "--loops", "0", dir.song()},
         "--loops takes a whole number of 1 or more, not 0"},
        {{"--render", out, "--loops", "two", dir.song()}, "--loops takes a whole number"},
        {{"--render", out, "--loops", "1.5", dir.song()}, "--loops takes a whole number"},
        {{"--render", out, "--loops", "99999999999", dir.song()}, "--loops takes a whole number"},
        {{"--render", out, "--loops", "2", "--seconds", "1", dir.song()}, "excludes"},
        {{"--render", out, "--seconds", "0", dir.song()}, "--seconds takes a length above 0"},
        {{"--render", out, "--seconds", "-1", dir.song()}, "--seconds"},
        {{"--render", out, "--seconds", "1e300", dir.song()}, "up to 24347 seconds"},
        {{"--render", out, "--seconds", "25000", dir.song()},
         "up to 24347 seconds (what a WAV file at 44100 Hz holds)"},
        {{"--render", out, "--seconds", "140000", "--rate", "8000", dir.song()},
         "up to 134217 seconds"},
        {{"--render", out, "--seconds", "nan", dir.song()}, "--seconds takes"},
        {{"--render", out, "--fade", "61", dir.song()}, "--fade takes 0 to 60 seconds"},
        {{"--render", out, "--rate", "1000", dir.song()},
         "--rate takes a whole number of frames a second from 8000 to 192000, not 1000"},
        {{"--snapshot", out, "--snapshot-after", "-1", dir.song()},
         "--snapshot-after takes 0 to 86400 seconds"},
        {{"--render", dir / "folder", dir.song()}, "it is a folder"},
        {{"--render", dir / "no/such/folder/out.wav", dir.song()},
         "its folder \"" + dir / "no/such/folder" + "\" does not exist"},
        {{"--render", out, "--vgm", dir / "no/such/out.vgm", dir.song()}, "does not exist"},
        {{"--render", "-", "--vgm", "-", dir.song()}, "is named for two outputs"},
        {{"--render", out, "--master-volume", "99", dir.song()}, "steps of 2, not 99"},
        {{"--render", out, "--master-volume", "102", dir.song()}, "steps of 2, not 102"},
        {{"--render", out, "--tempo", "42", dir.song()}, "steps of 5, not 42"},
        {{"--render", out, "--tempo", "35", dir.song()}, "steps of 5, not 35"},
        {{"--render", out, "--bogus", dir.song()}, "--bogus"},
        {{"--render", dir.song(), dir.song()}, "is the song itself"},
        {{"--render", dir / "folder/../song.sop", dir.song()}, "is the song itself"},
        {{"--render", out, "--dump-opl", dir.song(), dir.song()}, "is the song itself"},
        {{"--render", out, "--vgm", dir / "folder/../out.wav", dir.song()},
         "is named for two outputs"},
        {{"--dump-opl", dir / "x.opl", dir.song()}, "--dump-opl goes with --render"},
        {{"--render", dir / "out.mp4", dir.song()}, "has an extension of no format fmdeck writes"},
        {{"--render", out, "--format", "flac", dir.song()},
         "is named for WAV but --format asks for FLAC"},
        {{"--render", out, "--format", "aiff", dir.song()}, "--format takes wav, flac, ogg"},
        {{"--render", dir / "out.ogg", "--bits", "24", dir.song()},
         "--bits goes with WAV and FLAC, not Ogg Vorbis"},
        {{"--render", dir / "out.flac", "--bits", "32f", dir.song()},
         "--bits 32f does not go with FLAC, which takes 16 or 24"},
        {{"--render", out, "--bits", "8", dir.song()}, "--bits takes 16, 24 or 32f, not 8"},
        {{"--render", out, "--quality", "5", dir.song()},
         "--quality goes with Ogg Vorbis, Opus and MP3, not WAV"},
        {{"--render", dir / "out.ogg", "--quality", "11", dir.song()}, "--quality takes 0"},
        {{"--render", dir / "out.opus", "--rate", "44100", dir.song()},
         "--rate takes 8000, 12000, 16000, 24000 or 48000 for Opus, not 44100"},
        {{"--render", dir / "out.mp3", "--rate", "49716", dir.song()}, "for MP3, not 49716"},
        {{"--render", out, "--mute", "0", dir.song()}, "--mute takes tracks from 1 to 20"},
        {{"--render", out, "--solo", "3-21", dir.song()}, "--solo takes tracks from 1 to 20"},
        {{"--render", out, "--solo", "5-3", dir.song()}, "--solo takes tracks"},
        {{"--render", out, "--mute", "1", "--solo", "2", dir.song()}, "excludes"},
        {{"--render", out, "--gain", "41", dir.song()}, "--gain takes -60 to +40 dB, not 41"},
        {{"--render", out, "--start", "-1", dir.song()}, "--start takes 0 to 43200 seconds"},
        {{"--render", out, "--start", "5", dir.song()}, "--start 0:05.0 is past the end"},
        {{"--render", out, "--start", "0.5", "--vgm", dir / "x.vgm", dir.song()},
         "--vgm does not go with --start"},
        {{"--render", out, "--jobs", "2", dir.song()}, "--jobs goes with --render-to DIR"},
        {{"--render", out, "--force", "--no-clobber", dir.song()}, "excludes"},
        {{"--force", dir.song()}, "--force goes with --render OUT or --render-to DIR"},
        {{"-q", dir.song()}, "--quiet goes with --render OUT or --render-to DIR"},
        {{"--render", out, "--start", "1:60", dir.song()}, "--start takes 0 to 43200 seconds"},
        {{"--render-to", dir / "outs", "-"}, "standard input has no name"},
        {{"-"}, "the player loads its songs from files"},
        {{"--render-to", dir / "outs", "--vgm", dir / "x.vgm", dir.song()},
         "--vgm goes with --render OUT, not --render-to"},
        {{"--render-to", dir / "outs", "--jobs", "0", dir.song()},
         "--jobs takes a whole number from 1 to 256, not 0"},
        {{"--render-to", dir.song(), dir.song()}, "--render-to takes a folder"},
        {{"--render-to", dir / "outs"}, "--render-to needs songs or folders"},
        {{"--render", out, dir.song(), dir.song()}, "--render renders one song"},
        {{"--render", out, "--info", dir.song()}, "excludes"},
        {{"--json", dir.song()}, "--json goes with --info or --render-to DIR"},
        {{"--render", out, "--json", dir.song()}, "--json goes with --info or --render-to DIR"},
        {{"--info"}, "--info needs songs"},
        {{"--info", "--loops", "2", dir.song()}, "--loops goes with the player or a render"},
        {{"--info", "--tempo", "105", dir.song()}, "--tempo goes with the player or a render"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = run_fmdeck(c.args);
        // Puts the command line back together for the failure messages, since the cases share the
        // assertions below.
        std::string call;
        for (const std::string& arg : c.args) {
            call += " " + arg;
        }
        // Holds for mistakes found at different depths, from an unknown option, which CLI11
        // refuses, to --start 5, which can only be judged against the length of the song.
        EXPECT_EQ(run.code, 2) << "fmdeck" << call;
        EXPECT_NE(run.err.find("fmdeck: "), std::string::npos) << "fmdeck" << call;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << "fmdeck" << call << "\n"
                                                              << run.err;
        // Complaints belong on the error stream; a caller that pipes the output must not find them
        // there.
        EXPECT_EQ(run.out, "") << "fmdeck" << call;
    }
    // Checked once after all the cases: not one of them may have created the file or the folder it
    // named before being refused.
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(dir / "outs"));
    EXPECT_EQ(read_file(dir.song()), song) << "the song is untouched";
}

// Separates a run that failed (1) from a command line that was wrong (2): these arguments are in
// order, but the song cannot be loaded.
TEST(CommandLine, ASongThatDoesNotLoadOrAnOutputThatCannotBeWrittenIsExitCode1) {
    SongDir dir;
    struct Case {
        std::vector<std::string> args;
        std::string message;
        // Empty but for the corrupt song, where the loader's message goes to standard output and
        // the program's own to the error stream.
        std::string out;
    };
    const Case cases[] = {
        {{"--render", dir / "out.wav", dir / "missing.sop"},
         "cannot load \"" + dir / "missing.sop" + "\": no such file",
         ""},
        {{"--render", dir / "out.wav", dir / "folder"}, "\": not a file", ""},
        {{"--render", dir / "out.wav", dir / "corrupt.sop"},
         "\": not a SOP file",
         "Corrupt SOP File....\n"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = run_fmdeck(c.args);
        EXPECT_EQ(run.code, 1) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, c.out) << c.message;
    }
    // A render that fails leaves neither an out.wav nor a temporary.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"corrupt.sop", "folder", "song.sop"}));
}

// Two passes are asked for so that the song rewinds within the render, which gives the VGM file a
// point to loop to.
TEST(CommandLine, RendersTheRegisterDumpsBesideTheWav) {
    SongDir dir;
    const ProgramRun run = run_fmdeck({"--render", dir / "out.wav", "--dump-opl", dir / "out.opl",
                                       "--vgm", dir / "out.vgm", "--loops", "2", dir.song()});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"corrupt.sop", "folder", "out.opl",
                                                       "out.vgm", "out.wav", "song.sop"}));
    const std::vector<uint8_t> opl = read_file(dir / "out.opl");
    EXPECT_EQ(std::string(opl.begin(), opl.begin() + 11), "oplstream 1");
    const std::vector<uint8_t> vgm = read_file(dir / "out.vgm");
    EXPECT_EQ(std::string(vgm.begin(), vgm.begin() + 4), "Vgm ");
    // These four bytes are the loop offset of the VGM header, which is 0 in a file without a loop.
    // Joining them with OR tests the whole number whatever its byte order.
    EXPECT_NE(vgm[0x1C] | vgm[0x1D] | vgm[0x1E] | vgm[0x1F], 0) << "two passes: a loop";
}

TEST(CommandLine, TheSameSongRendersToTheSameFilesEveryTime) {
    SongDir dir;
    // A song with many kinds of events, so that repeating it proves more than one note would. The
    // five empty tracks put the last one at number 7, where the drums begin in rhythm mode.
    SopBuilder()
        .percussive(1)
        .ticksPerBeat(24)
        .addInstrument(SopInstrument::withFm(
            "Bell", {0x23, 0x1A, 0xF2, 0x43, 0x02, 0x06, 0x21, 0x00, 0xF4, 0x35, 0x01}))
        .addTrack({SopEvent::instrument(0, 0), SopEvent::volume(0, 110), SopEvent::note(0, 72, 5),
                   SopEvent::pitch(2, 140), SopEvent::note(3, 76, 5), SopEvent::pan(1, 2),
                   SopEvent::volume(20, 1)})
        .addTrack({})
        .addTrack({})
        .addTrack({})
        .addTrack({})
        .addTrack({})
        .addTrack({SopEvent::volume(0, 127), SopEvent::note(0, 36, 2), SopEvent::note(6, 36, 2)})
        .controlTrack({SopEvent::tempo(0, 130), SopEvent::masterVolume(8, 90)})
        .save(dir / "drums.sop");
    // The second take's VGM file goes to a FIFO: on a stream the header
    // comes first, from the render played beforehand, and the bytes are the
    // file's, at another rate than the chip's too, by passes and for a fixed
    // length (whose chip runs on past the cut for the filter).
    const std::vector<std::vector<std::string>> lengths = {{"--loops", "2"}, {"--seconds", "1.3"}};
    // Both ways of setting the length are tried, as each comes to its end by a different rule: the
    // song's rewind or a count of frames.
    for (const std::vector<std::string>& length : lengths) {
        const std::string fifo = dir / ("pipe" + length[1] + ".vgm");
        ASSERT_TRUE(dir.add_fifo("pipe" + length[1] + ".vgm"));
        std::vector<uint8_t> piped;
        // Opening a FIFO waits until its other end is opened too. The reading therefore runs in a
        // thread of its own, started before the run that writes; in this thread it would block for
        // good.
        std::thread reader([&] { piped = read_file(fifo); });
        for (const char* take : {"1", "2"}) {
            const std::string name = std::string("take") + take;
            // Take 1 writes an ordinary file and take 2 the FIFO, so no take2.vgm exists in the
            // folder.
            const std::string vgm = take[0] == '1' ? dir / (name + ".vgm") : fifo;
            const ProgramRun run = run_fmdeck(
                {"--render", dir / (name + ".wav"), "--dump-opl", dir / (name + ".opl"), "--vgm",
                 vgm, length[0], length[1], "--fade", "0.5", "--rate", "48000", dir / "drums.sop"});
            EXPECT_EQ(run.code, 0) << run.err;
        }
        // A reader still waiting for a writer (the run failed) gets one and ends.
        if (const int wake = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); wake >= 0) {
            ::close(wake);
        }
        // The thread fills `piped`, so it must have ended before the comparison below reads it.
        reader.join();
        for (const char* kind : {".wav", ".opl", ".vgm"}) {
            const std::vector<uint8_t> first = read_file(dir / (std::string("take1") + kind));
            // Two empty files would be equal too; this makes sure that there is something to
            // compare.
            EXPECT_GT(first.size(), 100u) << kind;
            // For the VGM file the second take is what came through the FIFO, for the others the
            // file of that name.
            EXPECT_EQ(first, kind == std::string(".vgm")
                                 ? piped
                                 : read_file(dir / (std::string("take2") + kind)))
                << kind << " " << length[0];
        }
    }
}

// Looks for the names of the options and not for their descriptions, which may be reworded freely.
TEST(CommandLine, HelpListsTheOptions) {
    const ProgramRun run = run_fmdeck({"--help"});
    EXPECT_EQ(run.code, 0);
    for (const char* option :
         {"--render", "--loops", "--seconds", "--fade", "--rate", "--master-volume", "--tempo",
          "--render-to", "--jobs", "--force", "--info", "--json", "--format", "--bits", "--quality",
          "--start", "--mute", "--solo", "--gain"}) {
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    }
    // What this system's libsndfile writes, as it says itself.
    EXPECT_NE(run.out.find("WAV (.wav), FLAC (.flac), Ogg Vorbis (.ogg)"), std::string::npos)
        << run.out;
}

TEST(CommandLine, SongsThatPlayNothingOrStandStillSaySo) {
    SongDir dir;
    // The track's single event is a note, and that leaves nothing to play.
    SopBuilder().ticksPerBeat(48).addTrack({SopEvent::note(0, 60, 9)}).save(dir / "empty.sop");
    // With 0 ticks a beat the tick rate is 0 as well, so the song never gets past its first tick.
    SopBuilder()
        .ticksPerBeat(0)
        .addTrack({SopEvent::note(0, 60, 9), SopEvent::volume(9, 1)})
        .save(dir / "still.sop");
    const ProgramRun empty = run_fmdeck({"--render", dir / "out.wav", dir / "empty.sop"});
    // Both songs earn a remark, not a failure: the exit code stays 0.
    EXPECT_EQ(empty.code, 0);
    EXPECT_NE(empty.err.find("has no events to play"), std::string::npos) << empty.err;
    // Three passes are asked for, but a song that stands still never reaches its rewind, so the
    // render has to end by another rule.
    const ProgramRun still =
        run_fmdeck({"--render", dir / "out.wav", "--loops", "3", dir / "still.sop"});
    EXPECT_EQ(still.code, 0);
    EXPECT_NE(still.err.find("stands still at tick 0 (its tick rate is 0): the render ends there"),
              std::string::npos)
        << still.err;
}

// The built program, with its two output streams apart.
TEST(CommandLine, TheProgramKeepsStandardOutputForTheLoadersMessage) {
    const fs::path program = fs::path(FMDECK_BINARY_DIR) / "src" / "fmdeck";
    ASSERT_TRUE(fs::exists(program));
    SongDir dir;
    // Runs one shell command with the streams sent to two files. The paths go in unquoted, so the
    // scratch folder and the build folder must have names that the shell takes as single words.
    const auto run = [&](const std::string& args) {
        const std::string command =
            program.string() + " " + args + " >" + (dir / "stdout") + " 2>" + (dir / "stderr");
        const int status = std::system(command.c_str());
        // Read after std::system has returned, when the program has ended and both files are
        // complete.
        const std::vector<uint8_t> out = read_file(dir / "stdout");
        const std::vector<uint8_t> err = read_file(dir / "stderr");
        return ProgramRun{WEXITSTATUS(status), {out.begin(), out.end()}, {err.begin(), err.end()}};
    };
    const ProgramRun good = run("--render " + (dir / "out.wav") + " " + dir.song());
    EXPECT_EQ(good.code, 0);
    EXPECT_EQ(good.out, "");
    EXPECT_EQ(good.err, "") << "no progress bar when standard error is no terminal";
    // The same corrupt song as in the table of failing runs, here seen from outside the process.
    const ProgramRun corrupt = run("--render " + (dir / "out.wav") + " " + (dir / "corrupt.sop"));
    EXPECT_EQ(corrupt.code, 1);
    EXPECT_EQ(corrupt.out, "Corrupt SOP File....\n");
    EXPECT_NE(corrupt.err.find("not a SOP file"), std::string::npos);
}

// The built program, its standard output read through a pipe.
struct PipedRun {
    // Stays -1 when the pipe could not be opened. Otherwise it is the raw wait status from pclose,
    // to be read with WIFEXITED and WEXITSTATUS.
    int status = -1;
    std::vector<uint8_t> out;
    std::string err;
};

// Takes the arguments as one piece of shell text. The error stream goes to a file in the song
// folder, so "stderr" turns up in that folder's listing afterwards.
PipedRun runPiped(const std::string& args, const SongDir& dir) {
    const fs::path program = fs::path(FMDECK_BINARY_DIR) / "src" / "fmdeck";
    const std::string command = program.string() + " " + args + " 2>" + (dir / "stderr");
    PipedRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    uint8_t block[65536];
    // Empties the pipe up to its end before closing it; closing early would cut the program off in
    // the middle of its output.
    for (size_t got; (got = std::fread(block, 1, sizeof block, pipe)) > 0;) {
        run.out.insert(run.out.end(), block, block + got);
    }
    // Waits for the command to end, so the error file read next is complete.
    run.status = ::pclose(pipe);
    const std::vector<uint8_t> err = read_file(dir / "stderr");
    run.err.assign(err.begin(), err.end());
    return run;
}

// A pipe cannot seek: the header carries the final sizes from the start, and
// the samples are those of a render to a file.
TEST(CommandLine, ARenderToAPipeIsTheSameWavAsARenderToAFile) {
    SongDir dir;
    for (const std::string rate : {"44100", "49716"}) {
        const std::string options = " --rate " + rate + " --loops 2 ";
        const ProgramRun file =
            run_fmdeck({"--render", dir / "file.wav", "--rate", rate, "--loops", "2", dir.song()});
        ASSERT_EQ(file.code, 0) << file.err;
        const PipedRun piped = runPiped("--render -" + options + dir.song(), dir);
        // WIFEXITED comes first, since the exit code means nothing for a program that a signal
        // ended.
        ASSERT_TRUE(WIFEXITED(piped.status) && WEXITSTATUS(piped.status) == 0) << piped.err;
        EXPECT_EQ(piped.err, "");
        ASSERT_GT(piped.out.size(), 44u);
        // The RIFF size leaves out the 8 bytes of the id and of the size itself. A header written
        // with a placeholder would fail here.
        EXPECT_EQ(le32_at(piped.out.data() + 4), piped.out.size() - 8) << rate;
        const WavData data = wavData(piped.out);
        // The data chunk must reach to the last byte: nothing missing, and nothing after it.
        EXPECT_EQ(data.offset + data.bytes, piped.out.size()) << rate;
        // Compared inside EXPECT_TRUE, which keeps a failure from printing two whole sound files.
        EXPECT_TRUE(piped.out == read_file(dir / "file.wav")) << rate << " Hz";
    }
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"corrupt.sop", "file.wav", "folder",
                                                       "song.sop", "stderr"}));

    // Standard output then carries the audio alone: the loader's complaint
    // goes to standard error.
    const PipedRun corrupt = runPiped("--render - " + (dir / "corrupt.sop"), dir);
    EXPECT_EQ(WEXITSTATUS(corrupt.status), 1);
    EXPECT_TRUE(corrupt.out.empty());
    // rfind with position 0 looks at the beginning alone, so the loader's line has to come before
    // the program's own message.
    EXPECT_EQ(corrupt.err.rfind("Corrupt SOP File....\n", 0), 0u) << corrupt.err;
    EXPECT_NE(corrupt.err.find("not a SOP file"), std::string::npos) << corrupt.err;
}

TEST(CommandLine, ARenderThroughALinkChangesTheFileItNamesAndKeepsTheLink) {
    SongDir dir;
    std::ofstream(dir / "folder/real.wav") << "old";
    // The target is relative, so it is looked up from the folder that holds the link, not from
    // where the test runs.
    fs::create_symlink("folder/real.wav", dir / "link.wav");
    const ProgramRun run = run_fmdeck({"--render", dir / "link.wav", "--seconds", "1", dir.song()});
    ASSERT_EQ(run.code, 0) << run.err;
    // is_symlink looks at the link itself: had the render put a new file in its place, this would
    // be false.
    EXPECT_TRUE(fs::is_symlink(dir / "link.wav"));
    const std::vector<uint8_t> wav = read_file(dir / "folder/real.wav");
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"corrupt.sop", "folder", "link.wav", "song.sop"}));
}

// A link that another user planted in a shared folder (the system's
// temporary folder is one) is refused: the run fails, and the file the link
// names stays as it was.
TEST(CommandLine, ARenderThroughALinkAnotherUserPlantedIsRefused) {
    // The link has to belong to somebody else, which takes a second user to run as. Without one
    // the test is skipped with the reason.
    if (const std::string why = other_user_missing(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    SongDir dir;
    // Lets the other user pass through the scratch folder to reach the shared one inside it.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_TRUE(dir.add_folder("shared"));
    // Open to all for writing, with the sticky bit set, the usual mode of a system's temporary
    // folder.
    ASSERT_EQ(::chmod((dir / "shared").c_str(), 01777), 0);
    std::ofstream(dir / "folder/root.conf") << "this user's own";
    // The other user runs `ln`, so the link is theirs while the file it names belongs to the user
    // running the test.
    ASSERT_EQ(run_as_other_user({"ln", "-s", dir / "folder/root.conf", dir / "shared/render.wav"}),
              0);
    const ProgramRun run =
        run_fmdeck({"--render", dir / "shared/render.wav", "--seconds", "1", dir.song()});
    // A failed run, not bad usage: the command line itself is in order.
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("cannot write \"" + dir / "shared/render.wav" +
                           "\": it is a symbolic link that another user"),
              std::string::npos)
        << run.err;
    // The render must not have written through the link before refusing it.
    const std::vector<uint8_t> kept = read_file(dir / "folder/root.conf");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "this user's own");
}

// The built program with its standard output and error on the descriptors
// given, and LC_ALL set to `locale` when one is given; its exit status.
int runProgramOn(const std::vector<std::string>& args, int out_fd, int err_fd,
                 const char* locale = nullptr) {
    const std::string program = (fs::path(FMDECK_BINARY_DIR) / "src" / "fmdeck").string();
    // Owns the text that argv points into. It has to be complete before the first pointer is
    // taken, since a growing vector moves its strings.
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    // The child swaps its output descriptors and then turns into the program. If execv fails,
    // _exit leaves with 127 without running the exit handlers copied from the test program.
    if (child == 0) {
        if (locale != nullptr) {
            ::setenv("LC_ALL", locale, 1);
        }
        ::dup2(out_fd, STDOUT_FILENO);
        ::dup2(err_fd, STDERR_FILENO);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A program ended by a signal has no exit status; -1 cannot be mistaken for one of its codes.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What standard output really is decides: a terminal however it is named,
// or the song itself that the shell appends to, is refused.
TEST(CommandLine, StandardOutputIsJudgedByWhatItIs) {
    SongDir dir;
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.opened());
    // Opened once and shared by the runs below. They also share its file position, so their
    // messages follow one another instead of overwriting each other.
    const int err = ::open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Three names for the same terminal: two that lead to standard output by way of its
    // descriptor, and the terminal's own path.
    for (const std::string& name :
         {std::string("/dev/stdout"), std::string("/proc/self/fd/1"), terminal.path()}) {
        EXPECT_EQ(runProgramOn({"--render", name, "--seconds", "1", dir.song()},
                               terminal.program_fd(), err),
                  2)
            << name;
    }
    const std::vector<uint8_t> said = read_file(dir / "err");
    EXPECT_NE(std::string(said.begin(), said.end()).find("\"/dev/stdout\": it is a terminal"),
              std::string::npos);
    // The refusal has to come before the first byte of the header is written.
    EXPECT_EQ(terminal.take(), "") << "no byte of the sound on the terminal";

    const std::vector<uint8_t> song = read_file(dir.song());
    // Appending is what the shell does for >>. The descriptor gives the program no name to
    // compare, so it has to recognise the song by the file behind it.
    const int appended = ::open(dir.song().c_str(), O_WRONLY | O_APPEND);
    EXPECT_EQ(runProgramOn({"--render", "-", "--seconds", "1", dir.song()}, appended, err), 2);
    ::close(appended);
    ::close(err);
    EXPECT_EQ(read_file(dir.song()), song) << "--render - song.sop >> song.sop";
    // Read again, because the file has grown by the last run's message since `said` was taken.
    const std::vector<uint8_t> message = read_file(dir / "err");
    EXPECT_NE(
        std::string(message.begin(), message.end()).find("standard output is the song itself"),
        std::string::npos);
}

// In the C locale the terminal shows ASCII: a name or a title holding
// "\u255B" (0xE2 0x95 0x9B in UTF-8) is escaped, and no byte of 0x80-0x9F,
// which 8-bit terminals take for controls, reaches it.
TEST(CommandLine, NamesAndTitlesReachATerminalInItsCharacterSet) {
    SongDir dir;
    const std::string name = dir / "box \xe2\x95\x9b.sop";
    // The file name holds the character as three bytes of UTF-8, the title as one byte of the DOS
    // character set, so both ways to the terminal are covered.
    SopBuilder()
        .title("Box \xbe")  // the same character in code page 437
        .ticksPerBeat(48)
        .addTrack({SopEvent::note(0, 69, 96), SopEvent::volume(96, 100)})
        .save(name);
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.opened());
    // The second song does not exist, so one run prints a report and an error, both on the same
    // terminal, and ends with 1.
    EXPECT_EQ(runProgramOn({"--info", name, dir / "gone \xe2\x95\x9b.sop"}, terminal.program_fd(),
                           terminal.program_fd(), "C"),
              1);
    std::string shown = terminal.read_until("no such file");
    // The first read stops at the error, which may come before the report or after it; what is
    // still missing is then waited for and added.
    for (const char* part : {"no such file", "one pass"}) {  // the two streams in either order
        if (shown.find(part) == std::string::npos) {
            shown += terminal.read_until(part);
        }
    }
    EXPECT_NE(shown.find("box \\xE2\\x95\\x9B.sop\""), std::string::npos) << shown;
    // The title's single byte comes out as the same three escapes as in the file name: it was
    // converted to UTF-8 first and escaped after that.
    EXPECT_NE(shown.find("Box \\xE2\\x95\\x9B"), std::string::npos) << shown;
    EXPECT_NE(shown.find("gone \\xE2\\x95\\x9B.sop\": no such file"), std::string::npos) << shown;
    // Covers everything shown, not just the two names. The cast is needed because a plain char may
    // be signed, and bytes from 0x80 up would then compare as negative.
    for (const char c : shown) {
        EXPECT_LT(static_cast<uint8_t>(c), 0x80) << shown;
    }
}

// Ctrl+C, SIGTERM or a hangup in the middle of a render: no temporary is
// left, an older file stays as it was, and the program ends by the signal.
TEST(CommandLine, ASignalInTheMiddleOfARenderLeavesNoFileBehind) {
    const fs::path program = fs::path(FMDECK_BINARY_DIR) / "src" / "fmdeck";
    // Each signal gets a new folder, so what one run leaves behind cannot hide or spoil the next.
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SongDir dir;
        std::ofstream(dir / "out.wav") << "old";
        // The strings are made before the fork, so the child has nothing left to do but hand their
        // pointers to execl.
        const std::string wav = dir / "out.wav";
        const std::string vgm = dir / "out.vgm";
        const std::string song = dir.song();
        const pid_t child = ::fork();
        if (child == 0) {
            ::execl(program.c_str(), "fmdeck", "--render", wav.c_str(), "--vgm", vgm.c_str(),
                    "--seconds", "3000", song.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Limits the wait to 20 seconds: should the files never appear, the test fails below
        // instead of hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The folder starts with four entries (corrupt.sop, folder, out.wav and song.sop). Six
        // mean that the temporaries of the sound file and of the VGM file are there, so the signal
        // comes in the middle of the render, which at 3000 seconds is long enough to still be
        // running.
        while (dir.entries().size() < 6 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(dir.entries().size(), 6u) << "two temporaries beside the song files";
        ::kill(child, signal_number);
        int status = 0;
        ::waitpid(child, &status, 0);
        // The program has to die of the signal itself, not clean up and exit with a code, so that
        // a shell or a script that started it can see why it ended.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number)
            << strsignal(signal_number) << ": status " << status;
        EXPECT_EQ(dir.entries(),
                  (std::vector<std::string>{"corrupt.sop", "folder", "out.wav", "song.sop"}))
            << strsignal(signal_number);
        // The older file must hold its old bytes, as the unfinished render lived under another
        // name.
        const std::vector<uint8_t> old = read_file(dir / "out.wav");
        EXPECT_EQ(std::string(old.begin(), old.end()), "old");
    }
}

// The band song in a folder of its own, and renders of it read back.
class BandDir : public ScratchFolder {
public:
    BandDir() {
        const std::vector<uint8_t> bytes = band_song();
        add_file("band.sop", bytes);
    }
    std::string song() const { return *this / "band.sop"; }

    // Renders with these options to `name` and reads the file back.
    SoundRead render(const std::string& name, std::vector<std::string> options) const {
        // `options` is a copy of the caller's list, so it can be extended: the output goes in
        // front and the song last, with the test's own options between them.
        options.insert(options.begin(), {"--render", *this / name});
        options.push_back(song());
        const ProgramRun run = run_fmdeck(options);
        // Does not stop the test on failure. The file is still read, and the caller sees what went
        // wrong in the error of the result.
        EXPECT_EQ(run.code, 0) << run.err;
        return read_sound_file(*this / name);
    }
};

TEST(CommandLine, EachFormatHoldsTheRenderWithTheTitle) {
    const BandDir dir;
    const SoundRead wav = dir.render("band.wav", {});
    ASSERT_EQ(wav.error, "");
    // Makes sure that the comparisons below have real sound to work on.
    ASSERT_GT(wav.samples.size(), 100000u);
    // A second reference, since Opus does not take 44100 Hz: its file can only be compared with a
    // render at 48000.
    const SoundRead wav48 = dir.render("band48.wav", {"--rate", "48000"});
    struct Case {
        std::string name;
        std::vector<std::string> options;
        bool lossless;
    };
    // The last name has no extension, so its format comes from --format alone. The coders that
    // lose detail run at their best quality, to keep the comparison below meaningful.
    const Case cases[] = {
        {"a.wav", {"--bits", "24"}, true},
        {"b.wav", {"--bits", "32f"}, true},
        {"c.flac", {}, true},
        {"d.flac", {"--bits", "24"}, true},
        {"e.ogg", {"--quality", "10"}, false},
        {"f.opus", {"--quality", "10"}, false},
        {"g.mp3", {"--quality", "10"}, false},
        {"h", {"--format", "flac"}, true},
    };
    for (const Case& c : cases) {
        const SoundRead read = dir.render(c.name, c.options);
        ASSERT_EQ(read.error, "") << c.name;
        // Picked by the rate that the file states, not by its name.
        const SoundRead& reference = read.rate_hz == 48000 ? wav48 : wav;
        EXPECT_EQ(read.samples.size(), reference.samples.size()) << c.name;
        if (c.lossless) {
            // Holds across sample widths too: 24-bit and float files must read back as the same
            // values as the 16-bit reference.
            EXPECT_TRUE(read.samples == reference.samples) << c.name << ": the same samples";
        } else {
            // In step with the render (a perceptual coder keeps the sound, not
            // the wave): nearer to it than a frame later.
            const double inStep = snr_db(reference.shorts(), read.samples);
            // Leaving out the first two samples, one frame of two channels, shifts the sound by
            // one frame.
            const std::vector<double> later(read.samples.begin() + 2, read.samples.end());
            EXPECT_GT(inStep, 5) << c.name;
            // If the coder's delay were not taken out, the shifted copy would fit as well or
            // better. In step, the unshifted one must win by more than 2 dB.
            EXPECT_GT(inStep, snr_db(reference.shorts(), later) + 2) << c.name;
        }
        EXPECT_EQ(read.title, bandSongTitle) << c.name;
        // Compares the beginning alone, which leaves room for further text after the program's
        // name and version.
        EXPECT_EQ(read.software.rfind("fmdeck 0.1.0", 0), 0u) << c.name << ": " << read.software;
    }
    EXPECT_EQ(wav.title, bandSongTitle);
}

TEST(CommandLine, AStartGivesTheTailOfTheFullRender) {
    const BandDir dir;
    for (const std::string rate : {"49716", "44100"}) {
        const std::vector<int16_t> full = dir.render("full.wav", {"--rate", rate}).shorts();
        const std::vector<int16_t> tail =
            dir.render("tail.wav", {"--rate", rate, "--start", "1.3"}).shorts();
        // Frames left out by the start, rounded to the nearest: 1.3 * 49716 = 64630.8 gives 64631,
        // and 1.3 * 44100 gives 57330.
        const auto skipped = static_cast<size_t>(std::llround(1.3 * std::stoi(rate)));
        // The samples of both channels stand in one list, so a frame counts twice.
        ASSERT_EQ(tail.size(), full.size() - 2 * skipped) << rate;
        EXPECT_TRUE(std::equal(tail.begin(), tail.end(), full.begin() + 2 * skipped))
            << "at " << rate << " Hz the frames are the full render's";
        // A fixed length from the start: the tail of a render as long from
        // the song's start.
        const std::vector<int16_t> longer =
            dir.render("longer.wav", {"--rate", rate, "--seconds", "1.8"}).shorts();
        const std::vector<int16_t> part =
            dir.render("part.wav", {"--rate", rate, "--start", "1.3", "--seconds", "0.5"}).shorts();
        // The lengths only agree if start and end are rounded consistently: at 49716 Hz, 1.8
        // seconds are 89489 frames, less 64631 leaves 24858, which is just what 0.5 seconds make.
        ASSERT_EQ(part.size(), longer.size() - 2 * skipped) << rate;
        EXPECT_TRUE(std::equal(part.begin(), part.end(), longer.begin() + 2 * skipped)) << rate;
    }
}

TEST(CommandLine, EveryTimeThatIsPrintedReadsBackAsThatTime) {
    // The values sit on both sides of a full minute and a full hour, where the printed form
    // changes. They are whole tenths, as the printed time has a single decimal.
    for (const double seconds : {0.0, 0.5, 40.0, 59.9, 61.3, 3599.9, 3600.0, 3723.5, 45296.7}) {
        const std::string text = minutesAndSeconds(seconds);
        const std::optional<double> back = parseTime(text);
        // Stops here when the text does not parse, because the next line reads the value.
        ASSERT_TRUE(back) << text;
        EXPECT_NEAR(*back, seconds, 1e-9) << text;
    }
}

TEST(CommandLine, AFixedLengthIsTheStartOfEveryLongerRender) {
    // Cut from an endless render, its last frames too (the filter takes the
    // song past the cut), at one rounding: S x rate frames.
    const BandDir dir;
    for (const std::string rate : {"8000", "44100", "48000"}) {
        const std::vector<int16_t> ten =
            dir.render("ten.wav", {"--rate", rate, "--seconds", "10"}).shorts();
        // The same five seconds written as m:ss, so this form of a length is tried as well.
        const std::vector<int16_t> five =
            dir.render("five.wav", {"--rate", rate, "--seconds", "0:05"}).shorts();
        // Two channels, five seconds, `rate` frames each: 80000 samples at 8000 Hz.
        ASSERT_EQ(five.size(), 2 * 5 * static_cast<size_t>(std::stoi(rate))) << rate;
        EXPECT_TRUE(std::equal(five.begin(), five.end(), ten.begin())) << rate;
    }
    // A length with a fraction: 3.3 * 8000 = 26400 frames.
    EXPECT_EQ(dir.render("odd.wav", {"--rate", "8000", "--seconds", "3.3"}).frames, 26400);
    // A time as m:ss is the same time in seconds.
    dir.render("a.wav", {"--start", "0:01.5", "--seconds", "0:02"});
    dir.render("b.wav", {"--start", "1.5", "--seconds", "2"});
    // The files are compared whole, header and tags included.
    EXPECT_EQ(read_file(dir / "a.wav"), read_file(dir / "b.wav"));
}

TEST(CommandLine, ARenderReplacesItsFileUnlessToldToKeepIt) {
    const BandDir dir;
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    ASSERT_TRUE(dir.add_file("out.wav", old));
    const ProgramRun kept =
        run_fmdeck({"--render", dir / "out.wav", "--no-clobber", "--seconds", "1", dir.song()});
    // Skipping is what --no-clobber asked for, so it counts as success, and the message says which
    // file was kept.
    EXPECT_EQ(kept.code, 0);
    EXPECT_EQ(kept.err, "fmdeck: skipped \"" + dir.song() + "\": \"" + dir / "out.wav" +
                            "\" exists (--no-clobber keeps it)\n");
    EXPECT_EQ(read_file(dir / "out.wav"), old);
    // As sox does, a render replaces its file; --force says so outright.
    for (const std::vector<std::string>& flags : {std::vector<std::string>{}, {"--force"}}) {
        // Puts the old file back, so the second turn does not start from the sound file that the
        // first one wrote.
        fs::remove(dir / "out.wav");
        ASSERT_TRUE(dir.add_file("out.wav", old));
        std::vector<std::string> args = {"--render", dir / "out.wav", "--seconds", "1"};
        args.insert(args.end(), flags.begin(), flags.end());
        args.push_back(dir.song());
        const ProgramRun replaced = run_fmdeck(args);
        EXPECT_EQ(replaced.code, 0) << replaced.err;
        // One second at the default rate; the three old bytes could not be read as that.
        EXPECT_EQ(read_sound_file(dir / "out.wav").frames, 44100);
    }
}

TEST(CommandLine, ARenderThatCannotBeWhatWasMeantSaysSo) {
    const BandDir dir;
    // Two oddities in one command line, a fade longer than the render and tracks without events.
    // Both are told, in this order, and the render is still made.
    const ProgramRun run = run_fmdeck({"--render", dir / "a.wav", "--seconds", "2", "--fade", "3",
                                       "--solo", "2,15-16", dir.song()});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err,
              "fmdeck: the fade of 0:03.0 is longer than the render, 0:02.0: all of it fades out\n"
              "fmdeck: tracks 15, 16 have no events that play\n");
    const ProgramRun silent = run_fmdeck({"--render", dir / "a.wav", "--solo", "20", dir.song()});
    EXPECT_EQ(silent.err,
              "fmdeck: track 20 has no events that play: the --solo render is silent\n");
    // The same render as the one before, so the warning is due, but -q has to hold back both the
    // warning and the progress bar.
    const ProgramRun quiet =
        run_fmdeck({"--render", dir / "a.wav", "--solo", "20", "-q", dir.song()}, true);
    EXPECT_EQ(quiet.err, "") << "no warning, no bar";
}

TEST(CommandLine, TheSoloRendersOfEveryTrackAddUpToTheFullRender) {
    const BandDir dir;
    const std::vector<int16_t> full = dir.render("full.wav", {"--rate", "49716"}).shorts();
    // Wider than the samples, as the sum of 20 tracks can reach 20 * 32767 = 655340.
    std::vector<int32_t> sum(full.size(), 0);
    // Goes through all 20 tracks, with and without events. One that has none must give silence of
    // full length, not a shorter file.
    for (int track = 1; track <= 20; ++track) {
        const std::vector<int16_t> solo =
            dir.render("solo.wav", {"--rate", "49716", "--solo", std::to_string(track)}).shorts();
        ASSERT_EQ(solo.size(), full.size()) << track;
        for (size_t i = 0; i < solo.size(); ++i) {
            sum[i] += solo[i];
        }
    }
    // Where the full render clipped, the sum of its parts would differ rightly. The exact
    // comparison below holds for sound that stays within the range.
    ASSERT_TRUE(std::all_of(sum.begin(), sum.end(), [](int32_t v) { return std::abs(v) < 32767; }))
        << "the fixture must not clip";
    EXPECT_TRUE(std::equal(full.begin(), full.end(), sum.begin())) << "sample for sample";

    // At another rate each file is rounded on its own: 20 of them add up
    // to the full render within 10 of the last bit.
    const std::vector<int16_t> full44 = dir.render("full44.wav", {}).shorts();
    std::vector<int32_t> sum44(full44.size(), 0);
    for (int track = 1; track <= 20; ++track) {
        const std::vector<int16_t> solo =
            dir.render("solo44.wav", {"--solo", std::to_string(track)}).shorts();
        ASSERT_EQ(solo.size(), full44.size()) << track;
        for (size_t i = 0; i < solo.size(); ++i) {
            sum44[i] += solo[i];
        }
    }
    // Each of the 20 solos is rounded by up to half a step and so is the full render: 20 * 0.5 +
    // 0.5 = 10.5, and as the difference is a whole number it cannot pass 10.
    int32_t furthest = 0;
    for (size_t i = 0; i < full44.size(); ++i) {
        furthest = std::max(furthest, std::abs(sum44[i] - full44[i]));
    }
    EXPECT_LE(furthest, 10);

    // Muting two tracks is the full render less their solos.
    const std::vector<int16_t> muted =
        dir.render("muted.wav", {"--rate", "49716", "--mute", "2,7-7"}).shorts();
    // "2,7" here and "2,7-7" for the muted render name the same tracks; a range may begin and end
    // at one track.
    const std::vector<int16_t> two =
        dir.render("two.wav", {"--rate", "49716", "--solo", "2,7"}).shorts();
    for (size_t i = 0; i < full.size(); ++i) {
        // Exact because both renders run at the chip's own rate, without any conversion to round
        // them. ASSERT ends the test at the first sample that differs, sparing a message for each
        // one after it.
        ASSERT_EQ(muted[i] + two[i], full[i]) << "sample " << i;
    }
}

TEST(CommandLine, EachStemIsTheSoloRenderOfItsTrack) {
    // One run for every track: each file the --solo render of its track,
    // byte for byte, in rhythm mode and melodic, beside the mix or alone.
    for (const bool rhythm : {true, false}) {
        ScratchFolder dir;
        ASSERT_TRUE(dir.add_file("band.sop", band_song(rhythm, 0x1C3)));
        const std::string song = dir / "band.sop";
        // The mix is FLAC and no --format is given, so the expected names show that the stems take
        // their format from the mix.
        const ProgramRun run = run_fmdeck({"--render", dir / "mix.flac", "--stems", dir / "stems",
                                           "--seconds", "2.5", "--fade", "1", song});
        ASSERT_EQ(run.code, 0) << run.err;
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir / "stems")) {
            names.push_back(entry.path().filename().string());
        }
        // A directory iterator promises no order, and the expected list is sorted.
        std::sort(names.begin(), names.end());
        const std::vector<std::string> expected =
            rhythm ? std::vector<std::string>{"01-Tone.flac", "02-Tone.flac", "07-Drum.flac",
                                              "08-Drum.flac", "09-Drum.flac"}
                   : std::vector<std::string>{"01-Tone.flac", "02-Tone.flac", "07-Tone.flac",
                                              "08-Tone.flac", "09-Tone.flac"};
        EXPECT_EQ(names, expected);
        for (const std::string& name : names) {
            // Takes the track's number from the file name and drops its leading zero:
            // "07-Drum.flac" gives "7".
            const std::string track = std::to_string(std::stoi(name.substr(0, 2)));
            // Length and fade have to be those of the run with the stems, or the files could not
            // be equal.
            const ProgramRun solo = run_fmdeck({"--render", dir / "solo.flac", "--solo", track,
                                                "--seconds", "2.5", "--fade", "1", song});
            ASSERT_EQ(solo.code, 0) << solo.err;
            // Whole files are compared, so the tags must agree as well as the samples.
            EXPECT_EQ(read_file(dir / ("stems/" + name)), read_file(dir / "solo.flac"))
                << name << (rhythm ? " in rhythm mode" : " melodic");
        }
        // Without a mix there is no extension to follow, and the stems become WAV files. Passes
        // and the chip's rate replace the fixed length tried above.
        const ProgramRun alone =
            run_fmdeck({"--stems", dir / "alone", "--loops", "1", "--rate", "49716", song});
        ASSERT_EQ(alone.code, 0) << alone.err;
        const ProgramRun solo =
            run_fmdeck({"--render", dir / "solo.wav", "--solo", "7", "--rate", "49716", song});
        // The first eight characters of the third name with a new extension: "07-Drum." and "wav"
        // make "07-Drum.wav", the track of the solo render above.
        EXPECT_EQ(read_file(dir / ("alone/" + expected[2].substr(0, 8) + "wav")),
                  read_file(dir / "solo.wav"));
    }
}

TEST(CommandLine, AReplayGainRenderAtItsOwnGainMeasuresTheReference) {
    const BandDir dir;
    const ProgramRun tagged = run_fmdeck({"--render", dir / "a.flac", "--replaygain", dir.song()});
    ASSERT_EQ(tagged.code, 0) << tagged.err;
    const std::string said = "fmdeck: ReplayGain ";
    ASSERT_EQ(tagged.err.rfind(said, 0), 0u) << tagged.err;
    // Cuts out the number between the fixed beginning and the next space, sign included, in a form
    // that --gain can take as it is.
    const std::string gain =
        tagged.err.substr(said.size(), tagged.err.find(' ', said.size()) - said.size());
    // The circle closes here: a song rendered with the gain measured for it should come out at the
    // reference loudness.
    const ProgramRun applied = run_fmdeck({"--render", dir / "b.wav", "--gain", gain, dir.song()});
    ASSERT_EQ(applied.code, 0) << applied.err;
    const std::vector<int16_t> samples = read_sound_file(dir / "b.wav").shorts();
    LoudnessMeter meter(44100);
    // The meter counts frames, and a frame is two samples.
    meter.add(samples.data(), samples.size() / 2);
    EXPECT_NEAR(meter.loudness(), replay_gain_reference_lufs, 0.1) << "at " << gain << " dB";

    // The same figures from --info, which renders a pass as a render does.
    const ProgramRun info = run_fmdeck({"--info", "--loudness", "--json", dir.song()});
    // JSON allows no plus sign before a number, so a gain printed as "+4.10" is looked for as
    // "4.10".
    EXPECT_NE(
        info.out.find(",\"replaygain_db\":" + std::string(gain[0] == '+' ? gain.substr(1) : gain)),
        std::string::npos)
        << info.out;
    // Tags go into a file: a stream cannot take them afterwards.
    const ProgramRun streamed = run_fmdeck({"--render", "-", "--replaygain", dir.song()});
    EXPECT_EQ(streamed.code, 2);
}

TEST(CommandLine, GainActsAfterTheChipAndWhatClipsIsCounted) {
    const BandDir dir;
    const std::vector<int16_t> full = dir.render("full.wav", {"--rate", "49716"}).shorts();
    // -6.0206 dB is a factor of 10^(-6.0206 / 20), or one half.
    const std::vector<int16_t> half =
        dir.render("half.wav", {"--rate", "49716", "--gain", "-6.0206"}).shorts();
    ASSERT_EQ(half.size(), full.size());
    for (size_t i = 0; i < full.size(); ++i) {
        // Rounding to a whole number takes up to 0.5; the last hundredth is for the gain, which is
        // not one half to the last digit.
        ASSERT_NEAR(half[i], full[i] / 2.0, 0.51) << "sample " << i;
    }
    // +30 dB multiplies the samples by about 32, far more than the song has room for.
    const ProgramRun loud = run_fmdeck({"--render", dir / "loud.wav", "--gain", "+30", dir.song()});
    EXPECT_EQ(loud.code, 0);
    EXPECT_NE(loud.err.find("fmdeck: the gain of +30.0 dB clipped "), std::string::npos)
        << loud.err;
    // The count belongs to clipping, not to the use of --gain: a render made softer must say
    // nothing.
    const ProgramRun quiet =
        run_fmdeck({"--render", dir / "quiet.wav", "--gain", "-3", dir.song()});
    EXPECT_EQ(quiet.err, "") << "nothing clipped, nothing said";
}

TEST(CommandLine, TheVgmFileIsTaggedWithTheTitleAndTheSystem) {
    const BandDir dir;
    const ProgramRun run =
        run_fmdeck({"--render", dir / "band.wav", "--vgm", dir / "band.vgm", dir.song()});
    ASSERT_EQ(run.code, 0) << run.err;
    const std::vector<uint8_t> vgm = read_file(dir / "band.vgm");
    // Lets the header field at 0x14 be read without leaving the buffer.
    ASSERT_GT(vgm.size(), 0x80u);
    // The header states the place of the tag counted from the field itself, so the field's own
    // position 0x14 is added.
    const uint32_t gd3 = le32_at(vgm.data() + 0x14) + 0x14;
    ASSERT_LT(gd3 + 12, vgm.size());
    EXPECT_EQ(std::string(vgm.begin() + gd3, vgm.begin() + gd3 + 4), "Gd3 ");
    std::vector<std::string> texts(1);
    // The texts begin after 12 bytes: the "Gd3 " mark, a version and a length, 4 bytes each. They
    // are 16-bit characters, each text closed by a zero, and each zero opens the next entry of the
    // list.
    for (size_t i = gd3 + 12; i + 1 < vgm.size(); i += 2) {
        const uint16_t unit = le16_at(vgm.data() + i);
        if (unit == 0) {
            texts.emplace_back();
        } else {
            texts.back() += static_cast<char>(unit);  // the texts here are ASCII
        }
    }
    // The tag holds eleven texts in a fixed order. The last zero opens one entry more, which stays
    // empty.
    ASSERT_GE(texts.size(), 11u);
    // Place 0 is the track's title, 4 the system and 9 who made the file.
    EXPECT_EQ(texts[0], bandSongTitle);
    EXPECT_EQ(texts[4], "IBM PC");
    EXPECT_EQ(texts[9], "fmdeck 0.1.0");
}

TEST(CommandLine, InfoDescribesEachSongAndNamesTheOnesThatDoNotLoad) {
    const BandDir dir;
    // Gathers what the report calls unusual. Track 1 has an instrument number past the table, a
    // note of 110 and a pan of 5. Track 2 ends with a note of 120, which is expected under "never
    // played" while the count of notes of 108 and up names track 1 alone.
    SopBuilder()
        .title("Odd")
        .ticksPerBeat(48)
        .addTrack({SopEvent::instrument(0, 200), SopEvent::note(0, 110, 24), SopEvent::pan(0, 5)})
        .addTrack({SopEvent::note(0, 60, 24), SopEvent::note(24, 120, 24)})
        .save(dir / "odd.sop");
    SopBuilder().signature("vanteuX").save(dir / "bad.sop");

    // The corrupt file stands between two good ones, so finding the lines of odd.sop below shows
    // that a failure does not stop the report.
    const ProgramRun text = run_fmdeck({"--info", dir.song(), dir / "bad.sop", dir / "odd.sop"});
    EXPECT_EQ(text.code, 1) << "a song did not load";
    EXPECT_EQ(text.err, "fmdeck: cannot load \"" + dir / "bad.sop" + "\": not a SOP file\n");
    // Lines of both songs are looked for in one text; "mode" and "unusual events" therefore appear
    // with two different values.
    for (const char* expected :
         {"  title               Band Practice\n",
          "  mode                rhythm: tracks 7 to 11 are the drums",
          "  tracks with events  1-12\n", "  instruments           0 Tone\n",
          "                        1 Drum\n", "  ticks per beat      24\n",
          "  beats per measure   3\n", "  first tempo         140 beats a minute\n",
          "  unusual events      none\n", "  unusual events      1 notes of 108 and up (track 1)\n",
          "  never played        1 of the tracks (track 2)\n",
          "                      1 instrument numbers past the table (track 1)\n",
          "                      1 pan values outside 0 to 2 (track 1)\n",
          "  instruments         200 (past the table)\n", "  mode                melodic\n"}) {
        EXPECT_NE(text.out.find(expected), std::string::npos) << expected << "\n" << text.out;
    }

    // One JSON object a line, one for each song named.
    const ProgramRun json = run_fmdeck({"--info", "--json", dir.song(), dir / "bad.sop"});
    EXPECT_EQ(json.code, 1);
    const size_t newline = json.out.find('\n');
    ASSERT_NE(newline, std::string::npos);
    const std::string first = json.out.substr(0, newline);
    // Everything after the first line must be this one object. In JSON mode a song that does not
    // load still gets its line, so a reader can match lines with songs.
    EXPECT_EQ(json.out.substr(newline + 1),
              "{\"file\":\"" + dir / "bad.sop" + "\",\"error\":\"not a SOP file\"}\n");
    for (const char* expected :
         {"\"title\":\"Band Practice\"", "\"mode\":\"rhythm\"",
          "\"tracks_with_events\":[1,2,3,4,5,6,7,8,9,10,11,12]",
          "{\"number\":1,\"in_table\":true,\"name\":\"Drum\"}", "\"first_tempo\":140",
          "\"high_notes\":{\"events\":0,\"tracks\":[]}"}) {
        EXPECT_NE(first.find(expected), std::string::npos) << expected << "\n" << first;
    }

    // One pass lasts what a one-pass render lasts.
    const std::string key = "\"pass_chip_frames\":";
    const size_t at = first.find(key);
    ASSERT_NE(at, std::string::npos);
    // stoll stops at the first character that is no digit, so the rest of the object may follow
    // the number.
    const int64_t passFrames = std::stoll(first.substr(at + key.size()));
    const SoundRead chip = dir.render("one.wav", {"--rate", "49716", "--loops", "1"});
    // At the chip's own rate the frames of the file are the frames of the chip, so the counts have
    // to be equal.
    EXPECT_EQ(static_cast<int64_t>(chip.samples.size() / 2), passFrames);
    const std::string secondsKey = "\"pass_seconds\":";
    const double passSeconds = std::stod(first.substr(first.find(secondsKey) + secondsKey.size()));
    const SoundRead cd = dir.render("cd.wav", {"--loops", "1"});
    // Allows one frame at 44100 Hz, since the end of a pass seldom falls exactly on a frame of
    // that rate.
    EXPECT_NEAR(static_cast<double>(cd.samples.size() / 2) / 44100, passSeconds, 1.0 / 44100);
}

}  // namespace
}  // namespace fmdeck

namespace fmdeck {
namespace {

// Standard input taken from a file while it lives.
class StandardInputFrom {
public:
    // Keeps a duplicate of the present input before putting the file in its place. After dup2 the
    // descriptor 0 refers to the file by itself, so the first descriptor can be closed.
    explicit StandardInputFrom(const std::string& path) : saved_(::dup(STDIN_FILENO)) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0) << path;
        ::dup2(fd, STDIN_FILENO);
        ::close(fd);
    }
    // Gives the process its former input back, as the tests that follow run in the same process.
    ~StandardInputFrom() {
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
    }
    // A copy would restore and close the same saved descriptor a second time.
    StandardInputFrom(const StandardInputFrom&) = delete;
    StandardInputFrom& operator=(const StandardInputFrom&) = delete;

private:
    // The duplicate of the former standard input, owned by this object until it is destroyed.
    int saved_;
};

TEST(CommandLine, InfoSaysWhereASongStandsStillAndWalksFolders) {
    const BandDir dir;
    fs::create_directories(dir / "more/deeper");
    // The tempo drops to 0 at tick 30, long before the last event at tick 200, so the song stops
    // at the next tick, 31. It lies two folders down, to show that --info goes into subfolders.
    SopBuilder()
        .title("Still")
        .ticksPerBeat(48)
        .addTrack({SopEvent::note(0, 60, 24), SopEvent::volume(200, 100)})
        .controlTrack({SopEvent::tempo(30, 0)})
        .save(dir / "more/deeper/still.sop");
    const ProgramRun text = run_fmdeck({"--info", dir / "more"});
    // Standing still is something to report and not an error.
    EXPECT_EQ(text.code, 0) << text.err;
    EXPECT_NE(text.out.find("  stands still        at tick 31, 0:00.4 into the song (its tick "
                            "rate is 0): a pass ends there\n"),
              std::string::npos)
        << text.out;
    const ProgramRun json = run_fmdeck({"--info", "--json", dir / "more", dir.song()});
    const std::string still = "\"stands_still\":{\"tick\":31,\"seconds\":";
    const size_t at = json.out.find(still);
    ASSERT_NE(at, std::string::npos) << json.out;
    const double seconds = std::stod(json.out.substr(at + still.size()));
    const ProgramRun stillRender = run_fmdeck({"--render", dir / "still.wav", "--rate", "49716",
                                               "--loops", "3", dir / "more/deeper/still.sop"});
    EXPECT_NE(stillRender.err.find("stands still at tick 31"), std::string::npos);
    // Three passes were asked for, yet the length is that of the part before the standstill, the
    // same time that --info reports.
    EXPECT_EQ(read_sound_file(dir / "still.wav").frames, std::llround(seconds * 49716))
        << "the render ends where the song stands";
    EXPECT_NE(json.out.find("\"stands_still\":null"), std::string::npos) << "the band plays on";
    // One line for each of the two songs, whether it was found in a folder or named directly.
    EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 2);

    // The same song from standard input.
    const ProgramRun named = run_fmdeck({"--info", "--json", dir.song()});
    // In force until the end of the test; the run by name comes first because it needs nothing
    // from standard input.
    StandardInputFrom input(dir.song());
    const ProgramRun piped = run_fmdeck({"--info", "--json", "-"});
    const std::string file = "{\"file\":\"" + dir.song() + "\"";
    ASSERT_EQ(named.out.rfind(file, 0), 0u) << named.out;
    // The two reports may differ in the name alone: the file's path is replaced by "-" and the
    // rest has to match to the last byte.
    EXPECT_EQ(piped.out, "{\"file\":\"-\"" + named.out.substr(file.size()));
}

TEST(CommandLine, ASongFromStandardInputRendersAsTheFile) {
    const BandDir dir;
    dir.render("file.flac", {"--seconds", "2"});
    {
        // The block around it ends its life after this run, so the former input is back before the
        // corrupt song takes its place.
        StandardInputFrom input(dir.song());
        const ProgramRun run =
            run_fmdeck({"--render", dir / "piped.flac", "--seconds", "0:02", "-"});
        EXPECT_EQ(run.code, 0) << run.err;
    }
    // The length was given once as "2" and once as "0:02", and the bytes must still agree, tags
    // included.
    EXPECT_EQ(read_file(dir / "piped.flac"), read_file(dir / "file.flac"));
    SopBuilder().signature("vanteuX").save(dir / "bad.sop");
    StandardInputFrom corrupt(dir / "bad.sop");
    const ProgramRun bad = run_fmdeck({"--render", dir / "bad.wav", "-"});
    EXPECT_EQ(bad.code, 1);
    // The message speaks of standard input instead of quoting "-" like a file's name.
    EXPECT_EQ(bad.err, "fmdeck: cannot load standard input: not a SOP file\n");
    EXPECT_EQ(bad.out, "Corrupt SOP File....\n") << "the loader's own word";
}

TEST(CommandLine, TheDemoSongRendersToTheSameFileEveryTime) {
    const std::string song = std::string(FMDECK_BINARY_DIR) + "/demo/harbour-lights.sop";
    // The song is a product of the build. A build without it skips the test instead of failing it.
    if (!fs::exists(song)) {
        GTEST_SKIP() << song << " is not built";
    }
    ScratchFolder dir;
    std::vector<std::vector<uint8_t>> renders;
    for (const char* name : {"first.wav", "second.wav"}) {
        const ProgramRun run = run_fmdeck({"--render", dir / name, song});
        ASSERT_EQ(run.code, 0) << run.err;
        renders.push_back(read_file(dir / name));
    }
    // Compared inside EXPECT_TRUE, so a difference does not print all the bytes of two renders.
    EXPECT_TRUE(renders[0] == renders[1]);
    // Its one pass: the start delay of 10 ticks at 120 beats a minute (48
    // ticks a second), then 16 bars of 4 beats of 24 ticks at 96 beats a
    // minute, 38 ticks a second (38.4, truncated), on a timer slot that fires
    // 1.000186 times a second for each 1 of its rate.
    const WavData data = wavData(renders[0]);
    // Four bytes a frame, two channels of 16 bits, at 44100 frames a second.
    const double seconds = data.bytes / 4.0 / 44100;
    // 10 / 48 is 0.21 and 1536 / 38 is 40.42, together 40.63, or 40.62 after the timer's factor.
    // With 38.4 ticks a second it would be 40.20, well outside the tolerance, so this also pins
    // down the truncated rate.
    EXPECT_NEAR(seconds, (10 / 48.0 + 16 * 4 * 24 / 38.0) / 1.000186, 0.05);
    // Counts the bytes of the samples from 0x41 to 0xBF. Silence consists of zero bytes and adds
    // none, so a high count means that there is sound in the file.
    const auto loud =
        std::count_if(renders[0].begin() + static_cast<std::ptrdiff_t>(data.offset),
                      renders[0].end(), [](uint8_t byte) { return byte > 0x40 && byte < 0xC0; });
    EXPECT_GT(loud, 1000) << "the song is heard";
}

}  // namespace
}  // namespace fmdeck
