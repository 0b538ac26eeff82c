// The fixed-corner runs in SSE2 lanes: the warp, its Jacobian and the Newton inversion, each operation in the
// order the scalar code performs it, so that every lane gives the scalar bits.
#include "Pelmor/camera_fixed_corner_runs.h"

#include <cmath>

#include "vekmath/common/vek_err.h"
#include "vekmath/vision/camera_lanes.h"

#if defined(__SSE2__)

namespace fixed_corner_runs {
namespace {

namespace lanes = vek_camera_lanes;

// Applies the warp or its inverse to arrays of points, four to a vector, with the same arithmetic
// as the one-point functions. terms_of copies the camera's numbers once per run, and the lane
// types then load groups of points, normalise them, warp or solve them, and pass the result to
// finish. Failure travels beside the points as one code per lane, since a lane cannot return
// early. In the solver a mask of live lanes plays the part of the scalar loop's exits: a lane
// leaves it on convergence, on a zero determinant or at the step limit.
struct Terms {
    float zh, x0, y0, fx, fy;
    float c[12];
    bool all_zero;  // the inversion returns its target
    bool zh_finite; // the output's third coordinate
};

Terms terms_of(const Vek_Camera_f& cam) {
    // all_zero starts true and is cleared by the first coefficient that is not 0. A NaN clears it
    // too, as in the scalar test.
    Terms t{cam.zh, cam.x0, cam.y0, cam.fx, cam.fy, {}, true, std::isfinite(cam.zh)};
    for (int k = 0; k < 12; ++k) {
        t.c[k] = cam.model.fixed_corner.coefficients[k];
        t.all_zero = t.all_zero && t.c[k] == 0;
    }
    return t;
}

VEK_LANES_INLINE __m128 k(float v) { return _mm_set1_ps(v); }
// Infinity minus infinity and NaN minus NaN are NaN, which compares unequal to 0, so only finite
// lanes come out set. Compiler options that assume finite arithmetic would break this.
VEK_LANES_INLINE __m128 finite(__m128 v) { return _mm_cmpeq_ps(_mm_sub_ps(v, v), _mm_setzero_ps()); }
VEK_LANES_INLINE __m128 all_set() { return _mm_castsi128_ps(_mm_set1_epi32(-1)); }

struct Warp {
    __m128 x, y, xx, xy, yx, yy;
};

// W(u, v), and its Jacobian when asked for, as gbFixedCornerWarp forms them.
template <bool Jacobian> VEK_LANES_INLINE Warp warp(const float* c, __m128 u, __m128 v) {
    const __m128 half = k(0.5f), quarter = k(0.25f), four = k(4.0f);
    const __m128 bu = _mm_sub_ps(quarter, _mm_mul_ps(u, u)), bv = _mm_sub_ps(quarter, _mm_mul_ps(v, v));
    const __m128 pu = _mm_add_ps(half, u), mu = _mm_sub_ps(half, u);
    const __m128 pv = _mm_add_ps(half, v), mv = _mm_sub_ps(half, v);
    const __m128 ax = _mm_add_ps(_mm_mul_ps(pu, k(c[3])), _mm_mul_ps(mu, k(c[1])));
    const __m128 cx = _mm_add_ps(_mm_mul_ps(pv, k(c[6])), _mm_mul_ps(mv, k(c[4])));
    const __m128 ay = _mm_add_ps(_mm_mul_ps(pu, k(c[2])), _mm_mul_ps(mu, k(c[0])));
    const __m128 cy = _mm_add_ps(_mm_mul_ps(pv, k(c[7])), _mm_mul_ps(mv, k(c[5])));
    Warp w;
    // The nesting repeats the left-to-right order of the scalar expression. Float addition is not
    // associative, so regrouping these sums could change the last bits and break the agreement
    // with gbFixedCornerWarp.
    w.x = _mm_add_ps(
        _mm_add_ps(_mm_add_ps(u, _mm_mul_ps(four, _mm_add_ps(_mm_mul_ps(ax, bv), _mm_mul_ps(cx, bu)))),
                   _mm_mul_ps(_mm_mul_ps(k(c[8]), u), bu)),
        _mm_mul_ps(_mm_mul_ps(k(c[9]), v), bv));
    w.y = _mm_add_ps(
        _mm_add_ps(_mm_add_ps(v, _mm_mul_ps(four, _mm_add_ps(_mm_mul_ps(ay, bv), _mm_mul_ps(cy, bu)))),
                   _mm_mul_ps(_mm_mul_ps(k(c[10]), u), bu)),
        _mm_mul_ps(_mm_mul_ps(k(c[11]), v), bv));
    if constexpr (Jacobian) {
        const __m128 one = k(1.0f), two = k(2.0f), three = k(3.0f);
        const __m128 su = _mm_sub_ps(quarter, _mm_mul_ps(_mm_mul_ps(three, u), u));
        const __m128 sv = _mm_sub_ps(quarter, _mm_mul_ps(_mm_mul_ps(three, v), v));
        const __m128 u2 = _mm_mul_ps(two, u), v2 = _mm_mul_ps(two, v);
        // The coefficient difference is formed once in scalar float and then spread over the
        // lanes, which rounds the same as a subtraction in each lane.
        w.xx = _mm_add_ps(
            _mm_add_ps(one, _mm_mul_ps(four, _mm_sub_ps(_mm_mul_ps(k(c[3] - c[1]), bv), _mm_mul_ps(u2, cx)))),
            _mm_mul_ps(k(c[8]), su));
        w.xy = _mm_add_ps(_mm_mul_ps(four, _mm_sub_ps(_mm_mul_ps(k(c[6] - c[4]), bu), _mm_mul_ps(v2, ax))),
                          _mm_mul_ps(k(c[9]), sv));
        w.yx = _mm_add_ps(_mm_mul_ps(four, _mm_sub_ps(_mm_mul_ps(k(c[2] - c[0]), bv), _mm_mul_ps(u2, cy))),
                          _mm_mul_ps(k(c[10]), su));
        w.yy = _mm_add_ps(
            _mm_add_ps(one, _mm_mul_ps(four, _mm_sub_ps(_mm_mul_ps(k(c[7] - c[5]), bu), _mm_mul_ps(v2, ay)))),
            _mm_mul_ps(k(c[11]), sv));
    }
    return w;
}

// The image point of normalised (u, v), with the code of a finite input that gave a point that is not finite.
VEK_LANES_INLINE void finish(const Terms& t, int g, float* px, float* py, float* pz, int32_t* code, __m128i codes,
                             __m128 u, __m128 v, __m128 X, __m128 Y, __m128 Z) {
    const __m128 rx = _mm_add_ps(_mm_mul_ps(u, k(t.fx)), k(t.x0));
    const __m128 ry = _mm_add_ps(_mm_mul_ps(v, k(t.fy)), k(t.y0));
    const __m128 in = _mm_and_ps(_mm_and_ps(finite(X), finite(Y)), finite(Z));
    // zh becomes the third coordinate of every output, so if it is not finite, no lane of the run
    // counts as finite.
    const __m128 out = t.zh_finite ? _mm_and_ps(finite(rx), finite(ry)) : _mm_setzero_ps();
    const __m128 ok = _mm_castsi128_ps(_mm_cmpeq_epi32(codes, _mm_setzero_si128()));
    // Only lanes without a code can receive this one, so an earlier division by zero or solver
    // failure keeps its own. Lanes whose input was already not finite are left without a code.
    codes = lanes::set_code(codes, _mm_and_ps(ok, _mm_andnot_ps(out, in)), VEK_ERR_OUTSIDE_MODEL);
    lanes::store_group(g, px, py, pz, code, codes, rx, ry, t.zh, X, Y, Z);
}

struct ForwardLanes {
    template <int G>
    static VEK_LANES_INLINE void lanes(const Terms& t, float* px, float* py, float* pz, int32_t* code) {
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g) {
            const __m128 X = _mm_loadu_ps(px + 4 * g), Y = _mm_loadu_ps(py + 4 * g), Z = _mm_loadu_ps(pz + 4 * g);
            // Lanes with zero depth still go through the arithmetic below and produce infinities
            // or NaN. The code set here marks them, and finish does not replace it.
            const __m128i codes =
                lanes::set_code(_mm_setzero_si128(), _mm_cmpeq_ps(Z, _mm_setzero_ps()), VEK_ERR_DIVISION_BY_ZERO);
            // Same order as forward_distortion: scale, divide by depth, subtract, divide by the
            // focal length.
            const __m128 xh = _mm_div_ps(_mm_mul_ps(k(t.zh), X), Z), yh = _mm_div_ps(_mm_mul_ps(k(t.zh), Y), Z);
            const __m128 u = _mm_div_ps(_mm_sub_ps(xh, k(t.x0)), k(t.fx));
            const __m128 v = _mm_div_ps(_mm_sub_ps(yh, k(t.y0)), k(t.fy));
            const Warp w = warp<false>(t.c, u, v);
            finish(t, g, px, py, pz, code, codes, w.x, w.y, X, Y, Z);
        }
    }
};

struct InverseLanes {
    template <int G>
    static VEK_LANES_INLINE void lanes(const Terms& t, float* px, float* py, float* pz, int32_t* code) {
        const __m128 zero = _mm_setzero_ps();
        // One entry per group of four lanes. U and V are the running estimates, su and sv the
        // results held for each lane, and live has all bits set in lanes that are still being
        // solved.
        __m128 X[G], Y[G], Z[G], tu[G], tv[G], U[G], V[G], su[G], sv[G], live[G], rx[G], ry[G];
        Warp j[G];
        __m128 det[G];
        __m128i codes[G];
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g) {
            X[g] = _mm_loadu_ps(px + 4 * g), Y[g] = _mm_loadu_ps(py + 4 * g), Z[g] = _mm_loadu_ps(pz + 4 * g);
            const __m128 no_depth = _mm_cmpeq_ps(Z[g], zero);
            codes[g] = lanes::set_code(_mm_setzero_si128(), no_depth, VEK_ERR_DIVISION_BY_ZERO);
            tu[g] = lanes::normalised(t.zh, t.x0, t.fx, X[g], Z[g]);
            tv[g] = lanes::normalised(t.zh, t.y0, t.fy, Y[g], Z[g]);
            // The target is the result when all coefficients are zero, and it remains in su and sv
            // for lanes that fail, whose code then marks them.
            su[g] = tu[g], sv[g] = tv[g];
            live[g] = t.all_zero ? zero : _mm_andnot_ps(no_depth, all_set());
            // Leaves U, V, j, det, rx and ry of this group unset. The iteration that reads them is
            // skipped under the same condition.
            if (t.all_zero) continue;
            const Warp guess = warp<false>(t.c, tu[g], tv[g]);
            U[g] = _mm_sub_ps(tu[g], _mm_sub_ps(guess.x, tu[g]));
            V[g] = _mm_sub_ps(tv[g], _mm_sub_ps(guess.y, tv[g]));
            j[g] = warp<true>(t.c, U[g], V[g]);
            det[g] = _mm_sub_ps(_mm_mul_ps(j[g].xx, j[g].yy), _mm_mul_ps(j[g].yx, j[g].xy));
            // Matches the scalar exit before the first step. Limiting it to live lanes keeps a
            // zero-depth lane from having its code replaced.
            const __m128 singular = _mm_and_ps(live[g], _mm_cmpeq_ps(det[g], zero));
            codes[g] = lanes::set_code(codes[g], singular, VEK_ERR_OUTSIDE_MODEL);
            live[g] = _mm_andnot_ps(singular, live[g]);
            rx[g] = _mm_sub_ps(tu[g], j[g].x);
            ry[g] = _mm_sub_ps(tv[g], j[g].y);
        }
        if (!t.all_zero) {
            // The bound equals the scalar loop's last step, and all groups advance together, one
            // step per pass.
            for (int n = 1; n <= 101; ++n) {
                bool running = false;
#pragma GCC unroll 4
                for (int g = 0; g < G; ++g) {
                    // Lanes that have finished are still computed while a neighbour in their group
                    // is live, but nothing from them is kept. A group is skipped once all four are
                    // done.
                    if (!lanes::any(live[g])) continue;
                    const Warp& J = j[g];
                    const __m128 dU =
                        _mm_div_ps(_mm_sub_ps(_mm_mul_ps(rx[g], J.yy), _mm_mul_ps(ry[g], J.xy)), det[g]);
                    U[g] = _mm_add_ps(U[g], dU);
                    const __m128 dV =
                        _mm_div_ps(_mm_sub_ps(_mm_mul_ps(ry[g], J.xx), _mm_mul_ps(rx[g], J.yx)), det[g]);
                    V[g] = _mm_add_ps(V[g], dV);
                    if (n >= 6) {
                        const __m128 done = _mm_and_ps(live[g], lanes::widened_sum_below(dU, dV, 1e-4));
                        // Freezes the estimate at the step where the lane converged. U and V may
                        // move on with the rest of the group, so reading them at the end would
                        // give a different result from the scalar solve.
                        su[g] = lanes::select(done, U[g], su[g]);
                        sv[g] = lanes::select(done, V[g], sv[g]);
                        live[g] = _mm_andnot_ps(done, live[g]);
                    }
                    // Comes after the convergence test, as in invert, so a lane that converges on
                    // step 101 is kept and only the remaining ones receive the code.
                    if (n > 100) {
                        codes[g] = lanes::set_code(codes[g], live[g], VEK_ERR_OUTSIDE_MODEL);
                        live[g] = zero;
                        continue;
                    }
                    // The last live lanes may have just converged, in which case the next warp and
                    // Jacobian would go unused.
                    if (!lanes::any(live[g])) continue;
                    j[g] = warp<true>(t.c, U[g], V[g]);
                    det[g] = _mm_sub_ps(_mm_mul_ps(j[g].xx, j[g].yy), _mm_mul_ps(j[g].yx, j[g].xy));
                    rx[g] = _mm_sub_ps(tu[g], j[g].x);
                    ry[g] = _mm_sub_ps(tv[g], j[g].y);
                    const __m128 singular = _mm_and_ps(live[g], _mm_cmpeq_ps(det[g], zero));
                    codes[g] = lanes::set_code(codes[g], singular, VEK_ERR_OUTSIDE_MODEL);
                    live[g] = _mm_andnot_ps(singular, live[g]);
                    running = running || lanes::any(live[g]);
                }
                // Ends the loop as soon as no group has a live lane, so a run takes as many steps
                // as its slowest lane needs.
                if (!running) break;
            }
        }
#pragma GCC unroll 4
        // Takes su and sv rather than U and V, for all lanes alike. The codes decide which of them
        // count as results.
        for (int g = 0; g < G; ++g) finish(t, g, px, py, pz, code, codes[g], su[g], sv[g], X[g], Y[g], Z[g]);
    }
};

} // namespace

// run receives the Terms and not the camera, so a change to the camera during the run has no
// effect on it.
void forward(const Vek_Camera_f* c, int n, float* x, float* y, float* z, const uint8_t* active, int* code) {
    lanes::run<2, ForwardLanes>(terms_of(*c), n, x, y, z, active, code);
}
void inverse(const Vek_Camera_f* c, int n, float* x, float* y, float* z, const uint8_t* active, int* code) {
    lanes::run<2, InverseLanes>(terms_of(*c), n, x, y, z, active, code);
}

} // namespace fixed_corner_runs

#endif
