// The loudness of a render by EBU R128 (libebur128): its integrated
// loudness in LUFS and its sample peak, measured on the samples as they go
// into the file (after the render's gain, full scale clipping them as the
// file does), and the ReplayGain 2.0 that brings it to the reference of
// -18 LUFS. Several renders measure as one for an album.
//
// One thread at a time; meters are independent of each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace fmdeck {

// ReplayGain 2.0's reference loudness.
inline constexpr double replay_gain_reference_lufs = -18;

class LoudnessMeter {
public:
    // Stereo frames at `rate_hz`, each sample times `gain` before it is
    // measured. Throws std::runtime_error when libebur128 cannot start.
    LoudnessMeter(int rate_hz, double gain = 1.0);
    ~LoudnessMeter();
    LoudnessMeter(LoudnessMeter&&) noexcept;
    LoudnessMeter& operator=(LoudnessMeter&&) noexcept;

    void add(const int16_t* frames, size_t count);

    // Integrated loudness, LUFS; -infinity for silence (nothing above the
    // absolute gate).
    double loudness() const;
    // The largest sample, full scale 1.
    double peak() const;
    // The gain that brings the loudness to the reference, dB; nothing for
    // silence.
    static bool has_gain(double lufs);
    static double gain_db(double lufs) { return replay_gain_reference_lufs - lufs; }

    // The loudness and peak of several renders taken as one.
    static double loudness_of(std::span<const LoudnessMeter* const> meters);
    static double peak_of(std::span<const LoudnessMeter* const> meters);

private:
    struct State;  // libebur128's
    std::unique_ptr<State> state_;
    float gain_;
    std::unique_ptr<float[]> scratch_;
};

}  // namespace fmdeck
