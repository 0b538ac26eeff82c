// Eight-pixel AVX2 lanes of the sampler for four-channel sources written into a result of their own element
// type: two pixels per 256-bit register, one channel per lane. Every lane does the operations of the
// four-pixel lanes (warp_lanes.h) in their order, and AVX2 without FMA rounds each alike: the same bits.
// Compiled for AVX2 through target attributes and run only where the processor has it (wide_lanes_usable).
#pragma once

#include <cstring>
#include <type_traits>

#include "image/projective_warp/warp_lanes.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define WARP_HAS_WIDE_LANES 1
#define WARP_WIDE __attribute__((target("avx2")))
#define WARP_WIDE_INLINE __attribute__((always_inline, target("avx2"))) inline

namespace warp_detail {

// Two pixels a and b per register, in one of two layouts:
// - split: a's four channels in the low 128-bit half, b's in the high one, for pixels P and P + 4 of an octet.
//   The fractions of pixel P sit in lane P of the low half and those of P + 4 in lane P of the high half, so
//   one in-lane shuffle spreads them.
// - interleaved: channel by channel (a R, b R, a G, b G | a B, b B, a A, b A), for pixels 2P and 2P + 1. Their
//   fractions are one 64-bit pair in memory, broadcast by the load itself.
// The loads below give the first neighbour P00 of a and b in a source row and the step to the next, P10 - P00, as
// float lanes, and read no byte beyond them. Integer steps are taken before the conversion: exact either way
// (below 2^24), and one float subtraction fewer for lerp().
template <class T> struct WideLoads;
template <> struct WideLoads<uint8_t> {
    static constexpr bool interleaved = true;
    static WARP_WIDE_INLINE void load(const uint8_t* a, const uint8_t* b, __m256* left, __m256* step) {
        // (a, b, a, b) as 64-bit words, then each byte to its 32-bit lane.
        const __m256i ab = _mm256_blend_epi32(
            _mm256_broadcastq_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a))),
            _mm256_broadcastq_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b))), 0xCC);
        const __m256i first = _mm256_setr_epi8(0, -1, -1, -1, 8, -1, -1, -1, 1, -1, -1, -1, 9, -1, -1, -1, 2, -1, -1,
                                               -1, 10, -1, -1, -1, 3, -1, -1, -1, 11, -1, -1, -1);
        const __m256i second = _mm256_setr_epi8(4, -1, -1, -1, 12, -1, -1, -1, 5, -1, -1, -1, 13, -1, -1, -1, 6, -1,
                                                -1, -1, 14, -1, -1, -1, 7, -1, -1, -1, 15, -1, -1, -1);
        const __m256i p0 = _mm256_shuffle_epi8(ab, first);
        *left = _mm256_cvtepi32_ps(p0);
        *step = _mm256_cvtepi32_ps(_mm256_sub_epi32(_mm256_shuffle_epi8(ab, second), p0));
    }
};
template <> struct WideLoads<uint16_t> {
    static constexpr bool interleaved = false;
    static WARP_WIDE_INLINE void load(const uint16_t* a, const uint16_t* b, __m256* left, __m256* step) {
        const __m256i ab = _mm256_blend_epi32(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b))), 0xF0);
        const __m256i zero = _mm256_setzero_si256();
        const __m256i p0 = _mm256_unpacklo_epi16(ab, zero);
        *left = _mm256_cvtepi32_ps(p0);
        *step = _mm256_cvtepi32_ps(_mm256_sub_epi32(_mm256_unpackhi_epi16(ab, zero), p0));
    }
};
template <> struct WideLoads<float> {
    static constexpr bool interleaved = false;
    static WARP_WIDE_INLINE void load(const float* a, const float* b, __m256* left, __m256* step) {
        *left = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(a)), _mm_loadu_ps(b), 1);
        *step = _mm256_sub_ps(_mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(a + 4)), _mm_loadu_ps(b + 4), 1),
                              *left);
    }
};

// Eight neighbourhoods: interior4()'s operations on eight lanes, with each first pixel as a byte offset from
// the source's first row.
struct Octet {
    alignas(32) float fx[8], fy[8];
    alignas(32) uint32_t offset[8];
    int centres; // one bit per pixel on a source centre (both fractions 0), where the source's codes need it
};

// What the octets need of a source, checked once per run: a 2 x 2 interior, no neighbourhood reaching
// column or row 2^31 - 1 (a position that does not convert to 32 bits truncates to -2^31 and then lies
// there), and rows evenly spaced within 2^31 bytes; where positions are snapped, centres exact in float and a
// neighbourhood beyond the first column and row (OctetBounds).
WARP_INLINE bool octets_fit(const RunContext& x) {
    return x.has_interior && x.last_col32 < INT32_MAX && x.last_row32 < INT32_MAX && x.row_step != 0 &&
           (!x.snap_edges || (x.centres_exact && x.first_col32 < x.last_col32 && x.first_row32 < x.last_row32));
}

// The neighbourhoods the octets take, fixed for a run. Where positions are snapped, those from the second column
// and row on: a neighbourhood starting at fi >= first + 1 and ending at most on the last centre holds positions s
// with RN(s + 1) in [first + 2, last + 1), that is s in [first, last) (the centres exact in float), which the snap
// leaves as they are; positions near the first or last centres go to the four-pixel lanes.
struct OctetBounds {
    __m256i first_col, first_row; // the first pixel of the first neighbourhood taken, parent coordinates
    __m256i last_col, last_row;   // the first pixel of the last one, counted from first_col and first_row
    __m256i row_step;
    const unsigned char* row0;    // the source row first_row, at column first_col
};

WARP_WIDE_INLINE OctetBounds octet_bounds(const RunContext& x, uint64_t pixel) {
    const int32_t skip = x.snap_edges ? 1 : 0;
    const int32_t first_col = x.first_col32 + skip, first_row = x.first_row32 + skip;
    return OctetBounds{_mm256_set1_epi32(first_col), _mm256_set1_epi32(first_row),
                       _mm256_set1_epi32(int32_t(uint32_t(x.last_col32) - uint32_t(first_col))),
                       _mm256_set1_epi32(int32_t(uint32_t(x.last_row32) - uint32_t(first_row))),
                       _mm256_set1_epi32(int32_t(x.row_step)),
                       x.source_rows[0] + uint64_t(skip) * (x.row_step + pixel)};
}

// True when all eight neighbourhoods lie within the bounds; their fractions and addresses from b.row0.
template <class T>
WARP_WIDE_INLINE bool interior8(const OctetBounds& b, const float* px, const float* py, Octet* q) {
    const __m256 half = _mm256_set1_ps(0.5f), one = _mm256_set1_ps(1.0f);
    const __m256 sx = _mm256_sub_ps(_mm256_loadu_ps(px), half), sy = _mm256_sub_ps(_mm256_loadu_ps(py), half);
    const __m256i ones = _mm256_set1_epi32(1);
    const __m256i fi = _mm256_sub_epi32(_mm256_cvttps_epi32(_mm256_add_ps(sx, one)), ones);
    const __m256i fj = _mm256_sub_epi32(_mm256_cvttps_epi32(_mm256_add_ps(sy, one)), ones);
    // Columns and rows from the first taken, as unsigned: those before it wrap past the last.
    const __m256i col = _mm256_sub_epi32(fi, b.first_col);
    const __m256i row = _mm256_sub_epi32(fj, b.first_row);
    const __m256i inside = _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_max_epu32(col, b.last_col), b.last_col),
                                            _mm256_cmpeq_epi32(_mm256_max_epu32(row, b.last_row), b.last_row));
    if (_mm256_movemask_epi8(inside) != -1) return false;
    const __m256 fx = _mm256_sub_ps(sx, _mm256_cvtepi32_ps(fi)), fy = _mm256_sub_ps(sy, _mm256_cvtepi32_ps(fj));
    _mm256_store_ps(q->fx, fx);
    _mm256_store_ps(q->fy, fy);
    if constexpr (kCentreTakesCode<T>) {
        const __m256 zero = _mm256_setzero_ps();
        q->centres =
            _mm256_movemask_ps(_mm256_and_ps(_mm256_cmp_ps(fx, zero, _CMP_EQ_OQ), _mm256_cmp_ps(fy, zero, _CMP_EQ_OQ)));
    }
    // row x row_step + col x pixel bytes stays below 2^31 (octets_fit).
    constexpr int shift = sizeof(T) == 1 ? 2 : sizeof(T) == 2 ? 3 : 4;
    _mm256_store_si256(reinterpret_cast<__m256i*>(q->offset),
                       _mm256_add_epi32(_mm256_mullo_epi32(row, b.row_step), _mm256_slli_epi32(col, shift)));
    // Read back one by one: cheaper than extracting each lane from the registers.
    __asm__("" : "+m"(q->offset));
    return true;
}

// The fractions of a register's two pixels a and b, spread as the layout wants them.
template <bool Interleaved, int A, int B> WARP_WIDE_INLINE __m256 pair_fractions(const float* w) {
    if constexpr (Interleaved)
        return _mm256_castsi256_ps(_mm256_broadcastq_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w + A))));
    return _mm256_permute_ps(_mm256_load_ps(w), _MM_SHUFFLE(A, A, A, A));
}

// lerp() on eight lanes.
WARP_WIDE_INLINE __m256 lerp8(__m256 a, __m256 b, __m256 t) {
    return _mm256_add_ps(a, _mm256_mul_ps(t, _mm256_sub_ps(b, a)));
}

// Register P of an octet (see WideLoads for its two pixels), interpolated as interpolate() does per channel, not
// yet scaled.
template <class T, int P>
WARP_WIDE_INLINE __m256 interpolate_pair(const unsigned char* row0, const unsigned char* row1, const Octet& q) {
    constexpr bool interleaved = WideLoads<T>::interleaved;
    constexpr int A = interleaved ? 2 * P : P, B = interleaved ? 2 * P + 1 : P + 4;
    const T* a0 = reinterpret_cast<const T*>(row0 + q.offset[A]);
    const T* a1 = reinterpret_cast<const T*>(row1 + q.offset[A]);
    const T* b0 = reinterpret_cast<const T*>(row0 + q.offset[B]);
    const T* b1 = reinterpret_cast<const T*>(row1 + q.offset[B]);
    __m256 p00, d0, p01, d1;
    if (P == 0) {
        // The source pixels a run reads next lie mostly further along the same rows: ask for them ahead (a
        // hint, harmless where the address leads nowhere), cheaper than mapping pixel k + 32 ahead.
        _mm_prefetch(reinterpret_cast<const char*>(a0 + 4 * kPrefetchAhead), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(a1 + 4 * kPrefetchAhead), _MM_HINT_T0);
    }
    WideLoads<T>::load(a0, b0, &p00, &d0);
    WideLoads<T>::load(a1, b1, &p01, &d1);
    const __m256 fx = pair_fractions<interleaved, A, B>(q.fx);
    const __m256 top = _mm256_add_ps(p00, _mm256_mul_ps(fx, d0)), bottom = _mm256_add_ps(p01, _mm256_mul_ps(fx, d1));
    return lerp8(top, bottom, pair_fractions<interleaved, A, B>(q.fy));
}

// The n-bit result of interpolated sums s of n-bit values: trunc(RN(s / (2^n - 1)) 2^n) with the clamp
// rule, as the four-pixel lanes compute it with a division. Here one multiplication by c = RN(2^n / (2^n - 1))
// gives y = RN(s c), and the division is kept for the octets where it could differ:
//   With X = 2^n s / (2^n - 1), the division gives x = RN(X) (2^n scales exactly; where s / (2^n - 1) falls
//   below the normal range, |x| and |y| are far below 1 and both truncate to 0). c = (2^n / (2^n - 1))(1 + g)
//   with 0 < g < 2^-24 for n = 8 and -2^-31 < g < 0 for n = 16, so y = RN(X') with X' = X (1 + g). Were x and
//   y two floats apart, a float f would lie strictly between X and X' with both half gaps around it; for f in
//   [2^e, 2^(e+1)) those sum to at least 1.5 2^(e-24) (f = 2^e) or 2^(e-23), while |X' - X| < 2^-24 |f|.
//   So x is y or its neighbour: towards zero for n = 8 (|X'| > |X|), away from zero for n = 16. (A division
//   costs the four-pixel lanes less than this test: they keep it.)
// The neighbour towards zero is RN(y (1 - 2^-24)) (exact at powers of two, past the half gap elsewhere; 0
// stays 0); the one away from zero steps y's bit pattern up by one. Where y and its neighbour truncate alike,
// so does x. y is first clamped to 2^8 - 1/2 for 8 bits: from there on both clamp to the maximum. Near the
// integers (rare in real images, exact in made-up ones) the octet goes the division's way. Returns whether the
// multiplication's results were kept.
template <class T> WARP_WIDE_INLINE bool unit_integers(const __m256 s[4], __m256i t[4]) {
    constexpr bool unit8 = std::is_same_v<T, uint8_t>;
    const __m256 ratio = _mm256_set1_ps(unit8 ? 256.0f / 255.0f : 65536.0f / 65535.0f);
    __m256i same = _mm256_set1_epi32(-1);
#pragma GCC unroll 4
    for (int l = 0; l < 4; ++l) {
        __m256 y = _mm256_mul_ps(s[l], ratio);
        __m256i neighbour;
        if constexpr (unit8) {
            y = _mm256_min_ps(y, _mm256_set1_ps(255.5f));
            neighbour = _mm256_cvttps_epi32(_mm256_mul_ps(y, _mm256_set1_ps(1.0f - 1.0f / 16777216.0f)));
        } else {
            neighbour = _mm256_cvttps_epi32(
                _mm256_castsi256_ps(_mm256_add_epi32(_mm256_castps_si256(y), _mm256_set1_epi32(1))));
        }
        t[l] = _mm256_cvttps_epi32(y);
        same = _mm256_and_si256(same, _mm256_cmpeq_epi32(neighbour, t[l]));
    }
    if (_mm256_movemask_epi8(same) == -1) return true;
    const __m256 divisor = _mm256_set1_ps(unit8 ? 255.0f : 65535.0f),
                 two_to_n = _mm256_set1_ps(unit8 ? 256.0f : 65536.0f);
#pragma GCC unroll 4
    for (int l = 0; l < 4; ++l) t[l] = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_div_ps(s[l], divisor), two_to_n));
    return false;
}

// Eight interpolated pixels (register P as interpolate_pair<T, P> left it) written as FastWriter::put_quad
// writes them for a source of the result's own element type; integer registers hold the unscaled sums.
template <class T> WARP_WIDE_INLINE void put_octet(unsigned char* p, const __m256 v[4]) {
    if constexpr (std::is_same_v<T, float>) {
        float* f = reinterpret_cast<float*>(p);
#pragma GCC unroll 4
        for (int l = 0; l < 4; ++l) {
            _mm_storeu_ps(f + 4 * l, _mm256_castps256_ps128(v[l]));
            _mm_storeu_ps(f + 16 + 4 * l, _mm256_extractf128_ps(v[l], 1));
        }
    } else {
        // Interpolated integer values are finite and lie in [-1e-6, 4]: truncation and the saturating packs
        // give the clamp rule's result.
        __m256i t[4];
        unit_integers<T>(v, t);
        if constexpr (std::is_same_v<T, uint8_t>) {
            // The packs work per 128-bit half: red and green of the eight pixels come out in the low half,
            // blue and alpha in the high one, each as (0 1 0 1 2 3 2 3 4 5 4 5 6 7 6 7).
            const __m256i w = _mm256_permute4x64_epi64(
                _mm256_packus_epi16(_mm256_packs_epi32(t[0], t[1]), _mm256_packs_epi32(t[2], t[3])),
                _MM_SHUFFLE(3, 1, 2, 0));
            const __m256i order = _mm256_setr_epi8(0, 2, 8, 10, 1, 3, 9, 11, 4, 6, 12, 14, 5, 7, 13, 15, 0, 2, 8, 10, 1,
                                                   3, 9, 11, 4, 6, 12, 14, 5, 7, 13, 15);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_shuffle_epi8(w, order));
        } else {
            // Shifted down by 32768 for the signed pack; pixels come out as (0, 1, 4, 5) and (2, 3, 6, 7).
            const __m256i shift = _mm256_set1_epi32(32768), flip = _mm256_set1_epi16(int16_t(0x8000));
#pragma GCC unroll 4
            for (int l = 0; l < 4; ++l) t[l] = _mm256_sub_epi32(t[l], shift);
            const __m256i w01 = _mm256_xor_si256(_mm256_packs_epi32(t[0], t[1]), flip);
            const __m256i w23 = _mm256_xor_si256(_mm256_packs_epi32(t[2], t[3]), flip);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_permute2x128_si256(w01, w23, 0x20));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p) + 1, _mm256_permute2x128_si256(w01, w23, 0x31));
        }
    }
}

// centre_pixel() in lanes, after the octet was written to `out`: pixels on a centre take its code.
WARP_WIDE_INLINE void copy_centres8(const unsigned char* row0, unsigned char* out, uint64_t pixel, const Octet& q) {
    for (int l = 0; l < 8; ++l)
        if ((q.centres >> l) & 1) std::memcpy(out + uint64_t(l) * pixel, row0 + q.offset[l], pixel);
}

// True when pixels k to k + 7 of the run are all mapped and inside the source; their neighbourhoods.
template <class T>
WARP_WIDE_INLINE bool octet_ready(const OctetBounds& b, const Run& run, int k, int n, Octet* q) {
    uint64_t states;
    if (k + 8 > n) return false;
    std::memcpy(&states, run.state + k, 8);
    return states == 0x0202020202020202ull && interior8<T>(b, run.x + k, run.y + k, q);
}

// Samples the run from pixel k on, eight at a time, while all eight are mapped and inside an unmasked source;
// returns where it stopped. The caller has ruled out masks and value transforms, and found the source's rows
// evenly spaced (x.row_step), or else nothing is sampled here. The next octet's
// neighbourhoods are found before this one is interpolated, so that their addresses are ready in time.
template <class T> WARP_WIDE int sample_octets(const RunContext& x, const Run& run, int32_t c0, int k, int n) {
    if (!octets_fit(x)) return k;
    const OctetBounds b = octet_bounds(x, 4 * sizeof(T));
    const unsigned char* row0 = b.row0;
    const unsigned char* row1 = row0 + x.row_step;
    Octet octets[2];
    if (!octet_ready<T>(b, run, k, n, &octets[0])) return k;
    // The result's pixels in order, the count kept here and added once.
    unsigned char* out = x.result_row + uint64_t(int64_t(c0) + k - x.result_col) * x.result_pixel;
    const uint64_t octet_bytes = 8 * x.result_pixel;
    const int first = k;
    for (int current = 0;; current ^= 1, k += 8, out += octet_bytes) {
        const Octet& q = octets[current];
        const bool next = octet_ready<T>(b, run, k + 8, n, &octets[current ^ 1]);
        if constexpr (kCentreTakesCode<T>) {
            // Eight pixels on centres (a pass that moves nothing): their codes, with nothing to interpolate.
            if (q.centres == 0xFF) {
                copy_centres8(row0, out, 4 * sizeof(T), q);
                if (!next) break;
                continue;
            }
        }
        __m256 v[4];
        v[0] = interpolate_pair<T, 0>(row0, row1, q);
        v[1] = interpolate_pair<T, 1>(row0, row1, q);
        v[2] = interpolate_pair<T, 2>(row0, row1, q);
        v[3] = interpolate_pair<T, 3>(row0, row1, q);
        put_octet<T>(out, v);
        if constexpr (kCentreTakesCode<T>)
            if (q.centres) copy_centres8(row0, out, 4 * sizeof(T), q);
        if (!next) break;
    }
    if (x.counter) *x.counter += k + 8 - first;
    return k + 8;
}

} // namespace warp_detail
#endif
