// Lanes for the single-precision camera runs: four-float SSE2 lanes and eight-float AVX2 lanes, the driver that packs a
// run's active points into groups of lanes (and finishes what a removal's lanes leave), and lane forms of the scalar
// steps that give the same bits (roots in double, bounds of comparisons made on widened floats). AVX2 without FMA
// rounds each operation as SSE2 does, so both widths give the scalar code's bits. The eight-float lanes carry the AVX2
// target on each function and run only where the processor has it (vek_cameraf_add_distortion_run and its twin check).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "vekmath/vision/camera_model_ops.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VEK_CAMERA_WIDE_LANES 1
#endif
#endif

namespace vek_camera_lanes {

// The float T such that double(v) < t exactly when v < T, for every float v (NaN too): the least float not
// below t.
inline float widened_less_bound(double t) {
    float f = float(t);
    if (double(f) < t) f = std::nextafter(f, INFINITY);
    return f;
}

#if defined(__SSE2__)

#define VEK_LANES_INLINE __attribute__((always_inline)) inline
#define VEK_LANES_WIDE __attribute__((target("avx2")))
#define VEK_LANES_WIDE_INLINE __attribute__((always_inline, target("avx2"))) inline

// The primitives of each width. Arithmetic is written with the vector operators (+ - * /), which compile to
// the width's own instructions; masks are float vectors with all bits of a lane set or clear.
namespace four {

using V = __m128;
using VI = __m128i;
constexpr int kWidth = 4;

VEK_LANES_INLINE V splat(float v) { return _mm_set1_ps(v); }
VEK_LANES_INLINE V zero() { return _mm_setzero_ps(); }
VEK_LANES_INLINE V all_set() { return _mm_castsi128_ps(_mm_set1_epi32(-1)); }
VEK_LANES_INLINE V load(const float* p) { return _mm_loadu_ps(p); }
VEK_LANES_INLINE void store(float* p, V v) { _mm_storeu_ps(p, v); }
VEK_LANES_INLINE VI no_codes() { return _mm_setzero_si128(); }
VEK_LANES_INLINE VI splat_code(int code) { return _mm_set1_epi32(code); }
VEK_LANES_INLINE void store_codes(int32_t* p, VI codes) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), codes); }
VEK_LANES_INLINE V without_code(VI codes) { return _mm_castsi128_ps(_mm_cmpeq_epi32(codes, _mm_setzero_si128())); }
VEK_LANES_INLINE bool any_code(VI codes) {
    return _mm_movemask_epi8(_mm_cmpeq_epi32(codes, _mm_setzero_si128())) != 0xFFFF;
}

VEK_LANES_INLINE V and_(V a, V b) { return _mm_and_ps(a, b); }
VEK_LANES_INLINE V or_(V a, V b) { return _mm_or_ps(a, b); }
VEK_LANES_INLINE V and_not(V a, V b) { return _mm_andnot_ps(a, b); } // b without a
VEK_LANES_INLINE V less(V a, V b) { return _mm_cmplt_ps(a, b); }
VEK_LANES_INLINE V greater(V a, V b) { return _mm_cmpgt_ps(a, b); }
VEK_LANES_INLINE V greater_equal(V a, V b) { return _mm_cmpge_ps(a, b); }
VEK_LANES_INLINE V equal(V a, V b) { return _mm_cmpeq_ps(a, b); }
VEK_LANES_INLINE bool any(V mask) { return _mm_movemask_ps(mask) != 0; }
VEK_LANES_INLINE bool every(V mask) { return _mm_movemask_ps(mask) == 15; }

VEK_LANES_INLINE V select(V mask, V a, V b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
VEK_LANES_INLINE VI select(V mask, VI a, VI b) {
    const __m128i m = _mm_castps_si128(mask);
    return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
}
VEK_LANES_INLINE V magnitude(V v) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), v); }
// float(c + j) + 0.5f in lane j: the pixel centres from column c, as the scalar code forms them.
VEK_LANES_INLINE V centres(int32_t c) {
    const __m128i columns = _mm_add_epi32(_mm_set1_epi32(c), _mm_setr_epi32(0, 1, 2, 3));
    return _mm_add_ps(_mm_cvtepi32_ps(columns), _mm_set1_ps(0.5f));
}

// float(sqrt(double(v))) in each lane, as the scalar models take their roots: the float root itself, as
// rounding a root twice is harmless where the first precision holds at least 2 p + 2 bits of the second's p
// (53 >= 2 * 24 + 2); zeros keep their sign and negative values give NaN either way.
VEK_LANES_INLINE V root(V v) { return _mm_sqrt_ps(v); }

// float(sqrt(double(a) a + double(b) b)) in each lane: the radius of a float point, formed in double.
VEK_LANES_INLINE V widened_radius(V a, V b) {
    const __m128d alo = _mm_cvtps_pd(a), ahi = _mm_cvtps_pd(_mm_movehl_ps(a, a));
    const __m128d blo = _mm_cvtps_pd(b), bhi = _mm_cvtps_pd(_mm_movehl_ps(b, b));
    const __m128d lo = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(alo, alo), _mm_mul_pd(blo, blo)));
    const __m128d hi = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(ahi, ahi), _mm_mul_pd(bhi, bhi)));
    return _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
}

// |a| + |b| summed in double per lane and compared with t in double; the mask of the lanes below t.
VEK_LANES_INLINE V widened_sum_below(V a, V b, double t) {
    const __m128d sign = _mm_set1_pd(-0.0), bound = _mm_set1_pd(t);
    const __m128d lo = _mm_add_pd(_mm_andnot_pd(sign, _mm_cvtps_pd(a)), _mm_andnot_pd(sign, _mm_cvtps_pd(b)));
    const __m128d hi = _mm_add_pd(_mm_andnot_pd(sign, _mm_cvtps_pd(_mm_movehl_ps(a, a))),
                                  _mm_andnot_pd(sign, _mm_cvtps_pd(_mm_movehl_ps(b, b))));
    const __m128 below_lo = _mm_castpd_ps(_mm_cmplt_pd(lo, bound));
    const __m128 below_hi = _mm_castpd_ps(_mm_cmplt_pd(hi, bound));
    return _mm_shuffle_ps(below_lo, below_hi, _MM_SHUFFLE(2, 0, 2, 0));
}

#define VEK_LANES_FN VEK_LANES_INLINE
#define VEK_LANES_RUN
#include "vekmath/vision/camera_lanes_width.inc"
#undef VEK_LANES_FN
#undef VEK_LANES_RUN

} // namespace four

#if defined(VEK_CAMERA_WIDE_LANES)
namespace eight {

using V = __m256;
using VI = __m256i;
constexpr int kWidth = 8;

VEK_LANES_WIDE_INLINE V splat(float v) { return _mm256_set1_ps(v); }
VEK_LANES_WIDE_INLINE V zero() { return _mm256_setzero_ps(); }
VEK_LANES_WIDE_INLINE V all_set() { return _mm256_castsi256_ps(_mm256_set1_epi32(-1)); }
VEK_LANES_WIDE_INLINE V load(const float* p) { return _mm256_loadu_ps(p); }
VEK_LANES_WIDE_INLINE void store(float* p, V v) { _mm256_storeu_ps(p, v); }
VEK_LANES_WIDE_INLINE VI no_codes() { return _mm256_setzero_si256(); }
VEK_LANES_WIDE_INLINE VI splat_code(int code) { return _mm256_set1_epi32(code); }
VEK_LANES_WIDE_INLINE void store_codes(int32_t* p, VI codes) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), codes);
}
VEK_LANES_WIDE_INLINE V without_code(VI codes) {
    return _mm256_castsi256_ps(_mm256_cmpeq_epi32(codes, _mm256_setzero_si256()));
}
VEK_LANES_WIDE_INLINE bool any_code(VI codes) { return !_mm256_testz_si256(codes, codes); }

VEK_LANES_WIDE_INLINE V and_(V a, V b) { return _mm256_and_ps(a, b); }
VEK_LANES_WIDE_INLINE V or_(V a, V b) { return _mm256_or_ps(a, b); }
VEK_LANES_WIDE_INLINE V and_not(V a, V b) { return _mm256_andnot_ps(a, b); } // b without a
// The predicates of the SSE2 comparisons: ordered, false where a lane holds NaN.
VEK_LANES_WIDE_INLINE V less(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_LT_OS); }
VEK_LANES_WIDE_INLINE V greater(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_GT_OS); }
VEK_LANES_WIDE_INLINE V greater_equal(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_GE_OS); }
VEK_LANES_WIDE_INLINE V equal(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
VEK_LANES_WIDE_INLINE bool any(V mask) { return _mm256_movemask_ps(mask) != 0; }
VEK_LANES_WIDE_INLINE bool every(V mask) { return _mm256_movemask_ps(mask) == 255; }

// Masks have every bit of a lane alike, so the blend by the top bit picks as the bitwise select does.
VEK_LANES_WIDE_INLINE V select(V mask, V a, V b) { return _mm256_blendv_ps(b, a, mask); }
VEK_LANES_WIDE_INLINE VI select(V mask, VI a, VI b) { return _mm256_blendv_epi8(b, a, _mm256_castps_si256(mask)); }
VEK_LANES_WIDE_INLINE V magnitude(V v) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), v); }
// float(c + j) + 0.5f in lane j (see the four-lane centres).
VEK_LANES_WIDE_INLINE V centres(int32_t c) {
    const __m256i columns = _mm256_add_epi32(_mm256_set1_epi32(c), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    return _mm256_add_ps(_mm256_cvtepi32_ps(columns), _mm256_set1_ps(0.5f));
}

// float(sqrt(double(v))) in each lane: the float root itself (see the four-lane root).
VEK_LANES_WIDE_INLINE V root(V v) { return _mm256_sqrt_ps(v); }

// |x| + |y| of four lanes, widened to double.
VEK_LANES_WIDE_INLINE __m256d widened_magnitude_sum(__m128 x, __m128 y) {
    const __m256d sign = _mm256_set1_pd(-0.0);
    return _mm256_add_pd(_mm256_andnot_pd(sign, _mm256_cvtps_pd(x)), _mm256_andnot_pd(sign, _mm256_cvtps_pd(y)));
}

// |a| + |b| summed in double per lane and compared with t in double; the mask of the lanes below t.
VEK_LANES_WIDE_INLINE V widened_sum_below(V a, V b, double t) {
    const __m256d bound = _mm256_set1_pd(t);
    const __m256d lo = widened_magnitude_sum(_mm256_castps256_ps128(a), _mm256_castps256_ps128(b));
    const __m256d hi = widened_magnitude_sum(_mm256_extractf128_ps(a, 1), _mm256_extractf128_ps(b, 1));
    // Each double's mask has both halves alike: keep one half of each, lanes in order.
    const __m256 pairs = _mm256_shuffle_ps(_mm256_castpd_ps(_mm256_cmp_pd(lo, bound, _CMP_LT_OS)),
                                           _mm256_castpd_ps(_mm256_cmp_pd(hi, bound, _CMP_LT_OS)),
                                           _MM_SHUFFLE(2, 0, 2, 0));
    return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(pairs), _MM_SHUFFLE(3, 1, 2, 0)));
}

#define VEK_LANES_FN VEK_LANES_WIDE_INLINE
#define VEK_LANES_RUN VEK_LANES_WIDE
#include "vekmath/vision/camera_lanes_width.inc"
#undef VEK_LANES_FN
#undef VEK_LANES_RUN

} // namespace eight
#endif

// The four-float lanes under the names the runs of every model call them by.
using namespace four;

#endif

} // namespace vek_camera_lanes
