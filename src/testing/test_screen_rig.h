// The screentest tool's screen on a ScreenRig, for the tests and benchmarks
// of what shows the VGA's picture (the painters, the terminal's picture):
// the video layer set up as the tool sets it up, the screen drawn and in the
// VGA. status() and meters() change it as a frame of the tool and a frame
// of a playing song do, and put the change in the VGA. Foreground only.
#pragma once

#include "testing/screen_rig.h"
#include "ui/keys.h"
#include "ui/test_screen.h"

namespace fmdeck {

struct TestScreenRig : ScreenRig {
    TestScreenRig() {
        video.shadowAlloc();
        video.screenInit();
        video.fontUploadBuiltin();
        drawTestScreen(video, ui);
        video.screenFlush();
    }

    // The status line once `keys_read` keys were read, the last of them Up.
    void status(int keys_read) {
        drawTestScreenStatus(video, ui, KEY_UP, keys_read);
        video.screenFlush();
    }

    // Frame `frame` of a song playing: 24 meters of two columns and 8 rows,
    // every one lit or dark in turn (384 cells changing from one frame to
    // the next), and the status line.
    void meters(int frame) {
        for (int meter = 0; meter < 24; ++meter) {
            const bool lit = (frame + meter) % 2 == 0;
            video.setColor(0, lit ? 10 : 8);
            for (int row = 40; row < 48; ++row) {
                video.fillRow(2 + meter * 3, row, 2, lit ? 0xDB : 0xFA);
            }
        }
        status(frame);
    }
};

}  // namespace fmdeck
