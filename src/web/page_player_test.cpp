/*
 * Drives a whole PagePlayer without a browser, the test standing in for both the display and the
 * events. Whenever the player waits, ScriptedPage runs one step of its script inside that call, so
 * a step acts at the point where the real page would have its turn. Each script has to end with
 * Alt+X for run to return, or with a key that asks for a start when waitForStart is the caller.
 * What the player reports is gathered in counters and lists that the tests check afterwards.
 */
#include "web/page_player.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>

#include "engine/song/sop_builder.h"
#include "platform/pc/pc_keys.h"
#include "testing/scratch_folder.h"
#include "ui/keys.h"

namespace fmdeck {
namespace {

// A page whose turns each run the next step of a script, as a person at the
// page would act between two frames.
class ScriptedPage : public PageDisplay, public PagePlayerEvents {
public:
    void show(const uint32_t*, int, int, const std::vector<PixelRect>&) override { ++shown; }
    void wait(std::chrono::microseconds, bool) override {
        ++turns;
        ASSERT_LT(turns, 1000) << "the player never got to the end of the script";
        if (!script.empty()) {
            // Copied out first, since pop_front destroys the element in the queue.
            const std::function<void()> step = script.front();
            script.pop_front();
            step();
        }
    }
    void message(std::string_view line) override { messages.emplace_back(line); }
    void songTaken(bool playing) override { taken.push_back(playing); }
    void ended() override { ++ends; }

    std::deque<std::function<void()>> script;
    int shown = 0;
    int turns = 0;
    std::vector<std::string> messages;
    std::vector<bool> taken;
    int ends = 0;
};

// Row `row` of the screen, its spaces at the end left out.
std::string screenRow(Deck& deck, int row) {
    std::string text;
    for (int column = 0; column < Vga::columns; ++column) {
        text += static_cast<char>(deck.engine.machine.screen.vga.cell_character(row * 80 + column));
    }
    // For a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is an
    // empty string.
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

const KeyStroke down = scan_stroke(scan_down);
const KeyStroke altX = alt_stroke('x');

TEST(PagePlayer, AfterAltXTheExitTextStandsUntilAKeyStartsAFreshPlayer) {
    ScriptedPage page;
    PagePlayer player(page, page);
    player.resize(720, 540);
    page.script = {[&] { player.type(down); }, [&] { player.type(altX); }};
    player.run();
    EXPECT_FALSE(player.running());
    EXPECT_EQ(page.ends, 1);
    // One Down takes the volume from 100 to 98, which shows that the key reached the program
    // before Alt+X did.
    EXPECT_EQ(player.deck().engine.settings.masterVol, 98);
    EXPECT_EQ(player.deck().engine.machine.screen.vga.rows(), 25);
    // rfind from position 0 can match only at the start, so this checks the prefix and leaves the
    // rest of the row open.
    EXPECT_EQ(screenRow(player.deck(), 0).rfind("fmdeck ", 0), 0u);
    EXPECT_EQ(screenRow(player.deck(), 1), "Special Thanx to:");
    EXPECT_EQ(screenRow(player.deck(), 13), "GoodBye... See You Again! :)_");
    EXPECT_EQ(player.deck().engine.machine.screen.vga.cursor_row(), 14);
    EXPECT_GT(page.shown, 0);

    // Standing after the exit, the page's keys start the player again, and
    // go no further.
    page.script = {[] {}, [&] { player.type(down); }};
    // The empty first step shows that a turn without a request keeps the player standing; the key
    // in the second ends the wait.
    player.waitForStart();
    page.script = {[&] { player.type(altX); }};
    player.run();
    EXPECT_EQ(page.ends, 2);
    // Had the key that started the player also been passed on, this would be 98.
    EXPECT_EQ(player.deck().engine.settings.masterVol, 100);  // a fresh program
}

// A host key typed after other keys waits for the program to read them.
TEST(PagePlayer, ATypedHostKeyActsInItsTurn) {
    ScriptedPage page;
    PagePlayer player(page, page);
    page.script = {[&] {
                       player.type(down);
                       player.type(down);
                       player.typeHostKey({HostAction::pause});
                       // All three keys are typed within one turn, so the program has read none of
                       // them yet.
                       EXPECT_FALSE(player.paused()) << "not before the keys before it";
                   },
                   [&] {
                       EXPECT_TRUE(player.paused());
                       // Two Downs, 100 - 2 * 2 = 96: both were read ahead of the pause. The Alt+X
                       // that follows also shows that keys are still read while paused.
                       EXPECT_EQ(player.deck().engine.settings.masterVol, 96);
                       player.type(altX);
                   }};
    player.run();
    EXPECT_EQ(page.ends, 1);
}

TEST(PagePlayer, SongsAskedForAreStartedAndReportedInTurn) {
    const ScratchFile song(SopBuilder()
                               .title("Asked")
                               .ticksPerBeat(24)
                               .beatsPerMeasure(4)
                               .addTrack({SopEvent::note(0, 60, 24)})
                               .bytes());
    const ScratchFile notASong(std::vector<uint8_t>{'n', 'o', 't', '\x01', '\n'});
    ScriptedPage page;
    PagePlayer player(page, page);
    player.askForSong(song.path());  // before the start: the start-up song
    // The empty step leaves a turn between the request and Alt+X, so the bad file is taken and
    // reported before the exit.
    page.script = {[&] { player.askForSong(notASong.path()); }, [] {}, [&] { player.type(altX); }};
    player.run();
    EXPECT_EQ(page.taken, (std::vector<bool>{true, false}));
    EXPECT_EQ(page.messages, std::vector<std::string>{"Corrupt SOP File...."});

    // After the exit, a song asked for starts the player with it.
    player.askForSong(song.path());
    // askForSong has already set startAsked_, so this returns at once without using a turn. The
    // song stays queued through the rebuild in run and becomes the start-up song.
    player.waitForStart();
    page.script = {[&] {
        EXPECT_EQ(fieldText(player.deck().engine.song.title), "Asked");
        player.type(altX);
    }};
    player.run();
    EXPECT_EQ(page.taken, (std::vector<bool>{true, false, true}));
}

TEST(PagePlayer, TheConsoleReachesThePageALineAtATimeAndFiltered) {
    ScriptedPage page;
    ConsoleLines lines(page);
    std::ostream out(&lines);
    out << "plain\r\n"
        << std::string("\x1b[2J\x07tab\there\xc3\xa9\x9b", 16) << "\n"
        << std::string(200, 'x') << "\nunfinished";
    // "unfinished" has no newline and is still held, so there are three messages and not four.
    ASSERT_EQ(page.messages.size(), 3u);
    EXPECT_EQ(page.messages[0], "plain");
    EXPECT_EQ(page.messages[1], "?[2J?tab?here???");
    EXPECT_EQ(page.messages[2], std::string(160, 'x'));
}

}  // namespace
}  // namespace fmdeck
