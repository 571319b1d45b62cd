/*
 * Runs parseTime over one table of texts, each with the seconds it must give or with nullopt where
 * it must be refused.
 */
#include "shell/time_option.h"

#include <gtest/gtest.h>

namespace fmdeck {
namespace {

TEST(TimeOption, SecondsMinutesAndHoursWithFractions) {
    const struct {
        const char* text;
        std::optional<double> seconds;
    } cases[] = {
        {"90", 90},
        {"7.25", 7.25},
        {"1e2", 100},  // plain seconds as decimal numbers
        {"1:30", 90},
        {"0:05.5", 5.5},
        {"125:00", 7500},
        {"1:02:03.25", 3723.25},
        {"0:00:00", 0},
        {"1:60", std::nullopt},
        {"1:5", std::nullopt},
        {"1:005", std::nullopt},
        {"1.5:00", std::nullopt},
        {"1:30.", std::nullopt},
        {"1:2.5:00", std::nullopt},
        {"1:00:00:00", std::nullopt},
        {":30", std::nullopt},
        {"1:", std::nullopt},
        {"-1:00", std::nullopt},
        {"1:-5", std::nullopt},
        {"", std::nullopt},
        {"a:bc", std::nullopt},
    };
    for (const auto& c : cases) {
        // Exact equality works because the expected fractions, .25 and .5, are exact in binary. An
        // empty optional never equals 0, so a refusal cannot pass for a time of zero.
        EXPECT_EQ(parseTime(c.text), c.seconds) << c.text;
    }
}

}  // namespace
}  // namespace fmdeck
