/*
 * Checks available_memory_in on written-out meminfo texts and, where the host has /proc/meminfo,
 * that available_memory_bytes finds a figure above zero there.
 */
#include "platform/host/host_output.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace fmdeck {
namespace {

TEST(HostOutput, TheAvailableMemoryIsReadFromMeminfo) {
    struct Case {
        const char* text;
        std::optional<uint64_t> bytes;
    };
    // Zero is an answer, even without a closing newline; a missing label, a word for the number,
    // another unit or a number past 64 bits gives none.
    const Case cases[] = {
        {"MemTotal:       24000000 kB\nMemFree:  100 kB\nMemAvailable:   23634212 kB\n",
         uint64_t{23634212} * 1024},
        {"MemAvailable: 0 kB", 0},
        {"MemTotal:       24000000 kB\n", std::nullopt},
        {"MemAvailable:   many kB\n", std::nullopt},
        {"MemAvailable:   12 MB\n", std::nullopt},
        {"MemAvailable:   99999999999999999999 kB\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(available_memory_in(c.text), c.bytes) << c.text;
    }
    if (std::filesystem::exists("/proc/meminfo")) {
        EXPECT_GT(available_memory_bytes().value_or(0), 0u);
    }
}

}  // namespace
}  // namespace fmdeck
