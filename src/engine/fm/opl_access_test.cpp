#include "engine/fm/opl_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/fm/voices.h"
#include "platform/pc/recording_device.h"
#include "testing/opl_writes.h"

namespace fmdeck {
namespace {

constexpr uint16_t bank0 = 0x388;
constexpr uint16_t bank1 = 0x38A;

// Reads of the base port during one detection, giving `first` and `second`
// where the two status reads fall. Every other read (the delays and the wait)
// gives a value that fails both checks, so a status taken from the wrong read
// shows as a wrong result.
std::vector<uint8_t> detection_reads(uint8_t first, uint8_t second) {
    std::vector<uint8_t> reads(8, 0xE0);  // delays after the two timer writes
    reads.push_back(first);
    reads.insert(reads.end(), 8 + 200, 0xE0);  // delays of two more writes, then the wait
    reads.push_back(second);
    return reads;
}

// The register writes that a detection makes at one base port.
std::vector<OplWrite> detection_writes(uint16_t base) {
    return {{base, 0x04, 0x60}, {base, 0x04, 0x80}, {base, 0x02, 0xFF},
            {base, 0x04, 0x21}, {base, 0x04, 0x60}, {base, 0x04, 0x80}};
}

// The whole driver on a bus whose chip ports (wherever a test puts them) are
// a recording device; the voice layer does steps 5 and 6 of the reset.
struct RecordedDriver {
    MachineLock lock;
    PortBus bus{lock};
    RecordingDevice chip;
    OplAccess opl{bus};
    FmVoices voices{opl};
};

TEST(OplAccess, EachWriteIsRegisterThenValueWithFourDelayReadsAfterEach) {
    RecordedDriver m;
    m.bus.claim(0x388, 4, m.chip);
    m.opl.opl_init(0x388);
    m.chip.clear();

    m.opl.opl_write(0x20, 0x01);
    m.opl.opl_write_bank1(0x21, 0x02);

    const std::vector<PortAccess> expected = {
        PortAccess::out(0x388, 0x20), PortAccess::in(0x388, 0), PortAccess::in(0x388, 0),
        PortAccess::in(0x388, 0),     PortAccess::in(0x388, 0), PortAccess::out(0x389, 0x01),
        PortAccess::in(0x389, 0),     PortAccess::in(0x389, 0), PortAccess::in(0x389, 0),
        PortAccess::in(0x389, 0),  //
        PortAccess::out(0x38A, 0x21), PortAccess::in(0x38A, 0), PortAccess::in(0x38A, 0),
        PortAccess::in(0x38A, 0),     PortAccess::in(0x38A, 0), PortAccess::out(0x38B, 0x02),
        PortAccess::in(0x38B, 0),     PortAccess::in(0x38B, 0), PortAccess::in(0x38B, 0),
        PortAccess::in(0x38B, 0),
    };
    EXPECT_EQ(m.chip.log(), expected);
}

TEST(OplAccess, ShadowKeepsRegistersB0ToF5OfEachBankApart) {
    struct Case {
        int bank;
        uint8_t reg;
        uint8_t value;
        bool recorded;
    };
    // clang-format off
    const Case cases[] = {
        {0, 0xB3, 0x31,  true},
        {1, 0xF5, 0x07,  true},
        {0, 0xB0, 0x01,  true},
        {1, 0xBD, 0x20,  true},
        {0, 0x43, 0x05, false},
        {0, 0xAF, 0x05, false},
        {1, 0xF6, 0x05, false}, // past the last register of the chip: not kept either
        {0, 0xFF, 0x05, false},
    };
    // clang-format on
    for (const auto& c : cases) {
        RecordedDriver m;
        m.opl.opl_init(0x388);
        const OplShadow before = m.opl.shadow();
        if (c.bank == 0) {
            m.opl.opl_write(c.reg, c.value);
        } else {
            m.opl.opl_write_bank1(c.reg, c.value);
        }
        OplShadow expected = before;
        if (c.recorded) {
            expected.banks[c.bank][c.reg - 0xB0] = c.value;
        }
        EXPECT_EQ(m.opl.shadow(), expected) << "bank " << c.bank << " register " << int{c.reg};
        EXPECT_EQ(m.opl.shadow().recorded(c.bank, c.reg), c.recorded ? c.value : 0)
            << "bank " << c.bank << " register " << int{c.reg};
    }
}

TEST(OplAccess, NothingReachesAnyPortBeforeTheFirstInit) {
    RecordedDriver m;
    RecordingDevice dma;
    m.bus.claim(0x0000, 4, dma);
    m.bus.claim(0x388, 4, m.chip);

    m.opl.opl_write(0xB0, 0x31);
    m.opl.opl_write_bank1(0x05, 1);
    m.opl.opl_set_opl3_mode(1);
    EXPECT_EQ(m.opl.opl_detect(), 0);

    EXPECT_TRUE(dma.log().empty());
    EXPECT_TRUE(m.chip.log().empty());
    EXPECT_EQ(m.opl.base_port(), 0);
    EXPECT_EQ(m.opl.shadow().recorded(0, 0xB0), 0x31);  // the stored values still change
}

TEST(OplAccess, DetectionLooksOnlyAtTheFlagBitsOfTheTwoStatusReads) {
    struct Case {
        uint8_t first;
        uint8_t second;
        int result;
    };
    // clang-format off
    const Case cases[] = {
        {0x00, 0xC0, 1},
        {0x06, 0xC6, 1}, // low bits ignored
        {0x1F, 0xDF, 1},
        {0x20, 0xC0, 0}, // a flag already set before the timer ran
        {0x80, 0xC0, 0},
        {0x00, 0xE0, 0}, // timer-2 flag set as well
        {0x00, 0x80, 0}, // interrupt flag without timer 1
        {0x00, 0x40, 0}, // timer 1 without the interrupt flag
        {0x00, 0x00, 0}, // timer never ran out
        {0xFF, 0xFF, 0}, // nothing on the bus
    };
    // clang-format on
    for (const auto& c : cases) {
        RecordedDriver m;
        m.bus.claim(0x388, 4, m.chip);
        m.opl.opl_init(0x388);
        m.chip.clear();
        m.chip.script_reads(0x388, detection_reads(c.first, c.second));
        EXPECT_EQ(m.opl.opl_detect(), c.result)
            << "statuses " << int{c.first} << ", " << int{c.second};
        EXPECT_EQ(opl_writes(m.chip.log()), detection_writes(0x388));
    }
}

TEST(OplAccess, DetectionReadsTheStatusTwiceAroundAWaitOf200Reads) {
    RecordedDriver m;
    m.bus.claim(0x388, 4, m.chip);
    m.opl.opl_init(0x388);
    m.chip.clear();
    m.opl.opl_detect();

    const auto& log = m.chip.log();
    const auto reads_of = [&](uint16_t port) {
        return std::count_if(log.begin(), log.end(), [&](const PortAccess& access) {
            return access.kind == PortAccess::Kind::read && access.port == port;
        });
    };
    EXPECT_EQ(reads_of(0x388), 6 * 4 + 202);
    EXPECT_EQ(reads_of(0x389), 6 * 4);
    // The first status read comes right after the flags are reset.
    EXPECT_EQ(log[20], PortAccess::in(0x388, 0));
    EXPECT_EQ(log[21].kind, PortAccess::Kind::write);
}

TEST(OplAccess, InitProbesTheCandidatesInOrderAndResetsWhereItSettles) {
    struct Case {
        const char* name;
        uint16_t port;     // given to opl_init
        uint16_t chip_at;  // 0: no chip anywhere
        int result;
        uint16_t settled_at;
        std::vector<uint16_t> detections_at;
    };
    const std::vector<uint16_t> all = {0x388, 0x220, 0x240, 0x260, 0x280,
                                       0x228, 0x248, 0x268, 0x288};
    std::vector<uint16_t> all_then_fallback = all;
    all_then_fallback.push_back(0x388);
    // clang-format off
    const Case cases[] = {
        {                          "no chip",     0,     0, 0, 0x388, all_then_fallback},
        {               "chip at 0x220 only",     0, 0x220, 1, 0x220,    {0x388, 0x220}},
        {"chip at 0x288, the last candidate",     0, 0x288, 1, 0x288,               all},
        {    "given 0x388 with a chip there", 0x388, 0x388, 1, 0x388,           {0x388}},
        { "given 0x220 with a chip at 0x388", 0x220, 0x388, 0, 0x220,           {0x220}},
    };
    // clang-format on
    for (const auto& c : cases) {
        RecordedDriver m;
        m.chip.set_default_read(0xFF);  // an empty bus, except where the chip answers
        for (uint16_t candidate : opl_candidate_ports) {
            m.bus.claim(candidate, 4, m.chip);
        }
        if (c.chip_at != 0) {
            m.chip.script_reads(c.chip_at, detection_reads(0x00, 0xC0));
        }

        EXPECT_EQ(m.opl.opl_init(c.port), c.result) << c.name;
        EXPECT_EQ(m.opl.base_port(), c.settled_at) << c.name;

        const std::vector<OplWrite> writes = opl_writes(m.chip.log());
        std::vector<OplWrite> expected;
        for (uint16_t base : c.detections_at) {
            const auto detection = detection_writes(base);
            expected.insert(expected.end(), detection.begin(), detection.end());
        }
        ASSERT_EQ(writes.size(), expected.size() + 496) << c.name;
        EXPECT_EQ(std::vector(writes.begin(), writes.begin() + expected.size()), expected)
            << c.name;
        // Then the reset, all of it at the port that was settled on.
        EXPECT_EQ(writes[expected.size()], (OplWrite{c.settled_at, 0x01, 0x00})) << c.name;
        EXPECT_TRUE(std::all_of(writes.begin() + expected.size(), writes.end(),
                                [&](const OplWrite& w) {
                                    return w.address_port == c.settled_at ||
                                           w.address_port == c.settled_at + 2;
                                }))
            << c.name;
    }
}

TEST(OplAccess, ResetZeroesEveryRegisterOfBothBanksThenSetsTheModes) {
    RecordedDriver m;
    m.bus.claim(0x388, 4, m.chip);
    m.opl.opl_init(0x388);
    m.opl.opl_write(0xB4, 0x31);
    m.opl.opl_write_bank1(0xC2, 0x3B);
    m.voices.fm_set_rhythm_mode(1);
    m.chip.clear();

    m.opl.opl_reset();

    std::vector<OplWrite> expected;
    for (int reg = 1; reg <= 0xF5; ++reg) {
        expected.push_back({bank0, static_cast<uint8_t>(reg), 0});
        expected.push_back({bank1, static_cast<uint8_t>(reg), 0});
    }
    ASSERT_EQ(expected.size(), 490u);
    // clang-format off
    const std::vector<OplWrite> modes = {
        {bank0, 0x04, 0x06}, // timer control left at 6
        {bank1, 0x05, 0x01}, // OPL3 mode on
        {bank1, 0x04, 0x00}, // two-operator channels
        {bank0, 0xBD, 0x00}, // rhythm mode off
        {bank0, 0x08, 0x00}, // composite sine off, note select 0
        {bank0, 0x01, 0x20}, // waveform selection on
    };
    // clang-format on
    expected.insert(expected.end(), modes.begin(), modes.end());
    EXPECT_EQ(opl_writes(m.chip.log()), expected);
    EXPECT_EQ(m.opl.shadow(), OplShadow{});
    EXPECT_EQ(m.voices.rhythm(), 0);
}

TEST(OplAccess, Opl3ModeSwitchClearsFourOperatorConnectionsOnlyWhenSwitchingOn) {
    struct Case {
        int on;
        std::vector<OplWrite> writes;
    };
    // clang-format off
    const Case cases[] = {
        {0,                      {{bank1, 0x05, 0x00}}},
        {1, {{bank1, 0x05, 0x01}, {bank1, 0x04, 0x00}}},
    };
    // clang-format on
    for (const auto& c : cases) {
        RecordedDriver m;
        m.bus.claim(0x388, 4, m.chip);
        m.opl.opl_init(0x388);
        m.chip.clear();
        m.opl.opl_set_opl3_mode(c.on);
        EXPECT_EQ(opl_writes(m.chip.log()), c.writes) << "on " << c.on;
    }
}

}  // namespace
}  // namespace fmdeck
