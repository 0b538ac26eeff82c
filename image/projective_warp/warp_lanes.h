// The sampler's vector lanes: four neighbourhoods at once, four-channel pixels one channel per lane, the
// clamp rule in lanes and the prefetch of a run's source rows. Each does the scalar path's operations in its
// order, so the bits are the same.
#pragma once

#include <cstring>

#include "image/projective_warp/warp_sample_context.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace warp_detail {

// Four neighbourhoods in lanes: the fractions of pixel l in lane l, the first pixel in parent coordinates.
struct Quad {
    __m128 fx, fy;
    alignas(16) int32_t i[4], j[4];
};

// Lane l of a quad as the neighbourhood of one pixel.
WARP_INLINE Neighbourhood lane_of(const RunContext& x, const Quad& q, int l) {
    alignas(16) float fx[4], fy[4];
    _mm_store_ps(fx, q.fx);
    _mm_store_ps(fy, q.fy);
    return Neighbourhood{int64_t(q.i[l]) - x.source_col, int64_t(q.j[l]) - x.source_row, Fractions{fx[l], fy[l]}};
}

// snap_onto_edge() in lanes: a NaN lane fails both tests and stays NaN.
WARP_INLINE __m128 snap_onto_edge4(__m128 s, float first, float last, float low, float high) {
    const __m128 from_low = _mm_cmpge_ps(s, _mm_set1_ps(low));
    s = _mm_or_ps(_mm_and_ps(from_low, _mm_max_ps(s, _mm_set1_ps(first))), _mm_andnot_ps(from_low, s));
    const __m128 to_high = _mm_cmple_ps(s, _mm_set1_ps(high));
    return _mm_or_ps(_mm_and_ps(to_high, _mm_min_ps(s, _mm_set1_ps(last))), _mm_andnot_ps(to_high, s));
}

// The neighbourhoods of four positions s (less 1/2) from trunc(s + 1) - 1, as interior() finds them: one bit per
// lane whose neighbourhood lies inside the source (the source mask is not tested), or -1 when a position is out
// of range. `signs` receives the sign bits of the lanes' fractions.
WARP_INLINE int neighbourhoods4(const RunContext& x, __m128 sx, __m128 sy, Quad* q, int* signs) {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 low = _mm_set1_ps(-2147483648.0f), high = _mm_set1_ps(2147483648.0f);
    const __m128 tx = _mm_add_ps(sx, one), ty = _mm_add_ps(sy, one);
    const __m128 ok = _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(tx, low), _mm_cmplt_ps(tx, high)),
                                 _mm_and_ps(_mm_cmpgt_ps(ty, low), _mm_cmplt_ps(ty, high)));
    if (_mm_movemask_ps(ok) != 15) return -1;
    const __m128i ones = _mm_set1_epi32(1);
    const __m128i fi = _mm_sub_epi32(_mm_cvttps_epi32(tx), ones), fj = _mm_sub_epi32(_mm_cvttps_epi32(ty), ones);
    const __m128i outside =
        _mm_or_si128(_mm_or_si128(_mm_cmplt_epi32(fi, _mm_set1_epi32(x.first_col32)),
                                  _mm_cmpgt_epi32(fi, _mm_set1_epi32(x.last_col32))),
                     _mm_or_si128(_mm_cmplt_epi32(fj, _mm_set1_epi32(x.first_row32)),
                                  _mm_cmpgt_epi32(fj, _mm_set1_epi32(x.last_row32))));
    q->fx = _mm_sub_ps(sx, _mm_cvtepi32_ps(fi));
    q->fy = _mm_sub_ps(sy, _mm_cvtepi32_ps(fj));
    *signs = _mm_movemask_ps(_mm_or_ps(q->fx, q->fy));
    _mm_store_si128(reinterpret_cast<__m128i*>(q->i), fi);
    _mm_store_si128(reinterpret_cast<__m128i*>(q->j), fj);
    return x.has_interior ? (~_mm_movemask_ps(_mm_castsi128_ps(outside)) & 15) : 0;
}

// interior() for four pixels at once, lane by lane the same operations. Returns one bit per lane whose
// neighbourhood lies inside the source (the source mask is not tested), or -1 when a position is out of range or,
// where positions are snapped, one lies on a last centre (interior() samples those one by one).
WARP_INLINE int interior4(const RunContext& x, const float* px, const float* py, Quad* q) {
    const __m128 half = _mm_set1_ps(0.5f);
    __m128 sx = _mm_sub_ps(_mm_loadu_ps(px), half), sy = _mm_sub_ps(_mm_loadu_ps(py), half);
    int signs;
    const int inside = neighbourhoods4(x, sx, sy, q, &signs);
    if (inside == 15 && snap_needs_nothing(x, signs)) return inside;
    if (!x.snap_edges) return inside;
    // Near an edge: the snap first.
    sx = snap_onto_edge4(sx, x.first_x, x.last_x, x.low_x, x.high_x);
    sy = snap_onto_edge4(sy, x.first_y, x.last_y, x.low_y, x.high_y);
    if (_mm_movemask_ps(_mm_or_ps(_mm_cmpeq_ps(sx, _mm_set1_ps(x.last_x)), _mm_cmpeq_ps(sy, _mm_set1_ps(x.last_y)))))
        return -1;
    return neighbourhoods4(x, sx, sy, q, &signs);
}

// Four-channel pixels, one channel per lane: the same operations in the same order as interpolate(), so the
// same bits. Two neighbouring pixels are loaded at once.
template <class T> struct Lanes;
template <> struct Lanes<float> {
    static constexpr bool usable = true;
    static WARP_INLINE void load(const float* p, __m128* a, __m128* b) {
        *a = _mm_loadu_ps(p);
        *b = _mm_loadu_ps(p + 4);
    }
    static WARP_INLINE __m128 scale(__m128 s) { return s; }
};
template <> struct Lanes<uint8_t> {
    static constexpr bool usable = true;
    static WARP_INLINE void load(const uint8_t* p, __m128* a, __m128* b) {
        const __m128i z = _mm_setzero_si128();
        const __m128i w = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), z);
        *a = _mm_cvtepi32_ps(_mm_unpacklo_epi16(w, z));
        *b = _mm_cvtepi32_ps(_mm_unpackhi_epi16(w, z));
    }
    static WARP_INLINE __m128 scale(__m128 s) { return _mm_div_ps(s, _mm_set1_ps(255.0f)); }
};
template <> struct Lanes<uint16_t> {
    static constexpr bool usable = true;
    static WARP_INLINE void load(const uint16_t* p, __m128* a, __m128* b) {
        const __m128i z = _mm_setzero_si128();
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        *a = _mm_cvtepi32_ps(_mm_unpacklo_epi16(w, z));
        *b = _mm_cvtepi32_ps(_mm_unpackhi_epi16(w, z));
    }
    static WARP_INLINE __m128 scale(__m128 s) { return _mm_div_ps(s, _mm_set1_ps(65535.0f)); }
};
template <> struct Lanes<uint32_t> {
    static constexpr bool usable = false; // no unsigned conversion in SSE2
};

// lerp() in lanes.
WARP_INLINE __m128 lerp4(__m128 a, __m128 b, __m128 t) { return _mm_add_ps(a, _mm_mul_ps(t, _mm_sub_ps(b, a))); }

// The neighbours at (i0, j0) with the fractions given in every lane.
template <class T>
WARP_INLINE __m128 interpolate4(const RunContext& x, int64_t i0, int64_t j0, __m128 fx, __m128 fy) {
    __m128 p00, p10, p01, p11;
    Lanes<T>::load(reinterpret_cast<const T*>(x.source_rows[j0]) + i0 * 4, &p00, &p10);
    Lanes<T>::load(reinterpret_cast<const T*>(x.source_rows[j0 + 1]) + i0 * 4, &p01, &p11);
    return Lanes<T>::scale(lerp4(lerp4(p00, p10, fx), lerp4(p01, p11, fx), fy));
}

template <class T>
WARP_INLINE __m128 interpolate4(const RunContext& x, const Neighbourhood& nb) {
    return interpolate4<T>(x, nb.i0, nb.j0, _mm_set1_ps(nb.k.fx), _mm_set1_ps(nb.k.fy));
}

// Lane L of a quad, its fractions spread over the lanes without a trip through memory.
template <class T, int L>
WARP_INLINE __m128 interpolate4(const RunContext& x, const Quad& q) {
    constexpr int spread = _MM_SHUFFLE(L, L, L, L);
    return interpolate4<T>(x, int64_t(q.i[L]) - x.source_col, int64_t(q.j[L]) - x.source_row,
                           _mm_shuffle_ps(q.fx, q.fx, spread), _mm_shuffle_ps(q.fy, q.fy, spread));
}

// centre_pixel() in lanes, after the quad's four pixels from column c were written: those on a centre take its
// code (a quad holds no position snapped onto a last centre).
WARP_INLINE void copy_centres4(const RunContext& x, int32_t c, const Quad& q) {
    const __m128 zero = _mm_setzero_ps();
    const int centres = _mm_movemask_ps(_mm_and_ps(_mm_cmpeq_ps(q.fx, zero), _mm_cmpeq_ps(q.fy, zero)));
    for (int l = 0; l < 4; ++l)
        if ((centres >> l) & 1)
            std::memcpy(result_pixel_at(x, c + l),
                        x.source_rows[int64_t(q.j[l]) - x.source_row] +
                            uint64_t(int64_t(q.i[l]) - x.source_col) * x.source_pixel,
                        x.source_pixel);
}

// The clamp rule of a float into an n-bit unsigned value, per lane: below 0 gives 0, below 1 gives
// trunc(x 2^n), anything else (NaN too) the maximum.
WARP_INLINE __m128i clamp_lanes(__m128 v, float two_to_n, int maximum) {
    const __m128 below_zero = _mm_cmplt_ps(v, _mm_setzero_ps());
    const __m128 below_one = _mm_cmplt_ps(v, _mm_set1_ps(1.0f));
    __m128i t = _mm_cvttps_epi32(_mm_mul_ps(v, _mm_set1_ps(two_to_n)));
    t = _mm_andnot_si128(_mm_castps_si128(below_zero), t);
    return _mm_or_si128(_mm_and_si128(_mm_castps_si128(below_one), t),
                        _mm_andnot_si128(_mm_castps_si128(below_one), _mm_set1_epi32(maximum)));
}

// The positions of a run are known before any of it is sampled: the two source rows that pixel k will read
// are asked for ahead, so that their cache lines are there when they are interpolated. Results do not change.
constexpr int kPrefetchAhead = 32;

WARP_INLINE void prefetch_neighbours(const RunContext& x, const Run& run, int k, int n) {
    if (k >= n || run.state[k] != PIXEL_MAPPED) return;
    const float px = run.x[k], py = run.y[k];
    if (!(px > -1e9f && px < 1e9f && py > -1e9f && py < 1e9f)) return;
    const int64_t i = int64_t(px - 0.5f) - x.source_col, j = int64_t(py - 0.5f) - x.source_row;
    if (i < 0 || j < 0 || i > x.last_col || j >= x.last_row) return;
    const uint64_t offset = uint64_t(i) * x.source_pixel;
    _mm_prefetch(reinterpret_cast<const char*>(x.source_rows[j] + offset), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(x.source_rows[j + 1] + offset), _MM_HINT_T0);
}

} // namespace warp_detail
#endif
