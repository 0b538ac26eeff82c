// The cubic B-spline warp: evaluation, derived table and inversion, written once over the precision.
#include "vekmath/vision/camera_bspline_warp.h"

#include <cmath>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vekmath/common/array_utils.h"
#include "vekmath/common/vek_err.h"

namespace {

constexpr int N = VEK_BSPLINE_NODES;
constexpr const char* kModule = "vision\\camera_cubic_Bspline_noc";

template <class Real> struct Precision;
template <> struct Precision<double> {
    using Grid = Vek_CubicBSplineWeights;
    using Table = Vek_CubicBSplineTable;
    using Vec2 = Vek_Vector2;
    using Mat22 = Vek_Matrix22;
    using Camera = Vek_Camera;
    static constexpr double sixth = 0.16666666666666666;
    static constexpr double converged = 1e-7;
    static void fill(double* a, int n, double v) { vek_fill_array_d(a, n, 1, v); }
};
template <> struct Precision<float> {
    using Grid = Vek_CubicBSplineWeights_f;
    using Table = Vek_CubicBSplineTable_f;
    using Vec2 = Vek_Vector2_f;
    using Mat22 = Vek_Matrix22_f;
    using Camera = Vek_Camera_f;
    static constexpr float sixth = 0.16666667f;
    static constexpr double converged = 1e-4; // the looser test of single precision
    static void fill(float* a, int n, float v) { vek_fill_array_f(a, n, 1, v); }
};

// Thresholds that both precisions take from single-precision constants, compared in double.
constexpr double kMarkerDet = double(1e-10f);   // double precision compares with 1e-10 itself
constexpr double kCacheTolerance = double(0.01f);
constexpr double kCacheEmpty = 1e8;
constexpr double kNoStart = 1e10;
constexpr double kResidual = 0.001;

template <class Real> bool marker_det(Real det) {
    if constexpr (sizeof(Real) == sizeof(double)) return std::fabs(det) < 1e-10;
    else return double(std::fabs(det)) < kMarkerDet;
}

// Weights of the nodes at offsets -1, 0, +1, +2 for the fraction t, and their derivatives when asked for.
template <class Real> void basis(Real t, Real* w, Real* d) {
    const Real sixth = Precision<Real>::sixth;
    w[0] = sixth * (Real(1) - t * (Real(3) - t * (Real(3) - t)));
    w[1] = sixth * (Real(3) * t * t * (t - Real(2)) + Real(4));
    w[2] = sixth * (Real(-3) * (Real(1) - t) * (Real(1) - t * t) + Real(4));
    w[3] = sixth * t * t * t;
    if (!d) return;
    d[0] = Real(-0.5) * (Real(1) - t * (Real(2) - t));
    d[1] = Real(0.5) * t * (Real(3) * t - Real(4));
    d[2] = Real(-0.5) * t * (Real(3) * t - Real(2)) + Real(0.5);
    d[3] = Real(0.5) * t * t;
}

template <class Camera> void clear_record(Camera* r) {
    using Real = decltype(r->zh);
    r->type = VEK_CAMERA_CUBIC_BSPLINE;
    r->zh = r->fx = r->fy = r->x0 = r->y0 = 0;
    r->model.bspline.camera_matrix = {};
    r->model.bspline.inverse_camera_matrix = {};
    Precision<Real>::fill(&r->model.bspline.weights->node[0][0].x, 2 * N * N, Real(0));
}

// Grid coordinate of a normalised coordinate: node i at i.
template <class Real> Real grid_coordinate(Real x) { return Real(1) + Real(14) * (x + Real(0.5)); }

// Cell index: the floor, as truncation of u (u >= 0) or of u + 2, minus 2.
template <class Real> int cell(Real u) { return u >= 0 ? int(u) : int(u + Real(2)) - 2; }

#if defined(__SSE2__)
// W and its Jacobian in single precision with the independent work side by side in lanes: the weights of t
// and s together, and the six sums over the nodes that take part (column by column, within a column row by
// row): dx += (wa wb) Px, dy += (wa wb) Py, jxx += (Px da) wb, jxy += (Px wa) db, jyx += (Py da) wb and
// jyy += (Py wa) db, the first four in the lanes of one vector, the last two in another. Every lane performs
// the scalar code's operations in its order (the inversion evaluates the warp at every step).
__attribute__((always_inline)) inline void evaluate_lanes(const Vek_CubicBSplineWeights_f* grid, float x, float y,
                                                          int i0, int j0, float t, float s, Vek_Vector2_f* result,
                                                          Vek_Matrix22_f* jacobian) {
    const __m128 ts = _mm_setr_ps(t, s, t, s);
    const __m128 sixth = _mm_set1_ps(0.16666667f), one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f);
    const __m128 three = _mm_set1_ps(3.0f), four = _mm_set1_ps(4.0f), half = _mm_set1_ps(0.5f);
    __m128 W[4], D[4];
    W[0] = _mm_mul_ps(sixth, _mm_sub_ps(one, _mm_mul_ps(ts, _mm_sub_ps(three, _mm_mul_ps(ts, _mm_sub_ps(three, ts))))));
    W[1] = _mm_mul_ps(sixth, _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_mul_ps(three, ts), ts), _mm_sub_ps(ts, two)), four));
    W[2] = _mm_mul_ps(sixth, _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_set1_ps(-3.0f), _mm_sub_ps(one, ts)),
                                                   _mm_sub_ps(one, _mm_mul_ps(ts, ts))),
                                        four));
    W[3] = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(sixth, ts), ts), ts);
    const bool derivatives = jacobian != nullptr;
    if (derivatives) {
        D[0] = _mm_mul_ps(_mm_set1_ps(-0.5f), _mm_sub_ps(one, _mm_mul_ps(ts, _mm_sub_ps(two, ts))));
        D[1] = _mm_mul_ps(_mm_mul_ps(half, ts), _mm_sub_ps(_mm_mul_ps(three, ts), four));
        D[2] = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_set1_ps(-0.5f), ts), _mm_sub_ps(_mm_mul_ps(three, ts), two)), half);
        D[3] = _mm_mul_ps(_mm_mul_ps(half, ts), ts);
    } else {
        D[0] = D[1] = D[2] = D[3] = _mm_setzero_ps();
    }
    __m128 A = _mm_setzero_ps(), B = _mm_setzero_ps();
    for (int a = 0; a < 4; ++a) {
        const int i = i0 + a - 1;
        if (i < 0 || i >= N) continue;
        const __m128 was = _mm_shuffle_ps(W[a], W[a], _MM_SHUFFLE(0, 0, 0, 0));
        const __m128 dawa = _mm_unpacklo_ps(D[a], W[a]); // da wa (lanes 0, 1)
        for (int b = 0; b < 4; ++b) {
            const int j = j0 + b - 1;
            if (j < 0 || j >= N) continue;
            const __m128 wbs = _mm_shuffle_ps(W[b], W[b], _MM_SHUFFLE(1, 1, 1, 1));
            const __m128 wbdb = _mm_movehl_ps(_mm_unpacklo_ps(W[b], D[b]), _mm_unpacklo_ps(W[b], D[b])); // wb db
            const __m128 pxy = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(&grid->node[j][i])));
            const __m128 x1 = _mm_shuffle_ps(was, pxy, _MM_SHUFFLE(0, 0, 0, 0));   // wa wa Px Px
            const __m128 x2 = _mm_shuffle_ps(wbs, dawa, _MM_SHUFFLE(1, 0, 0, 0));  // wb wb da wa
            const __m128 x3 = _mm_shuffle_ps(pxy, wbdb, _MM_SHUFFLE(1, 0, 1, 0));  // Px Py wb db
            A = _mm_add_ps(A, _mm_mul_ps(_mm_mul_ps(x1, x2), x3));
            if (derivatives) {
                const __m128 y1 = _mm_shuffle_ps(pxy, pxy, _MM_SHUFFLE(1, 1, 1, 1)); // Py Py
                B = _mm_add_ps(B, _mm_mul_ps(_mm_mul_ps(y1, dawa), wbdb));          // (Py da) wb, (Py wa) db
            }
        }
    }
    alignas(16) float a4[4], b4[4];
    _mm_store_ps(a4, A);
    _mm_store_ps(b4, B);
    *result = {x + a4[0] / 14.0f, y + a4[1] / 14.0f};
    if (jacobian) *jacobian = {1.0f + a4[2], a4[3], b4[0], 1.0f + b4[1]};
}
#endif

template <class Real>
void evaluate(const typename Precision<Real>::Vec2* point, const typename Precision<Real>::Grid* grid,
              typename Precision<Real>::Vec2* result, typename Precision<Real>::Mat22* jacobian,
              typename Precision<Real>::Camera* camera_jacobian) {
    const Real x = point->x, y = point->y;
    const Real u = grid_coordinate(x), v = grid_coordinate(y);
    // Beyond the last nodes' support the warp is the identity; NaN and coordinates beyond the 32-bit range
    // are decided here, before any conversion to an integer.
    if (!(u >= Real(-2) && v >= Real(-2) && u < Real(18) && v < Real(18))) {
        *result = {x, y};
        if (jacobian) *jacobian = {1, 0, 0, 1};
        if (camera_jacobian) {
            clear_record(&camera_jacobian[0]);
            clear_record(&camera_jacobian[1]);
        }
        return;
    }
    const int i0 = cell(u), j0 = cell(v);
    const Real t = u - Real(i0), s = v - Real(j0);
#if defined(__SSE2__)
    if constexpr (std::is_same_v<Real, float>) {
        if (!camera_jacobian) {
            evaluate_lanes(grid, x, y, i0, j0, t, s, result, jacobian);
            return;
        }
    }
#endif
    Real wa[4], wb[4], da[4], db[4];
    basis(t, wa, jacobian ? da : nullptr);
    basis(s, wb, jacobian ? db : nullptr);
    if (camera_jacobian) {
        clear_record(&camera_jacobian[0]);
        clear_record(&camera_jacobian[1]);
    }
    Real dx = 0, dy = 0, jxx = 0, jxy = 0, jyx = 0, jyy = 0;
    for (int a = 0; a < 4; ++a) {
        const int i = i0 + a - 1;
        if (i < 0 || i >= N) continue;
        for (int b = 0; b < 4; ++b) {
            const int j = j0 + b - 1;
            if (j < 0 || j >= N) continue;
            const auto& P = grid->node[j][i];
            const Real w = wa[a] * wb[b];
            dx += w * P.x;
            dy += w * P.y;
            if (jacobian) {
                jxx += P.x * da[a] * wb[b];
                jxy += P.x * wa[a] * db[b];
                jyx += P.y * da[a] * wb[b];
                jyy += P.y * wa[a] * db[b];
            }
            if (camera_jacobian) {
                camera_jacobian[0].model.bspline.weights->node[j][i].x = w;
                camera_jacobian[1].model.bspline.weights->node[j][i].y = w;
            }
        }
    }
    if (camera_jacobian) {
        const Real step = Real(1) / Real(14);
        for (int r = 0; r < 2; ++r)
            for (auto& row : camera_jacobian[r].model.bspline.weights->node)
                for (auto& e : row) {
                    e.x *= step;
                    e.y *= step;
                }
    }
    *result = {x + dx / Real(14), y + dy / Real(14)};
    if (jacobian) *jacobian = {Real(1) + jxx, jxy, jyx, Real(1) + jyy};
}

template <class Real> Real node_position(int i) { return Real(i - 1) / Real(14) - Real(0.5); }

template <class Real>
void support_table(const typename Precision<Real>::Grid* grid, typename Precision<Real>::Table* table) {
    for (int j = 0; j < N; ++j)
        for (int i = 0; i < N; ++i) {
            const typename Precision<Real>::Vec2 at{node_position<Real>(i), node_position<Real>(j)};
            typename Precision<Real>::Mat22 J;
            evaluate<Real>(&at, grid, &table->warped_nodes[j][i], &J, nullptr);
            const Real det = J.xx * J.yy - J.yx * J.xy;
            if (marker_det(det)) table->inverse_jacobians[j][i] = {Real(1e9), 0, 0, Real(1e9)};
            else table->inverse_jacobians[j][i] = {J.yy / det, -J.xy / det, -J.yx / det, J.xx / det};
        }
    table->last_solution = nullptr;
}

// Failure of the inversion: the slot's code, or the register's (trace cleared).
int fail(int* error, int slot_code, int register_code, int line) {
    if (error) *error = slot_code;
    else vek_err_raise("compute_unwarped_coordinates", register_code, kModule, line);
    return 0;
}

// The start node: over rows 1 to 15 and within a row columns 1 to 15, the first node with the smallest score
// |J^-1 (p - W(node))|^2 (plus 0.5 where the inverse's xx or yy is not positive) below the initial 1e11.
template <class Real>
void grid_search(const typename Precision<Real>::Table* table, Real px, Real py, Real* best_score, int* bi,
                 int* bj) {
    Real best = Real(1e11);
    for (int j = 1; j <= 15; ++j)
        for (int i = 1; i <= 15; ++i) {
            const auto& m = table->inverse_jacobians[j][i];
            const auto& w = table->warped_nodes[j][i];
            const Real ex = px - w.x, ey = py - w.y;
            const Real dx = m.xx * ex + m.xy * ey, dy = m.yx * ex + m.yy * ey;
            Real score = dx * dx + dy * dy;
            if (m.xx <= 0 || m.yy <= 0) score += Real(0.5);
            if (score < best) {
                best = score;
                *bi = i, *bj = j;
            }
        }
    *best_score = best;
}

#if defined(__SSE2__)
// The same search in single precision, four columns of a row at a time: each lane keeps its own first smallest
// score, and the lanes' winners are then compared by score and, on equal scores, by their place in the scan.
template <>
void grid_search<float>(const Vek_CubicBSplineTable_f* table, float px, float py, float* best_score, int* bi,
                        int* bj) {
    const __m128 PX = _mm_set1_ps(px), PY = _mm_set1_ps(py), zero = _mm_setzero_ps(), half = _mm_set1_ps(0.5f);
    __m128 best = _mm_set1_ps(1e11f);
    __m128i where = _mm_setzero_si128();
    // Columns 1..16 in four groups; column 16 is not searched.
    const __m128 last_group = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    for (int j = 1; j <= 15; ++j)
        for (int g = 0; g < 4; ++g) {
            const int i = 1 + 4 * g;
            const float* wn = &table->warped_nodes[j][i].x;
            const __m128 lo = _mm_loadu_ps(wn), hi = _mm_loadu_ps(wn + 4);
            const __m128 wx = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 wy = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
            __m128 xx = _mm_loadu_ps(&table->inverse_jacobians[j][i].xx);
            __m128 xy = _mm_loadu_ps(&table->inverse_jacobians[j][i + 1].xx);
            __m128 yx = _mm_loadu_ps(&table->inverse_jacobians[j][i + 2].xx);
            __m128 yy = _mm_loadu_ps(&table->inverse_jacobians[j][i + 3].xx);
            _MM_TRANSPOSE4_PS(xx, xy, yx, yy);
            const __m128 ex = _mm_sub_ps(PX, wx), ey = _mm_sub_ps(PY, wy);
            const __m128 dx = _mm_add_ps(_mm_mul_ps(xx, ex), _mm_mul_ps(xy, ey));
            const __m128 dy = _mm_add_ps(_mm_mul_ps(yx, ex), _mm_mul_ps(yy, ey));
            __m128 score = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy));
            const __m128 folded = _mm_or_ps(_mm_cmple_ps(xx, zero), _mm_cmple_ps(yy, zero));
            score = _mm_or_ps(_mm_and_ps(folded, _mm_add_ps(score, half)), _mm_andnot_ps(folded, score));
            __m128 better = _mm_cmplt_ps(score, best);
            if (g == 3) better = _mm_and_ps(better, last_group);
            best = _mm_or_ps(_mm_and_ps(better, score), _mm_andnot_ps(better, best));
            const __m128i index = _mm_add_epi32(_mm_set1_epi32(j * N + i), _mm_setr_epi32(0, 1, 2, 3));
            const __m128i b = _mm_castps_si128(better);
            where = _mm_or_si128(_mm_and_si128(b, index), _mm_andnot_si128(b, where));
        }
    alignas(16) float s[4];
    alignas(16) int32_t at[4];
    _mm_store_ps(s, best);
    _mm_store_si128(reinterpret_cast<__m128i*>(at), where);
    float score = 1e11f;
    int found = 0;
    for (int l = 0; l < 4; ++l)
        if (at[l] != 0 && (s[l] < score || (s[l] == score && at[l] < found))) score = s[l], found = at[l];
    *best_score = score;
    *bi = found % N;
    *bj = found / N;
}
#endif

template <class Real>
int unwarp(const typename Precision<Real>::Vec2* target, const typename Precision<Real>::Grid* grid,
           const typename Precision<Real>::Table* table, typename Precision<Real>::Vec2* result, int* error) {
    using Vec2 = typename Precision<Real>::Vec2;
    using Mat22 = typename Precision<Real>::Mat22;
    const Real px = target->x, py = target->y;
    Real* const cache = table->last_solution;
    Vec2 q{};
    bool started = false;
    if (cache && double(cache[0]) < kCacheEmpty && std::fabs(double(cache[0]) - double(px)) < kCacheTolerance &&
        std::fabs(double(cache[1]) - double(py)) < kCacheTolerance) {
        q = {cache[2], cache[3]};
        started = true;
    }
    if (!started && !cache) {
        static const int corners[4][2] = {{1, 1}, {1, 15}, {15, 1}, {15, 15}}; // (column, row)
        for (const auto& c : corners) {
            const Vec2& w = table->warped_nodes[c[1]][c[0]];
            const Real ex = px - w.x, ey = py - w.y;
            if (ex * ex + ey * ey < Real(double(1e-5f))) {
                q = {c[0] == 1 ? Real(-0.5) : Real(0.5), c[1] == 1 ? Real(-0.5) : Real(0.5)};
                started = true;
                break;
            }
        }
    }
    if (!started) {
        Real best;
        int bi = 0, bj = 0;
        grid_search(table, px, py, &best, &bi, &bj);
        // No node near enough: the point lies outside what the grid can reach.
        if (double(best) > kNoStart) return fail(error, VEK_ERR_OUTSIDE_MODEL, VEK_ERR_INCOMPATIBLE, __LINE__);
        const Mat22& m = table->inverse_jacobians[bj][bi];
        const Vec2& w = table->warped_nodes[bj][bi];
        const Real ex = px - w.x, ey = py - w.y;
        const Real bdx = m.xx * ex + m.xy * ey, bdy = m.yx * ex + m.yy * ey;
        q = {(Real(bi - 1) + bdx) / Real(14) - Real(0.5), (Real(bj - 1) + bdy) / Real(14) - Real(0.5)};
    }
    for (int k = 1;; ++k) {
        Vec2 w;
        Mat22 J;
        evaluate<Real>(&q, grid, &w, &J, nullptr);
        const Real rx = w.x - px, ry = w.y - py;
        const Real det = J.xx * J.yy - J.xy * J.yx;
        // A step that cannot be taken is a solve that failed, reported as one that does not converge.
        if (det == 0) {
            *result = q;
            return fail(error, VEK_ERR_OUTSIDE_MODEL, VEK_ERR_NO_DISTORTION_SOLUTION, __LINE__);
        }
        const Real dx = (J.yy * rx - J.xy * ry) / det, dy = (J.xx * ry - J.yx * rx) / det;
        q.x -= dx;
        q.y -= dy;
        if (double(std::fabs(dx)) + double(std::fabs(dy)) < Precision<Real>::converged && k >= 6) break;
        if (k > 100) {
            *result = q;
            return fail(error, VEK_ERR_OUTSIDE_MODEL, VEK_ERR_NO_DISTORTION_SOLUTION, __LINE__);
        }
    }
    Vec2 w;
    evaluate<Real>(&q, grid, &w, nullptr, nullptr);
    *result = q;
    if (!(double(std::fabs(w.x - px)) < kResidual) || !(double(std::fabs(w.y - py)) < kResidual))
        return fail(error, VEK_ERR_OUTSIDE_MODEL, VEK_ERR_NO_DISTORTION_SOLUTION, __LINE__);
    if (cache && q.x >= Real(-0.5) && q.x <= Real(0.5) && q.y >= Real(-0.5) && q.y <= Real(0.5)) {
        cache[0] = px;
        cache[1] = py;
        cache[2] = q.x;
        cache[3] = q.y;
    }
    return 1;
}

} // namespace

namespace vek_bspline {

void compute_warped_coordinates(const Vek_Vector2* point, const Vek_CubicBSplineWeights* grid, Vek_Vector2* result,
                                Vek_Matrix22* jacobian, Vek_Camera* camera_jacobian) {
    evaluate<double>(point, grid, result, jacobian, camera_jacobian);
}
void compute_warped_coordinates(const Vek_Vector2_f* point, const Vek_CubicBSplineWeights_f* grid,
                                Vek_Vector2_f* result, Vek_Matrix22_f* jacobian, Vek_Camera_f* camera_jacobian) {
    evaluate<float>(point, grid, result, jacobian, camera_jacobian);
}

void compute_support_table(const Vek_CubicBSplineWeights* grid, Vek_CubicBSplineTable* table) {
    support_table<double>(grid, table);
}
void compute_support_table(const Vek_CubicBSplineWeights_f* grid, Vek_CubicBSplineTable_f* table) {
    support_table<float>(grid, table);
}

int compute_unwarped_coordinates(const Vek_Vector2* target, const Vek_CubicBSplineWeights* grid,
                                 const Vek_CubicBSplineTable* table, Vek_Vector2* result, int* error) {
    return unwarp<double>(target, grid, table, result, error);
}
int compute_unwarped_coordinates(const Vek_Vector2_f* target, const Vek_CubicBSplineWeights_f* grid,
                                 const Vek_CubicBSplineTable_f* table, Vek_Vector2_f* result, int* error) {
    return unwarp<float>(target, grid, table, result, error);
}

void find_start_node(const Vek_CubicBSplineTable* table, const Vek_Vector2* target, double* score, int* i, int* j) {
    *i = *j = 0;
    grid_search<double>(table, target->x, target->y, score, i, j);
}
void find_start_node(const Vek_CubicBSplineTable_f* table, const Vek_Vector2_f* target, float* score, int* i,
                     int* j) {
    *i = *j = 0;
    grid_search<float>(table, target->x, target->y, score, i, j);
}

void clear_camera_jacobian(Vek_Camera* record) { clear_record(record); }
void clear_camera_jacobian(Vek_Camera_f* record) { clear_record(record); }

} // namespace vek_bspline
