// Four-point SSE2 lanes for the single-precision camera runs: the driver that packs a run's active points into
// groups of lanes, and lane forms of the scalar steps that give the same bits (roots in double, bounds of
// comparisons made on widened floats).
#pragma once

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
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

VEK_LANES_INLINE __m128 select(__m128 mask, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}
VEK_LANES_INLINE __m128i select(__m128 mask, __m128i a, __m128i b) {
    const __m128i m = _mm_castps_si128(mask);
    return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
}
VEK_LANES_INLINE __m128 magnitude(__m128 v) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), v); }
VEK_LANES_INLINE bool any(__m128 mask) { return _mm_movemask_ps(mask) != 0; }
// `code` where the mask is set and nothing was stored before.
VEK_LANES_INLINE __m128i set_code(__m128i codes, __m128 mask, int code) {
    return select(mask, _mm_set1_epi32(code), codes);
}

// The lanes whose value is finite (v - v is 0 exactly then, and NaN for infinities and NaN).
VEK_LANES_INLINE __m128 finite(__m128 v) { return _mm_cmpeq_ps(_mm_sub_ps(v, v), _mm_setzero_ps()); }

// The lanes of a point operation's result that lie outside the model: a finite input point (X, Y, Z) whose
// result (x, y, zh) is not finite.
VEK_LANES_INLINE __m128 not_finite_from_finite(__m128 X, __m128 Y, __m128 Z, __m128 x, __m128 y, float zh) {
    const __m128 in = _mm_and_ps(_mm_and_ps(finite(X), finite(Y)), finite(Z));
    const __m128 out = _mm_and_ps(_mm_and_ps(finite(x), finite(y)), finite(_mm_set1_ps(zh)));
    return _mm_andnot_ps(out, in);
}

// float(sqrt(double(a) a + double(b) b)) in each lane: the radius of a float point, formed in double.
VEK_LANES_INLINE __m128 widened_radius(__m128 a, __m128 b) {
    const __m128d alo = _mm_cvtps_pd(a), ahi = _mm_cvtps_pd(_mm_movehl_ps(a, a));
    const __m128d blo = _mm_cvtps_pd(b), bhi = _mm_cvtps_pd(_mm_movehl_ps(b, b));
    const __m128d lo = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(alo, alo), _mm_mul_pd(blo, blo)));
    const __m128d hi = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(ahi, ahi), _mm_mul_pd(bhi, bhi)));
    return _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
}

// float(sqrt(double(v))) in each lane, as the scalar models take their roots.
VEK_LANES_INLINE __m128 root(__m128 v) {
    const __m128d lo = _mm_sqrt_pd(_mm_cvtps_pd(v));
    const __m128d hi = _mm_sqrt_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)));
    return _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
}

// zh P / Z in each lane. A division by 1 is exact (NaN and infinities too): where every Z is 1 the product is
// the quotient, and the division is left out.
VEK_LANES_INLINE __m128 over_depth(__m128 zh, __m128 P, __m128 Z, bool unit_depth) {
    return unit_depth ? _mm_mul_ps(zh, P) : _mm_div_ps(_mm_mul_ps(zh, P), Z);
}
VEK_LANES_INLINE bool unit_depth(__m128 Z) { return _mm_movemask_ps(_mm_cmpeq_ps(Z, _mm_set1_ps(1.0f))) == 15; }

// The normalised coordinate (zh P - origin Z) / (focal Z) of image coordinate P with third coordinate Z.
VEK_LANES_INLINE __m128 normalised(float zh, float origin, float focal, __m128 P, __m128 Z) {
    return _mm_div_ps(_mm_sub_ps(_mm_mul_ps(_mm_set1_ps(zh), P), _mm_mul_ps(_mm_set1_ps(origin), Z)),
                      _mm_mul_ps(_mm_set1_ps(focal), Z));
}

// Writes group g of a kernel back: the result (x, y, zh) in the lanes without a code, the point as it was
// (X, Y, Z) in the others, and the codes.
VEK_LANES_INLINE void store_group(int g, float* px, float* py, float* pz, int32_t* code, __m128i codes, __m128 x,
                                  __m128 y, float zh, __m128 X, __m128 Y, __m128 Z) {
    const __m128 ok = _mm_castsi128_ps(_mm_cmpeq_epi32(codes, _mm_setzero_si128()));
    _mm_storeu_ps(px + 4 * g, select(ok, x, X));
    _mm_storeu_ps(py + 4 * g, select(ok, y, Y));
    _mm_storeu_ps(pz + 4 * g, select(ok, _mm_set1_ps(zh), Z));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(code + 4 * g), codes);
}

// |a| + |b| summed in double per lane and compared with t in double; the mask of the lanes below t.
VEK_LANES_INLINE __m128 widened_sum_below(__m128 a, __m128 b, double t) {
    const __m128d sign = _mm_set1_pd(-0.0), bound = _mm_set1_pd(t);
    const __m128d lo = _mm_add_pd(_mm_andnot_pd(sign, _mm_cvtps_pd(a)), _mm_andnot_pd(sign, _mm_cvtps_pd(b)));
    const __m128d hi = _mm_add_pd(_mm_andnot_pd(sign, _mm_cvtps_pd(_mm_movehl_ps(a, a))),
                                  _mm_andnot_pd(sign, _mm_cvtps_pd(_mm_movehl_ps(b, b))));
    const __m128 below_lo = _mm_castpd_ps(_mm_cmplt_pd(lo, bound));
    const __m128 below_hi = _mm_castpd_ps(_mm_cmplt_pd(hi, bound));
    return _mm_shuffle_ps(below_lo, below_hi, _MM_SHUFFLE(2, 0, 2, 0));
}

// A kernel takes 4 * G points (x, y, z in place, a code per point) and leaves a failing point's coordinates
// as they were. The driver hands it whole groups of active points straight from the caller's arrays, and
// gathers the active points of partly active stretches into a block (padded with copies of its first point,
// whose results are dropped).
template <int G, class Kernel, class Constants>
void run(const Constants& k, int n, float* x, float* y, float* z, const uint8_t* active, int* code) {
    static_assert(sizeof(int) == sizeof(int32_t), "codes are 32-bit");
    constexpr int L = 4 * G;
    alignas(16) float bx[L], by[L], bz[L];
    alignas(16) int32_t bc[L];
    int index[L];
    int count = 0;
    auto flush = [&] {
        for (int j = count; j < L; ++j) {
            bx[j] = bx[0];
            by[j] = by[0];
            bz[j] = bz[0];
        }
        Kernel::template lanes<G>(k, bx, by, bz, bc);
        for (int j = 0; j < count; ++j) {
            const int i = index[j];
            x[i] = bx[j];
            y[i] = by[j];
            z[i] = bz[j];
            code[i] = bc[j];
        }
        count = 0;
    };
    int i = 0;
    while (i < n) {
        if (count == 0 && i + L <= n) {
            bool whole = true;
            for (int j = 0; j < L; ++j) whole = whole && active[i + j];
            if (whole) {
                Kernel::template lanes<G>(k, x + i, y + i, z + i, reinterpret_cast<int32_t*>(code + i));
                i += L;
                continue;
            }
        }
        if (active[i]) {
            index[count] = i;
            bx[count] = x[i];
            by[count] = y[i];
            bz[count] = z[i];
            if (++count == L) flush();
        }
        ++i;
    }
    if (count) flush();
}

#endif

} // namespace vek_camera_lanes
