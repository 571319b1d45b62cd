/*
 * Compares the texts with exact strings, from HostStatus values filled in by hand, so no machine
 * or program has to run.
 */
#include "program/host_texts.h"

#include <gtest/gtest.h>

namespace fmdeck {
namespace {

// Names as a front end shows them: here in brackets.
std::string bracketed(std::string_view name) {
    // The brackets show which parts went through `name`; in the strings expected below, the clock
    // and the notice stay bare.
    return "<" + std::string(name) + ">";
}

TEST(HostTexts, WhatPlaysWhereItIsAndWhatTheHostSays) {
    HostStatus status;
    EXPECT_EQ(hostText(status, bracketed), "");
    status.paused = true;
    EXPECT_EQ(hostText(status, bracketed), "paused");

    status.songPath = "/songs/harbour-lights.sop";
    status.songTitle = "Harbour Lights";
    // The fraction shows that seconds are cut, not rounded: 1:23, not 1:24.
    status.seconds = 83.9;
    status.pass = 2;
    status.passes = 3;
    status.queuePosition = 1;
    status.queueSize = 4;
    // 0x15 has bits 0, 2 and 4 set, which are tracks 1, 3 and 5.
    status.mutedTracks = 0x15;
    status.browserEntry = "a rather long name.sop";
    status.notice = "this is the queue's last song";
    EXPECT_EQ(hostText(status, bracketed),
              "<Harbour Lights> - <harbour-lights.sop> - 1:23 (pass 2 of 3) [1/4] - paused - "
              "muted 1, 3, 5 - browsing <a rather long name.sop> - this is the queue's last song");

    // No title and no pass count: the title's part falls away with its separator, and the pass
    // stands without a total.
    HostStatus plain;
    plain.songPath = "/x/y.sop";
    plain.pass = 5;
    EXPECT_EQ(hostText(plain, bracketed), "<y.sop> - 0:00 (pass 5)");
    EXPECT_EQ(clockText(3725.5), "1:02:05");
    EXPECT_EQ(clockText(-1), "0:00");
}

TEST(HostTexts, ThePlayersValuesAsItsStatusLineNamesThem) {
    HostStatus status;
    status.accelTempo = 105;
    status.masterVol = 80;
    EXPECT_EQ(playerText(status), "AccelTempo:105% MasterVol:80%") << "no song: the settings";
    status.songPath = "/x/y.sop";
    status.position = {3, 2, 11};
    status.tempo = 120;
    status.globalVolume = 127;
    EXPECT_EQ(playerText(status), "0003:02:11 Tempo:120 GVolume:127 AccelTempo:105% MasterVol:80%");
}

}  // namespace
}  // namespace fmdeck
