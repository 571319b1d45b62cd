#include "platform/pc/pic.h"

#include <gtest/gtest.h>

namespace fmdeck {
namespace {

TEST(Pic, Irq0WaitsInServiceUntilAnEndOfInterrupt) {
    struct Case {
        uint8_t byte;
        bool ends_irq0;
    };
    // clang-format off
    const Case cases[] = {
        {0x20,  true}, // non-specific end of interrupt
        {0x60,  true}, // specific, level 0
        {0x61, false}, // specific, level 1
        {0x0B, false}, // OCW3: read the in-service register
        {0x11, false}, // ICW1
    };
    // clang-format on
    for (const auto& c : cases) {
        Pic pic;
        EXPECT_FALSE(pic.acknowledge_irq0());
        pic.request_irq0();
        EXPECT_EQ(pic.read(0x20), 0x01);
        ASSERT_TRUE(pic.acknowledge_irq0());
        EXPECT_EQ(pic.read(0x20), 0x00);
        pic.request_irq0();
        pic.request_irq0();  // requests do not pile up
        EXPECT_FALSE(pic.acknowledge_irq0()) << "still in service";
        pic.write(0x20, c.byte);
        EXPECT_EQ(pic.acknowledge_irq0(), c.ends_irq0) << "byte " << int{c.byte};
        pic.write(0x20, 0x20);
        EXPECT_EQ(pic.acknowledge_irq0(), !c.ends_irq0) << "byte " << int{c.byte};
    }
}

}  // namespace
}  // namespace fmdeck
