/*
 * Renders a small song with both dumps attached, then checks the two files against the sound and
 * against each other. The fixture's constructor does the rendering and reads the files back; one
 * test replays the oplstream and compares the samples, another walks the VGM commands and compares
 * them with the oplstream's writes. The last test needs no fixture and drops a dump without
 * finishing it.
 */
#include "shell/register_dump.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/song/sop_builder.h"
#include "engine/song_player.h"
#include "platform/formats/little_endian.h"
#include "platform/formats/oplstream.h"
#include "testing/scratch_folder.h"

namespace fmdeck {
namespace {

// The register writes of a VGM file's commands from `from` on, until its end
// command; waits are passed over.
std::vector<OplStreamWrite> vgmWrites(const std::vector<uint8_t>& file, size_t from) {
    std::vector<OplStreamWrite> writes;
    size_t at = from;
    while (at < file.size() && file[at] != 0x66) {
        const uint8_t command = file[at];
        if (command == 0x5E || command == 0x5F) {
            // 0x5E writes to bank 0 and 0x5F to bank 1. The sample stays 0, as the waits are not
            // added up here.
            writes.push_back({0, static_cast<uint8_t>(command - 0x5E), file[at + 1], file[at + 2]});
            at += 3;
        } else if (command == 0x61) {
            // This wait carries a 16-bit count, three bytes in all; 0x70 to 0x7F hold theirs in
            // the command byte itself.
            at += 3;
        } else if (command >= 0x70 && command <= 0x7F) {
            at += 1;
        } else {
            ADD_FAILURE() << "unexpected VGM command " << int{command} << " at " << at;
            break;
        }
    }
    return writes;
}

// A song of a few notes on two voices, with instrument and pan changes,
// rendered for three passes at the chip's rate with both dumps.
class RegisterDumpTest : public ::testing::Test {
protected:
    RegisterDumpTest() {
        const std::array<uint8_t, 11> organ = {0x21, 0x18, 0xF4, 0x53, 0x01, 0x0C,
                                               0x21, 0x00, 0xF3, 0x64, 0x00};
        const std::vector<uint8_t> song =
            SopBuilder()
                .ticksPerBeat(24)
                .addInstrument(SopInstrument::withFm("Organ", organ))
                .addTrack({SopEvent::instrument(0, 0), SopEvent::volume(0, 120),
                           SopEvent::note(0, 60, 6), SopEvent::pan(6, 0), SopEvent::note(0, 64, 6),
                           SopEvent::note(6, 67, 0), SopEvent::volume(12, 1)})
                .addTrack({SopEvent::instrument(0, 0), SopEvent::volume(0, 90),
                           SopEvent::note(3, 48, 12)})
                .controlTrack({SopEvent::tempo(0, 150)})
                .bytes();
        {
            // Declared before the player and the dump, so that it is destroyed last: the dump
            // detaches from the chip while the player and the output files still exist.
            OutputFiles outputs;
            // At the chip's own rate a frame of the render is a frame of the dump, so the two can
            // be compared without resampling.
            SongPlayer player(chip_frames_per_second);
            Engine& engine = player.engine();
            RegisterDump dump(engine.chip, engine.machine, &outputs.open(dir / "song.opl"),
                              &outputs.open(dir / "song.vgm"), "a test");
            EXPECT_EQ(player.loadBytes(song), LoadResult::loaded);
            player.setPasses(3);
            player.setSongEndHook(
                [&dump](int64_t frame, bool last) { dump.songEnded(frame, last); });
            std::vector<int16_t> block(2 * 4096);
            // A frame is two samples, one for each channel: 4096 frames fill the block's 8192
            // values, and `got` frames add 2 * got.
            while (const size_t got = player.render(block.data(), 4096)) {
                rendered.insert(rendered.end(), block.begin(),
                                block.begin() + static_cast<std::ptrdiff_t>(2 * got));
            }
            outcome = player.outcome();
            dump.finish(outcome.frames);
            outputs.commit();
        }
        std::string error;
        EXPECT_TRUE(load_oplstream(dir / "song.opl", stream, error)) << error;
        vgm = read_file(dir / "song.vgm");
    }

    ScratchFolder dir;
    std::vector<int16_t> rendered;
    RenderOutcome outcome;
    OplStream stream;
    std::vector<uint8_t> vgm;
};

TEST_F(RegisterDumpTest, TheOplStreamPlaysBackToTheRenderFrameForFrame) {
    ASSERT_EQ(outcome.songEnds, 3);
    EXPECT_EQ(stream.frames, outcome.frames);
    ASSERT_FALSE(stream.writes.empty());
    EXPECT_EQ(stream.writes.front().sample, 0u) << "the chip's reset at the song's start";
    // The last pass also ends in a rewind; writes landing on that end frame are outside the
    // record, hence strictly less.
    EXPECT_LT(stream.writes.back().sample, stream.frames);
    EXPECT_EQ(render_oplstream(stream), rendered);
}

TEST_F(RegisterDumpTest, TheVgmFileHoldsTheSameWritesAndLoopsAtTheFirstRewind) {
    ASSERT_GE(vgm.size(), 0x80u);
    EXPECT_EQ(std::string(vgm.begin(), vgm.begin() + 4), "Vgm ");
    EXPECT_EQ(le32_at(vgm.data() + 0x5C), 14318180u);
    const uint32_t total = VgmWriter::sample_of_frame(static_cast<uint32_t>(outcome.frames));
    EXPECT_EQ(le32_at(vgm.data() + 0x18), total);

    std::vector<OplStreamWrite> expected = stream.writes;
    for (OplStreamWrite& write : expected) {
        write.sample = 0;  // a VGM file times them in its own samples
    }
    EXPECT_EQ(vgmWrites(vgm, 0x80), expected);

    // The loop starts with the writes of the first rewind.
    ASSERT_TRUE(outcome.firstSongEndFrame.has_value());
    const auto firstEnd = static_cast<uint32_t>(*outcome.firstSongEndFrame);
    // The VGM loop offset is counted from its own field at 0x1C, hence the addition.
    const size_t loopOffset = 0x1C + le32_at(vgm.data() + 0x1C);
    size_t before = 0;
    // Finds the first write at or after the first rewind; the loop should hold the writes from
    // there to the end.
    while (before < stream.writes.size() && stream.writes[before].sample < firstEnd) {
        ++before;
    }
    ASSERT_LT(before, stream.writes.size());
    EXPECT_EQ(stream.writes[before].sample, firstEnd) << "the rewind's own writes";
    EXPECT_EQ(
        vgmWrites(vgm, loopOffset),
        std::vector<OplStreamWrite>(expected.begin() + static_cast<long>(before), expected.end()));
    // Both ends are converted to VGM samples before subtracting, since converting the difference
    // in frames could round differently.
    EXPECT_EQ(le32_at(vgm.data() + 0x20), total - VgmWriter::sample_of_frame(firstEnd));
}

TEST(RegisterDump, AnUnfinishedDumpLeavesNoFileAndStopsWatching) {
    ScratchFolder dir;
    std::ostringstream console;
    Engine engine(console);
    {
        OutputFiles outputs;
        RegisterDump dump(engine.chip, engine.machine, &outputs.open(dir / "a.opl"),
                          &outputs.open(dir / "a.vgm"), "");
        engine.opl.opl_init(0x388);
    }
    // Nothing called commit, so the files opened for the dump are gone once `outputs` is
    // destroyed.
    EXPECT_TRUE(dir.entries().empty());
    // `dump` no longer exists here, so a chip that still had it as observer would call into a dead
    // object.
    engine.opl.opl_init(0x388);  // the chip no longer calls the dump
}

}  // namespace
}  // namespace fmdeck
