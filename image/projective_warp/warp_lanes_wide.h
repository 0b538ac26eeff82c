// Eight-pixel AVX2 lanes of the sampler for four-channel sources written into a result of their own element
// type: two pixels per 256-bit register, one channel per lane. Every lane does the operations of the
// four-pixel lanes (warp_lanes.h) in their order, and AVX2 without FMA rounds each alike: the same bits.
// Compiled for AVX2 through target attributes and run only where the processor has it (see warp_wide_lanes).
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

// Weights of eight pixels (one per lane) spread to pixels (2p, 2p + 1) of a register, four lanes each.
template <int P> WARP_WIDE_INLINE __m256 spread_pair(__m256 w) {
    return _mm256_permutevar8x32_ps(w, _mm256_setr_epi32(2 * P, 2 * P, 2 * P, 2 * P, 2 * P + 1, 2 * P + 1,
                                                         2 * P + 1, 2 * P + 1));
}

// The neighbours (P00, P10) of two pixels of a source row as float lanes: [a's pixel, b's pixel] each.
template <class T> struct WideLoads;
template <> struct WideLoads<uint8_t> {
    static WARP_WIDE_INLINE void load(const uint8_t* a, const uint8_t* b, __m256* left, __m256* right) {
        const __m128i ab = _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)));
        *left = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(ab));
        *right = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(ab, 8)));
    }
    static WARP_WIDE_INLINE __m256 scale(__m256 s) { return _mm256_div_ps(s, _mm256_set1_ps(255.0f)); }
};
template <> struct WideLoads<uint16_t> {
    static WARP_WIDE_INLINE void load(const uint16_t* a, const uint16_t* b, __m256* left, __m256* right) {
        const __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
        const __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
        *left = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm_unpacklo_epi64(pa, pb)));
        *right = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm_unpackhi_epi64(pa, pb)));
    }
    static WARP_WIDE_INLINE __m256 scale(__m256 s) { return _mm256_div_ps(s, _mm256_set1_ps(65535.0f)); }
};
template <> struct WideLoads<float> {
    static WARP_WIDE_INLINE void load(const float* a, const float* b, __m256* left, __m256* right) {
        const __m256 pa = _mm256_loadu_ps(a), pb = _mm256_loadu_ps(b);
        *left = _mm256_permute2f128_ps(pa, pb, 0x20);
        *right = _mm256_permute2f128_ps(pa, pb, 0x31);
    }
    static WARP_WIDE_INLINE __m256 scale(__m256 s) { return s; }
};

// Eight neighbourhoods: interior4()'s operations on eight lanes. Returns the mask of the lanes inside the
// source, or -1 when a position is out of the 32-bit range.
struct Octet {
    __m256 w00, w10, w01, w11;
    alignas(32) int32_t i[8], j[8];
};

WARP_WIDE_INLINE int interior8(const RunContext& x, const float* px, const float* py, Octet* q) {
    const __m256 half = _mm256_set1_ps(0.5f), one = _mm256_set1_ps(1.0f);
    const __m256 low = _mm256_set1_ps(-2147483648.0f), high = _mm256_set1_ps(2147483648.0f);
    const __m256 sx = _mm256_sub_ps(_mm256_loadu_ps(px), half), sy = _mm256_sub_ps(_mm256_loadu_ps(py), half);
    const __m256 tx = _mm256_add_ps(sx, one), ty = _mm256_add_ps(sy, one);
    const __m256 ok = _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(tx, low, _CMP_GT_OQ), _mm256_cmp_ps(tx, high, _CMP_LT_OQ)),
                                    _mm256_and_ps(_mm256_cmp_ps(ty, low, _CMP_GT_OQ), _mm256_cmp_ps(ty, high, _CMP_LT_OQ)));
    if (_mm256_movemask_ps(ok) != 255) return -1;
    const __m256i ones = _mm256_set1_epi32(1);
    const __m256i fi = _mm256_sub_epi32(_mm256_cvttps_epi32(tx), ones);
    const __m256i fj = _mm256_sub_epi32(_mm256_cvttps_epi32(ty), ones);
    const __m256i outside = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(x.first_col32), fi),
                        _mm256_cmpgt_epi32(fi, _mm256_set1_epi32(x.last_col32))),
        _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(x.first_row32), fj),
                        _mm256_cmpgt_epi32(fj, _mm256_set1_epi32(x.last_row32))));
    const int inside = x.has_interior ? (~_mm256_movemask_ps(_mm256_castsi256_ps(outside)) & 255) : 0;
    const __m256 fx = _mm256_sub_ps(sx, _mm256_cvtepi32_ps(fi)), fy = _mm256_sub_ps(sy, _mm256_cvtepi32_ps(fj));
    const __m256 gx = _mm256_sub_ps(one, fx), gy = _mm256_sub_ps(one, fy);
    q->w00 = _mm256_mul_ps(gy, gx);
    q->w10 = _mm256_mul_ps(gy, fx);
    q->w01 = _mm256_mul_ps(fy, gx);
    q->w11 = _mm256_mul_ps(fy, fx);
    _mm256_store_si256(reinterpret_cast<__m256i*>(q->i), fi);
    _mm256_store_si256(reinterpret_cast<__m256i*>(q->j), fj);
    return inside;
}

// Pixels 2P and 2P + 1 of an octet, interpolated: ((w10 P10 + w00 P00) + w01 P01) + w11 P11, then scaled.
template <class T, int P> WARP_WIDE_INLINE __m256 interpolate_pair(const RunContext& x, const Octet& q) {
    const T* a0 = reinterpret_cast<const T*>(x.source_rows[int64_t(q.j[2 * P]) - x.source_row]) +
                  (int64_t(q.i[2 * P]) - x.source_col) * 4;
    const T* a1 = reinterpret_cast<const T*>(x.source_rows[int64_t(q.j[2 * P]) - x.source_row + 1]) +
                  (int64_t(q.i[2 * P]) - x.source_col) * 4;
    const T* b0 = reinterpret_cast<const T*>(x.source_rows[int64_t(q.j[2 * P + 1]) - x.source_row]) +
                  (int64_t(q.i[2 * P + 1]) - x.source_col) * 4;
    const T* b1 = reinterpret_cast<const T*>(x.source_rows[int64_t(q.j[2 * P + 1]) - x.source_row + 1]) +
                  (int64_t(q.i[2 * P + 1]) - x.source_col) * 4;
    __m256 p00, p10, p01, p11;
    WideLoads<T>::load(a0, b0, &p00, &p10);
    WideLoads<T>::load(a1, b1, &p01, &p11);
    __m256 s = _mm256_add_ps(_mm256_mul_ps(spread_pair<P>(q.w10), p10), _mm256_mul_ps(spread_pair<P>(q.w00), p00));
    s = _mm256_add_ps(s, _mm256_mul_ps(spread_pair<P>(q.w01), p01));
    s = _mm256_add_ps(s, _mm256_mul_ps(spread_pair<P>(q.w11), p11));
    return WideLoads<T>::scale(s);
}

// Eight interpolated pixels (two per register, in order) written as FastWriter::put_quad writes them for a
// source of the result's own element type.
template <class T> WARP_WIDE_INLINE void put_octet(unsigned char* p, const __m256 v[4]) {
    if constexpr (std::is_same_v<T, float>) {
#pragma GCC unroll 4
        for (int l = 0; l < 4; ++l) _mm256_storeu_ps(reinterpret_cast<float*>(p) + 8 * l, v[l]);
    } else {
        // Interpolated integer values are finite and lie in [-1e-6, 4]: truncation and the saturating packs
        // give the clamp rule's result.
        constexpr bool unit8 = std::is_same_v<T, uint8_t>;
        const __m256 two_to_n = _mm256_set1_ps(unit8 ? 256.0f : 65536.0f);
        __m256i t[4];
#pragma GCC unroll 4
        for (int l = 0; l < 4; ++l) t[l] = _mm256_cvttps_epi32(_mm256_mul_ps(v[l], two_to_n));
        if constexpr (unit8) {
            // The packs work per 128-bit half: pixels come out as (0, 2, 4, 6, 1, 3, 5, 7).
            const __m256i w = _mm256_packus_epi16(_mm256_packs_epi32(t[0], t[1]), _mm256_packs_epi32(t[2], t[3]));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p),
                                _mm256_permutevar8x32_epi32(w, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
        } else {
            // Shifted down by 32768 for the signed pack; pixels come out as (0, 2, 1, 3) per pair of registers.
            const __m256i shift = _mm256_set1_epi32(32768), flip = _mm256_set1_epi16(int16_t(0x8000));
#pragma GCC unroll 4
            for (int l = 0; l < 4; ++l) t[l] = _mm256_sub_epi32(t[l], shift);
            const __m256i w01 = _mm256_xor_si256(_mm256_packs_epi32(t[0], t[1]), flip);
            const __m256i w23 = _mm256_xor_si256(_mm256_packs_epi32(t[2], t[3]), flip);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_permute4x64_epi64(w01, _MM_SHUFFLE(3, 1, 2, 0)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p) + 1,
                                _mm256_permute4x64_epi64(w23, _MM_SHUFFLE(3, 1, 2, 0)));
        }
    }
}

// Samples the run from pixel k on, eight at a time, while all eight are mapped and inside an unmasked source;
// returns where it stopped. The caller has ruled out masks and value transforms.
template <class T> WARP_WIDE int sample_octets(const RunContext& x, const Run& run, int32_t c0, int k, int n) {
    for (; k + 8 <= n; k += 8) {
        prefetch_neighbours(x, run, k + kPrefetchAhead, n);
        prefetch_neighbours(x, run, k + kPrefetchAhead + 4, n);
        uint64_t states;
        std::memcpy(&states, run.state + k, 8);
        if (states != 0x0202020202020202ull) return k;
        Octet q;
        if (interior8(x, run.x + k, run.y + k, &q) != 255) return k;
        __m256 v[4];
        v[0] = interpolate_pair<T, 0>(x, q);
        v[1] = interpolate_pair<T, 1>(x, q);
        v[2] = interpolate_pair<T, 2>(x, q);
        v[3] = interpolate_pair<T, 3>(x, q);
        put_octet<T>(x.result_row + uint64_t(int64_t(c0) + k - x.result_col) * x.result_pixel, v);
        if (x.counter) *x.counter += 8;
    }
    return k;
}

} // namespace warp_detail
#endif
