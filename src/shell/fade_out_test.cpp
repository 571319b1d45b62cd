/*
 * Feeds constant stereo frames through a FadeOut into a FrameRecorder and compares what arrives
 * with gains worked out by hand. One test varies the block size, the other takes the two ends: a
 * render shorter than the fade, and no fade at all.
 */
#include "shell/fade_out.h"

#include "testing/frame_recorder.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace fmdeck {
namespace {

// Stereo frames whose left side is `level` and right side its negative.
std::vector<int16_t> steady(int frames, int16_t level) {
    std::vector<int16_t> samples;
    for (int i = 0; i < frames; ++i) {
        samples.push_back(level);
        // Opposite signs on the two sides make swapped or misaligned channels show in the
        // comparison.
        samples.push_back(static_cast<int16_t>(-level));
    }
    return samples;
}

TEST(FadeOut, TheLastFramesFallInAStraightLineWhateverTheBlocks) {
    const std::vector<int16_t> input = steady(10, 1000);
    std::vector<int16_t> expected = steady(6, 1000);
    for (const int16_t level :
         std::initializer_list<int16_t>{1000, 750, 500, 250}) {  // gains 4/4, 3/4, 2/4, 1/4
        expected.push_back(level);
        expected.push_back(static_cast<int16_t>(-level));
    }
    for (int block : {1, 3, 4, 10}) {
        FrameRecorder sink;
        FadeOut fade(sink, 4);
        for (int first = 0; first < 10; first += block) {
            // The last block is cut to what remains: blocks of 4 go in as 4, 4 and 2.
            const int count = std::min(block, 10 - first);
            fade.write(input.data() + 2 * first, count);
        }
        // Ten frames less the four held leave six, at two samples each.
        EXPECT_EQ(sink.samples.size(), 12u) << "blocks of " << block << ": four frames held back";
        fade.finish();
        EXPECT_EQ(sink.samples, expected) << "blocks of " << block;
    }
}

TEST(FadeOut, ARenderShorterThanTheFadeFadesWholeAndNoFadePassesStraightOn) {
    FrameRecorder shortSink;
    FadeOut fade(shortSink, 100);
    const std::vector<int16_t> input = steady(3, 300);
    fade.write(input.data(), 3);
    fade.finish();
    // The line spans the three frames held, not the 100 asked for: gains 3/3, 2/3 and 1/3 of 300.
    EXPECT_EQ(shortSink.samples, (std::vector<int16_t>{300, -300, 200, -200, 100, -100}));

    FrameRecorder straight;
    FadeOut none(straight, 0);
    none.write(input.data(), 3);
    // Compared before finish() as well, since with no fade nothing may be held back.
    EXPECT_EQ(straight.samples, input);
    none.finish();
    EXPECT_EQ(straight.samples, input);
}

}  // namespace
}  // namespace fmdeck
