// Where an offline render's frames go: stereo 16-bit frames at the chip's
// rate, left, right, left, right... A WAV writer is one; a caller can put one
// of its own in front (to fade the end out, say).
#pragma once

#include <cstdint>

namespace fmdeck {

class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void write(const int16_t* frames, int count) = 0;
};

}  // namespace fmdeck
