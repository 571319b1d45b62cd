/*
 * Appends two samples for each frame when samples are kept, and counts frames and writes either
 * way.
 */
#include "testing/frame_recorder.h"

namespace fmdeck {

void FrameRecorder::write(const int16_t* data, int count) {
    if (keep_ == Keep::samples && count > 0) {
        samples.insert(samples.end(), data, data + 2 * static_cast<std::ptrdiff_t>(count));
    }
    frames += count;
    ++writes;
}

}  // namespace fmdeck
