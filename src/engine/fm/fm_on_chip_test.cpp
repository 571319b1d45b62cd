// The driver against the emulated chip: detection answers where the chip is,
// and notes sound at the pitch their number names.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "engine/fm/opl_access.h"
#include "engine/fm/voices.h"
#include "platform/opl3/opl3.h"
#include "testing/machine_rig.h"

namespace fmdeck {
namespace {

// The chip on the machine's bus at 0x388, with the driver over it.
using ChipDriver = DriverRig<Opl3>;

TEST(FmOnChip, DetectionFindsTheChipAt388Only) {
    ChipDriver driver;
    EXPECT_EQ(driver.opl.opl_init(0x388), 1);
    EXPECT_EQ(driver.opl.opl_init(0x220), 0);  // nothing answers there
    EXPECT_EQ(driver.opl.base_port(), 0x220);
    EXPECT_EQ(driver.opl.opl_init(0), 1);  // the probe stops at its first candidate
    EXPECT_EQ(driver.opl.base_port(), 0x388);
}

// The frequency of a steady tone from its rising zero crossings, interpolated
// between samples.
double fundamental_hz(const std::vector<int16_t>& stereo) {
    double first = -1;
    double last = -1;
    int crossings = 0;
    for (std::size_t i = 2; i < stereo.size(); i += 2) {
        const int before = stereo[i - 2];
        const int now = stereo[i];
        if (before < 0 && now >= 0) {
            const double at = static_cast<double>(i / 2 - 1) + double(-before) / (now - before);
            if (first < 0) {
                first = at;
            }
            last = at;
            ++crossings;
        }
    }
    return crossings < 2 ? 0 : (crossings - 1) * chip_frames_per_second / (last - first);
}

TEST(FmOnChip, NotesSoundAtTheirPitch) {
    // A sine carrier that holds its level; the modulator is silent.
    const std::array<uint8_t, fm_instrument_bytes> sine = {0x21, 0x3F, 0xF0, 0x0F, 0x00, 0x00,
                                                           0x21, 0x00, 0xF0, 0x0F, 0x00};
    struct Case {
        uint8_t note;
        double hz;
    };
    const Case cases[] = {{69, 440.0}, {60, 261.63}, {81, 880.0}};
    for (const Case& c : cases) {
        ChipDriver driver;
        driver.opl.opl_init(0x388);
        driver.voices.fm_set_instrument(0, sine);
        driver.voices.fm_set_volume(0, 127);
        driver.voices.fm_note_on(0, c.note);
        std::vector<int16_t> audio(2 * chip_frames_per_second);
        driver.chip.generate(chip_frames_per_second, audio.data());
        EXPECT_NEAR(fundamental_hz(audio), c.hz, 1.0) << "note " << int{c.note};
        const auto [low, high] = std::minmax_element(audio.begin(), audio.end());
        EXPECT_GT(*high, 3000) << "note " << int{c.note};  // full level, both sides
        EXPECT_LT(*low, -3000) << "note " << int{c.note};
    }
}

}  // namespace
}  // namespace fmdeck
