// The B-spline forward runs in SSE2 lanes: the camera matrices, the warp's basis weights and its sum over the
// 16 nodes around each point, each lane in the scalar code's order of operations (nodes outside the grid are
// skipped, not added as zero), so that every lane gives the scalar bits.
#include "vekmath/vision/camera_bspline_runs.h"

#include <cmath>

#include "vekmath/common/vek_err.h"
#include "vekmath/vision/camera_bspline_warp.h"
#include "vekmath/vision/camera_lanes.h"

#if defined(__SSE2__)

namespace vek_bspline_runs {
namespace {

namespace lanes = vek_camera_lanes;

// What one run needs from the camera, gathered once before the lanes start. The matrices are
// copied, while the grid and the table stay owned by the caller and must outlive the run.
struct Terms {
    const Vek_CubicBSplineWeights_f* grid;
    const Vek_CubicBSplineTable_f* table;
    Vek_Matrix33_f K, Ki;
    float zh;
    // zh is the z of the image point, so when it is not finite no lane's output counts as finite,
    // whatever its x and y.
    bool zh_finite;
};

// Copies the two pointers without reading through them, so a table that the chosen direction does
// not use may be null here.
Terms terms_of(const Vek_Camera_f& c) {
    return Terms{c.model.bspline.weights,
                 c.model.bspline.table,
                 c.model.bspline.camera_matrix,
                 c.model.bspline.inverse_camera_matrix,
                 c.zh,
                 std::isfinite(c.zh)};
}

VEK_LANES_INLINE __m128 k(float v) { return _mm_set1_ps(v); }
// v - v is 0 for a finite v and NaN for an infinity or a NaN. NaN compares unequal to zero, so
// only finite lanes get a set mask.
VEK_LANES_INLINE __m128 finite(__m128 v) { return _mm_cmpeq_ps(_mm_sub_ps(v, v), _mm_setzero_ps()); }
// Mask of the lanes whose code is still zero. The checks below combine it with their own
// condition, so the first failure of a lane keeps its code.
VEK_LANES_INLINE __m128 ok_lanes(__m128i codes) {
    return _mm_castsi128_ps(_mm_cmpeq_epi32(codes, _mm_setzero_si128()));
}
// (a X + b Y) + c Z, as the 3x3 product sums a row.
VEK_LANES_INLINE __m128 row(float a, float b, float c, __m128 X, __m128 Y, __m128 Z) {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(k(a), X), _mm_mul_ps(k(b), Y)), _mm_mul_ps(k(c), Z));
}

// Weights of the nodes at offsets -1, 0, +1, +2 for the fractions t, and their derivatives when asked for.
template <bool Derivatives> VEK_LANES_INLINE void basis(__m128 t, __m128* w, __m128* d) {
    // The products are nested exactly as in the scalar basis, since regrouping them would change
    // the rounding. The four weights sum to 1 before rounding: t = 0 gives 1/6, 4/6, 1/6, 0, and t
    // = 0.5 gives 0.125/6, 2.875/6, 2.875/6, 0.125/6.
    const __m128 sixth = k(0.16666667f), one = k(1.0f), two = k(2.0f), three = k(3.0f), four = k(4.0f);
    w[0] = _mm_mul_ps(sixth, _mm_sub_ps(one, _mm_mul_ps(t, _mm_sub_ps(three, _mm_mul_ps(t, _mm_sub_ps(three, t))))));
    w[1] = _mm_mul_ps(sixth, _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_mul_ps(three, t), t), _mm_sub_ps(t, two)), four));
    w[2] = _mm_mul_ps(sixth, _mm_add_ps(_mm_mul_ps(_mm_mul_ps(k(-3.0f), _mm_sub_ps(one, t)),
                                                   _mm_sub_ps(one, _mm_mul_ps(t, t))),
                                        four));
    w[3] = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(sixth, t), t), t);
    // These are derivatives by t, not by the normalised coordinate. They sum to 0: t = 0 gives
    // -0.5, 0, 0.5, 0. Without Derivatives the array d is left unwritten and must not be read.
    if constexpr (Derivatives) {
        const __m128 half = k(0.5f), minus_half = k(-0.5f);
        d[0] = _mm_mul_ps(minus_half, _mm_sub_ps(one, _mm_mul_ps(t, _mm_sub_ps(two, t))));
        d[1] = _mm_mul_ps(_mm_mul_ps(half, t), _mm_sub_ps(_mm_mul_ps(three, t), four));
        d[2] = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(minus_half, t), _mm_sub_ps(_mm_mul_ps(three, t), two)), half);
        d[3] = _mm_mul_ps(_mm_mul_ps(half, t), t);
    }
}

// Grid coordinate's cell: the truncation of u, or of u + 2 minus 2 below zero; 0 in the identity lanes.
VEK_LANES_INLINE __m128i cell(__m128 u, __m128 inside) {
    // Truncation goes towards zero, so it is the floor only for u >= 0. For u = -0.5 it gives 0,
    // while the shifted form gives trunc(1.5) - 2 = -1. The shift by 2 is enough because lanes
    // that count have u >= -2.
    const __m128i up = _mm_cvttps_epi32(u);
    const __m128i down = _mm_sub_epi32(_mm_cvttps_epi32(_mm_add_ps(u, k(2.0f))), _mm_set1_epi32(2));
    const __m128i i = lanes::select(_mm_cmpge_ps(u, _mm_setzero_ps()), up, down);
    // A NaN or a value beyond the 32-bit range converts to the most negative integer. Clearing the
    // lanes that are not inside keeps such an index away from the node loads.
    return _mm_and_si128(i, _mm_castps_si128(inside));
}

// W at the points (x, y), with its Jacobian when asked for.
struct Warp {
    // (xx, xy; yx, yy) holds the derivatives of the warped x and y by the input x and y. After
    // warp<false> only x and y may be relied on, as the Jacobian members can be unset.
    __m128 x, y, xx, xy, yx, yy;
};

// The sums of one node: dx += (wa wb) Px, dy += (wa wb) Py, and for the Jacobian jxx += (Px da) wb,
// jxy += (Px wa) db, jyx += (Py da) wb, jyy += (Py wa) db, in the lanes where m is set.
template <bool Jacobian> struct Sums {
    __m128 dx = _mm_setzero_ps(), dy = _mm_setzero_ps(), jxx = _mm_setzero_ps(), jxy = _mm_setzero_ps(),
           jyx = _mm_setzero_ps(), jyy = _mm_setzero_ps();
    // A lane outside m still computes a term, from whichever node its clamped index names. The
    // select drops that term and keeps the old sum. With `all` set the mask is ignored.
    VEK_LANES_INLINE static __m128 add(__m128 m, __m128 s, __m128 term, bool all) {
        return all ? _mm_add_ps(s, term) : lanes::select(m, _mm_add_ps(s, term), s);
    }
    VEK_LANES_INLINE void node(__m128 m, bool all, __m128 wa, __m128 wb, __m128 da, __m128 db, __m128 px,
                               __m128 py) {
        // dx and dy use the product wa wb, but the Jacobian sums multiply by the node first. The
        // grouping differs on purpose of the bits: it is the one the scalar evaluation uses.
        const __m128 w = _mm_mul_ps(wa, wb);
        dx = add(m, dx, _mm_mul_ps(w, px), all);
        dy = add(m, dy, _mm_mul_ps(w, py), all);
        if constexpr (Jacobian) {
            jxx = add(m, jxx, _mm_mul_ps(_mm_mul_ps(px, da), wb), all);
            jxy = add(m, jxy, _mm_mul_ps(_mm_mul_ps(px, wa), db), all);
            jyx = add(m, jyx, _mm_mul_ps(_mm_mul_ps(py, da), wb), all);
            jyy = add(m, jyy, _mm_mul_ps(_mm_mul_ps(py, wa), db), all);
        }
    }
};

template <bool Jacobian>
VEK_LANES_INLINE Warp warp(const Vek_CubicBSplineWeights_f& grid, __m128 x, __m128 y) {
    constexpr int N = VEK_BSPLINE_NODES;
    const __m128 half = k(0.5f), fourteen = k(14.0f), one = k(1.0f), zero = _mm_setzero_ps();
    // Maps -0.5 to node 1, 0 to node 8 and 0.5 to node 15. Nodes lie 1/14 apart, with a border of
    // nodes around the unit square.
    const __m128 u = _mm_add_ps(one, _mm_mul_ps(fourteen, _mm_add_ps(x, half)));
    const __m128 v = _mm_add_ps(one, _mm_mul_ps(fourteen, _mm_add_ps(y, half)));
    const __m128 low = k(-2.0f), high = k(18.0f);
    // Outside [-2, 18) no node has a say: at u = -2 the cell reaches nodes -3 to 0, just below 18
    // it reaches 16 to 19. Comparisons with NaN are false, so NaN lanes also take the identity.
    const __m128 inside = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(u, low), _mm_cmpge_ps(v, low)),
                                     _mm_and_ps(_mm_cmplt_ps(u, high), _mm_cmplt_ps(v, high)));
    const int inside_bits = _mm_movemask_ps(inside);
    if (inside_bits == 0) return Warp{x, y, one, zero, zero, one};
    const __m128i i0 = cell(u, inside), j0 = cell(v, inside);
    __m128 wa[4], wb[4], da[4], db[4];
    // The fraction is the coordinate minus its cell, in [0, 1) for the inside lanes. Identity
    // lanes get meaningless weights here, which the selects at the end discard.
    basis<Jacobian>(_mm_sub_ps(u, _mm_cvtepi32_ps(i0)), wa, da);
    basis<Jacobian>(_mm_sub_ps(v, _mm_cvtepi32_ps(j0)), wb, db);
    alignas(16) int32_t I[4], J[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(I), i0);
    _mm_store_si128(reinterpret_cast<__m128i*>(J), j0);
    Sums<Jacobian> sums;
    // Neighbouring points mostly share a cell: its nodes are then loaded once for all lanes, and the nodes
    // outside the grid are skipped for all lanes at once.
    const bool shared = inside_bits == 15 && I[0] == I[1] && I[0] == I[2] && I[0] == I[3] && J[0] == J[1] &&
                        J[0] == J[2] && J[0] == J[3];
    if (shared) {
        for (int a = 0; a < 4; ++a) {
            // Weight a belongs to node cell + a - 1. Cell 15, for example, covers nodes 14 to 17,
            // and 17 is skipped as outside the grid.
            const int i = I[0] + a - 1;
            if (i < 0 || i >= N) continue;
            for (int b = 0; b < 4; ++b) {
                const int j = J[0] + b - 1;
                if (j < 0 || j >= N) continue;
                // With `all` true the mask argument is not looked at, so zero is only a
                // placeholder. Nodes are stored row first: node[j][i] is row j, column i.
                sums.node(zero, true, wa[a], wb[b], da[a], db[b], _mm_set1_ps(grid.node[j][i].x),
                          _mm_set1_ps(grid.node[j][i].y));
            }
        }
    } else {
        // Each lane's node indices clamped into the grid for the loads; a node outside, or a lane of the
        // identity, leaves the sums as they are.
        const __m128i zero_i = _mm_setzero_si128(), size = _mm_set1_epi32(N);
        __m128i col[4], row_offset[4];
        __m128 col_in[4], row_in[4];
        for (int a = 0; a < 4; ++a) {
            const __m128i i = _mm_add_epi32(i0, _mm_set1_epi32(a - 1));
            const __m128i j = _mm_add_epi32(j0, _mm_set1_epi32(a - 1));
            // In range means not below 0 and below N. The column mask also carries `inside`, so
            // the combined mask of a node excludes the identity lanes although row_in does not.
            col_in[a] = _mm_and_ps(inside, _mm_castsi128_ps(_mm_andnot_si128(_mm_cmplt_epi32(i, zero_i),
                                                                             _mm_cmplt_epi32(i, size))));
            row_in[a] = _mm_castsi128_ps(_mm_andnot_si128(_mm_cmplt_epi32(j, zero_i), _mm_cmplt_epi32(j, size)));
            // Columns out of range become 0, and rows likewise below, so the flat index always
            // stays within the array even in lanes whose value is thrown away.
            col[a] = _mm_and_si128(_mm_castps_si128(col_in[a]), i);
            const __m128i jc = _mm_and_si128(_mm_castps_si128(_mm_and_ps(inside, row_in[a])), j);
            // SSE2 has no 32-bit low multiply. Both factors are small and not negative, so their
            // upper halves are zero: row 16 gives 16 * 17 = 272.
            row_offset[a] = _mm_mullo_epi16(jc, size); // j < 17: the low halves carry the product
        }
        const Vek_Vector2_f* nodes = &grid.node[0][0];
        for (int a = 0; a < 4; ++a)
            for (int b = 0; b < 4; ++b) {
                // The loops run column by column and, within a column, row by row, as in the
                // scalar code. Float sums depend on their order, so swapping the loops would
                // change the bits.
                const __m128 m = _mm_and_ps(col_in[a], row_in[b]);
                if (!lanes::any(m)) continue;
                alignas(16) int32_t at[4];
                _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_add_epi32(row_offset[b], col[a]));
                const __m128 px = _mm_setr_ps(nodes[at[0]].x, nodes[at[1]].x, nodes[at[2]].x, nodes[at[3]].x);
                const __m128 py = _mm_setr_ps(nodes[at[0]].y, nodes[at[1]].y, nodes[at[2]].y, nodes[at[3]].y);
                sums.node(m, false, wa[a], wb[b], da[a], db[b], px, py);
            }
    }
    Warp w;
    // The node values are displacements in units of the grid spacing, hence the division by 14.
    // Identity lanes return x itself, untouched by any arithmetic.
    w.x = lanes::select(inside, _mm_add_ps(x, _mm_div_ps(sums.dx, fourteen)), x);
    w.y = lanes::select(inside, _mm_add_ps(y, _mm_div_ps(sums.dy, fourteen)), y);
    if constexpr (Jacobian) {
        // No division by 14 here: the derivative of u by x is 14 and cancels the 1/14 of the
        // displacement. The 1 comes from the x that the displacement is added to.
        w.xx = lanes::select(inside, _mm_add_ps(one, sums.jxx), one);
        w.xy = lanes::select(inside, sums.jxy, zero);
        w.yx = lanes::select(inside, sums.jyx, zero);
        w.yy = lanes::select(inside, _mm_add_ps(one, sums.jyy), one);
    }
    return w;
}

// The image point (a zh / w, b zh / w, zh) of (a, b, w) = K (mx, my, 1); a zero w fails the lanes without a code.
VEK_LANES_INLINE void image_of(const Terms& t, __m128 mx, __m128 my, __m128i* codes, __m128* ox, __m128* oy) {
    // The lanes with w = 0 are divided all the same and give an infinity or NaN. Their code is set
    // before the callers test for finite output, so it stays a division by zero rather than a
    // point outside the model.
    const __m128 one = k(1.0f);
    const Vek_Matrix33_f& K = t.K;
    const __m128 a = row(K.xx, K.xy, K.xz, mx, my, one);
    const __m128 b = row(K.yx, K.yy, K.yz, mx, my, one);
    const __m128 w = row(K.zx, K.zy, K.zz, mx, my, one);
    *codes = lanes::set_code(*codes, _mm_and_ps(ok_lanes(*codes), _mm_cmpeq_ps(w, _mm_setzero_ps())),
                             VEK_ERR_DIVISION_BY_ZERO);
    *ox = _mm_div_ps(_mm_mul_ps(a, k(t.zh)), w);
    *oy = _mm_div_ps(_mm_mul_ps(b, k(t.zh)), w);
}

// A finite input that gave an output that is not finite lies outside the model.
VEK_LANES_INLINE __m128i outside_unless_finite(__m128i codes, __m128 in, __m128 out) {
    // Only a finite input with a non-finite output gets the code. An input that was not finite to
    // begin with passes without one.
    return lanes::set_code(codes, _mm_and_ps(ok_lanes(codes), _mm_andnot_ps(out, in)), VEK_ERR_OUTSIDE_MODEL);
}

VEK_LANES_INLINE __m128 finite3(__m128 a, __m128 b, __m128 c) {
    return _mm_and_ps(_mm_and_ps(finite(a), finite(b)), finite(c));
}

// Type 12 adding distortion: v = K^-1 p projected through W (the projection's z = 1 needs no division).
struct AddLanes {
    // Handles G groups of four points, so the coordinate arrays must be readable for 4 G entries
    // from the given pointers. The loads need no alignment.
    template <int G>
    static VEK_LANES_INLINE void lanes(const Terms& t, float* px, float* py, float* pz, int32_t* code) {
        const Vek_Matrix33_f& Ki = t.Ki;
#pragma GCC unroll 2
        for (int g = 0; g < G; ++g) {
            const __m128 X = _mm_loadu_ps(px + 4 * g), Y = _mm_loadu_ps(py + 4 * g), Z = _mm_loadu_ps(pz + 4 * g);
            const __m128 vx = row(Ki.xx, Ki.xy, Ki.xz, X, Y, Z), vy = row(Ki.yx, Ki.yy, Ki.yz, X, Y, Z);
            const __m128 vz = row(Ki.zx, Ki.zy, Ki.zz, X, Y, Z);
            __m128i codes =
                lanes::set_code(_mm_setzero_si128(), _mm_cmpeq_ps(vz, _mm_setzero_ps()), VEK_ERR_DIVISION_BY_ZERO);
            const __m128 unit = _mm_cmpeq_ps(vz, k(1.0f));
            const __m128 nx = lanes::select(unit, vx, _mm_div_ps(vx, vz));
            const __m128 ny = lanes::select(unit, vy, _mm_div_ps(vy, vz));
            // Only the position is wanted, so the Jacobian sums are compiled out.
            const Warp q = warp<false>(*t.grid, nx, ny);
            __m128 ox, oy;
            image_of(t, q.x, q.y, &codes, &ox, &oy);
            const __m128 out = t.zh_finite ? _mm_and_ps(finite(ox), finite(oy)) : _mm_setzero_ps();
            // The input tested is v, after the inverse matrix, not the point p. If v itself
            // overflowed, the lane gets no code from this test.
            codes = outside_unless_finite(codes, finite3(vx, vy, vz), out);
            lanes::store_group(g, px, py, pz, code, codes, ox, oy, t.zh, X, Y, Z);
        }
    }
};

// Type 13 removing distortion: back-projection through W, then K.
struct RemoveLanes {
    template <int G>
    static VEK_LANES_INLINE void lanes(const Terms& t, float* px, float* py, float* pz, int32_t* code) {
        const Vek_Matrix33_f& Ki = t.Ki;
#pragma GCC unroll 2
        for (int g = 0; g < G; ++g) {
            const __m128 X = _mm_loadu_ps(px + 4 * g), Y = _mm_loadu_ps(py + 4 * g), Z = _mm_loadu_ps(pz + 4 * g);
            const __m128 vx = row(Ki.xx, Ki.xy, Ki.xz, X, Y, Z), vy = row(Ki.yx, Ki.yy, Ki.yz, X, Y, Z);
            const __m128 vz = row(Ki.zx, Ki.zy, Ki.zz, X, Y, Z);
            __m128i codes =
                lanes::set_code(_mm_setzero_si128(), _mm_cmpeq_ps(vz, _mm_setzero_ps()), VEK_ERR_DIVISION_BY_ZERO);
            const Warp q = warp<false>(*t.grid, _mm_div_ps(vx, vz), _mm_div_ps(vy, vz));
            // First of two tests: a finite v must give a finite warped point. A lane whose v is
            // not finite passes here uncoded and is judged by the second test.
            codes = outside_unless_finite(codes, finite3(vx, vy, vz), _mm_and_ps(finite(q.x), finite(q.y)));
            __m128 ox, oy;
            image_of(t, q.x, q.y, &codes, &ox, &oy);
            const __m128 out = t.zh_finite ? _mm_and_ps(finite(ox), finite(oy)) : _mm_setzero_ps();
            // Second test, from the original point to the image. It also covers overflow in the
            // matrix products, and lanes that already have a code keep it.
            codes = outside_unless_finite(codes, finite3(X, Y, Z), out);
            lanes::store_group(g, px, py, pz, code, codes, ox, oy, t.zh, X, Y, Z);
        }
    }
};

// W^-1 of the points (px, py) in the lanes of `live`, without a last-solution cache: the corner rule, then the
// start search, then each lane's own Newton iteration and final check. Failing lanes get their codes.
VEK_LANES_INLINE void unwarp(const Terms& t, __m128 px, __m128 py, __m128 live, __m128i* codes, __m128* qx,
                             __m128* qy) {
    constexpr int N = VEK_BSPLINE_NODES;
    const Vek_CubicBSplineTable_f& table = *t.table;
    const __m128 zero = _mm_setzero_ps();
    // Lanes that already have a start. The first matching corner wins, because later corners are
    // tried only in lanes not yet marked.
    __m128 started = zero;
    *qx = zero, *qy = zero;
    static const int corners[4][2] = {{1, 1}, {1, 15}, {15, 1}, {15, 15}}; // (column, row)
    for (const auto& c : corners) {
        const Vek_Vector2_f& w = table.warped_nodes[c[1]][c[0]];
        const __m128 ex = _mm_sub_ps(px, k(w.x)), ey = _mm_sub_ps(py, k(w.y));
        // The limit is on the squared distance, so a corner matches within about 0.0032. The start
        // is then the corner's own position: column 1 is -0.5 and column 15 is 0.5.
        const __m128 hit = _mm_andnot_ps(
            started, _mm_cmplt_ps(_mm_add_ps(_mm_mul_ps(ex, ex), _mm_mul_ps(ey, ey)), k(1e-5f)));
        *qx = lanes::select(hit, k(c[0] == 1 ? -0.5f : 0.5f), *qx);
        *qy = lanes::select(hit, k(c[1] == 1 ? -0.5f : 0.5f), *qy);
        started = _mm_or_ps(started, hit);
    }
    const __m128 search = _mm_andnot_ps(started, live);
    if (lanes::any(search)) {
        // Starts above the 1e10 limit tested after the scan. A NaN score is never below it, so a
        // NaN point finds no node and ends up outside the model.
        __m128 best = k(1e11f);
        __m128i where = _mm_setzero_si128();
        for (int j = 1; j <= 15; ++j)
            for (int i = 1; i <= 15; ++i) {
                // Where the warp's Jacobian is near singular the table holds 1e9 on the diagonal.
                // Such a node scores about 1e18 times the squared distance, so at a distance of
                // 0.1 it gets 1e16 and cannot win.
                const Vek_Matrix22_f& m = table.inverse_jacobians[j][i];
                const Vek_Vector2_f& w = table.warped_nodes[j][i];
                const __m128 ex = _mm_sub_ps(px, k(w.x)), ey = _mm_sub_ps(py, k(w.y));
                const __m128 dx = _mm_add_ps(_mm_mul_ps(k(m.xx), ex), _mm_mul_ps(k(m.xy), ey));
                const __m128 dy = _mm_add_ps(_mm_mul_ps(k(m.yx), ex), _mm_mul_ps(k(m.yy), ey));
                __m128 score = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy));
                // A node where the inverse Jacobian has a diagonal entry that is not positive is
                // handicapped, not excluded: it still wins if the others score worse by more than
                // 0.5.
                if (m.xx <= 0 || m.yy <= 0) score = _mm_add_ps(score, k(0.5f));
                // The strict comparison keeps the first of equal scores in scan order, as the
                // scalar search does.
                const __m128 better = _mm_cmplt_ps(score, best);
                best = lanes::select(better, score, best);
                where = lanes::select(better, _mm_set1_epi32(j * N + i), where);
            }
        // 1e10 is a float: the widened comparison is the float one.
        const __m128 none = _mm_and_ps(search, _mm_cmpgt_ps(best, k(1e10f)));
        *codes = lanes::set_code(*codes, none, VEK_ERR_OUTSIDE_MODEL);
        alignas(16) int32_t at[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), where);
        alignas(16) float sx[4], sy[4], PX[4], PY[4];
        _mm_store_ps(PX, px);
        _mm_store_ps(PY, py);
        for (int l = 0; l < 4; ++l) {
            // Undoes j * N + i: 40 is row 2, column 6 for N = 17. Lanes that are not searching
            // also hold a valid index, so they can be computed and then dropped by the selects.
            const int bi = at[l] % N, bj = at[l] / N;
            const Vek_Matrix22_f& m = table.inverse_jacobians[bj][bi];
            const Vek_Vector2_f& w = table.warped_nodes[bj][bi];
            const float ex = PX[l] - w.x, ey = PY[l] - w.y;
            const float bdx = m.xx * ex + m.xy * ey, bdy = m.yx * ex + m.yy * ey;
            sx[l] = (float(bi - 1) + bdx) / 14.0f - 0.5f;
            sy[l] = (float(bj - 1) + bdy) / 14.0f - 0.5f;
        }
        *qx = lanes::select(search, _mm_load_ps(sx), *qx);
        *qy = lanes::select(search, _mm_load_ps(sy), *qy);
        // A lane without a start node leaves the iteration here. Otherwise it would go on from a
        // meaningless start.
        live = _mm_andnot_ps(none, live);
    }
    __m128 done = zero;
    // The warp is evaluated for four lanes as long as one is live, but only live lanes move. A
    // lane that has finished keeps its point, just as if it had been solved alone.
    for (int step = 1; step <= 101 && lanes::any(live); ++step) {
        const Warp w = warp<true>(*t.grid, *qx, *qy);
        // Newton's step: the residual r = W(q) - p, and d from J d = r by Cramer's rule, then q -
        // d. If J is the identity, d is simply r.
        const __m128 rx = _mm_sub_ps(w.x, px), ry = _mm_sub_ps(w.y, py);
        const __m128 det = _mm_sub_ps(_mm_mul_ps(w.xx, w.yy), _mm_mul_ps(w.xy, w.yx));
        const __m128 singular = _mm_and_ps(live, _mm_cmpeq_ps(det, zero));
        *codes = lanes::set_code(*codes, singular, VEK_ERR_OUTSIDE_MODEL); // a failed solve, as unwarp reports it
        // Singular lanes leave before the update, so the division by a zero det below cannot reach
        // their point.
        live = _mm_andnot_ps(singular, live);
        const __m128 dx = _mm_div_ps(_mm_sub_ps(_mm_mul_ps(w.yy, rx), _mm_mul_ps(w.xy, ry)), det);
        const __m128 dy = _mm_div_ps(_mm_sub_ps(_mm_mul_ps(w.xx, ry), _mm_mul_ps(w.yx, rx)), det);
        *qx = lanes::select(live, _mm_sub_ps(*qx, dx), *qx);
        *qy = lanes::select(live, _mm_sub_ps(*qy, dy), *qy);
        // At least six steps are taken, however small they are. The test comes after the update,
        // so the last step is included in the result. A NaN step does not pass it and runs on to
        // the limit.
        if (step >= 6) {
            const __m128 converged = _mm_and_ps(live, lanes::widened_sum_below(dx, dy, 1e-4));
            done = _mm_or_ps(done, converged);
            live = _mm_andnot_ps(converged, live);
        }
        // Reached at step 101, after the convergence test, so a lane that converges on that very
        // step is still accepted. Clearing live ends the loop.
        if (step > 100) {
            *codes = lanes::set_code(*codes, live, VEK_ERR_OUTSIDE_MODEL);
            live = zero;
        }
    }
    if (lanes::any(done)) {
        // A small last step does not prove a solution, so the warp is applied once more to q. Both
        // coordinates must come back within 0.001 of the target, and a NaN difference counts as a
        // failure.
        const Warp w = warp<false>(*t.grid, *qx, *qy);
        const __m128 bound = k(lanes::widened_less_bound(0.001));
        const __m128 near = _mm_and_ps(_mm_cmplt_ps(lanes::magnitude(_mm_sub_ps(w.x, px)), bound),
                                       _mm_cmplt_ps(lanes::magnitude(_mm_sub_ps(w.y, py)), bound));
        *codes = lanes::set_code(*codes, _mm_andnot_ps(near, done), VEK_ERR_OUTSIDE_MODEL);
    }
}

// Type 12 removing distortion: back-projection through W^-1 (no cache), then K.
struct InverseRemoveLanes {
    template <int G>
    static VEK_LANES_INLINE void lanes(const Terms& t, float* px, float* py, float* pz, int32_t* code) {
        const Vek_Matrix33_f& Ki = t.Ki;
        // The groups are independent: each one solves its own four points and iterates until its
        // slowest lane is finished.
        for (int g = 0; g < G; ++g) {
            const __m128 X = _mm_loadu_ps(px + 4 * g), Y = _mm_loadu_ps(py + 4 * g), Z = _mm_loadu_ps(pz + 4 * g);
            const __m128 vx = row(Ki.xx, Ki.xy, Ki.xz, X, Y, Z), vy = row(Ki.yx, Ki.yy, Ki.yz, X, Y, Z);
            const __m128 vz = row(Ki.zx, Ki.zy, Ki.zz, X, Y, Z);
            __m128i codes =
                lanes::set_code(_mm_setzero_si128(), _mm_cmpeq_ps(vz, _mm_setzero_ps()), VEK_ERR_DIVISION_BY_ZERO);
            __m128 qx, qy;
            // Lanes with vz = 0 are not live, so they are neither searched nor iterated and keep
            // their division code.
            unwarp(t, _mm_div_ps(vx, vz), _mm_div_ps(vy, vz), ok_lanes(codes), &codes, &qx, &qy);
            // Covers solutions that are not finite for a finite v. Lanes that unwarp has already
            // failed keep the code they got there.
            codes = outside_unless_finite(codes, finite3(vx, vy, vz), _mm_and_ps(finite(qx), finite(qy)));
            __m128 ox, oy;
            image_of(t, qx, qy, &codes, &ox, &oy);
            const __m128 out = t.zh_finite ? _mm_and_ps(finite(ox), finite(oy)) : _mm_setzero_ps();
            codes = outside_unless_finite(codes, finite3(X, Y, Z), out);
            lanes::store_group(g, px, py, pz, code, codes, ox, oy, t.zh, X, Y, Z);
        }
    }
};

} // namespace

// Needs both the grid and the table. The table's last_solution is not read: with a cache the point
// operation may start from the previous answer instead of the corner rule or the search, which can
// give other bits.
void remove_through_inverse(const Vek_Camera_f* c, int n, float* x, float* y, float* z, const uint8_t* active,
                            int* code) {
    lanes::run<1, InverseRemoveLanes>(terms_of(*c), n, x, y, z, active, code);
}

// Reads only the grid and the two matrices, since the forward warp has no use for the table.
void add_through_warp(const Vek_Camera_f* c, int n, float* x, float* y, float* z, const uint8_t* active, int* code) {
    lanes::run<2, AddLanes>(terms_of(*c), n, x, y, z, active, code);
}
// Same path as the type 12 addition, through the inverse matrix, W and K, but with separate
// finiteness tests after the warp and after the image. The table is not read here either.
void remove_through_warp(const Vek_Camera_f* c, int n, float* x, float* y, float* z, const uint8_t* active,
                         int* code) {
    lanes::run<2, RemoveLanes>(terms_of(*c), n, x, y, z, active, code);
}

} // namespace vek_bspline_runs

#endif
