// A frame sink in front of another that fades the last frames out. It holds
// back the latest `fadeFrames` frames; finish() passes them on with a gain
// falling in a straight line from full to silence, so the render's last
// frames are the faded ones whatever its length. A render shorter than the
// fade fades all of it.
//
// One thread: the render loop.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/formats/frame_sink.h"

namespace fmdeck {

class FadeOut : public FrameSink {
public:
    // fadeFrames 0 passes every frame straight on.
    FadeOut(FrameSink& next, int64_t fadeFrames);

    void write(const int16_t* frames, int count) override;
    // Passes on the frames held back, faded. Call once, at the end.
    void finish();

private:
    void passOnOldest(int64_t count);

    FrameSink& next_;
    std::vector<int16_t> held_;  // a ring of fadeFrames frames
    int64_t capacity_;           // frames
    int64_t oldest_ = 0;         // ring index of the oldest frame held
    int64_t count_ = 0;          // frames held
    std::vector<int16_t> out_;
};

}  // namespace fmdeck
