/*
 * Checks parseTime on texts it must take and texts it must refuse, then sends numbers through
 * minutesAndSeconds and back.
 */
#include "shell/time_text.h"

#include <gtest/gtest.h>

#include <string>

namespace fmdeck {
namespace {

TEST(TimeText, ReadsSecondsMinutesAndHours) {
    const struct {
        const char* text;
        double seconds;
    } good[] = {
        {"40", 40},         {"2.5", 2.5},   {"0:40", 40}, {"0:40.0", 40},
        {"1:05.25", 65.25}, {"10:00", 600}, {"1:5", 65},  {"1:02:03.5", 3723.5},
        {"100:00", 6000},   {"0:00:00", 0}, {"1e1", 10},  {"12:34:56.789", 45296.789},
    };
    for (const auto& c : good) {
        const std::optional<double> got = parseTime(c.text);
        // Stops the test here, since reading an empty optional below would be undefined.
        ASSERT_TRUE(got) << c.text;
        EXPECT_DOUBLE_EQ(*got, c.seconds) << c.text;
    }
    for (const char* bad : {"", ":", "1:", ":30", "1:60", "1:123", "1:2:3:4", "1:-5", "-1:00",
                            "1.5:00", "1:00.", "1:00.5.5", "1:1e1", "abc", "inf", "nan", "1 :00"}) {
        EXPECT_FALSE(parseTime(bad)) << bad;
    }
}

TEST(TimeText, WhatItPrintsReadsBackAsTheSameTime) {
    // Each number has at most one decimal, so printing to the tenth loses nothing; 59.9 and 3599.9
    // sit just below the turn to a full minute and to the hour form.
    for (const double seconds : {0.0, 0.5, 40.0, 59.9, 61.3, 3599.9, 3600.0, 3723.5, 45296.7}) {
        const std::string text = minutesAndSeconds(seconds);
        const std::optional<double> back = parseTime(text);
        ASSERT_TRUE(back) << text;
        EXPECT_NEAR(*back, seconds, 1e-9) << text;
    }
    EXPECT_EQ(minutesAndSeconds(3723.5), "1:02:03.5");
    EXPECT_EQ(minutesAndSeconds(40), "0:40.0");
}

}  // namespace
}  // namespace fmdeck
