// The demo songs as the program plays and renders them, kept as SHA-256
// digests: the sound files and register records of `--render`, the
// library's frames across a seek back, and the player screen's pictures,
// the chip's frames and the exit text of the program run with its keys.
// Whatever is rebuilt beneath the front ends, these bytes stay the same.
#include <fmdeck/fmdeck.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/pc/text_raster.h"
#include "program/deck.h"
#include "program/main_program.h"
#include "testing/demo_score.h"
#include "testing/program_run.h"
#include "testing/scratch_folder.h"
#include "testing/sha256.h"
#include "testing/working_directory.h"

namespace fmdeck {
namespace {

std::string digestOf(const std::vector<int16_t>& samples) {
    return sha256_hex({reinterpret_cast<const uint8_t*>(samples.data()), 2 * samples.size()});
}

std::string digestOf(const std::string& text) {
    return sha256_hex({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

std::string digestOfFile(const std::string& path) {
    return sha256_hex(read_file(path));
}

struct DemoSong {
    const char* name;
    // `--render` at 44.1 kHz with its register records, and at the chip's
    // rate for two passes.
    const char* wav44k;
    const char* opl;
    const char* vgm;
    const char* wavChipTwoPasses;
    // The library at 48 kHz: two seconds, a seek back to one, two more.
    const char* library;
    // The program run: the picture with the pan meters, the picture with
    // the plain bars after the keys, the chip's frames, the exit text.
    const char* panPicture;
    const char* barPicture;
    const char* liveFrames;
    const char* exitText;
};

const DemoSong demoSongs[] = {
    {"harbour-lights", "f05fcb5cd54577fcff3c5d7f7aaa2a56728f74bac66a28c41a722f7852fe06ea",
     "e95f233d6c6522d0a173ca9917255c00532d31756e9834422d585d97b16c1e19",
     "49e09aad77cbc8ece83acf4e7fbf3e82841d5f50ea431c21ccd4e078c7fe37e7",
     "3c06efb056707000619d0f886552f074ae73b61e431f393c585778cca87172e9",
     "5b59856364612737d4a866b7b67c4753b3970c359e3c96788d9f1813f37f5255",
     "6f68205cb5005925852126dcc6cad7984570cb73a3e9061ec0e52f9851edae53",
     "3124d5f4cd806c6365790c34eb309c5bf95390f0d5de93200660ea4ec3ad6d81",
     "841a3616dc214af3c398db99b0fb5903501d5c9e433a3ca05361615f3f783195",
     "4340c93dce19b3a129d6e29054d2d3c8dbd5d64e044c9104b54e332fb2f77a36"},
    {"night-drive", "1746afe6a37094e8d974c5f9d8601631514f80408733d3ee6713f382cbf20855",
     "30e85a9a21f58c9d90078f47359dbc43ead366f3ee5c157c6d842928bd580f81",
     "fc3c6d55280078c13d3b1318ac7b2af723d32763e06b700e4115d23ed724da7f",
     "922f325f205096b0038976e9507642597ccf98a5ec08520b87a836b72748f7f3",
     "3691f44003c6a7478ffc69f864258d045dffe3daaf089829c372a46ad678de03",
     "2a9efbd85de9d60a8a079b7c12fb737076ef597d991dd6ba85e646e46a01aaff",
     "f330c7db1003985f0125e0ca432527c4992428d7dd0b84713561b59e6265e4e5",
     "2993f0e35f8e7e2dcf4feb9d0fc6544686ba835e3f48a7f1ff7f625401998758",
     "4340c93dce19b3a129d6e29054d2d3c8dbd5d64e044c9104b54e332fb2f77a36"},
};

// Writes the demo song into the folder and gives its path.
std::string demoSongFile(const ScratchFolder& folder, const char* name) {
    const ScoreResult score = demo_score(name);
    EXPECT_TRUE(score.ok) << score.error;
    const std::string file = std::string(name) + ".sop";
    EXPECT_TRUE(folder.add_file(file, score.song.bytes()));
    return folder / file;
}

TEST(DemoDigests, TheRendersOfTheCommandLine) {
    for (const DemoSong& demo : demoSongs) {
        // The record names the song as given: a name in the current folder.
        const ScratchFolder folder;
        const KeepWorkingDirectory keep;
        ASSERT_EQ(::chdir(folder.path().c_str()), 0);
        demoSongFile(folder, demo.name);
        const std::string song = std::string(demo.name) + ".sop";
        const ProgramRun run =
            run_fmdeck({"--render", "a.wav", "--dump-opl", "a.opl", "--vgm", "a.vgm", song});
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(digestOfFile(folder / "a.wav"), demo.wav44k) << demo.name;
        EXPECT_EQ(digestOfFile(folder / "a.opl"), demo.opl) << demo.name;
        EXPECT_EQ(digestOfFile(folder / "a.vgm"), demo.vgm) << demo.name;
        const ProgramRun chip =
            run_fmdeck({"--render", folder / "b.wav", "--rate", "49716", "--loops", "2", song});
        ASSERT_EQ(chip.code, 0) << chip.err;
        EXPECT_EQ(digestOfFile(folder / "b.wav"), demo.wavChipTwoPasses) << demo.name;
    }
}

TEST(DemoDigests, TheLibrarysFramesAcrossASeekBack) {
    constexpr int rate = 48000;
    for (const DemoSong& demo : demoSongs) {
        const ScoreResult score = demo_score(demo.name);
        ASSERT_TRUE(score.ok) << score.error;
        const std::vector<uint8_t> bytes = score.song.bytes();
        int error = 0;
        fmdeck_song* player = fmdeck_open_memory(bytes.data(), bytes.size(), rate, &error);
        ASSERT_NE(player, nullptr) << error;
        fmdeck_set_passes(player, 1);
        std::vector<int16_t> frames(2 * 4 * rate);
        EXPECT_EQ(fmdeck_render_s16(player, frames.data(), 2 * rate), size_t{2 * rate});
        EXPECT_EQ(fmdeck_seek_seconds(player, 1.0), FMDECK_OK);
        EXPECT_EQ(fmdeck_render_s16(player, frames.data() + 4 * rate, 2 * rate), size_t{2 * rate});
        fmdeck_close(player);
        EXPECT_EQ(digestOf(frames), demo.library) << demo.name;
    }
}

// Scan codes of the keys the run types.
constexpr uint8_t scanUp = 0x48;
constexpr uint8_t scanDown = 0x50;
constexpr uint8_t scanLeft = 0x4B;
constexpr uint8_t scanAltS = 0x1F;
constexpr uint8_t scanAltX = 0x2D;

// The host of a program run on one thread, as the page runs it: every key
// poll runs the machine for a block of frames, keeps them, and at given
// polls takes the picture or types a key.
class OfflineHost : public HostService {
public:
    explicit OfflineHost(Machine& machine) : machine_(machine) {}

    bool serve() override {
        ++polls_;
        if (machine_.cpu.interrupts_enabled()) {
            const size_t at = frames.size();
            frames.resize(at + 2 * blockFrames);
            machine_.clock.run(blockFrames, frames.data() + at);
        }
        const auto type = [this](uint8_t scan) { machine_.screen.keyboard.type({0, scan, 0}); };
        if (polls_ == 300) {
            panPicture = picture();
            type(scanUp);  // at 100 percent: nothing
        } else if (polls_ == 310) {
            type(scanDown);
        } else if (polls_ == 320) {
            type(scanLeft);
        } else if (polls_ == 330) {
            type(scanAltS);
        } else if (polls_ == 500) {
            barPicture = picture();
            type(scanAltX);
        }
        return false;
    }

    std::vector<int16_t> frames;
    std::string panPicture;
    std::string barPicture;

private:
    static constexpr int blockFrames = 1024;

    std::string picture() const {
        std::vector<uint32_t> pixels;
        raster_text_screen(machine_.screen.vga, pixels);
        return sha256_hex({reinterpret_cast<const uint8_t*>(pixels.data()), 4 * pixels.size()});
    }

    Machine& machine_;
    int polls_ = 0;
};

TEST(DemoDigests, TheProgramRunWithItsKeys) {
    for (const DemoSong& demo : demoSongs) {
        const ScratchFolder folder;
        const std::string song = demoSongFile(folder, demo.name);
        std::ostringstream console;
        Deck deck(console);
        OfflineHost host(deck.engine.machine);
        deck.engine.machine.screen.keyboard.set_idle_sleep(std::chrono::microseconds(0));
        deck.engine.machine.screen.keyboard.set_host(&host);
        std::ostringstream exitText;
        ASSERT_TRUE(MainProgram(deck, exitText).run(song, [] {}));
        deck.engine.machine.screen.keyboard.set_host(nullptr);
        EXPECT_EQ(host.panPicture, demo.panPicture) << demo.name;
        EXPECT_EQ(host.barPicture, demo.barPicture) << demo.name;
        EXPECT_EQ(digestOf(host.frames), demo.liveFrames) << demo.name;
        EXPECT_EQ(digestOf(console.str() + exitText.str()), demo.exitText) << demo.name;
    }
}

}  // namespace
}  // namespace fmdeck
