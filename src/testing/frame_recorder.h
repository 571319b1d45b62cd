// The frame sink of tests, benchmarks, fuzz targets and tools: counts the
// frames and the writes it is handed and keeps the samples (left, right,
// left, ...), or only counts them where the frames are of no interest.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/formats/frame_sink.h"

namespace fmdeck {

struct FrameRecorder : FrameSink {
    enum class Keep { samples, count_only };
    explicit FrameRecorder(Keep keep = Keep::samples) : keep_(keep) {}

    void write(const int16_t* data, int count) override;

    std::vector<int16_t> samples;
    int64_t frames = 0;
    int writes = 0;

private:
    Keep keep_;
};

}  // namespace fmdeck
