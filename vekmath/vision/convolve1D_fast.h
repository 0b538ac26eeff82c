// Symmetric float convolution in the shrinking mode, several outputs at a time: each output is computed exactly
// as the array convolution computes it (v[0] s(c), then for k from h down to 1 the pair times v[k]), only
// several outputs side by side, so the results are the same bits.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "vekmath/common/cpu_features.h"

namespace vek_conv_fast {

typedef float Lanes4 __attribute__((vector_size(16)));
typedef float Lanes8 __attribute__((vector_size(32)));

// The same vectors at any float address; accessed through pointers so that no wide vector crosses a call in
// the plain build.
typedef float Lanes4u __attribute__((vector_size(16), aligned(4), may_alias));
typedef float Lanes8u __attribute__((vector_size(32), aligned(4), may_alias));
template <class Lanes> struct Unaligned;
template <> struct Unaligned<Lanes4> { typedef Lanes4u type; };
template <> struct Unaligned<Lanes8> { typedef Lanes8u type; };

template <class Lanes>
inline __attribute__((always_inline)) typename Unaligned<Lanes>::type* vec(float* p) {
    return reinterpret_cast<typename Unaligned<Lanes>::type*>(p);
}
template <class Lanes>
inline __attribute__((always_inline)) const typename Unaligned<Lanes>::type* vec(const float* p) {
    return reinterpret_cast<const typename Unaligned<Lanes>::type*>(p);
}

// Outputs [e, count) in groups of eight vectors, then single vectors; returns where it stopped. Each output
// still adds in its own order; eight independent groups keep the adder busy.
template <class Lanes, class Taps>
inline __attribute__((always_inline)) int64_t symmetric_vectors(const Taps& taps, const float* v, int64_t h,
                                                                 float* out, int64_t e, int64_t count) {
    constexpr int64_t W = sizeof(Lanes) / sizeof(float);
    for (; e + 8 * W <= count; e += 8 * W) {
        Lanes acc[8];
        for (int g = 0; g < 8; ++g) acc[g] = v[0] * *vec<Lanes>(taps.at(0) + e + W * g);
        for (int64_t k = h; k >= 1; --k) {
            const float* above = taps.at(k) + e;
            const float* below = taps.at(-k) + e;
            for (int g = 0; g < 8; ++g)
                acc[g] = acc[g] + v[k] * (*vec<Lanes>(above + W * g) + *vec<Lanes>(below + W * g));
        }
        for (int g = 0; g < 8; ++g) *vec<Lanes>(out + e + W * g) = acc[g];
    }
    for (; e + W <= count; e += W) {
        Lanes acc = v[0] * *vec<Lanes>(taps.at(0) + e);
        for (int64_t k = h; k >= 1; --k)
            acc = acc + v[k] * (*vec<Lanes>(taps.at(k) + e) + *vec<Lanes>(taps.at(-k) + e));
        *vec<Lanes>(out + e) = acc;
    }
    return e;
}

// The same steps eight lanes wide where the processor has AVX2 (separate multiply and add, no fused
// multiply-add, so the bits do not change).
template <class Taps>
__attribute__((target("avx2"))) int64_t symmetric_vectors_avx2(const Taps& taps, const float* v, int64_t h,
                                                              float* out, int64_t count) {
    return symmetric_vectors<Lanes8>(taps, v, h, out, 0, count);
}

// -1: the processor decides; 0: the four-lane path only (so that tests reach it on any processor).
inline std::atomic<int>& avx2_choice() {
    static std::atomic<int> choice{-1};
    return choice;
}

inline void allow_avx2(bool allowed) { avx2_choice().store(allowed ? -1 : 0, std::memory_order_relaxed); }

inline bool has_avx2() { return vek_cpu_has_avx2() && avx2_choice().load(std::memory_order_relaxed) != 0; }

// out[e] = v[0] centre[e] + sum over k = h .. 1 of v[k] (above(k)[e] + below(k)[e]) for e in [0, count), where
// Taps gives the pointers of the samples at offsets +k and -k from the centre.
template <class Taps>
void symmetric_outputs(const Taps& taps, const float* v, int64_t h, float* out, int64_t count) {
    int64_t e = has_avx2() ? symmetric_vectors_avx2(taps, v, h, out, count) : 0;
    e = symmetric_vectors<Lanes4>(taps, v, h, out, e, count);
    for (; e < count; ++e) {
        float acc = v[0] * taps.at(0)[e];
        for (int64_t k = h; k >= 1; --k) acc = acc + v[k] * (taps.at(k)[e] + taps.at(-k)[e]);
        out[e] = acc;
    }
}

// Along a row of interleaved pixels: the tap at offset o lies o pixels (o * step elements) away.
struct RowTaps {
    const float* centre;
    int64_t step;
    const float* at(int64_t offset) const { return centre + offset * step; }
};

// Down a column band: the tap at offset o is the row o rows away.
struct ColumnTaps {
    const unsigned char* centre;
    int64_t stride;
    const float* at(int64_t offset) const { return reinterpret_cast<const float*>(centre + offset * stride); }
};

} // namespace vek_conv_fast
