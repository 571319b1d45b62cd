/*
 * Drives the main program with typed key strokes, as a user would, and checks the settings,
 * screen, song and printed text it leaves behind. A fixture joins a deck to a host that feeds a
 * script of keys to the deck's keyboard, one for each poll, while run() goes through start-up, key
 * loop and exit on the calling thread. A script has to end in Alt+X, since the key loop runs until
 * it gets that key. What is true only in the middle of the exit is recorded in the
 * display-released callback and checked after the run.
 */
#include "program/main_program.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "engine/song/sop_builder.h"
#include "testing/scratch_folder.h"
#include "testing/working_directory.h"

namespace fmdeck {
namespace {

TEST(MainProgram, SevenKeysAreComparedExactly) {
    struct Case {
        KeyCode key;
        KeyAction action;
    };
    // The first seven rows are the keys that act. The others are near misses: the same code with
    // the shift bit set, no key, plain letters, Enter, Esc and another Alt key. A match that
    // masked the shift bit away would fail on Shift+Up.
    const Case cases[] = {
        {KEY_UP, KeyAction::raiseMasterVol},
        {KEY_DOWN, KeyAction::lowerMasterVol},
        {KEY_RIGHT, KeyAction::raiseAccelTempo},
        {KEY_LEFT, KeyAction::lowerAccelTempo},
        {KEY_ALT_S, KeyAction::switchMeterStyle},
        {KEY_ALT_P, KeyAction::browse},
        {KEY_ALT_X, KeyAction::quit},
        {KEY_UP | KEY_SHIFTED, KeyAction::none},  // Shift+Up
        {KEY_DOWN | KEY_SHIFTED, KeyAction::none},
        {KEY_NONE, KeyAction::none},
        {'x', KeyAction::none},
        {'X', KeyAction::none},
        {KEY_ENTER, KeyAction::none},
        {KEY_ESC, KeyAction::none},
        {KEY_EXTENDED | 0x2E, KeyAction::none},  // Alt+C
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keyAction(c.key), c.action) << "key " << std::hex << c.key;
    }
}

// Keys as a PC keyboard gives them: no character, a scan code.
KeyStroke scan(uint8_t code, uint8_t shift = 0) {
    return {0, code, shift};
}
constexpr uint8_t scanUp = 0x48;
constexpr uint8_t scanDown = 0x50;
constexpr uint8_t scanLeft = 0x4B;
constexpr uint8_t scanRight = 0x4D;
// Alt with a letter arrives as character 0 with that letter's scan code, so scan() can type it
// without giving a shift state.
constexpr uint8_t scanAltS = 0x1F;
constexpr uint8_t scanAltX = 0x2D;

// A host that types one key of its script each time the keyboard is polled,
// as a person at the keyboard would, however many keys there are.
class ScriptedHost : public HostService {
public:
    explicit ScriptedHost(BiosKeyboard& keyboard) : keyboard_(keyboard) {}
    bool serve() override {
        // An exhausted script types nothing more, so a loop that missed its Alt+X would go on
        // polling and the test would hang instead of failing.
        if (!script_.empty()) {
            keyboard_.type(script_.front());
            script_.pop_front();
        }
        return false;
    }
    void add(KeyStroke stroke) { script_.push_back(stroke); }

private:
    BiosKeyboard& keyboard_;
    std::deque<KeyStroke> script_;
};

// The deck and what a run needs around it. The order of the members matters: the deck is built on
// `console`, and the host takes a reference to the keyboard inside the deck, so each has to come
// after what it uses.
struct Program {
    Program() {
        // No sleep between idle polls, so the tests run at full speed.
        keyboard().set_idle_sleep(std::chrono::microseconds(0));
        keyboard().set_host(&host);
    }
    // Members are destroyed in reverse order, the host before the deck, so the keyboard must let
    // go of the host first or it would be left with a pointer to a dead object.
    ~Program() { keyboard().set_host(nullptr); }
    BiosKeyboard& keyboard() { return deck.engine.machine.screen.keyboard; }
    void type(std::initializer_list<KeyStroke> strokes) {
        for (const KeyStroke& stroke : strokes) {
            host.add(stroke);
        }
    }
    bool run(const std::optional<std::string>& song = std::nullopt) {
        return MainProgram(deck, out).run(song, [this] { released = true; });
    }

    std::ostringstream console;
    Deck deck{console};
    ScriptedHost host{deck.engine.machine.screen.keyboard};
    std::ostringstream out;
    bool released = false;
};

TEST(MainProgram, WithoutASongTheKeysStillChangeTheSettings) {
    Program p;
    // Four Downs are typed but one has a shift state, so three count: from 100 the volume goes 98,
    // 96, 94. The Up comes first, while the volume is still at its upper bound.
    p.type({scan(scanUp), scan(scanDown), scan(scanDown), scan(scanDown), scan(scanRight),
            scan(scanDown, 0x02), scan(scanAltS), scan(scanAltX)});
    ASSERT_TRUE(p.run());
    EXPECT_EQ(p.deck.engine.settings.masterVol,
              94);  // Up at 100 changes nothing; Shift+Down nothing
    EXPECT_EQ(p.deck.engine.settings.accelTempo, 105);
    EXPECT_EQ(p.deck.engine.settings.meterByPan, 0);
    EXPECT_EQ(p.deck.engine.sequencer.playback().songPlaying, 0);
    EXPECT_TRUE(p.released);
}

// Sixty Downs at 2 each would take the volume from 100 to -20 if nothing held it; it reaches 0 at
// the fiftieth and has to stay there. The 60 Lefts do the same for the tempo at its lower bound of
// 40.
TEST(MainProgram, TheSettingsStayWithinTheirBounds) {
    Program p;
    for (int i = 0; i < 60; ++i) {
        p.type({scan(scanDown), scan(scanLeft)});
    }
    p.type({scan(scanAltX)});
    ASSERT_TRUE(p.run());
    EXPECT_EQ(p.deck.engine.settings.masterVol, 0);
    EXPECT_EQ(p.deck.engine.settings.accelTempo, 40);
}

TEST(MainProgram, ExitGivesTheScreenBackThenStopsTheSongThenPrints) {
    const ScratchFile song(SopBuilder()
                               .title("Exit order")
                               .ticksPerBeat(24)
                               .beatsPerMeasure(4)
                               .addTrack({SopEvent::note(0, 60, 24), SopEvent::note(24, 62, 24)})
                               .bytes());
    Program p;
    // Both keys go straight into the keyboard, not through the host's script, so that the 'q' is
    // already waiting when Alt+X is read. That is the case the draining at the exit is for.
    p.keyboard().type(scan(scanAltX));
    p.keyboard().type({'q', 0x10, 0});  // a key typed right after Alt+X
    bool playingWhenReleased = false;
    bool screenBackWhenReleased = false;
    // The callback runs in the middle of the exit. In it the screen is back at 25 rows, the song
    // still plays and nothing has been printed; the checks after the run then show that the song
    // stopped later.
    const bool ran = MainProgram(p.deck, p.out).run(song.path(), [&] {
        playingWhenReleased = p.deck.engine.sequencer.playback().songPlaying != 0;
        screenBackWhenReleased = p.deck.engine.machine.screen.vga.rows() == 25;
        EXPECT_TRUE(p.out.str().empty());
    });
    ASSERT_TRUE(ran);
    EXPECT_TRUE(playingWhenReleased);
    EXPECT_TRUE(screenBackWhenReleased);
    EXPECT_EQ(p.deck.engine.sequencer.playback().songPlaying, 0);
    EXPECT_FALSE(p.keyboard().key_waiting());  // drained, so the shell never sees it

    std::ostringstream expected;
    MainProgram::writeExitText(expected);
    EXPECT_EQ(p.out.str(), expected.str());
}

// The demo songs' folder is where the browser first opens only when no song
// was given and the current folder holds none.
TEST(MainProgram, TheBrowserOpensOnTheOfferedFolderOnlyWhenThereIsNoSongHere) {
    const KeepWorkingDirectory keep;
    ScratchFolder folder;
    ASSERT_TRUE(folder.add_folder("empty"));
    ASSERT_TRUE(folder.add_folder("songs"));
    ASSERT_TRUE(folder.add_folder("demo"));
    ASSERT_TRUE(folder.add_file("songs/a.sop"));
    struct Case {
        const char* current;
        bool songGiven;
        std::string firstFolder;
    };
    // The last row has an empty current folder too, yet the offer is not taken, because a song was
    // given.
    const Case cases[] = {
        {"empty", false, folder / "demo"},
        {"songs", false, folder / "songs"},
        {"empty", true, folder / "empty"},
    };
    for (const Case& c : cases) {
        // The folder has to be current before the run, as start-up is when the program looks at
        // it.
        ASSERT_EQ(::chdir((folder / c.current).c_str()), 0);
        Program p;
        // Alt+X alone ends the run without opening the browser, so the folder checked below was
        // chosen during start-up.
        p.type({scan(scanAltX)});
        MainProgram program(p.deck, p.out);
        program.offerSongFolder(folder / "demo");
        ASSERT_TRUE(program.run(
            c.songGiven ? std::optional<std::string>(folder / "songs/a.sop") : std::nullopt,
            [] {}));
        EXPECT_EQ(p.deck.screen.browser.songFolders()[0], c.firstFolder)
            << c.current << c.songGiven;
    }
}

// The shell hears of every song the program tries to start, from the command
// line or from the browser, and whether it plays.
TEST(MainProgram, EverySongStartIsToldWithItsOutcome) {
    const KeepWorkingDirectory keep;
    ScratchFolder folder;
    const ScratchFile good(
        SopBuilder().ticksPerBeat(24).addTrack({SopEvent::note(0, 60, 9)}).bytes());
    ASSERT_TRUE(folder.add_file("broken.sop", 10));
    ASSERT_EQ(::chdir(folder.path().c_str()), 0);  // the browser's first folder
    Program p;
    const KeyStroke altP{0, 0x19, shift_alt};
    // Alt+P opens the browser, Down and Enter choose broken.sop in it, and Alt+X then ends the key
    // loop.
    p.type({altP, scan(scanDown), {13, 0x1C, 0}, scan(scanAltX)});
    MainProgram program(p.deck, p.out);
    std::vector<std::pair<std::string, bool>> told;
    program.onSongStart(
        [&](const std::string& path, bool playing) { told.emplace_back(path, playing); });
    ASSERT_TRUE(program.run(good.path(), [] {}));
    // The order counts as well: the command line's song is told first, then the browser's, which
    // is told although it does not play.
    const std::vector<std::pair<std::string, bool>> expected = {{good.path(), true},
                                                                {folder / "broken.sop", false}};
    EXPECT_EQ(told, expected);
}

TEST(MainProgram, ASongAskedForFromOutsideStartsBetweenTwoPasses) {
    const ScratchFile song(SopBuilder()
                               .title("Asked for")
                               .ticksPerBeat(24)
                               .beatsPerMeasure(4)
                               .addTrack({SopEvent::note(0, 60, 24)})
                               .bytes());
    Program p;
    p.type({scan(scanDown), scan(scanAltX)});
    MainProgram program(p.deck, p.out);
    int asked = 0;
    // On the first pass the answer is none and Down is read; on the second the song is given and
    // started, and Alt+X is read in that same pass. So the song is playing at the exit although
    // the loop makes no further pass.
    program.setSongRequests([&]() -> std::optional<std::string> {
        ++asked;
        return asked == 2 ? std::optional<std::string>(song.path()) : std::nullopt;
    });
    bool playingWhenReleased = false;
    ASSERT_TRUE(program.run(std::nullopt, [&] {
        playingWhenReleased = p.deck.engine.sequencer.playback().songPlaying != 0;
    }));
    EXPECT_EQ(asked, 2);  // once a pass, and none after Alt+X
    EXPECT_TRUE(playingWhenReleased);
    EXPECT_EQ(fieldText(p.deck.engine.song.title), "Asked for");
    EXPECT_EQ(p.deck.engine.settings.masterVol, 98);  // the key before it still counts
}

TEST(MainProgram, ExitTextHasItsShape) {
    std::ostringstream out;
    MainProgram::writeExitText(out);
    std::vector<std::string> lines;
    std::istringstream in(out.str());
    // getline drops the line ends, so this does not show whether the last line has one.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 14u);
    // rfind with position 0 looks at the start of the line only, which makes it a prefix test;
    // what follows the version is left open.
    EXPECT_EQ(lines[0].rfind("fmdeck " FMDECK_VERSION, 0), 0u);
    EXPECT_EQ(lines[1], "Special Thanx to:");
    for (int i = 2; i < 11; ++i) {
        EXPECT_EQ(lines[i].substr(0, 9), "         ") << lines[i];
        EXPECT_NE(lines[i][9], ' ') << lines[i];
    }
    EXPECT_EQ(lines[11], "");
    EXPECT_EQ(lines[12], "");
    EXPECT_EQ(lines[13], "GoodBye... See You Again! :)_");
}

}  // namespace
}  // namespace fmdeck
