// The camera stages of the projective warp: frame pixel centres, the frame camera's removal of distortion, the
// combined matrix and the source camera's addition, over runs of pixels; and the mixed route's single pixel.
#include <cstring>

#include "Pelmor/camera_precision.h"
#include "image/projective_warp/warp_internal.h"
#include "vekmath/linalg/mat23.h"
#include "vekmath/linalg/mat33.h"

namespace warp_detail {
namespace {

// Moves the centre of frame pixel (c, r) by the displacement image where it covers the pixel; false when
// the displacement cannot be read.
bool displace(const Warp& w, int32_t r, int32_t c, float* x, float* y, Failure* fail) {
    const Vek_Image* d = w.options.displacement;
    const int64_t dr = int64_t(r) - d->row_offset, dc = int64_t(c) - d->col_offset;
    if (dr < 0 || dc < 0 || dr >= int64_t(d->height) || dc >= int64_t(d->width)) return true;
    if (w.displacement_error) {
        fail->code = w.displacement_error;
        return false;
    }
    const unsigned char* at = d->rows[dr] + uint64_t(dc) * w.displacement_pixel_size;
    float dx, dy;
    if (d->type == VEK_TYPE_I) {
        int32_t v[2];
        std::memcpy(v, at, sizeof v);
        dx = float(v[0]);
        dy = float(v[1]);
    } else if (d->type == VEK_TYPE_F) {
        float v[2];
        std::memcpy(v, at, sizeof v);
        dx = v[0];
        dy = v[1];
    } else {
        double v[2];
        std::memcpy(v, at, sizeof v);
        dx = float(v[0]);
        dy = float(v[1]);
    }
    *x = *x + dx;
    *y = *y + dy;
    return true;
}

// Centre of frame pixel (c, r), displaced where the options say so.
WARP_INLINE bool pixel_centre(const Warp& w, int32_t r, int32_t c, float* x, float* y, Failure* fail) {
    // Within 2^23 the float sum is exact; beyond, the double sum is rounded once.
    *x = (c > -8388608 && c < 8388608) ? float(c) + 0.5f : float(double(c) + 0.5);
    *y = (r > -8388608 && r < 8388608) ? float(r) + 0.5f : float(double(r) + 0.5);
    return !w.options.displacement || displace(w, r, c, x, y, fail);
}

// A camera operation's failure read from its error slot. A failure that left the slot 0 was registered by
// the operation itself and counts as a general failure.
enum class CameraFault { none, outside, no_solution, other };

CameraFault fault_of(int ok, int slot) {
    if (ok) return CameraFault::none;
    if (slot == VEK_ERR_OUTSIDE_MODEL) return CameraFault::outside;
    if (slot == VEK_ERR_NO_DISTORTION_SOLUTION) return CameraFault::no_solution;
    return CameraFault::other;
}

// A camera operation that found no point for the pixel: outside the model, or a solve that failed. Such a
// pixel has no value; the warp goes on.
bool found_no_point(int slot) { return slot == VEK_ERR_OUTSIDE_MODEL || slot == VEK_ERR_NO_DISTORTION_SOLUTION; }

void fail_with_slot(int slot, Failure* fail) {
    fail->code = slot ? slot : VEK_ERR_FAILURE;
    fail->on_top = slot == 0;
}

// Frame point through the double-precision frame camera, after the single-precision one found no solution.
uint8_t retry_in_double(Warp& w, Vek_Vector3_f* point, float x, float y, Failure* fail) {
    if (!w.have_double_frame) {
        if (!vek_camera_from_cameraf_q(&w.frame_camera, &w.double_frame, &w.blocks->double_grid,
                                       &w.blocks->double_table)) {
            fail->on_top = true;
            return 0;
        }
        w.have_double_frame = true;
    }
    Vek_Vector3 p{double(x), double(y), double(w.frame_zh)};
    int slot = 0;
    const int ok = w.double_frame.point_remove_distortion(&w.double_frame, &p, &p, nullptr, &slot);
    if (!ok) {
        if (found_no_point(slot)) return PIXEL_NO_VALUE;
        fail_with_slot(slot, fail);
        return 0;
    }
    *point = Vek_Vector3_f{float(p.x), float(p.y), float(p.z)};
    return PIXEL_MAPPED;
}

enum MapMode { MAP_IDENTITY, MAP_AFFINE, MAP_PROJECTIVE };

// Frame pixel (c, r) to its source position without cameras. Returns the pixel state, or 0 on failure. The
// inline route refuses a projective depth that is not positive; the mixed route makes no such test.
template <MapMode Mode, bool DepthTest>
inline uint8_t map_matrix(const Warp& w, int32_t r, int32_t c, float* x, float* y, Failure* fail) {
    if (!pixel_centre(w, r, c, x, y, fail)) return 0;
    if constexpr (Mode == MAP_AFFINE) {
        const Vek_Vector2_f p{*x, *y};
        const Vek_Vector2_f q = vek_mat23f_multv2h_s(&w.mapping23, &p, w.frame_zh);
        *x = q.x * w.affine_ratio;
        *y = q.y * w.affine_ratio;
    } else if constexpr (Mode == MAP_PROJECTIVE) {
        const Vek_Vector3_f p{*x, *y, w.frame_zh};
        const Vek_Vector3_f q = vek_mat33f_multv3_s(&w.mapping, &p);
        if (DepthTest && q.z <= 0.0f) return PIXEL_NO_VALUE;
        *x = q.x * w.source_zh / q.z;
        *y = q.y * w.source_zh / q.z;
    }
    return PIXEL_MAPPED;
}

// Maps up to `n` pixels of row r from column c0; returns how many were mapped before a failure.
template <MapMode Mode>
int map_run(Warp& w, int32_t r, int32_t c0, int n, Run* run, Failure* fail) {
    const Vek_Image* fm = w.frame_mask;
    const int64_t fr = fm ? int64_t(r) - fm->row_offset : 0;
    for (int k = 0; k < n; ++k) {
        const int32_t c = c0 + k;
        if (fm && !bit_at(fm, fr, int64_t(c) - fm->col_offset)) {
            run->state[k] = PIXEL_SKIPPED;
            continue;
        }
        const uint8_t s = map_matrix<Mode, true>(w, r, c, &run->x[k], &run->y[k], fail);
        if (!s) return k;
        run->state[k] = s;
    }
    return n;
}

// Lanes of the plain stages, written once with the vector operators: the same code compiles to four-float
// SSE2 lanes and, inside the AVX2 entries below, to eight-float lanes. No FMA: each operation rounds alike.
typedef float Floats4 __attribute__((vector_size(16)));
typedef int32_t Ints4 __attribute__((vector_size(16)));
typedef float Floats8 __attribute__((vector_size(32)));
typedef int32_t Ints8 __attribute__((vector_size(32)));

// Vectors pass by address: the AVX2 form's own functions alone hold eight-float registers.
template <class F> WARP_INLINE void load_lanes(F* v, const float* p) { std::memcpy(v, p, sizeof *v); }
template <class F> WARP_INLINE void store_lanes(float* p, const F& v) { std::memcpy(p, &v, sizeof v); }
template <class F> WARP_INLINE void splat_lanes(F* v, float value) {
    for (int j = 0; j < int(sizeof(F) / sizeof(float)); ++j) (*v)[j] = value;
}

// Centres of pixels c0 .. c0 + n - 1 of row r (exact in single precision: |c| < 2^23) at depth zh, in whole
// lanes; returns how many were written.
template <class F, class I>
WARP_INLINE int centre_lanes(int32_t r, int32_t c0, int n, float zh, float* px, float* py, float* pz) {
    constexpr int W = sizeof(F) / sizeof(float);
    I column;
    for (int j = 0; j < W; ++j) column[j] = c0 + j;
    F y, z;
    splat_lanes(&y, float(r) + 0.5f);
    splat_lanes(&z, zh);
    int k = 0;
    for (; k + W <= n; k += W, column += W) {
        const F x = __builtin_convertvector(column, F) + 0.5f;
        store_lanes(px + k, x);
        store_lanes(py + k, y);
        store_lanes(pz + k, z);
    }
    return k;
}

// The combined mapping applied to points in place in whole lanes, each coordinate summed as the 3x3 product
// sums it: (m0 x + m1 y) + m2 z. Returns how many were mapped.
template <class F>
WARP_INLINE int project_lanes(const Vek_Matrix33_f& matrix, int n, float* x, float* y, float* z) {
    constexpr int W = sizeof(F) / sizeof(float);
    const Vek_Matrix33_f m = matrix; // held in registers: the points' stores cannot change it
    int k = 0;
    for (; k + W <= n; k += W) {
        F a, b, c;
        load_lanes(&a, x + k);
        load_lanes(&b, y + k);
        load_lanes(&c, z + k);
        const F u = (m.xx * a + m.xy * b) + m.xz * c;
        const F v = (m.yx * a + m.yy * b) + m.yz * c;
        const F t = (m.zx * a + m.zy * b) + m.zz * c;
        store_lanes(x + k, u);
        store_lanes(y + k, v);
        store_lanes(z + k, t);
    }
    return k;
}

int centres_narrow(int32_t r, int32_t c0, int n, float zh, float* px, float* py, float* pz) {
    return centre_lanes<Floats4, Ints4>(r, c0, n, zh, px, py, pz);
}
int project_narrow(const Vek_Matrix33_f& m, int n, float* x, float* y, float* z) {
    return project_lanes<Floats4>(m, n, x, y, z);
}
#if defined(__x86_64__) || defined(__i386__)
#define WARP_STAGES_WIDE __attribute__((target("avx2")))
WARP_STAGES_WIDE int centres_wide(int32_t r, int32_t c0, int n, float zh, float* px, float* py, float* pz) {
    return centre_lanes<Floats8, Ints8>(r, c0, n, zh, px, py, pz);
}
WARP_STAGES_WIDE int project_wide(const Vek_Matrix33_f& m, int n, float* x, float* y, float* z) {
    return project_lanes<Floats8>(m, n, x, y, z);
}
#else
int centres_wide(int32_t r, int32_t c0, int n, float zh, float* px, float* py, float* pz) {
    return centres_narrow(r, c0, n, zh, px, py, pz);
}
int project_wide(const Vek_Matrix33_f& m, int n, float* x, float* y, float* z) {
    return project_narrow(m, n, x, y, z);
}
#endif

// The combined mapping applied to the points of a run in place.
void project_run(const Warp& w, int n, float* x, float* y, float* z) {
    const Vek_Matrix33_f& m = w.mapping;
    int k = w.wide_lanes ? project_wide(m, n, x, y, z) : project_narrow(m, n, x, y, z);
    for (; k < n; ++k) {
        const float a = x[k], b = y[k], c = z[k];
        x[k] = (m.xx * a + m.xy * b) + m.xz * c;
        y[k] = (m.yx * a + m.yy * b) + m.yz * c;
        z[k] = (m.zx * a + m.zy * b) + m.zz * c;
    }
}

// The identity leaves points with finite, non-zero coordinates as they are, bit for bit: 1 x = x, and adding
// the products by 0 (+0 or -0) to a non-zero sum changes nothing.
bool is_identity(const Vek_Matrix33_f& m) {
    return m.xx == 1 && m.yy == 1 && m.zz == 1 && m.xy == 0 && m.xz == 0 && m.yx == 0 && m.yz == 0 && m.zx == 0 &&
           m.zy == 0;
}

// Every point active: the addition's stage where nothing masks pixels out.
struct AllActive {
    uint8_t flags[kRun];
    constexpr AllActive() : flags() {
        for (uint8_t& f : flags) f = 1;
    }
};
constexpr AllActive kAllActive;

// True when each of the first n depths is 1 (NaN is not).
bool all_unit_depth(const float* z, int n) {
    const Floats4 one = {1.0f, 1.0f, 1.0f, 1.0f};
    Ints4 off{};
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        Floats4 v;
        std::memcpy(&v, z + k, sizeof v);
        off |= v != one;
    }
    bool rest = false;
    for (; k < n; ++k) rest = rest || !(z[k] == 1.0f);
    return !(off[0] | off[1] | off[2] | off[3]) && !rest;
}

// True when a code of the first n is not 0.
bool any_code(const int* code, int n) {
    Ints4 seen{};
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        Ints4 c;
        std::memcpy(&c, code + k, sizeof c);
        seen |= c;
    }
    int rest = 0;
    for (; k < n; ++k) rest |= code[k];
    return (seen[0] | seen[1] | seen[2] | seen[3] | rest) != 0;
}

// The frame camera's removal of one point, and what it means for the pixel: false when the warp must stop.
// `p` holds the point before the call and the result after it.
WARP_INLINE bool after_removal(Warp& w, int code, float x, float y, Vek_Vector3_f* p, uint8_t* state,
                               Failure* fail) {
    switch (fault_of(code == 0, code)) {
    case CameraFault::outside:
        *state = PIXEL_NO_VALUE;
        return true;
    case CameraFault::no_solution: {
        const uint8_t s = retry_in_double(w, p, x, y, fail);
        if (!s) return false;
        *state = s;
        return true;
    }
    default: // other failures leave the point as the operation left it
        return true;
    }
}

// What the source camera's addition reported for pixel k: false when the warp must stop there.
bool take_addition_code(int k, int slot, Run* run, Failure* fail) {
    if (found_no_point(slot)) {
        run->state[k] = PIXEL_NO_VALUE;
        return true;
    }
    if (slot == 0) return true;
    fail_with_slot(slot == VEK_CAMERA_RUN_UNREPORTED ? 0 : slot, fail);
    return false;
}

// Points the memo at the entries of run (r, c0): its own row's where the mirror row comes later, the mirror
// row's where that came earlier.
void point_memo_rows(const Warp& w, const RadiusMemoUse& use, int32_t r, int32_t c0) {
    Vek_RadiusMemo_f& memo = *use.memo;
    memo.own_row = nullptr;
    memo.mirror_row = nullptr;
    if (!use.rows) return;
    const int64_t column = int64_t(c0) - w.window.c0;
    const int64_t own = int64_t(r) - use.first_row;
    const int64_t mirror = use.mirror_sum - r - use.first_row;
    if (own >= 0 && own < use.row_count) memo.own_row = use.rows + own * use.row_width + column;
    else if (mirror >= 0 && mirror < use.row_count && mirror < own)
        memo.mirror_row = use.rows + mirror * use.row_width + column;
}

// Inline route through the cameras, in stages over the run so that the camera calls follow each other
// closely: centres, the frame camera's removal, the matrix, the source camera's addition. The cameras' runs
// take a stage's points at once where the camera has them. A failure ends the run at its pixel; the earliest
// failing pixel decides, as if the pixels were mapped one by one.
int map_run_cameras(Warp& w, int32_t r, int32_t c0, int n, Run* run, Failure* fail) {
    // The points are mapped in the run's own position arrays.
    float* const px = run->x;
    float* const py = run->y;
    alignas(32) float pz[kRun];
    uint8_t active[kRun];
    int code[kRun];
    const Vek_Image* fm = w.frame_mask;
    const int64_t fr = fm ? int64_t(r) - fm->row_offset : 0;
    int end = n;
    int k = 0;
    const bool plain = !fm && !w.options.displacement && r > -8388608 && r < 8388608 && c0 > -8388608 &&
                       int64_t(c0) + n < 8388608;
    // Plain centres through the identity and a unit frame camera reach the addition as they are: the row run
    // adds the distortion to them straight away, storing no centres and no depths.
    if (plain && w.source_add_row && !w.source_memo.memo && w.frame_is_unit_linear && !w.source_is_unit_linear &&
        is_identity(w.mapping)) {
        std::memset(run->state, PIXEL_MAPPED, size_t(n));
        if (!w.source_add_row(&w.source_camera, r, c0, n, w.frame_zh, px, py, code)) return n;
        for (int k = 0; k < n; ++k)
            if (code[k] != 0 && !take_addition_code(k, code[k], run, fail)) return k;
        return n;
    }
    if (plain) {
        // Plain centres, exact in single precision.
        const float y = float(r) + 0.5f, zh = w.frame_zh;
        k = w.wide_lanes ? centres_wide(r, c0, n, zh, px, py, pz) : centres_narrow(r, c0, n, zh, px, py, pz);
        for (; k < n; ++k) {
            px[k] = float(c0 + k) + 0.5f;
            py[k] = y;
            pz[k] = zh;
        }
        std::memset(run->state, PIXEL_MAPPED, size_t(n));
    }
    for (; k < n; ++k) {
        const int32_t c = c0 + k;
        run->state[k] = PIXEL_SKIPPED;
        px[k] = py[k] = 0;
        pz[k] = w.frame_zh;
        if (fm && !bit_at(fm, fr, int64_t(c) - fm->col_offset)) continue;
        float x, y;
        if (!pixel_centre(w, r, c, &x, &y, fail)) {
            end = k;
            break;
        }
        px[k] = x;
        py[k] = y;
        run->state[k] = PIXEL_MAPPED;
    }
    if (!w.frame_is_unit_linear) {
        const Vek_Camera_f& camera = w.frame_camera;
        if (w.frame_remove_run) {
            // A plain run has every pixel mapped: all active, and the run stores every code itself.
            const uint8_t* const flags = plain ? kAllActive.flags : active;
            if (!plain) {
                for (int k = 0; k < end; ++k) active[k] = run->state[k] == PIXEL_MAPPED;
                // Codes are stored for active pixels only; the others read as 0, which asks for nothing.
                std::memset(code, 0, sizeof(int) * size_t(end));
            }
            if (w.frame_memo.memo) {
                point_memo_rows(w, w.frame_memo, r, c0);
                w.frame_memo.run(&camera, w.frame_memo.memo, end, px, py, pz, flags, code);
            }
            else w.frame_remove_run(&camera, end, px, py, pz, flags, code);
        }
        // Without a code from the run no pixel asks for more.
        const bool settle = !w.frame_remove_run || any_code(code, end);
        for (int k = 0; settle && k < end; ++k) {
            if (w.frame_remove_run && code[k] == 0) continue;
            if (run->state[k] != PIXEL_MAPPED) continue;
            const float x = px[k], y = py[k];
            Vek_Vector3_f p{x, y, pz[k]};
            int slot = 0;
            if (w.frame_remove_run) {
                slot = code[k];
                if (slot != VEK_ERR_NO_DISTORTION_SOLUTION) {
                    if (slot == VEK_ERR_OUTSIDE_MODEL) run->state[k] = PIXEL_NO_VALUE;
                    continue;
                }
            } else {
                const int ok = camera.point_remove_distortion(&camera, &p, &p, nullptr, &slot);
                // A failure that left the slot 0 was registered by the operation: a general failure.
                if (ok) slot = 0;
                else if (slot == 0) slot = VEK_CAMERA_RUN_UNREPORTED;
            }
            if (!after_removal(w, slot, x, y, &p, &run->state[k], fail)) {
                end = k;
                break;
            }
            px[k] = p.x, py[k] = p.y, pz[k] = p.z;
        }
    }
    // Plain centres with zh = 1 are finite and non-zero: the identity keeps them.
    const bool unit_plain = plain && w.frame_is_unit_linear;
    if (!(unit_plain && is_identity(w.mapping))) project_run(w, end, px, py, pz);
    // A unit linear source camera leaves points at depth 1 as they are: nothing to add where all are there.
    if (w.source_is_unit_linear && all_unit_depth(pz, end)) return end;
    const Vek_Camera_f& camera = w.source_camera;
    // Every pixel of a plain run with a unit frame camera reaches the addition: all active, and the run stores
    // every code itself.
    const bool all_active = unit_plain && !w.source_is_unit_linear;
    const uint8_t* const flags = all_active ? kAllActive.flags : active;
    bool any_active = all_active && end > 0;
    if (!all_active) {
        for (int k = 0; k < end; ++k) {
            active[k] = run->state[k] == PIXEL_MAPPED && !(w.source_is_unit_linear && pz[k] == 1.0f);
            any_active = any_active || active[k];
        }
    }
    if (w.source_add_run) {
        if (!any_active) return end;
        // The run stores codes of active pixels only; the others read as 0, and most runs hold no code at all.
        if (!all_active) std::memset(code, 0, sizeof(int) * size_t(end));
        if (w.source_memo.memo) {
            point_memo_rows(w, w.source_memo, r, c0);
            w.source_memo.run(&camera, w.source_memo.memo, end, px, py, pz, flags, code);
        } else {
            w.source_add_run(&camera, end, px, py, pz, flags, code);
        }
        if (!any_code(code, end)) return end;
        for (int k = 0; k < end; ++k)
            if (code[k] != 0 && !take_addition_code(k, code[k], run, fail)) return k;
        return end;
    }
    for (int k = 0; k < end; ++k) {
        if (run->state[k] != PIXEL_MAPPED || !flags[k]) continue;
        int slot = 0;
        Vek_Vector3_f p{px[k], py[k], pz[k]};
        if (camera.point_add_distortion(&camera, &p, &p, nullptr, &slot)) {
            slot = 0;
            px[k] = p.x, py[k] = p.y;
        } else if (slot == 0) {
            slot = VEK_CAMERA_RUN_UNREPORTED;
        }
        if (!take_addition_code(k, slot, run, fail)) return k;
    }
    return end;
}

} // namespace

MapRunFn pick_mapper(const Warp& w) {
    if (w.kind == WARP_MAPPING_IDENTITY) return map_run<MAP_IDENTITY>;
    if (w.kind == WARP_MAPPING_AFFINE) return map_run<MAP_AFFINE>;
    return w.linear ? map_run<MAP_PROJECTIVE> : map_run_cameras;
}


// Mixed route: frame pixel (c, r) to its source position, with the distortion hints and without the retry.
// Returns the pixel state, or 0 on failure.
uint8_t map_mixed(Warp& w, int32_t r, int32_t c, Vek_PositionState_f* frame_hint, Vek_PositionState_f* source_hint,
                  float* x, float* y, Failure* fail) {
    if (w.kind == WARP_MAPPING_IDENTITY) return map_matrix<MAP_IDENTITY, false>(w, r, c, x, y, fail);
    if (w.kind == WARP_MAPPING_AFFINE) return map_matrix<MAP_AFFINE, false>(w, r, c, x, y, fail);
    if (w.linear) return map_matrix<MAP_PROJECTIVE, false>(w, r, c, x, y, fail);
    if (!pixel_centre(w, r, c, x, y, fail)) return 0;
    Vek_Vector3_f p{*x, *y, w.frame_zh};
    int slot = 0;
    if (!w.frame_camera.point_remove_distortion(&w.frame_camera, &p, &p, frame_hint, &slot)) {
        if (found_no_point(slot)) return PIXEL_NO_VALUE;
        fail_with_slot(slot, fail);
        return 0;
    }
    Vek_Vector3_f q = vek_mat33f_multv3_s(&w.mapping, &p);
    slot = 0;
    if (!w.source_camera.point_add_distortion(&w.source_camera, &q, &q, source_hint, &slot)) {
        if (found_no_point(slot)) return PIXEL_NO_VALUE;
        fail_with_slot(slot, fail);
        return 0;
    }
    *x = q.x;
    *y = q.y;
    return PIXEL_MAPPED;
}
} // namespace warp_detail
