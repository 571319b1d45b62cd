#include "platform/formats/render_resampler.h"

#include "platform/formats/built_filter_tables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <string>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define FMDECK_HAVE_AVX2 1
#endif
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

// The table is made in double arithmetic that must round the same on every
// platform: no multiply and add may be fused into one (as a processor with
// fused multiply-add would otherwise be allowed to do).
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace fmdeck {

// The filter. Output frame k lies at the input time n + f (n whole, f in
// [0, 1)); its sum takes the input frames n - 383 to n + 384, so the delay
// of the filter is taken out by where the window starts, not by a lag.
inline constexpr int half_taps = RenderResampler::taps / 2;
inline constexpr int taps_before = half_taps - 1;
static_assert(RenderResampler::taps % 64 == 0, "the vector paths take up to 64 taps at a time");

// Coefficients are 16-bit with 1.0 as 1 << 14. A row's absolute values then
// add up to less than 65536 (checked as the table is made), so a sum of
// 16-bit samples times a row stays inside 32 bits whatever the samples are:
// every partial sum the vector paths form is inside the same bound.
inline constexpr int coefficient_bits = 14;
inline constexpr int32_t coefficient_one = 1 << coefficient_bits;
inline constexpr int64_t row_magnitude_limit = 65535;

// The Kaiser window's shape. With 768 taps at the chip's rate the band is
// flat within 0.02 dB to about 400 Hz below the lower Nyquist frequency, at
// half amplitude about 200 Hz below it, 52 dB down at it and 55 dB or more
// down past it.
inline constexpr double kaiser_beta = 5.5;
// The cutoff (the half-amplitude point) lies below the lower Nyquist
// frequency by 7/800 of it (210 Hz at 48 kHz), or by 1/256 of the input rate
// (194 Hz at 49716 Hz) where that is more: the transition of 768 taps is
// about as wide at any rate, and must end at the Nyquist frequency.
inline constexpr int64_t relative_margin_numerator = 7;
inline constexpr int64_t relative_margin_denominator = 800;
inline constexpr int64_t input_rate_margin_denominator = 256;

// A rate ratio of more phases than this is rounded to this many: the time of
// an output frame is then off by at most 1/2560 of an input frame.
inline constexpr int64_t max_table_rows = 1280;
inline constexpr int max_rate_hz = 1000000;

// Input frames held beyond one window, so that a block of input goes in with
// few moves of what is held.
inline constexpr size_t held_slack_frames = 8192;
inline constexpr size_t held_capacity = RenderResampler::taps + held_slack_frames;
// Output frames made at a time before they join the output.
inline constexpr size_t produce_block_frames = 256;

namespace {

inline constexpr double pi = 3.141592653589793238462643383279502884;

// Vectors of doubles for the table's series: of 16 bytes, which every
// target has in some form, and of 32 for AVX2.
using Double2 = double __attribute__((vector_size(16)));
using Double4 = double __attribute__((vector_size(32)));

// The divisions of the series of sin and of I0, made by the compiler (IEEE
// division rounds the same everywhere), so that the series multiply.
inline constexpr int sine_factors = 12;
inline constexpr std::array<double, sine_factors + 1> sine_divisors = [] {
    std::array<double, sine_factors + 1> d{};
    for (int k = 1; k <= sine_factors; ++k) {
        d[static_cast<size_t>(k)] = 1.0 / static_cast<double>((2 * k) * (2 * k + 1));
    }
    return d;
}();
inline constexpr std::array<double, 25> inverse_squares = [] {
    std::array<double, 25> d{};
    for (size_t k = 1; k < d.size(); ++k) {
        d[k] = 1.0 / static_cast<double>(k * k);
    }
    return d;
}();

// The modified Bessel function of the first kind, order 0, by its power
// series, the sum of ((x/2)^k / k!)^2: for the arguments of a Kaiser window
// of beta 5.5, 24 terms leave an error far below the last bit.
double bessel_i0(double x) {
    const double quarter_x2 = x * x / 4.0;
    double term = 1.0;
    double sum = 1.0;
    for (size_t k = 1; k < inverse_squares.size(); ++k) {
        term *= quarter_x2 * inverse_squares[k];
        sum += term;
    }
    return sum;
}

// Both sums to samples: rounded to whole ones, and held to 16 bits.
int16_t output_sample(int32_t sum) {
    const int32_t value = (sum + coefficient_one / 2) >> coefficient_bits;
    return static_cast<int16_t>(std::clamp(value, -32768, 32767));
}

// A way of forming one output frame: the sums of a row of coefficients
// times the left and the right input, made into the frame's two samples.
using DotProduct = void (*)(const int16_t* c, const int16_t* l, const int16_t* r, int16_t* out);

void dot_portable(const int16_t* c, const int16_t* l, const int16_t* r, int16_t* out) {
    int32_t a = 0;
    int32_t b = 0;
    for (int j = 0; j < RenderResampler::taps; ++j) {
        a += c[j] * l[j];
        b += c[j] * r[j];
    }
    out[0] = output_sample(a);
    out[1] = output_sample(b);
}

#if defined(__SSE2__)
// The two sums of four lanes each to the frame's samples: the rounding, and
// the saturation of the pack that holds them to 16 bits.
void store_frame(__m128i a, __m128i b, int16_t* out) {
    __m128i sums = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
    sums = _mm_add_epi32(sums, _mm_unpackhi_epi64(sums, sums));  // left, right, ...
    sums =
        _mm_srai_epi32(_mm_add_epi32(sums, _mm_set1_epi32(coefficient_one / 2)), coefficient_bits);
    const auto frame = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packs_epi32(sums, sums)));
    std::memcpy(out, &frame, sizeof frame);
}
#endif

#if defined(FMDECK_HAVE_AVX2)
__attribute__((target("avx2"))) __m256i at(const int16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The rounding's half, in each lane of a vector that the add takes from memory.
alignas(16) constexpr std::array<int32_t, 4> half_coefficient = {
    coefficient_one / 2, coefficient_one / 2, coefficient_one / 2, coefficient_one / 2};

// sum += the pairwise products of c and the 16 samples at x, as one multiply
// from memory and one add into the sum's own register. Written out, as the
// compiler's own choice of registers copies every sum once a step.
__attribute__((target("avx2"))) inline void add_products(__m256i& sum, __m256i c,
                                                         const int16_t* x) {
    __m256i products;
    __asm__("vpmaddwd %3, %2, %0\n\tvpaddd %0, %1, %1"
            : "=&x"(products), "+x"(sum)
            : "x"(c), "m"(*reinterpret_cast<const __m256i*>(x)));
}

__attribute__((target("avx2"))) void dot_avx2(const int16_t* c, const int16_t* l, const int16_t* r,
                                              int16_t* out) {
    const __m256i c0 = at(c);
    __m256i a = _mm256_madd_epi16(c0, at(l));
    __m256i b = _mm256_madd_epi16(c0, at(r));
#pragma GCC unroll 48
    for (int j = 16; j < RenderResampler::taps; j += 16) {
        const __m256i cj = at(c + j);
        add_products(a, cj, l + j);
        add_products(b, cj, r + j);
    }
    // Both sums' eight lanes to one each: left in lane 0, right in lane 1.
    __m256i sums = _mm256_hadd_epi32(a, b);  // a01 a23 b01 b23 | a45 a67 b45 b67
    sums = _mm256_hadd_epi32(sums, sums);    // a0-3 b0-3 ... | a4-7 b4-7 ...
    __m128i frame = _mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    // The rounding's half added from memory (the compiler would build it
    // in three instructions each time).
    __asm__("vpaddd %1, %0, %0" : "+x"(frame) : "m"(half_coefficient));
    frame = _mm_srai_epi32(frame, coefficient_bits);
    const auto samples = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packs_epi32(frame, frame)));
    std::memcpy(out, &samples, sizeof samples);
}

// The 16 samples in the other order.
__attribute__((target("avx2"))) __m256i reversed(__m256i v) {
    const __m256i reverse = _mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1,
                                             14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
    return _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, reverse), 0x4E);
}

// The input's frames apart into both sides, forwards from left and right
// on and backwards from just before left_end and right_end on, 16 frames
// at a time; returns the frames done, the rest being fewer than 16.
__attribute__((target("avx2"))) size_t append_avx2(const int16_t* in, size_t frames, int16_t* left,
                                                   int16_t* right, int16_t* left_end,
                                                   int16_t* right_end) {
    // In each half: the lefts of its four frames, then their rights.
    const __m256i apart = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15, 0,
                                           1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    size_t i = 0;
    for (; i + 16 <= frames; i += 16) {
        // Each to lefts 0-3, lefts 4-7, rights 0-3, rights 4-7 of its frames.
        const __m256i first =
            _mm256_permute4x64_epi64(_mm256_shuffle_epi8(at(in + 2 * i), apart), 0xD8);
        const __m256i second =
            _mm256_permute4x64_epi64(_mm256_shuffle_epi8(at(in + 2 * i + 16), apart), 0xD8);
        const __m256i lefts = _mm256_permute2x128_si256(first, second, 0x20);
        const __m256i rights = _mm256_permute2x128_si256(first, second, 0x31);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(left + i), lefts);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(right + i), rights);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(left_end - i - 16), reversed(lefts));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(right_end - i - 16), reversed(rights));
    }
    return i;
}

#define FMDECK_AVX512_VNNI __attribute__((target("avx512f,avx512bw,avx512vnni")))
FMDECK_AVX512_VNNI __m128i lanes_to_four(__m512i v) {
    // Through memory: GCC 12's extracts of 256 bits warn of an undefined
    // value that they never read.
    int32_t lanes[16];
    _mm512_storeu_si512(lanes, v);
    const auto quarter = [&](int i) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes + 4 * i));
    };
    return _mm_add_epi32(_mm_add_epi32(quarter(0), quarter(1)),
                         _mm_add_epi32(quarter(2), quarter(3)));
}

FMDECK_AVX512_VNNI void dot_avx512_vnni(const int16_t* c, const int16_t* l, const int16_t* r,
                                        int16_t* out) {
    __m512i a0 = _mm512_setzero_si512();
    __m512i a1 = _mm512_setzero_si512();
    __m512i b0 = _mm512_setzero_si512();
    __m512i b1 = _mm512_setzero_si512();
#pragma GCC unroll 12
    for (int j = 0; j < RenderResampler::taps; j += 64) {
        const __m512i c0 = _mm512_loadu_si512(c + j);
        const __m512i c1 = _mm512_loadu_si512(c + j + 32);
        a0 = _mm512_dpwssd_epi32(a0, c0, _mm512_loadu_si512(l + j));
        a1 = _mm512_dpwssd_epi32(a1, c1, _mm512_loadu_si512(l + j + 32));
        b0 = _mm512_dpwssd_epi32(b0, c0, _mm512_loadu_si512(r + j));
        b1 = _mm512_dpwssd_epi32(b1, c1, _mm512_loadu_si512(r + j + 32));
    }
    store_frame(lanes_to_four(_mm512_add_epi32(a0, a1)), lanes_to_four(_mm512_add_epi32(b0, b1)),
                out);
}

bool has_avx512_vnni() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vnni");
}
#endif

#if defined(__wasm_simd128__)
int32_t lane_sum_wasm(v128_t v) {
    return wasm_i32x4_extract_lane(v, 0) + wasm_i32x4_extract_lane(v, 1) +
           wasm_i32x4_extract_lane(v, 2) + wasm_i32x4_extract_lane(v, 3);
}

void dot_wasm(const int16_t* c, const int16_t* l, const int16_t* r, int16_t* out) {
    v128_t a = wasm_i32x4_splat(0);
    v128_t b = wasm_i32x4_splat(0);
    for (int j = 0; j < RenderResampler::taps; j += 8) {
        const v128_t cj = wasm_v128_load(c + j);
        a = wasm_i32x4_add(a, wasm_i32x4_dot_i16x8(cj, wasm_v128_load(l + j)));
        b = wasm_i32x4_add(b, wasm_i32x4_dot_i16x8(cj, wasm_v128_load(r + j)));
    }
    out[0] = output_sample(lane_sum_wasm(a));
    out[1] = output_sample(lane_sum_wasm(b));
}
#endif

DotProduct dot_product(DotProductPath path) {
    switch (path) {
#if defined(FMDECK_HAVE_AVX2)
        case DotProductPath::avx2:
            if (__builtin_cpu_supports("avx2")) {
                return dot_avx2;
            }
            break;
        case DotProductPath::avx512_vnni:
            if (has_avx512_vnni()) {
                return dot_avx512_vnni;
            }
            break;
#endif
#if defined(__wasm_simd128__)
        case DotProductPath::wasm_simd128:
            return dot_wasm;
#endif
        case DotProductPath::portable:
            return dot_portable;
        default:
            break;
    }
    throw std::invalid_argument("this build or processor has no such way of forming sums");
}

// One row's values at a time, each series taken a step at a time over
// the whole row (the same operations as one tap at a time, in an order
// that a vector unit can take).
struct Row {
    std::array<double, RenderResampler::taps> y;      // pi x, x the quarter turn of sin(pi u)
    std::array<double, RenderResampler::taps> y2;     // y^2
    std::array<double, RenderResampler::taps> scale;  // +-1 / (pi t), the sign of the sine in it
    std::array<double, RenderResampler::taps> sine;   // the series of sin(y) / y
    std::array<double, RenderResampler::taps> quarter_x2;  // (x / 2)^2, x the window's argument
    std::array<double, RenderResampler::taps> term;
    std::array<double, RenderResampler::taps> window;  // the series of I0(x)
};

// The two series of a row, over all its taps: for y up to pi/2,
// sin(y) / y = 1 - y^2/(2*3) (1 - y^2/(4*5) (1 - ...)) to twelve factors,
// and I0 to 24 terms, leave an error far below the last bit. Each tap in a
// lane of a vector of vector_bytes, kept there through both series: the
// same operations on each tap as one tap at a time.
template <int vector_bytes>
[[gnu::always_inline]] inline void row_series(Row& v) {
    using Doubles = std::conditional_t<vector_bytes == 32, Double4, Double2>;
    constexpr size_t lanes = vector_bytes / sizeof(double);
    static_assert(RenderResampler::taps % lanes == 0);
    for (size_t j = 0; j < RenderResampler::taps; j += lanes) {
        Doubles y2;
        Doubles quarter_x2;
        std::memcpy(&y2, &v.y2[j], sizeof y2);
        std::memcpy(&quarter_x2, &v.quarter_x2[j], sizeof quarter_x2);
        Doubles sine = Doubles{} + 1.0;
#pragma GCC unroll 12
        for (int k = sine_factors; k >= 1; --k) {
            sine = 1.0 - y2 * sine_divisors[static_cast<size_t>(k)] * sine;
        }
        Doubles term = Doubles{} + 1.0;
        Doubles window = Doubles{} + 1.0;
#pragma GCC unroll 4
        for (size_t k = 1; k < inverse_squares.size(); ++k) {
            term *= quarter_x2 * inverse_squares[k];
            window += term;
        }
        std::memcpy(&v.sine[j], &sine, sizeof sine);
        std::memcpy(&v.window[j], &window, sizeof window);
    }
}

// Row q of the table is the filter's response at the times t = q / rows + m
// for the whole numbers m = 383 ... -384: a windowed sinc with the cutoff fc
// (in cycles per input frame) given above, 2 fc sinc(2 fc t) w(t), that is
// sin(pi u) / (pi t) w(t) with u = 2 fc t. As u is a fraction of whole
// numbers, it is reduced to the first quarter turn exactly, in integers; the
// sine and the Kaiser window w(t) = I0(beta sqrt(1 - (t / 384)^2)) / I0(beta)
// are then power series, whose I0 needs only the square of its argument.
template <int vector_bytes>
[[gnu::always_inline]] inline std::vector<int16_t> make_filter_table_in(int input_rate_hz,
                                                                        int output_rate_hz,
                                                                        int64_t rows) {
    constexpr int taps = RenderResampler::taps;
    const int64_t low_rate = std::min(input_rate_hz, output_rate_hz);
    const int64_t in = input_rate_hz;
    // 2 fc = cutoff_numerator / cutoff_denominator, the lesser of
    // (low / in) (1 - 7/800) and low / in - 2/256, over one denominator.
    const int64_t cutoff_denominator =
        relative_margin_denominator * input_rate_margin_denominator * in;
    const int64_t cutoff_numerator =
        std::min((relative_margin_denominator - relative_margin_numerator) *
                     input_rate_margin_denominator * low_rate,
                 relative_margin_denominator * (input_rate_margin_denominator * low_rate - 2 * in));
    const double two_fc =
        static_cast<double>(cutoff_numerator) / static_cast<double>(cutoff_denominator);
    // u = cutoff_numerator * (q + rows m) / (cutoff_denominator * rows), taken
    // in half turns: its numerator is reduced modulo a whole turn, `turn`.
    const int64_t half_turn = cutoff_denominator * rows;
    const int64_t turn = 2 * half_turn;
    const int64_t tap_step = cutoff_numerator * rows % turn;  // from one tap to the next
    const double pi_per_unit = pi / static_cast<double>(half_turn);
    const double rows_per_pi = static_cast<double>(rows) / pi;  // 1 / (pi t) = this / rows t
    const double per_window_half = 1.0 / static_cast<double>(rows * half_taps);
    const double quarter_beta2 = kaiser_beta * kaiser_beta / 4.0;
    const double window_scale = 1.0 / bessel_i0(kaiser_beta);

    const auto row_values = std::make_unique<Row>();
    Row& v = *row_values;

    // The row at 1 - f is the row at f backwards: only rows 0 to rows / 2 are
    // kept, and produce() reads the others against the input backwards.
    std::vector<int16_t> table(static_cast<size_t>(rows / 2 + 1) * taps);
    for (int64_t q = 0; q <= rows / 2; ++q) {
        int64_t reduced = cutoff_numerator * (q + rows * taps_before) % turn;
        if (reduced < 0) {
            reduced += turn;
        }
        for (size_t j = 0; j < taps; ++j) {
            const int64_t time_numerator = q + rows * (taps_before - static_cast<int64_t>(j));
            int64_t r = reduced;
            double sign = 1.0;
            if (r >= half_turn) {  // sin(pi (x + 1)) = -sin(pi x)
                r -= half_turn;
                sign = -1.0;
            }
            r = std::min(r, half_turn - r);  // sin(pi x) = sin(pi (1 - x))
            v.y[j] = static_cast<double>(r) * pi_per_unit;
            v.y2[j] = v.y[j] * v.y[j];
            v.scale[j] = time_numerator == 0
                             ? 0.0
                             : sign * rows_per_pi / static_cast<double>(time_numerator);
            const double ratio = static_cast<double>(time_numerator) * per_window_half;
            v.quarter_x2[j] = quarter_beta2 * std::max(0.0, 1.0 - ratio * ratio);
            v.term[j] = 1.0;
            v.window[j] = 1.0;
            v.sine[j] = 1.0;
            reduced -= tap_step;
            if (reduced < 0) {
                reduced += turn;
            }
        }
        row_series<vector_bytes>(v);
        double row_sum = 0.0;
        std::array<double, taps>& h = v.term;
        for (size_t j = 0; j < taps; ++j) {
            const double sinc = v.scale[j] == 0.0 ? two_fc : v.scale[j] * v.y[j] * v.sine[j];
            h[j] = sinc * v.window[j] * window_scale;
            row_sum += h[j];
        }
        // Each row passes a constant exactly: its coefficients add up to 1.0.
        // The rounding error of each coefficient is carried into the next, so
        // that the error of the row as a filter lies high in the band, where
        // the sound of most songs is weakest.
        int16_t* row = &table[static_cast<size_t>(q) * taps];
        double carried = 0.0;
        int32_t sum = 0;
        for (size_t j = 0; j < taps; ++j) {
            const double wanted = h[j] / row_sum * coefficient_one + carried;
            const double rounded = std::floor(wanted + 0.5);
            carried = wanted - rounded;
            row[j] = static_cast<int16_t>(rounded);
            sum += row[j];
        }
        const int nearest = 2 * q < rows ? taps_before : taps_before + 1;
        row[nearest] = static_cast<int16_t>(row[nearest] + coefficient_one - sum);
        int64_t magnitude = 0;
        for (size_t j = 0; j < taps; ++j) {
            magnitude += std::abs(row[j]);
        }
        if (magnitude > row_magnitude_limit) {
            throw std::logic_error("the resampling filter's coefficients are too large");
        }
    }
    return table;
}

#if defined(FMDECK_HAVE_AVX2)
__attribute__((target("avx2"))) std::vector<int16_t> make_filter_table_avx2(int input_rate_hz,
                                                                            int output_rate_hz,
                                                                            int64_t rows) {
    return make_filter_table_in<32>(input_rate_hz, output_rate_hz, rows);
}
#endif

// In the widest vectors that the processor has, or in 16-byte ones: the
// same coefficients either way.
std::vector<int16_t> make_filter_table(int input_rate_hz, int output_rate_hz, int64_t rows,
                                       bool widest) {
#if defined(FMDECK_HAVE_AVX2)
    if (widest && __builtin_cpu_supports("avx2")) {
        return make_filter_table_avx2(input_rate_hz, output_rate_hz, rows);
    }
#endif
    (void)widest;
    return make_filter_table_in<16>(input_rate_hz, output_rate_hz, rows);
}

// A rate ratio's rows: one for each phase, or max_table_rows.
int64_t table_rows(int input_rate_hz, int output_rate_hz) {
    return std::min<int64_t>(output_rate_hz / std::gcd(input_rate_hz, output_rate_hz),
                             max_table_rows);
}

void check_rates(int input_rate_hz, int output_rate_hz) {
    if (input_rate_hz <= 0 || output_rate_hz <= 0 || input_rate_hz > max_rate_hz ||
        output_rate_hz > max_rate_hz ||
        int64_t{128} * std::min(input_rate_hz, output_rate_hz) <= input_rate_hz) {
        throw std::invalid_argument("cannot resample " + std::to_string(input_rate_hz) + " Hz to " +
                                    std::to_string(output_rate_hz) + " Hz");
    }
}

// The table that the build made for the rates, where it made one, or a new one.
std::vector<int16_t> built_or_made_table(int input_rate_hz, int output_rate_hz, int64_t rows) {
#if defined(FMDECK_BUILT_FILTER_TABLES)
    for (const BuiltFilterTable& built : built_filter_tables()) {
        if (built.input_rate_hz == input_rate_hz && built.output_rate_hz == output_rate_hz) {
            std::vector<int16_t> table(built.size / sizeof(int16_t));
            std::memcpy(table.data(), built.bytes, built.size);
            return table;
        }
    }
#endif
    return make_filter_table(input_rate_hz, output_rate_hz, rows, true);
}

// The tables made in this process, by pair of rates, the latest last: a
// render, a seek of the library's player and each song of a collection
// take theirs from here rather than make it again. At most a few are kept
// (each is about 1 MB); a resampler keeps its own alive.
class FilterTables {
public:
    std::shared_ptr<const std::vector<int16_t>> get(int input_rate_hz, int output_rate_hz,
                                                    int64_t rows) {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto found = std::find_if(tables_.begin(), tables_.end(), [&](const Kept& kept) {
            return kept.input_rate_hz == input_rate_hz && kept.output_rate_hz == output_rate_hz;
        });
        Kept kept;
        if (found != tables_.end()) {
            kept = *found;
            tables_.erase(found);
        } else {
            kept = {input_rate_hz, output_rate_hz,
                    std::make_shared<const std::vector<int16_t>>(
                        built_or_made_table(input_rate_hz, output_rate_hz, rows))};
            if (tables_.size() == kept_tables) {
                tables_.erase(tables_.begin());
            }
        }
        tables_.push_back(kept);
        return kept.table;
    }

private:
    static constexpr size_t kept_tables = 4;
    struct Kept {
        int input_rate_hz = 0;
        int output_rate_hz = 0;
        std::shared_ptr<const std::vector<int16_t>> table;
    };
    std::mutex mutex_;
    std::vector<Kept> tables_;
};

FilterTables filter_tables;

}  // namespace

std::vector<DotProductPath> available_dot_product_paths() {
    std::vector<DotProductPath> paths = {DotProductPath::portable};
#if defined(FMDECK_HAVE_AVX2)
    if (__builtin_cpu_supports("avx2")) {
        paths.push_back(DotProductPath::avx2);
    }
    if (has_avx512_vnni()) {
        paths.push_back(DotProductPath::avx512_vnni);
    }
#endif
#if defined(__wasm_simd128__)
    paths.push_back(DotProductPath::wasm_simd128);
#endif
    return paths;
}

RenderResampler::RenderResampler(int input_rate_hz, int output_rate_hz)
    : RenderResampler(input_rate_hz, output_rate_hz, available_dot_product_paths().back()) {}

RenderResampler::RenderResampler(int input_rate_hz, int output_rate_hz, DotProductPath path)
    : input_rate_hz_(input_rate_hz),
      output_rate_hz_(output_rate_hz),
      pass_through_(input_rate_hz == output_rate_hz) {
    check_rates(input_rate_hz, output_rate_hz);
    if (pass_through_) {
        return;
    }
    dot_ = dot_product(path);
#if defined(FMDECK_HAVE_AVX2)
    wide_append_ = path != DotProductPath::portable && __builtin_cpu_supports("avx2");
#endif
    const int64_t common = std::gcd(input_rate_hz, output_rate_hz);
    step_ = input_rate_hz / common;
    phases_ = output_rate_hz / common;
    table_rows_ = static_cast<int>(table_rows(input_rate_hz, output_rate_hz));
    table_ = filter_tables.get(input_rate_hz, output_rate_hz, table_rows_);

    left_.assign(held_capacity, 0);
    right_.assign(held_capacity, 0);
    left_backward_.assign(held_capacity, 0);
    right_backward_.assign(held_capacity, 0);
    // The silence before the first frame fills the first output's window.
    held_ = taps_before;
    first_frame_ = -taps_before;
}

std::vector<int16_t> RenderResampler::make_coefficients(int input_rate_hz, int output_rate_hz) {
    check_rates(input_rate_hz, output_rate_hz);
    return make_filter_table(input_rate_hz, output_rate_hz,
                             table_rows(input_rate_hz, output_rate_hz), true);
}

int64_t RenderResampler::render_output_frames(int64_t input_frames, int input_rate_hz,
                                              int output_rate_hz) {
    if (input_frames <= 0 || input_rate_hz <= 0 || output_rate_hz <= 0) {
        return 0;
    }
    // ceil(frames x out / in), without forming the product of the whole.
    const int64_t whole = input_frames / input_rate_hz;
    const int64_t rest = input_frames % input_rate_hz;
    return whole * output_rate_hz + (rest * output_rate_hz + input_rate_hz - 1) / input_rate_hz;
}

int64_t RenderResampler::input_frames_for(int64_t outputs) const {
    if (outputs <= 0 || pass_through_) {
        return std::max<int64_t>(outputs, 0);
    }
    // The last frame's time, as produce() steps to it: the input frame n
    // and the phase, its row rounded as produce() rounds it.
    const int64_t k = outputs - 1;
    const int64_t part = (k % phases_) * step_;
    int64_t n = k / phases_ * step_ + part / phases_;
    const int64_t phase = part % phases_;
    if (table_rows_ != phases_ && (phase * table_rows_ + phases_ / 2) / phases_ == table_rows_) {
        ++n;
    }
    return n + half_taps + 1;
}

void RenderResampler::process(const int16_t* in, size_t frames, std::vector<int16_t>& out) {
    if (flushed_) {
        throw std::logic_error("frames given to a resampler after its end");
    }
    if (pass_through_) {
        out.insert(out.end(), in, in + 2 * frames);
        input_frames_ += static_cast<int64_t>(frames);
        return;
    }
    while (frames > 0) {
        if (held_ == held_capacity) {
            compact();
        }
        const size_t take = std::min(frames, held_capacity - held_);
        append(in, take);
        input_frames_ += static_cast<int64_t>(take);
        in += 2 * take;
        frames -= take;
        produce(out, std::numeric_limits<int64_t>::max());
    }
}

void RenderResampler::flush(std::vector<int16_t>& out) {
    if (flushed_) {
        return;
    }
    flushed_ = true;
    if (pass_through_) {
        return;
    }
    // The output frames up to the end of the input, each with its window
    // completed by silence after the last frame.
    const int64_t total = render_output_frames(input_frames_, input_rate_hz_, output_rate_hz_);
    while (output_frames_ < total) {
        if (held_ == held_capacity) {
            compact();
        }
        append_silence(std::min<size_t>(held_capacity - held_, half_taps + 2));
        produce(out, total);
    }
}

void RenderResampler::append(const int16_t* in, size_t frames) {
    const size_t at = held_;
    size_t i = 0;
#if defined(FMDECK_HAVE_AVX2)
    if (wide_append_) {
        i = append_avx2(in, frames, left_.data() + at, right_.data() + at,
                        left_backward_.data() + held_capacity - at,
                        right_backward_.data() + held_capacity - at);
    }
#endif
    for (; i < frames; ++i) {
        left_[at + i] = in[2 * i];
        right_[at + i] = in[2 * i + 1];
        left_backward_[held_capacity - 1 - at - i] = in[2 * i];
        right_backward_[held_capacity - 1 - at - i] = in[2 * i + 1];
    }
    held_ += frames;
}

void RenderResampler::append_silence(size_t frames) {
    const auto at = static_cast<std::ptrdiff_t>(held_);
    const auto count = static_cast<std::ptrdiff_t>(frames);
    const auto backward_at = static_cast<std::ptrdiff_t>(held_capacity) - at - count;
    std::fill_n(left_.begin() + at, count, 0);
    std::fill_n(right_.begin() + at, count, 0);
    std::fill_n(left_backward_.begin() + backward_at, count, 0);
    std::fill_n(right_backward_.begin() + backward_at, count, 0);
    held_ += frames;
}

// Drops the frames that no later output needs. Frame i of what is held is
// at i forwards and at held_capacity - 1 - i backwards.
void RenderResampler::compact() {
    const auto start = static_cast<size_t>(next_frame_ - taps_before - first_frame_);
    const size_t kept = held_ - start;
    std::memmove(left_.data(), left_.data() + start, kept * sizeof(int16_t));
    std::memmove(right_.data(), right_.data() + start, kept * sizeof(int16_t));
    const size_t from = held_capacity - held_;
    const size_t to = held_capacity - kept;
    std::memmove(left_backward_.data() + to, left_backward_.data() + from, kept * sizeof(int16_t));
    std::memmove(right_backward_.data() + to, right_backward_.data() + from,
                 kept * sizeof(int16_t));
    held_ = kept;
    first_frame_ += static_cast<int64_t>(start);
}

void RenderResampler::produce(std::vector<int16_t>& out, int64_t limit) {
    const int64_t step_frames = step_ / phases_;
    const int64_t step_phases = step_ % phases_;
    const int64_t rows = table_rows_;
    const int64_t phases = phases_;
    const int64_t last_forward_row = rows / 2;
    const int16_t* table = table_->data();
    const int16_t* left = left_.data();
    const int16_t* right = right_.data();
    const int16_t* left_backward = left_backward_.data() + held_capacity - taps;
    const int16_t* right_backward = right_backward_.data() + held_capacity - taps;
    // Where the inputs of the next output frame begin, counted from the
    // first frame held; the window must end within what is held.
    const int64_t last_start = static_cast<int64_t>(held_) - taps;
    int64_t start = next_frame_ - taps_before - first_frame_;
    int64_t phase = next_phase_;
    // The frames are made into a block and added to `out` a block at a
    // time, so that `out` grows by what is made alone.
    std::array<int16_t, 2 * produce_block_frames> block;
    bool window_held = true;
    while (window_held && output_frames_ < limit) {
        const int64_t most = std::min<int64_t>(produce_block_frames, limit - output_frames_);
        int64_t made = 0;
        for (; made < most; ++made) {
            int64_t row = phase;
            int64_t row_start = start;
            if (rows != phases) {
                row = (phase * rows + phases / 2) / phases;
                if (row == rows) {
                    row = 0;
                    ++row_start;
                }
            }
            if (row_start > last_start) {
                window_held = false;
                break;
            }
            const auto at = static_cast<size_t>(row_start);
            int16_t* to = block.data() + 2 * made;
            if (row <= last_forward_row) {
                dot_(table + static_cast<size_t>(row) * taps, left + at, right + at, to);
            } else {
                dot_(table + static_cast<size_t>(rows - row) * taps, left_backward - at,
                     right_backward - at, to);
            }
            start += step_frames;
            phase += step_phases;
            if (phase >= phases) {
                phase -= phases;
                ++start;
            }
        }
        out.insert(out.end(), block.data(), block.data() + 2 * made);
        output_frames_ += made;
    }
    next_frame_ = start + taps_before + first_frame_;
    next_phase_ = phase;
}

}  // namespace fmdeck
