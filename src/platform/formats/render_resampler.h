// Converts stereo 16-bit frames from one rate to another for renders: the
// chip's 49716 frames a second to the rate of a file. Linear phase, with the
// filter's delay taken out: output frame k is the input signal at the time
// k / output rate, so a render lines up with the chip's own frames with no
// lag, and the end is flushed so that a render of N input frames holds
// exactly render_output_frames(N, ...) frames. Equal rates pass the frames
// through unchanged.
//
// The filter is a Kaiser-windowed sinc of 768 taps a phase. Its band ends a
// little short of the lower of the two Nyquist frequencies and its stopband
// starts there, as steep as that length allows: FM voices with feedback and
// the drums put much of their sound near the top of the band, so a gentle
// filter would take an audible share of it away.
//
// Every output is the same on every platform and compiler: the coefficients
// are made with + - * / alone (which IEEE arithmetic rounds exactly; no libm
// function is used, and no multiply and add are fused), then rounded to 16
// bits; the sums are exact integer arithmetic whose bound is checked when the
// table is made, so the vector paths of a processor give the same numbers as
// the portable one, natively and in WebAssembly.
//
// One thread at a time: the render loop (resamplers on other threads are
// another matter). process() allocates nothing once `out` has room for what
// comes out. Construction takes the table of coefficients that the process
// keeps for the two rates, or makes it (under 1 MB; a few milliseconds) and
// keeps it for the resamplers after.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace fmdeck {

// The ways of forming the filter's sums. They give the same numbers; the
// fastest that the processor has is used unless one is asked for.
enum class DotProductPath { portable, avx2, avx512_vnni, wasm_simd128 };

// The paths that this build has and this processor runs, the fastest last.
std::vector<DotProductPath> available_dot_product_paths();

class RenderResampler {
public:
    static constexpr int taps = 768;

    // Throws std::invalid_argument for rates that are not positive, or an
    // output rate below 1/128 of the input rate.
    RenderResampler(int input_rate_hz, int output_rate_hz);
    RenderResampler(int input_rate_hz, int output_rate_hz, DotProductPath path);

    // The filter's coefficients for the two rates, made anew as a
    // resampler of them would make them: the rows that it keeps, `taps`
    // each. The program is built with those of the chip's rate to 44100 and
    // 48000 Hz already made (built_filter_tables.h), from this.
    static std::vector<int16_t> make_coefficients(int input_rate_hz, int output_rate_hz);

    // The frames that `input_frames` frames become once flushed: every output
    // time k / output rate that lies before the end of the input, that is
    // ceil(input_frames x output rate / input rate).
    static int64_t render_output_frames(int64_t input_frames, int input_rate_hz,
                                        int output_rate_hz);

    // The input frames from the first on that the first `outputs` output
    // frames take, the whole window of the last one: once given them (and
    // before flush()), process() has made those frames. An output frame's
    // window reaches half the taps past its time.
    int64_t input_frames_for(int64_t outputs) const;

    // Converts `frames` frames (left, right, ...) and appends the frames that
    // are complete to `out`.
    void process(const int16_t* in, size_t frames, std::vector<int16_t>& out);
    // Appends the rest, once the input has ended. Later calls add nothing;
    // process() after it throws std::logic_error.
    void flush(std::vector<int16_t>& out);

    int input_rate_hz() const { return input_rate_hz_; }
    int output_rate_hz() const { return output_rate_hz_; }

private:
    void append(const int16_t* in, size_t frames);
    void append_silence(size_t frames);
    void compact();
    void produce(std::vector<int16_t>& out, int64_t limit);

    int input_rate_hz_;
    int output_rate_hz_;
    bool pass_through_;
    int64_t step_ = 1;    // input frames per output frame, as step_ / phases_
    int64_t phases_ = 1;  // output frames per step_ input frames
    int table_rows_ = 1;  // phases_, or fewer rounded to, when phases_ is large
    // The coefficients, shared with every resampler of the same rates.
    std::shared_ptr<const std::vector<int16_t>> table_;
    void (*dot_)(const int16_t*, const int16_t*, const int16_t*, int16_t*) = nullptr;
    bool wide_append_ = false;  // the input taken apart in AVX2's vectors

    // The input held, one channel each, from the input frame first_frame_ on,
    // forwards and backwards; what lies before the song's first frame is
    // silence.
    std::vector<int16_t> left_;
    std::vector<int16_t> right_;
    std::vector<int16_t> left_backward_;
    std::vector<int16_t> right_backward_;
    size_t held_ = 0;
    int64_t first_frame_ = 0;
    int64_t input_frames_ = 0;  // frames given to process()

    // The next output frame: its number, and its time as the input frame
    // next_frame_ plus next_phase_ / phases_.
    int64_t output_frames_ = 0;
    int64_t next_frame_ = 0;
    int64_t next_phase_ = 0;
    bool flushed_ = false;
};

}  // namespace fmdeck
