// Runs of the one-coefficient cubic through a caller's memo of solved radii: the radial removal (type 1) and
// the inverse radial addition (type 4) both take a factor that depends on the exact float radius alone, and
// both map a point to x0 + fx u / f from its normalised coordinates u: one run in lanes serves both.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "vekmath/vision/camera_model.h"
#include "vekmath/vision/camera_model_ops.h"
#include "vekmath/common/vek_err.h"
#include "vekmath/vision/camera_lanes.h"
#include "vekmath/vision/camera_radial_detail.h"

namespace vek_radial_detail {

// FastCubicF through a memo keyed on the exact radius. The radius arrives as the double of a float, so the
// float taken back is the radius itself; a remembered factor is the very one the cubic would give. A radius
// that is not a number is never looked up: the bits of an empty slot are a NaN's.
struct MemoCubic {
    const FastCubicF* cubic;
    Vek_RadiusMemo_f* memo;
    int point; // the run's point being solved, for the memo's rows; negative: a point without rows
    bool factor(double rd, float* f) const {
        const float radius = static_cast<float>(rd);
        if (radius != radius) return cubic->factor(rd, f);
        uint32_t bits;
        std::memcpy(&bits, &radius, sizeof bits);
        const bool rows = point >= 0;
        if (rows && memo->mirror_row && memo->mirror_row[point].radius == bits) {
            *f = memo->mirror_row[point].factor;
            return true;
        }
        Vek_RadiusMemo_f::Slot& slot = memo->entries[(bits * 0x9E3779B1u) >> (32 - Vek_RadiusMemo_f::kSlotBits)];
        if (slot.radius == bits) {
            *f = slot.factor;
        } else {
            if (!cubic->factor(rd, f)) return false;
            slot = Vek_RadiusMemo_f::Slot{bits, *f};
        }
        if (rows && memo->own_row) memo->own_row[point] = Vek_RadiusMemo_f::Slot{bits, *f};
        return true;
    }
};

// The start of a memo run of n points: points that never reach the cubic leave their row entries unsolved.
inline void clear_own_row(Vek_RadiusMemo_f* memo, int n) {
    if (memo->own_row) std::memset(static_cast<void*>(memo->own_row), 0, sizeof(Vek_RadiusMemo_f::Slot) * size_t(n));
}

// A run of the per-point step `op(in, out, slot, cubic)` of a camera with coefficient K1, its cubic solved
// through `memo`: the run of the per-point operation, bit for bit.
template <class Step>
void each_point_with_memo(float K1, Vek_RadiusMemo_f* memo, int n, float* x, float* y, float* z,
                          const uint8_t* active, int* code, const Step& op) {
    const FastCubicF solver(K1);
    MemoCubic cubic{&solver, memo, 0};
    clear_own_row(memo, n);
    int point = 0;
    vek_camera_each_point(n, x, y, z, active, code, [&](const Vek_Vector3_f* in, Vek_Vector3_f* out, int* slot) {
        while (!active[point]) ++point; // the active points come in order
        cubic.point = point++;
        return op(in, out, slot, cubic);
    });
}

#if defined(__SSE2__)
// What a memo run in lanes needs of its camera: the normalisation (zh P - origin Z) / (focal Z), the radius
// beyond which the straight continuation r limit_slope / (r - limit_offset) holds, and how the operation fails
// besides a zero depth and a cubic without a solution.
struct MemoCamera {
    float zh, x0, y0, fx, fy, K1;
    float limit, outer_slope, outer_offset;
    bool no_focal;          // every point fails as a division by zero
    bool zero_factor_fails; // a factor of 0 fails as a division by zero rather than dividing
};

// The run's camera and memo: whole groups come straight from the run's arrays, so their points' places in
// the run (first, end: the x array's) are known and the memo's rows serve them; gathered groups use its table.
struct MemoLaneTerms {
    MemoCamera camera;
    MemoCubic* cubic;
    uintptr_t first, end;
};

// The one-coefficient cameras' memo runs in lanes: normalisation, radius and the final quotients
// x0 + (fx u) / f in lanes, the factor lane by lane as the per-point operations take it.
struct MemoLanes {
    // Group g of a whole group whose four radii the memo's mirrored row holds, all of them: their factors,
    // as the cubic's path would take them there (an entry is kept only for a radius that reached the cubic,
    // and +0, the bits of an unsolved entry, never does).
    static VEK_LANES_INLINE bool mirrored(const MemoLaneTerms& k, int first, int g, int bad_lanes, __m128 R,
                                          __m128* F, __m128i* C) {
        const Vek_RadiusMemo_f::Slot* mirror = k.cubic->memo->mirror_row;
        if (!mirror || first < 0 || bad_lanes) return false;
        const float* m = reinterpret_cast<const float*>(mirror + first + 4 * g);
        const __m128 low = _mm_loadu_ps(m), high = _mm_loadu_ps(m + 4);
        const __m128i bits = _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i own = _mm_castps_si128(R), zero = _mm_setzero_si128();
        const __m128i match = _mm_andnot_si128(_mm_cmpeq_epi32(own, zero), _mm_cmpeq_epi32(bits, own));
        if (_mm_movemask_epi8(match) != 0xFFFF) return false;
        *F = _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
        *C = k.camera.zero_factor_fails ? vek_camera_lanes::set_code(zero, _mm_cmpeq_ps(*F, _mm_setzero_ps()),
                                                                     VEK_ERR_DIVISION_BY_ZERO)
                                        : zero;
        return true;
    }

    template <int G> static VEK_LANES_INLINE void lanes(const MemoLaneTerms& k, float* px, float* py, float* pz,
                                                        int32_t* code) {
        namespace lanes = vek_camera_lanes;
        const MemoCamera& t = k.camera;
        const uintptr_t at = reinterpret_cast<uintptr_t>(px);
        const int first = at >= k.first && at < k.end ? int((at - k.first) / sizeof(float)) : -1;
        for (int g = 0; g < G; ++g) {
            const __m128 X = _mm_loadu_ps(px + 4 * g), Y = _mm_loadu_ps(py + 4 * g), Z = _mm_loadu_ps(pz + 4 * g);
            __m128 bad = _mm_cmpeq_ps(Z, _mm_setzero_ps());
            if (t.no_focal) bad = _mm_castsi128_ps(_mm_set1_epi32(-1));
            const __m128 u = lanes::normalised(t.zh, t.x0, t.fx, X, Z);
            const __m128 v = lanes::normalised(t.zh, t.y0, t.fy, Y, Z);
            const __m128 R = lanes::root(_mm_add_ps(_mm_mul_ps(u, u), _mm_mul_ps(v, v)));
            const int bad_lanes = _mm_movemask_ps(bad);
            __m128 F;
            __m128i C;
            if (!mirrored(k, first, g, bad_lanes, R, &F, &C)) {
                alignas(16) float radius[4];
                float factor[4];
                int32_t codes[4];
                _mm_store_ps(radius, R);
#pragma GCC unroll 4
                for (int l = 0; l < 4; ++l) {
                    codes[l] = 0;
                    factor[l] = 1;
                    if (bad_lanes >> l & 1) {
                        codes[l] = VEK_ERR_DIVISION_BY_ZERO;
                        continue;
                    }
                    const float r = radius[l];
                    float f = 1;
                    if (t.K1 == 0 || unit_factor(r, std::fabs(t.K1) * (r * r))) {
                        f = 1;
                    } else if (r > t.limit) {
                        f = r * t.outer_slope / (r - t.outer_offset);
                    } else {
                        k.cubic->point = first < 0 ? -1 : first + 4 * g + l;
                        if (!k.cubic->factor(static_cast<double>(r), &f)) {
                            codes[l] = VEK_ERR_NO_DISTORTION_SOLUTION;
                            continue;
                        }
                    }
                    if (t.zero_factor_fails && f == 0) codes[l] = VEK_ERR_DIVISION_BY_ZERO;
                    factor[l] = f;
                }
                // Vectors made from registers: a load of four scalar stores would wait for them.
                F = _mm_setr_ps(factor[0], factor[1], factor[2], factor[3]);
                C = _mm_setr_epi32(codes[0], codes[1], codes[2], codes[3]);
            }
            const __m128 x = _mm_add_ps(_mm_set1_ps(t.x0), _mm_div_ps(_mm_mul_ps(_mm_set1_ps(t.fx), u), F));
            const __m128 y = _mm_add_ps(_mm_set1_ps(t.y0), _mm_div_ps(_mm_mul_ps(_mm_set1_ps(t.fy), v), F));
            lanes::store_group(g, px, py, pz, code, C, x, y, t.zh, X, Y, Z);
        }
    }
};

// A memo run of n points of the camera: the run of its per-point operation, bit for bit.
inline void memo_lanes_run(const MemoCamera& camera, Vek_RadiusMemo_f* memo, int n, float* x, float* y, float* z,
                           const uint8_t* active, int* code) {
    const FastCubicF solver(camera.K1);
    MemoCubic cubic{&solver, memo, 0};
    clear_own_row(memo, n);
    const MemoLaneTerms k{camera, &cubic, reinterpret_cast<uintptr_t>(x), reinterpret_cast<uintptr_t>(x + n)};
    vek_camera_lanes::run<1, MemoLanes>(k, n, x, y, z, active, code);
}
#endif

} // namespace vek_radial_detail
