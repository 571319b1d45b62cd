/*
 * These tests compile short score texts with compileScore and check the result. The Loaded helper
 * writes the built song to a scratch file and reads it back with loadSop, so a passing test covers
 * the score compiler, the SOP builder and the loader together. Event lists are compared as text of
 * the form time:value, with /duration added for notes. Mistakes are checked on the compiler's
 * error string alone, without loading anything.
 */
#include "engine/song/score.h"

#include <gtest/gtest.h>

#include <sstream>

#include "engine/song/event_list_check.h"
#include "engine/song/song.h"
#include "engine/song/sop_loader.h"
#include "platform/dos/dos_console.h"
#include "platform/dos/dos_files.h"
#include "testing/demo_score.h"
#include "testing/scratch_folder.h"

namespace fmdeck {
namespace {

const char* const header = R"(title "Test"
percussive 0
ticks_per_beat 4
beats_per_measure 2
instrument 1 "Organ" 01 02 03 04 05 06 07 08 09 0A 0B
)";

// Compiles a score and loads the song file it gives, as the player would.
struct Loaded {
    // The checks here are EXPECTs, so after a failed compile the constructor still goes on to load
    // whatever bytes the builder holds.
    explicit Loaded(const std::string& body) {
        const ScoreResult result = compileScore(std::string(header) + body);
        EXPECT_TRUE(result.ok) << result.error;
        ScratchFile file(result.song.bytes());
        DosFiles files;
        std::ostringstream out;
        DosConsole console(out);
        EXPECT_EQ(loadSop(file.path(), song, files, console), 1);
    }
    Song song;
};

TEST(Score, NotesRestsAndLengthsBecomeTimedNoteEvents) {
    // c5 takes the starting length of one beat, 4 ticks; d5 and the carried e5 take 2 each, which
    // ends the bar at tick 8. The rest moves on to 12 and a5 ends at 16.
    Loaded loaded("track 0\n  g=100 c5 d5:1/2 e5 | r:1 a5 |\n");
    // Length carries over; a rest only moves time on.
    EXPECT_EQ(eventsOf(loaded.song.noteLists[0]), "0:60/4 4:62/2 6:64/2 12:69/4");
    EXPECT_EQ(loaded.song.length, 16u);
}

TEST(Score, SettingsBecomeTheirEventsAtTheCurrentTime) {
    Loaded loaded(
        "track 2\n  i=1 v=100 pan=L bend=-4 c#5:1 pan=R bend=12 db5 pan=C\n"
        "control\n  t=120 mv=90 r:2 t=60\n");
    EXPECT_EQ(eventsOf(loaded.song.instrumentLists[2]), "0:1");
    EXPECT_EQ(eventsOf(loaded.song.volumeLists[2]), "0:100");
    // In the song, pan left is 2, centre 1 and right 0.
    EXPECT_EQ(eventsOf(loaded.song.panLists[2]), "0:2 4:0 8:1");
    EXPECT_EQ(eventsOf(loaded.song.pitchLists[2]), "0:-4 4:12");
    // Each note is 4 ticks long; 90 percent of that is 3.6, cut to 3.
    EXPECT_EQ(eventsOf(loaded.song.noteLists[2]), "0:61/3 4:61/3");  // the gate is 90%
    EXPECT_EQ(eventsOf(loaded.song.tempoList), "0:120 8:60");
    EXPECT_EQ(eventsOf(loaded.song.masterVolumeList), "0:90");
    EXPECT_EQ(loaded.song.instruments[1].name[0], 'O');
    EXPECT_EQ(loaded.song.instruments[1].fmData[10], 0x0B);
}

TEST(Score, RepeatsAndDrumNotes) {
    // One pass is 2 ticks plus three times 2, exactly a bar of 8; two passes give eight notes.
    // Half of 2 ticks leaves a duration of 1.
    Loaded loaded("track 6\n  drum=c3 g=50 [ x:1/2 [ x ]x3 ]x2 |\n");
    EXPECT_EQ(eventsOf(loaded.song.noteLists[6]),
              "0:36/1 2:36/1 4:36/1 6:36/1 8:36/1 10:36/1 12:36/1 14:36/1");
}

TEST(Score, MistakesAreReportedWithTheirLine) {
    struct Case {
        const char* body;
        const char* error;
    };
    const Case cases[] = {
        {"track 0\n c5:1 |\n", "7: bar line at beat 1, which is not the start of a bar"},
        {"track 0\n h5\n", "7: \"h5\" is neither a note, a rest nor a setting"},
        {"track 0\n c5:1/3\n", "7: a length of 1/3 beats is not a whole number of ticks"},
        {"track 0\n i=2\n", "7: instrument 2 is not defined"},
        {"track 0\n v=1 v=2\n",
         "7: two events of one kind at beat 0; the player would skip the second"},
        {"track 0\n t=90\n", "7: \"t=\" does not belong in a track"},
        {"control\n c5\n", "7: the control block holds no notes"},
        {"track 20\n", "6: the track 20 is outside 0..19"},
        {"track 0\n [ c5\n", "6: a [ in this block has no ]xN"},
        {"track 0\n c5 ]x2\n", "7: \"]x2\" closes no ["},
        {"track 0\n pan=X\n", "7: pan is L, C or R, not \"X\""},
        {"track 0\n r:16383 r:2\n",
         "7: the block runs past tick 65535, which a song file cannot time"},
        {"c5\n", "6: \"c5\" before any track or control block"},
        {"title \"a title that is longer than thirty\"\n",
         "6: the title has more than 30 characters"},
    };
    for (const Case& c : cases) {
        const ScoreResult result = compileScore(std::string(header) + c.body);
        EXPECT_FALSE(result.ok) << c.body;
        EXPECT_EQ(result.error, c.error) << c.body;
    }
}

TEST(Score, TheDemoScoresCompile) {
    for (const char* name : {"harbour-lights", "night-drive"}) {
        const ScoreResult result = demo_score(name);
        EXPECT_TRUE(result.ok) << name << ":" << result.error;
    }
}

}  // namespace
}  // namespace fmdeck
