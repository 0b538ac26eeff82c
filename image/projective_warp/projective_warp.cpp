// The projective image warp: set-up (masks, windows, camera combination and conversion), the inline route
// (typed bilinear interpolation straight from the image rows) and the mixed route (per-pixel sampling).
#include "image/projective_warp/projective_warp.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Pelmor/camera_precision.h"
#include "image/projective_warp/projective_warp_detail.h"
#include "image/projective_warp/warp_index.h"
#include "vekmath/common/vek_alloc.h"
#include "vekmath/common/vek_err.h"
#include "vekmath/image/image_access.h"
#include "vekmath/image/image_extract.h"
#include "vekmath/image/image_mask.h"
#include "vekmath/image/image_window.h"
#include "vekmath/image/pixel_convert.h"
#include "vekmath/image/pixel_rules.h"
#include "vekmath/linalg/mat23.h"
#include "vekmath/linalg/mat33.h"
#include "vekmath/vision/camera_bspline_warp.h"
#include "vekmath/vision/camera_model.h"

namespace {

#define WARP_INLINE __attribute__((always_inline)) inline

const char* const kModule = ".\\image\\projective_warp";
const char* const kWarp = "bImageProjectiveWarp";

using warp_detail::floor_in_range;
using warp_detail::PIXEL_MAPPED;
using warp_detail::PIXEL_NO_VALUE;
using warp_detail::PIXEL_SKIPPED;
using warp_detail::truncate_in_range;

int32_t clamp32(int64_t v) { return int32_t(std::min<int64_t>(std::max<int64_t>(v, INT32_MIN), INT32_MAX)); }

bool is_one_bit(const Vek_Image* image) {
    return image->format == VEK_FORMAT_GL && image->type == VEK_TYPE_B && image->bit_rows;
}

bool bit_at(const Vek_Image* mask, int64_t row, int64_t column) {
    return (mask->bit_rows[row].data[column >> 5] >> (column & 31)) & 1u;
}

void set_bit(Vek_Image* image, int64_t row, int64_t column) {
    image->bit_rows[row].data[column >> 5] |= 1u << (column & 31);
}

void clear_bit(Vek_Image* image, int64_t row, int64_t column) {
    image->bit_rows[row].data[column >> 5] &= ~(1u << (column & 31));
}

Vek_Matrix33_f identity_f() { return Vek_Matrix33_f{1, 0, 0, 0, 1, 0, 0, 0, 1}; }

Vek_Matrix23_f first_two_rows(const Vek_Matrix33_f& m) { return Vek_Matrix23_f{m.xx, m.xy, m.xz, m.yx, m.yy, m.yz}; }

Vek_Matrix33_f with_bottom_row(const Vek_Matrix23_f& m) {
    return Vek_Matrix33_f{m.xx, m.xy, m.xz, m.yx, m.yy, m.yz, 0, 0, 1};
}

// The camera-conversion blocks of one call; released on every return.
struct ConversionBlocks {
    Vek_CubicBSplineWeights_f* frame_grid = nullptr;
    Vek_CubicBSplineTable_f* frame_table = nullptr;
    Vek_CubicBSplineWeights_f* source_grid = nullptr;
    Vek_CubicBSplineTable_f* source_table = nullptr;
    Vek_CubicBSplineWeights* double_grid = nullptr;
    Vek_CubicBSplineTable* double_table = nullptr;
    ConversionBlocks() = default;
    ConversionBlocks(const ConversionBlocks&) = delete;
    ConversionBlocks& operator=(const ConversionBlocks&) = delete;
    ~ConversionBlocks() {
        vek_release(frame_grid);
        vek_release(frame_table);
        vek_release(source_grid);
        vek_release(source_table);
        vek_release(double_grid);
        vek_release(double_table);
    }
};

// A failure found while mapping, registered once the pixels before it have been sampled.
struct Failure {
    int code = 0;
    bool on_top = false; // the callee registered: VEK_ERR_FAILURE goes on top
};

int report(const Failure& f, int line) {
    if (f.on_top) vek_err_pass(kWarp, kModule, line);
    else vek_err_raise(kWarp, f.code, kModule, line);
    return 0;
}

constexpr int kRun = 256; // pixels mapped before they are sampled

struct Run {
    alignas(16) float x[kRun];
    alignas(16) float y[kRun];
    uint8_t state[kRun];
};

// Everything the routes read, fixed by the set-up.
struct Warp {
    const Vek_Image* frame_mask;
    const Vek_Image* source;
    const Vek_Image* source_mask;
    Vek_Image* result;
    Vek_Image* result_mask;
    ProjectiveWarpOptions options;
    const ProjectiveWarpProgress* progress;
    int* counter;
    Vek_ImageWindow window;

    int kind;
    int linear;
    Vek_Matrix33_f mapping;
    Vek_Matrix23_f mapping23;
    Vek_Matrix33_f inverse;
    float affine_ratio; // zh_S / zh_F
    Vek_Camera_f frame_camera;
    Vek_Camera_f source_camera;
    float frame_zh;
    float source_zh;

    const PixelValueTransform* transform;
    float coefficients[12];
    int transform_error; // the code a transform of this kind raises on the source format, or 0

    int displacement_error; // the code reading the displacement image raises, or 0
    uint64_t displacement_pixel_size;

    // A linear camera with zh = 1 maps a point with z = 1 to itself (1 x / 1 = x exactly): its operation
    // need not be called for such points.
    bool frame_is_unit_linear;
    bool source_is_unit_linear;
    // The cameras' runs for the inline route, where their types have them.
    Vek_CameraRun_f frame_remove_run;
    Vek_CameraRun_f source_add_run;

    // The frame camera in double precision, made on the first point that needs the retry.
    bool have_double_frame;
    Vek_Camera double_frame;
    ConversionBlocks* blocks;
};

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
        if (slot == VEK_ERR_OUTSIDE_MODEL) return PIXEL_NO_VALUE;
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

// The combined mapping applied to the points of a run in place, each coordinate summed as the 3x3 product
// sums it: (m0 x + m1 y) + m2 z.
void project_run(const Vek_Matrix33_f& m, int n, float* x, float* y, float* z) {
    int k = 0;
#if defined(__SSE2__)
    const __m128 xx = _mm_set1_ps(m.xx), xy = _mm_set1_ps(m.xy), xz = _mm_set1_ps(m.xz);
    const __m128 yx = _mm_set1_ps(m.yx), yy = _mm_set1_ps(m.yy), yz = _mm_set1_ps(m.yz);
    const __m128 zx = _mm_set1_ps(m.zx), zy = _mm_set1_ps(m.zy), zz = _mm_set1_ps(m.zz);
    for (; k + 4 <= n; k += 4) {
        const __m128 a = _mm_load_ps(x + k), b = _mm_load_ps(y + k), c = _mm_load_ps(z + k);
        _mm_store_ps(x + k, _mm_add_ps(_mm_add_ps(_mm_mul_ps(xx, a), _mm_mul_ps(xy, b)), _mm_mul_ps(xz, c)));
        _mm_store_ps(y + k, _mm_add_ps(_mm_add_ps(_mm_mul_ps(yx, a), _mm_mul_ps(yy, b)), _mm_mul_ps(yz, c)));
        _mm_store_ps(z + k, _mm_add_ps(_mm_add_ps(_mm_mul_ps(zx, a), _mm_mul_ps(zy, b)), _mm_mul_ps(zz, c)));
    }
#endif
    for (; k < n; ++k) {
        const float a = x[k], b = y[k], c = z[k];
        x[k] = (m.xx * a + m.xy * b) + m.xz * c;
        y[k] = (m.yx * a + m.yy * b) + m.yz * c;
        z[k] = (m.zx * a + m.zy * b) + m.zz * c;
    }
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

// Inline route through the cameras, in stages over the run so that the camera calls follow each other
// closely: centres, the frame camera's removal, the matrix, the source camera's addition. The cameras' runs
// take a stage's points at once where the camera has them. A failure ends the run at its pixel; the earliest
// failing pixel decides, as if the pixels were mapped one by one.
int map_run_cameras(Warp& w, int32_t r, int32_t c0, int n, Run* run, Failure* fail) {
    // The points are mapped in the run's own position arrays.
    float* const px = run->x;
    float* const py = run->y;
    alignas(16) float pz[kRun];
    uint8_t active[kRun];
    int code[kRun];
    const Vek_Image* fm = w.frame_mask;
    const int64_t fr = fm ? int64_t(r) - fm->row_offset : 0;
    int end = n;
    int k = 0;
    const bool plain = !fm && !w.options.displacement && r > -8388608 && r < 8388608 && c0 > -8388608 &&
                       int64_t(c0) + n < 8388608;
    if (plain) {
        // Plain centres, exact in single precision.
        const float y = float(r) + 0.5f;
#if defined(__SSE2__)
        for (; k + 4 <= n; k += 4) {
            const __m128i c = _mm_add_epi32(_mm_set1_epi32(c0 + k), _mm_set_epi32(3, 2, 1, 0));
            _mm_store_ps(px + k, _mm_add_ps(_mm_cvtepi32_ps(c), _mm_set1_ps(0.5f)));
            _mm_store_ps(py + k, _mm_set1_ps(y));
            _mm_store_ps(pz + k, _mm_set1_ps(w.frame_zh));
        }
#endif
        for (; k < n; ++k) {
            px[k] = float(c0 + k) + 0.5f;
            py[k] = y;
            pz[k] = w.frame_zh;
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
            for (int k = 0; k < end; ++k) active[k] = run->state[k] == PIXEL_MAPPED;
            // Codes are stored for active pixels only; the others read as 0, which asks for nothing.
            std::memset(code, 0, sizeof(int) * size_t(end));
            w.frame_remove_run(&camera, end, px, py, pz, active, code);
        }
        for (int k = 0; k < end; ++k) {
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
    project_run(w.mapping, end, px, py, pz);
    const Vek_Camera_f& camera = w.source_camera;
    bool any_active = false;
    if (plain && w.frame_is_unit_linear && !w.source_is_unit_linear) {
        std::memset(active, 1, size_t(end));
        any_active = end > 0;
    } else {
        for (int k = 0; k < end; ++k) {
            active[k] = run->state[k] == PIXEL_MAPPED && !(w.source_is_unit_linear && pz[k] == 1.0f);
            any_active = any_active || active[k];
        }
    }
    // What the addition reported for pixel k: false when the warp must stop there.
    auto take_code = [&](int k, int slot) {
        if (slot == VEK_ERR_OUTSIDE_MODEL) {
            run->state[k] = PIXEL_NO_VALUE;
            return true;
        }
        if (slot == 0) return true;
        fail_with_slot(slot == VEK_CAMERA_RUN_UNREPORTED ? 0 : slot, fail);
        return false;
    };
    if (w.source_add_run) {
        if (!any_active) return end;
        // The run stores codes of active pixels only; the others read as 0, and most runs hold no code at all.
        std::memset(code, 0, sizeof(int) * size_t(end));
        w.source_add_run(&camera, end, px, py, pz, active, code);
        for (int k = 0; k < end; ++k)
            if (code[k] != 0 && !take_code(k, code[k])) return k;
        return end;
    }
    for (int k = 0; k < end; ++k) {
        if (run->state[k] != PIXEL_MAPPED || !active[k]) continue;
        int slot = 0;
        Vek_Vector3_f p{px[k], py[k], pz[k]};
        if (camera.point_add_distortion(&camera, &p, &p, nullptr, &slot)) {
            slot = 0;
            px[k] = p.x, py[k] = p.y;
        } else if (slot == 0) {
            slot = VEK_CAMERA_RUN_UNREPORTED;
        }
        if (!take_code(k, slot)) return k;
    }
    return end;
}

using MapRunFn = int (*)(Warp&, int32_t, int32_t, int, Run*, Failure*);

MapRunFn pick_mapper(const Warp& w) {
    if (w.kind == WARP_MAPPING_IDENTITY) return map_run<MAP_IDENTITY>;
    if (w.kind == WARP_MAPPING_AFFINE) return map_run<MAP_AFFINE>;
    return w.linear ? map_run<MAP_PROJECTIVE> : map_run_cameras;
}

// ---- Inline sampling ----------------------------------------------------------------------------------

// What sampling one run of row r reads, taken out of the records once per run.
struct RunContext {
    const Warp* w;
    unsigned char* const* source_rows;
    int64_t source_col, source_row;       // the source's offsets
    int64_t last_col, last_row;           // width - 1, height - 1: the neighbourhood's first pixel stays below
    // The same bounds as parent coordinates of the neighbourhood's first pixel, for 32-bit lanes.
    int32_t first_col32, last_col32, first_row32, last_row32;
    bool has_interior;                    // the source is at least 2 x 2
    const Vek_Image* source_mask;
    uint64_t source_pixel;                // bytes of one source pixel
    unsigned char* result_row;            // row r of the result
    int64_t result_r, result_col;         // the result's own row index, and its column offset
    uint64_t result_pixel;                // bytes of one result pixel
    const PixelValueTransform* transform;
    int transform_error;
    int* counter;
};

RunContext run_context(const Warp& w, int32_t r) {
    const Vek_Image* s = w.source;
    const Vek_Image* res = w.result;
    RunContext x;
    x.w = &w;
    x.source_rows = s->rows;
    x.source_col = s->col_offset;
    x.source_row = s->row_offset;
    x.last_col = int64_t(s->width) - 1;
    x.last_row = int64_t(s->height) - 1;
    x.has_interior = s->width >= 2 && s->height >= 2;
    x.first_col32 = s->col_offset;
    x.first_row32 = s->row_offset;
    x.last_col32 = clamp32(x.source_col + x.last_col - 1);
    x.last_row32 = clamp32(x.source_row + x.last_row - 1);
    x.source_mask = w.source_mask;
    x.source_pixel = vek_image_pixel_size(s->format, s->type);
    x.result_r = int64_t(r) - res->row_offset;
    x.result_row = res->rows[x.result_r];
    x.result_col = res->col_offset;
    x.result_pixel = vek_image_pixel_size(res->format, res->type);
    x.transform = w.transform;
    x.transform_error = w.transform_error;
    x.counter = w.counter;
    return x;
}

// Bilinear weights: w00 = (1 - fy)(1 - fx), w10 = (1 - fy) fx, w01 = fy (1 - fx), w11 = fy fx.
struct Weights {
    float w00, w10, w01, w11;
};

// The four neighbours of a position, in the source's pixel indices, and their weights.
struct Neighbourhood {
    int64_t i0, j0;
    Weights k;
};

WARP_INLINE bool mask_allows(const RunContext& x, const Neighbourhood& nb) {
    const Vek_Image* sm = x.source_mask;
    return !sm || (bit_at(sm, nb.j0, nb.i0) && bit_at(sm, nb.j0, nb.i0 + 1) && bit_at(sm, nb.j0 + 1, nb.i0) &&
                   bit_at(sm, nb.j0 + 1, nb.i0 + 1));
}

// True when the four neighbours lie inside the source and the source mask allows all four. The neighbourhood
// starts at trunc(s + 1) - 1 with s + 1 rounded to single precision (the floor for s >= -1).
WARP_INLINE bool interior(const RunContext& x, float px, float py, Neighbourhood* nb) {
    const float sx = px - 0.5f, sy = py - 0.5f;
    int64_t ti, tj;
    if (!truncate_in_range(sx + 1.0f, &ti) || !truncate_in_range(sy + 1.0f, &tj)) return false;
    nb->i0 = ti - 1 - x.source_col;
    nb->j0 = tj - 1 - x.source_row;
    if (nb->i0 < 0 || nb->j0 < 0 || nb->i0 >= x.last_col || nb->j0 >= x.last_row) return false;
    const float fx = sx - float(ti - 1), fy = sy - float(tj - 1);
    const float gx = 1.0f - fx, gy = 1.0f - fy;
    nb->k = Weights{gy * gx, gy * fx, fy * gx, fy * fx};
    return mask_allows(x, *nb);
}

#if defined(__SSE2__)
// Four neighbourhoods in lanes: the weights of pixel l in lane l, the first pixel in parent coordinates.
struct Quad {
    __m128 w00, w10, w01, w11;
    alignas(16) int32_t i[4], j[4];
};

// Lane l of a quad as the neighbourhood of one pixel.
WARP_INLINE Neighbourhood lane_of(const RunContext& x, const Quad& q, int l) {
    alignas(16) float w00[4], w10[4], w01[4], w11[4];
    _mm_store_ps(w00, q.w00);
    _mm_store_ps(w10, q.w10);
    _mm_store_ps(w01, q.w01);
    _mm_store_ps(w11, q.w11);
    return Neighbourhood{int64_t(q.i[l]) - x.source_col, int64_t(q.j[l]) - x.source_row,
                         Weights{w00[l], w10[l], w01[l], w11[l]}};
}

// interior() for four pixels at once, lane by lane the same operations. Returns one bit per lane whose
// neighbourhood lies inside the source (the source mask is not tested), or -1 when a position is out of range.
WARP_INLINE int interior4(const RunContext& x, const float* px, const float* py, Quad* q) {
    const __m128 half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f);
    const __m128 low = _mm_set1_ps(-2147483648.0f), high = _mm_set1_ps(2147483648.0f);
    const __m128 sx = _mm_sub_ps(_mm_loadu_ps(px), half), sy = _mm_sub_ps(_mm_loadu_ps(py), half);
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
    const int inside = x.has_interior ? (~_mm_movemask_ps(_mm_castsi128_ps(outside)) & 15) : 0;
    const __m128 fx = _mm_sub_ps(sx, _mm_cvtepi32_ps(fi)), fy = _mm_sub_ps(sy, _mm_cvtepi32_ps(fj));
    const __m128 gx = _mm_sub_ps(one, fx), gy = _mm_sub_ps(one, fy);
    q->w00 = _mm_mul_ps(gy, gx);
    q->w10 = _mm_mul_ps(gy, fx);
    q->w01 = _mm_mul_ps(fy, gx);
    q->w11 = _mm_mul_ps(fy, fx);
    _mm_store_si128(reinterpret_cast<__m128i*>(q->i), fi);
    _mm_store_si128(reinterpret_cast<__m128i*>(q->j), fj);
    return inside;
}
#endif

void clear_result_mask(const Warp& w, int32_t r, int32_t c) {
    if (w.result_mask)
        clear_bit(w.result_mask, int64_t(r) - w.result_mask->row_offset, int64_t(c) - w.result_mask->col_offset);
}

// A pixel whose neighbourhood is not usable: the nearest source pixel, where the options allow it.
void fill_nearest(const Warp& w, int32_t r, int32_t c, float x, float y) {
    const Vek_Image* s = w.source;
    const Vek_Image* fill = w.options.fill_mask;
    int64_t nc, nr;
    if ((fill || w.options.nearest_fill) && floor_in_range(x, &nc) && floor_in_range(y, &nr)) {
        nc -= s->col_offset;
        nr -= s->row_offset;
        if (nc >= 0 && nr >= 0 && nc < int64_t(s->width) && nr < int64_t(s->height)) {
            const bool take = fill ? bit_at(fill, nr, nc) : (!w.source_mask || bit_at(w.source_mask, nr, nc));
            if (take)
                bFillSinglePixel(s, uint32_t(nr), uint32_t(nc), w.result, uint32_t(int64_t(r) - w.result->row_offset),
                                 uint32_t(int64_t(c) - w.result->col_offset), w.transform, w.coefficients);
        }
    }
    clear_result_mask(w, r, c);
}

// How raw source values become unit-range floats: the weighted sum of raw values is scaled, except for
// three-channel 8-bit and 16-bit sources, which go through the 8-bit table or a rounded reciprocal.
template <class T, int N> struct UnitRange;
template <int N> struct UnitRange<uint8_t, N> {
    static float load(uint8_t v) { return N == 3 ? vek_uc_to_float_table[v] : float(v); }
    static float scale(float s) { return N == 3 ? s : s / 255.0f; }
};
template <int N> struct UnitRange<uint16_t, N> {
    static float load(uint16_t v) { return float(v); }
    static float scale(float s) { return N == 3 ? s * 1.5259022e-05f : s / 65535.0f; }
};
template <int N> struct UnitRange<uint32_t, N> {
    static float load(uint32_t v) { return float(v); }
    static float scale(float s) { return s * 2.3283064e-10f; }
};
template <int N> struct UnitRange<float, N> {
    static float load(float v) { return v; }
    static float scale(float s) { return s; }
};


// Each channel: ((w10 P10 + w00 P00) + w01 P01) + w11 P11 in single precision, then to the unit range.
template <class T, int N>
WARP_INLINE void interpolate(const RunContext& x, const Neighbourhood& nb, float* v) {
    using U = UnitRange<T, N>;
    const T* p0 = reinterpret_cast<const T*>(x.source_rows[nb.j0]) + nb.i0 * N;
    const T* p1 = reinterpret_cast<const T*>(x.source_rows[nb.j0 + 1]) + nb.i0 * N;
    const Weights& k = nb.k;
    for (int ch = 0; ch < N; ++ch) {
        const float sum = ((k.w10 * U::load(p0[N + ch]) + k.w00 * U::load(p0[ch])) + k.w01 * U::load(p1[ch])) +
                          k.w11 * U::load(p1[N + ch]);
        v[ch] = U::scale(sum);
    }
}

#if defined(__SSE2__)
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

// The neighbours at (i0, j0) with the weights given in every lane.
template <class T>
WARP_INLINE __m128 interpolate4(const RunContext& x, int64_t i0, int64_t j0, __m128 w00, __m128 w10, __m128 w01,
                                __m128 w11) {
    __m128 p00, p10, p01, p11;
    Lanes<T>::load(reinterpret_cast<const T*>(x.source_rows[j0]) + i0 * 4, &p00, &p10);
    Lanes<T>::load(reinterpret_cast<const T*>(x.source_rows[j0 + 1]) + i0 * 4, &p01, &p11);
    __m128 s = _mm_add_ps(_mm_mul_ps(w10, p10), _mm_mul_ps(w00, p00));
    s = _mm_add_ps(s, _mm_mul_ps(w01, p01));
    s = _mm_add_ps(s, _mm_mul_ps(w11, p11));
    return Lanes<T>::scale(s);
}

template <class T>
WARP_INLINE __m128 interpolate4(const RunContext& x, const Neighbourhood& nb) {
    const Weights& k = nb.k;
    return interpolate4<T>(x, nb.i0, nb.j0, _mm_set1_ps(k.w00), _mm_set1_ps(k.w10), _mm_set1_ps(k.w01),
                           _mm_set1_ps(k.w11));
}

// Lane L of a quad, its weights spread over the lanes without a trip through memory.
template <class T, int L>
WARP_INLINE __m128 interpolate4(const RunContext& x, const Quad& q) {
    constexpr int spread = _MM_SHUFFLE(L, L, L, L);
    return interpolate4<T>(x, int64_t(q.i[L]) - x.source_col, int64_t(q.j[L]) - x.source_row,
                           _mm_shuffle_ps(q.w00, q.w00, spread), _mm_shuffle_ps(q.w10, q.w10, spread),
                           _mm_shuffle_ps(q.w01, q.w01, spread), _mm_shuffle_ps(q.w11, q.w11, spread));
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
#endif

// Writes float channels straight into the result row, by the element rule of the result's type.
template <Vek_Type Dst, int N> struct FastWriter {
    using E = vek_detail::Element<Dst>;
    static WARP_INLINE unsigned char* at(const RunContext& x, int32_t c) {
        return x.result_row + uint64_t(int64_t(c) - x.result_col) * x.result_pixel;
    }
    static WARP_INLINE bool put(const RunContext& x, int32_t c, const float* v) {
        E out[N];
        for (int ch = 0; ch < N; ++ch) out[ch] = vek_detail::convert_element<Dst, VEK_TYPE_F>(v[ch]);
        std::memcpy(at(x, c), out, sizeof out);
        return true;
    }
#if defined(__SSE2__)
    // Four neighbouring four-channel pixels at once, for a source of element T.
    static constexpr bool quads = N == 4 && (Dst == VEK_TYPE_UC || Dst == VEK_TYPE_US || Dst == VEK_TYPE_F);
    template <class T> static WARP_INLINE void put_quad(const RunContext& x, int32_t c, const __m128 v[4]) {
        unsigned char* p = at(x, c);
        if constexpr (Dst == VEK_TYPE_F) {
            #pragma GCC unroll 4
            for (int l = 0; l < 4; ++l) _mm_storeu_ps(reinterpret_cast<float*>(p) + 4 * l, v[l]);
        } else {
            constexpr bool unit8 = Dst == VEK_TYPE_UC;
            const float two_to_n = unit8 ? 256.0f : 65536.0f;
            const int maximum = unit8 ? 255 : 65535;
            __m128i t[4];
            #pragma GCC unroll 4
            for (int l = 0; l < 4; ++l) {
                if constexpr (std::is_integral_v<T>) {
                    // Interpolated integer values are finite and lie in [-1e-6, 4]: truncation, then the
                    // saturating packs, give the clamp rule's result (negatives 0, from 1 up the maximum).
                    t[l] = _mm_cvttps_epi32(_mm_mul_ps(v[l], _mm_set1_ps(two_to_n)));
                } else {
                    t[l] = clamp_lanes(v[l], two_to_n, maximum);
                }
            }
            if constexpr (unit8) {
                const __m128i w01 = _mm_packs_epi32(t[0], t[1]), w23 = _mm_packs_epi32(t[2], t[3]);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(w01, w23));
            } else {
                // Signed saturation cannot pack 16-bit unsigned values: pack them shifted down by 32768.
                const __m128i shift = _mm_set1_epi32(32768), flip = _mm_set1_epi16(int16_t(0x8000));
                #pragma GCC unroll 4
                for (int l = 0; l < 4; ++l) t[l] = _mm_sub_epi32(t[l], shift);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_xor_si128(_mm_packs_epi32(t[0], t[1]), flip));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p) + 1, _mm_xor_si128(_mm_packs_epi32(t[2], t[3]), flip));
            }
        }
    }
    static WARP_INLINE bool put4(const RunContext& x, int32_t c, __m128 v) {
        unsigned char* p = at(x, c);
        if constexpr (Dst == VEK_TYPE_F) {
            _mm_storeu_ps(reinterpret_cast<float*>(p), v);
        } else if constexpr (Dst == VEK_TYPE_D) {
            _mm_storeu_pd(reinterpret_cast<double*>(p), _mm_cvtps_pd(v));
            _mm_storeu_pd(reinterpret_cast<double*>(p) + 2, _mm_cvtps_pd(_mm_movehl_ps(v, v)));
        } else if constexpr (Dst == VEK_TYPE_UC) {
            const __m128i t = clamp_lanes(v, 256.0f, 255);
            const __m128i w = _mm_packs_epi32(t, t);
            const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(w, w));
            std::memcpy(p, &bytes, 4);
        } else if constexpr (Dst == VEK_TYPE_US) {
            // Signed saturation cannot pack 16-bit unsigned values: pack them shifted down by 32768.
            const __m128i t = _mm_sub_epi32(clamp_lanes(v, 65536.0f, 65535), _mm_set1_epi32(32768));
            const __m128i w = _mm_xor_si128(_mm_packs_epi32(t, t), _mm_set1_epi16(int16_t(0x8000)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p), w);
        } else {
            float f[4];
            _mm_storeu_ps(f, v);
            return put(x, c, f);
        }
        return true;
    }
#endif
};

// The generic pixel conversion and write; also the reference that the fast writers must equal.
template <int N> struct GenericWriter {
    static bool put(const RunContext& x, int32_t c, const float* v) {
        const Warp& w = *x.w;
        Vek_Pixel p;
        p.format = w.source->format;
        p.type = VEK_TYPE_F;
        for (int ch = 0; ch < N; ++ch) p.value.f[ch] = v[ch];
        if (!vek_image_convert_pixel(&p, w.result->format, w.result->type, &p, nullptr) ||
            !vek_image_set_pix(w.result, uint32_t(x.result_r), uint32_t(int64_t(c) - x.result_col), &p)) {
            vek_err_pass(kWarp, kModule, __LINE__);
            return false;
        }
        return true;
    }
#if defined(__SSE2__)
    static bool put4(const RunContext& x, int32_t c, __m128 v) {
        float f[4];
        _mm_storeu_ps(f, v);
        return put(x, c, f);
    }
    static constexpr bool quads = false;
    template <class T> static void put_quad(const RunContext&, int32_t, const __m128*) {}
#endif
};

// Typed interpolation of one interior pixel, through the transform, into the result.
template <class T, int N, class Writer> struct TypedSource {
#if defined(__SSE2__)
    static constexpr bool quads = N == 4 && Lanes<T>::usable && Writer::quads;
    // Four neighbouring interior pixels without transform: false when they must go one by one.
    static WARP_INLINE bool sample_quad(const RunContext& x, int32_t c, const Quad& q) {
        if constexpr (quads) {
            if (x.transform_error || x.transform) return false;
            __m128 v[4];
            v[0] = interpolate4<T, 0>(x, q);
            v[1] = interpolate4<T, 1>(x, q);
            v[2] = interpolate4<T, 2>(x, q);
            v[3] = interpolate4<T, 3>(x, q);
            Writer::template put_quad<T>(x, c, v);
            if (x.counter) *x.counter += 4;
            return true;
        }
        return false;
    }
#endif
    static WARP_INLINE bool sample(const RunContext& x, int32_t, int32_t c, const Neighbourhood& nb) {
        if (x.transform_error) {
            vek_err_raise(kWarp, x.transform_error, kModule, __LINE__);
            return false;
        }
#if defined(__SSE2__)
        if constexpr (N == 4 && Lanes<T>::usable) {
            if (!x.transform) {
                if (!Writer::put4(x, c, interpolate4<T>(x, nb))) return false;
                if (x.counter) ++*x.counter;
                return true;
            }
        }
#endif
        float v[4];
        interpolate<T, N>(x, nb, v);
        if (x.transform)
            iApplyPixelValueTransform(x.transform->kind, x.w->coefficients, x.w->source->format, v, 1);
        if (!Writer::put(x, c, v)) return false;
        if (x.counter) ++*x.counter;
        return true;
    }
};

// One-bit source and result: the result bit is set where all four source bits are.
struct BitSource {
    static constexpr bool quads = false;
    static bool sample_quad(const RunContext&, int32_t, const Quad&) { return false; }
    static bool sample(const RunContext& x, int32_t, int32_t c, const Neighbourhood& nb) {
        const Warp& w = *x.w;
        const Vek_Image* s = w.source;
        if (bit_at(s, nb.j0, nb.i0) && bit_at(s, nb.j0, nb.i0 + 1) && bit_at(s, nb.j0 + 1, nb.i0) &&
            bit_at(s, nb.j0 + 1, nb.i0 + 1))
            set_bit(w.result, x.result_r, int64_t(c) - x.result_col);
        if (w.counter) ++*w.counter;
        return true;
    }
};

// A source the inline route cannot interpolate: fails at the first interior pixel.
template <int Code> struct UnsupportedSource {
    static constexpr bool quads = false;
    static bool sample_quad(const RunContext&, int32_t, const Quad&) { return false; }
    static bool sample(const RunContext&, int32_t, int32_t, const Neighbourhood&) {
        vek_err_raise(kWarp, Code, kModule, __LINE__);
        return false;
    }
};

#if defined(__SSE2__)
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
#endif

template <class Source>
bool sample_run(const Warp& w, int32_t r, int32_t c0, int n, const Run& run) {
    const RunContext x = run_context(w, r);
    auto one_pixel = [&](int k) {
        const uint8_t state = run.state[k];
        const int32_t c = c0 + k;
        if (state == PIXEL_SKIPPED) return true;
        if (state == PIXEL_NO_VALUE) {
            clear_result_mask(w, r, c);
            return true;
        }
        Neighbourhood nb;
        if (interior(x, run.x[k], run.y[k], &nb)) return Source::sample(x, r, c, nb);
        fill_nearest(w, r, c, run.x[k], run.y[k]);
        return true;
    };
    int k = 0;
#if defined(__SSE2__)
    for (; k + 4 <= n; k += 4) {
        prefetch_neighbours(x, run, k + kPrefetchAhead, n);
        uint32_t states;
        std::memcpy(&states, run.state + k, 4);
        Quad q;
        const int inside = states == 0x02020202u ? interior4(x, run.x + k, run.y + k, &q) : -1;
        if (inside < 0) {
            for (int l = k; l < k + 4; ++l)
                if (!one_pixel(l)) return false;
            continue;
        }
        if constexpr (Source::quads) {
            if (inside == 15 && !x.source_mask && Source::sample_quad(x, c0 + k, q)) continue;
        }
        for (int l = 0; l < 4; ++l) {
            const int32_t c = c0 + k + l;
            if (!((inside >> l) & 1)) {
                fill_nearest(w, r, c, run.x[k + l], run.y[k + l]);
                continue;
            }
            const Neighbourhood nb = lane_of(x, q, l);
            if (mask_allows(x, nb)) {
                if (!Source::sample(x, r, c, nb)) return false;
            } else {
                fill_nearest(w, r, c, run.x[k + l], run.y[k + l]);
            }
        }
    }
#endif
    for (; k < n; ++k)
        if (!one_pixel(k)) return false;
    return true;
}

using SampleRunFn = bool (*)(const Warp&, int32_t, int32_t, int, const Run&);

template <class T, int N>
SampleRunFn pick_writer(const Warp& w, bool allow_fast) {
    const Vek_Image* r = w.result;
    if (allow_fast && r->format == w.source->format) {
        switch (r->type) {
        case VEK_TYPE_UC: return sample_run<TypedSource<T, N, FastWriter<VEK_TYPE_UC, N>>>;
        case VEK_TYPE_US: return sample_run<TypedSource<T, N, FastWriter<VEK_TYPE_US, N>>>;
        case VEK_TYPE_UI: return sample_run<TypedSource<T, N, FastWriter<VEK_TYPE_UI, N>>>;
        case VEK_TYPE_F: return sample_run<TypedSource<T, N, FastWriter<VEK_TYPE_F, N>>>;
        case VEK_TYPE_D: return sample_run<TypedSource<T, N, FastWriter<VEK_TYPE_D, N>>>;
        default: break;
        }
    }
    return sample_run<TypedSource<T, N, GenericWriter<N>>>;
}

template <class T>
SampleRunFn pick_channels(const Warp& w, bool allow_fast) {
    switch (w.source->format) {
    case VEK_FORMAT_GL: return pick_writer<T, 1>(w, allow_fast);
    case VEK_FORMAT_RGB:
    case VEK_FORMAT_BGR: return pick_writer<T, 3>(w, allow_fast);
    default: return pick_writer<T, 4>(w, allow_fast);
    }
}

SampleRunFn pick_sampler(const Warp& w, bool allow_fast) {
    const Vek_Image* s = w.source;
    if (s->format == VEK_FORMAT_GL && s->type == VEK_TYPE_B) return sample_run<BitSource>;
    switch (s->format) {
    case VEK_FORMAT_GL:
    case VEK_FORMAT_RGB:
    case VEK_FORMAT_RGBA:
    case VEK_FORMAT_BGR:
    case VEK_FORMAT_BGRA:
        break;
    default:
        return sample_run<UnsupportedSource<VEK_ERR_ILLEGAL_IMAGE_FORMAT>>;
    }
    switch (s->type) {
    case VEK_TYPE_UC: return pick_channels<uint8_t>(w, allow_fast);
    case VEK_TYPE_US: return pick_channels<uint16_t>(w, allow_fast);
    case VEK_TYPE_UI: return pick_channels<uint32_t>(w, allow_fast);
    case VEK_TYPE_F: return pick_channels<float>(w, allow_fast);
    default: return sample_run<UnsupportedSource<VEK_ERR_ILLEGAL_IMAGE_TYPE>>;
    }
}

// Progress between rows: false when the caller asked to stop.
bool end_of_row(const Warp& w, int32_t r) {
    if (bWarpStopRequested(w.progress)) return false;
    if (r % 50 == 0 && w.progress && w.progress->report)
        w.progress->report(w.progress->user_data,
                           int((int64_t(r) - w.window.r0) * 100 / std::max<int64_t>(w.window.height, 1)));
    return true;
}

// The identity mapping of an 8-bit source into a result of the same format and type, without masks,
// displacement, transform or fills: every frame centre lands on a source centre (fx = fy = 0), the bilinear sum
// is P00 and the round trip through the unit range gives P00 back (P/255 * 256 stays within [P, P + 1 - 1/255]
// after rounding), so the interior of each row is a copy and the rest gets no value. Not so for 16 bits: near
// 65535, P/65535 * 65536 rounds up to P + 1.
bool identity_copies(const Warp& w, const warp_detail::WarpDebug& debug) {
    const Vek_Image* s = w.source;
    const Vek_Image* r = w.result;
    const ProjectiveWarpOptions& o = w.options;
    const bool small = w.window.c0 > -8388608 && int64_t(w.window.c0) + w.window.width < 8388608 &&
                       w.window.r0 > -8388608 && int64_t(w.window.r0) + w.window.height < 8388608;
    return debug.allow_fast_writers && !debug.probe && w.kind == WARP_MAPPING_IDENTITY && small && !o.displacement &&
           !w.frame_mask && !w.source_mask && !w.result_mask && !w.transform && !o.nearest_fill && !o.fill_mask &&
           s->format == r->format && s->type == VEK_TYPE_UC && r->type == VEK_TYPE_UC &&
           (s->format == VEK_FORMAT_GL || s->format == VEK_FORMAT_RGB || s->format == VEK_FORMAT_RGBA ||
            s->format == VEK_FORMAT_BGR || s->format == VEK_FORMAT_BGRA);
}

int run_identity_copy(const Warp& w) {
    const Vek_Image* s = w.source;
    const Vek_Image* res = w.result;
    const uint64_t pixel = vek_image_pixel_size(s->format, s->type);
    // Columns whose neighbourhood lies inside the source: col_offset .. col_offset + width - 2.
    const int64_t c_first = std::max<int64_t>(w.window.c0, s->col_offset);
    const int64_t c_last = std::min<int64_t>(int64_t(w.window.c0) + w.window.width - 1,
                                             int64_t(s->col_offset) + s->width - 2);
    for (int64_t r = w.window.r0; r < int64_t(w.window.r0) + w.window.height; ++r) {
        const int64_t j = r - s->row_offset;
        if (c_last >= c_first && j >= 0 && j < int64_t(s->height) - 1) {
            std::memcpy(res->rows[r - res->row_offset] + uint64_t(c_first - res->col_offset) * pixel,
                        s->rows[j] + uint64_t(c_first - s->col_offset) * pixel, uint64_t(c_last - c_first + 1) * pixel);
            if (w.counter) *w.counter += int(c_last - c_first + 1);
        }
        if (!end_of_row(w, int32_t(r))) return 1;
    }
    return 1;
}

int run_inline(Warp& w, const warp_detail::WarpDebug& debug) {
    if (identity_copies(w, debug)) return run_identity_copy(w);
    const MapRunFn map = pick_mapper(w);
    const SampleRunFn sample = pick_sampler(w, debug.allow_fast_writers);
    Run run;
    const int64_t c_end = int64_t(w.window.c0) + w.window.width;
    for (int64_t r = w.window.r0; r < int64_t(w.window.r0) + w.window.height; ++r) {
        for (int64_t c0 = w.window.c0; c0 < c_end; c0 += kRun) {
            const int n = int(std::min<int64_t>(kRun, c_end - c0));
            Failure fail;
            const int mapped = map(w, int32_t(r), int32_t(c0), n, &run, &fail);
            if (debug.probe)
                debug.probe->positions(debug.probe->user_data, int32_t(r), int32_t(c0), mapped, run.x, run.y,
                                       run.state);
            if (!sample(w, int32_t(r), int32_t(c0), mapped, run)) return 0;
            if (mapped < n) return report(fail, __LINE__);
        }
        if (!end_of_row(w, int32_t(r))) return 1;
    }
    return 1;
}

// ---- Mixed route ----------------------------------------------------------------------------------------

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
        if (slot == VEK_ERR_OUTSIDE_MODEL) return PIXEL_NO_VALUE;
        fail_with_slot(slot, fail);
        return 0;
    }
    Vek_Vector3_f q = vek_mat33f_multv3_s(&w.mapping, &p);
    slot = 0;
    if (!w.source_camera.point_add_distortion(&w.source_camera, &q, &q, source_hint, &slot)) {
        if (slot == VEK_ERR_OUTSIDE_MODEL) return PIXEL_NO_VALUE;
        fail_with_slot(slot, fail);
        return 0;
    }
    *x = q.x;
    *y = q.y;
    return PIXEL_MAPPED;
}

void clear_mask_pixel(Vek_Image* mask, int32_t r, int32_t c) {
    if (mask)
        vek_image_set_pix_zero(mask, warp_detail::index_or_refused(int64_t(r) - mask->row_offset, mask->height),
                               warp_detail::index_or_refused(int64_t(c) - mask->col_offset, mask->width));
}

int run_mixed(Warp& w) {
    Vek_PositionState_f frame_hint{}, source_hint{}, frame_saved{}, source_saved{};
    const Vek_Image* fm = w.frame_mask;
    const int alpha_weighting = w.options.alpha_weighting && vek_image_has_alpha_channel(w.source) ? 1 : 0;
    const ProjectiveWarpOptions& o = w.options;
    for (int64_t r64 = w.window.r0; r64 < int64_t(w.window.r0) + w.window.height; ++r64) {
        const int32_t r = int32_t(r64);
        if (r != w.window.r0) {
            frame_hint = frame_saved;
            source_hint = source_saved;
        }
        for (int64_t c64 = w.window.c0; c64 < int64_t(w.window.c0) + w.window.width; ++c64) {
            const int32_t c = int32_t(c64);
            if (fm && !o.ignore_masks &&
                vek_image_get_pix_zero(fm, uint32_t(int64_t(r) - fm->row_offset), uint32_t(int64_t(c) - fm->col_offset)))
                continue;
            float x, y;
            Failure fail;
            const uint8_t s = map_mixed(w, r, c, &frame_hint, &source_hint, &x, &y, &fail);
            if (!s) return report(fail, __LINE__);
            if (s == PIXEL_NO_VALUE) {
                clear_mask_pixel(w.result_mask, r, c);
                continue;
            }
            const Vek_Vector3_f point{x, y, w.source_zh};
            if (!bFillMixedPixel(w.source, w.source_mask, &point, fm, &w.inverse, w.kind, w.frame_zh, w.result,
                                 w.result_mask, r, c, w.transform, w.coefficients, o.blur_matrices, alpha_weighting,
                                 o.invert_alpha, o.blend, o.ignore_masks, w.counter, o.divide_by_alpha)) {
                clear_mask_pixel(w.result_mask, r, c);
                continue;
            }
            if (c == w.window.c0) {
                frame_saved = frame_hint;
                source_saved = source_hint;
            }
        }
        if (!end_of_row(w, r)) return 1;
    }
    return 1;
}

// ---- Set-up -----------------------------------------------------------------------------------------------

bool same_size(const Vek_Image* a, const Vek_Image* b) { return a->width == b->width && a->height == b->height; }

// Refusals made before anything is written: arguments the routes could not use safely.
int check_arguments(const Vek_Image* frame_mask, const Vek_Camera* frame_camera, const Vek_Image* source,
                    const Vek_Image* source_mask, const Vek_Camera* source_camera, const ProjectiveWarpOptions& o,
                    const Vek_Image* result, const Vek_Image* result_mask) {
    if (!result || !frame_camera || !source_camera || (result_mask && !frame_mask) || !source->rows ||
        (!result->rows && !result->bit_rows))
        return VEK_ERR_ILLEGAL_ARGUMENT;
    if ((source_mask && !same_size(source_mask, source)) || (o.fill_mask && !same_size(o.fill_mask, source)))
        return VEK_ERR_ILLEGAL_ARGUMENT;
    if (o.mixed_sampling) return 0;
    // The inline route reads and writes masks and one-bit images through their bit arrays.
    if (source->format == VEK_FORMAT_GL && source->type == VEK_TYPE_B && !is_one_bit(result))
        return VEK_ERR_ILLEGAL_IMAGE_TYPE;
    if ((source->type == VEK_TYPE_B && !is_one_bit(source)) || (frame_mask && !is_one_bit(frame_mask)) ||
        (source_mask && !is_one_bit(source_mask)) || (o.fill_mask && !is_one_bit(o.fill_mask)))
        return VEK_ERR_ILLEGAL_IMAGE_TYPE;
    return 0;
}

bool is_fisheye(int32_t type) { return type >= VEK_CAMERA_STEREOGRAPHIC && type <= VEK_CAMERA_EQUI_SOLID_ANGLE; }

int displacement_error(const Vek_Image* d, uint64_t* pixel_size) {
    if (!d) return 0;
    uint64_t element;
    switch (d->type) {
    case VEK_TYPE_I:
    case VEK_TYPE_F: element = 4; break;
    case VEK_TYPE_D: element = 8; break;
    default: return VEK_ERR_ILLEGAL_IMAGE_TYPE;
    }
    *pixel_size = vek_image_pixel_size(d->format, d->type);
    if (!d->rows || *pixel_size < 2 * element) return VEK_ERR_ILLEGAL_IMAGE_FORMAT;
    return 0;
}

// Step of the bounding restriction: the frame-grid position of a corner of the source window, truncated.
bool corner_to_frame(const Warp& w, float cx, float cy, int64_t* fc, int64_t* fr) {
    float x = cx, y = cy;
    if (w.kind == WARP_MAPPING_PROJECTIVE) {
        const Vek_Vector3_f p{cx, cy, w.source_zh};
        const Vek_Vector3_f q = vek_mat33f_multv3_s(&w.inverse, &p);
        if (q.z <= 0.0f) return false;
        x = q.x * w.frame_zh / q.z;
        y = q.y * w.frame_zh / q.z;
    } else if (w.kind == WARP_MAPPING_AFFINE) {
        const Vek_Matrix23_f inv = first_two_rows(w.inverse);
        const Vek_Vector2_f p{cx, cy};
        const Vek_Vector2_f q = vek_mat23f_multv2h_s(&inv, &p, w.source_zh);
        const float ratio = w.frame_zh / w.source_zh;
        x = q.x * ratio;
        y = q.y * ratio;
    }
    // A corner without a finite 32-bit position abandons the restriction like a corner behind the camera.
    return truncate_in_range(x, fc) && truncate_in_range(y, fr);
}

// Limits W to the frame pixels that the source window can reach; false when nothing remains.
bool restrict_to_source(const Warp& w, const Vek_ImageWindow& v, Vek_ImageWindow* window) {
    const float xs[2] = {float(v.c0), float(int64_t(v.c0) + v.width)};
    const float ys[2] = {float(v.r0), float(int64_t(v.r0) + v.height)};
    int64_t c_min = 2147483647, c_max = -2147483647, r_min = 2147483647, r_max = -2147483647;
    for (float cy : ys)
        for (float cx : xs) {
            int64_t fc, fr;
            if (!corner_to_frame(w, cx, cy, &fc, &fr)) return true;
            c_min = std::min(c_min, fc);
            c_max = std::max(c_max, fc);
            r_min = std::min(r_min, fr);
            r_max = std::max(r_max, fr);
        }
    return bClipWindowToRange(window, int32_t(c_min), int32_t(c_max), int32_t(r_min), int32_t(r_max)) != 0;
}

} // namespace

void vWindowOfImage(Vek_ImageWindow* window, const Vek_Image* image) {
    window->c0 = image->col_offset;
    window->r0 = image->row_offset;
    window->width = clamp32(image->width);
    window->height = clamp32(image->height);
}

void vWindowToParent(Vek_ImageWindow* window, const Vek_Image* image) {
    int64_t c0 = int64_t(window->c0) + image->col_offset, w = window->width;
    int64_t r0 = int64_t(window->r0) + image->row_offset, h = window->height;
    if (c0 < 0) {
        w += c0;
        c0 = 0;
    }
    if (r0 < 0) {
        h += r0;
        r0 = 0;
    }
    if (w < 0 || h < 0) {
        *window = Vek_ImageWindow{0, 0, 0, 0};
        return;
    }
    *window = Vek_ImageWindow{clamp32(c0), clamp32(r0), clamp32(w), clamp32(h)};
}

int bClipWindowToRange(Vek_ImageWindow* window, int32_t c_min, int32_t c_max, int32_t r_min, int32_t r_max) {
    const int64_t c0 = std::max<int64_t>(window->c0, c_min);
    const int64_t c1 = std::min<int64_t>(int64_t(window->c0) + window->width - 1, c_max);
    const int64_t r0 = std::max<int64_t>(window->r0, r_min);
    const int64_t r1 = std::min<int64_t>(int64_t(window->r0) + window->height - 1, r_max);
    if (c1 < c0 || r1 < r0) {
        *window = Vek_ImageWindow{0, 0, 0, 0};
        return 0;
    }
    *window = Vek_ImageWindow{int32_t(c0), int32_t(r0), int32_t(c1 - c0 + 1), int32_t(r1 - r0 + 1)};
    return 1;
}

int bWarpStopRequested(const ProjectiveWarpProgress* progress) {
    return progress && progress->stop_requested && progress->stop_requested(progress->user_data) ? 1 : 0;
}

int bCombineHomogCameras(const Vek_Camera* frame_camera, const Vek_Matrix33* homography,
                         const Vek_Camera* source_camera, int* linear, Vek_Matrix33_f* mapping,
                         Vek_Matrix33_f* inverse, int* kind) {
    static const char* const kName = "bCombineHomogCameras";
    if (!frame_camera || !source_camera || !linear || !mapping || !kind) {
        vek_err_raise(kName, VEK_ERR_ILLEGAL_ARGUMENT, kModule, __LINE__);
        return 0;
    }
    const Vek_Matrix33 h = homography ? *homography : Vek_Matrix33{1, 0, 0, 0, 1, 0, 0, 0, 1};
    *linear = 0;
    if (frame_camera->type == VEK_CAMERA_LINEAR && source_camera->type == VEK_CAMERA_LINEAR) {
        const bool scalar = h.xx == h.yy && h.yy == h.zz && h.xy == 0 && h.xz == 0 && h.yx == 0 && h.yz == 0 &&
                            h.zx == 0 && h.zy == 0;
        const Vek_Camera& f = *frame_camera;
        const Vek_Camera& s = *source_camera;
        const bool same = frame_camera == source_camera ||
                          (f.x0 == s.x0 && f.y0 == s.y0 && f.fx == s.fx && f.fy == s.fy && f.zh == s.zh);
        *linear = 1;
        if (scalar && same) {
            *mapping = identity_f();
            if (inverse) *inverse = identity_f();
            *kind = WARP_MAPPING_IDENTITY;
            return 1;
        }
    }
    const Vek_Matrix33 kf = vek_camera_matrix_s(frame_camera);
    const Vek_Matrix33 ks = vek_camera_matrix_s(source_camera);
    Vek_Matrix33 kf_inv;
    if (!vek_mat33_invert_q(&kf, &kf_inv, nullptr)) {
        vek_err_pass(kName, kModule, __LINE__);
        return 0;
    }
    const Vek_Matrix33 hk = vek_mat33_rmult33_s(&h, &kf_inv);
    const Vek_Matrix33 c = vek_mat33_rmult33_s(&ks, &hk);
    if (!*linear || c.zx != 0 || c.zy != 0) {
        *kind = WARP_MAPPING_PROJECTIVE;
        *mapping = Vek_Matrix33_f{float(c.xx), float(c.xy), float(c.xz), float(c.yx), float(c.yy),
                                  float(c.yz), float(c.zx), float(c.zy), float(c.zz)};
    } else {
        *kind = WARP_MAPPING_AFFINE;
        if (c.zz == 0) {
            vek_err_raise(kName, VEK_ERR_DIVISION_BY_ZERO, kModule, __LINE__);
            return 0;
        }
        *mapping = Vek_Matrix33_f{float(c.xx / c.zz), float(c.xy / c.zz), float(c.xz / c.zz),
                                  float(c.yx / c.zz), float(c.yy / c.zz), float(c.yz / c.zz), 0, 0, 1};
    }
    if (!inverse) return 1;
    if (*kind == WARP_MAPPING_PROJECTIVE) {
        if (!vek_mat33f_invert_q(mapping, inverse, nullptr)) {
            vek_err_pass(kName, kModule, __LINE__);
            return 0;
        }
    } else {
        const Vek_Matrix23_f m = first_two_rows(*mapping);
        Vek_Matrix23_f inv;
        if (!vek_mat23f_invert_q(&m, 1.0f, &inv, nullptr)) {
            vek_err_pass(kName, kModule, __LINE__);
            return 0;
        }
        *inverse = with_bottom_row(inv);
    }
    return 1;
}

int warp_detail::image_projective_warp(const Vek_Image* frame, const Vek_Image* frame_mask,
                                       const Vek_Camera* frame_camera, const Vek_Image* source,
                                       const Vek_Image* source_mask, const Vek_Camera* source_camera,
                                       const Vek_Matrix33* homography, const ProjectiveWarpOptions* options,
                                       Vek_Image* result, Vek_Image* result_mask,
                                       const ProjectiveWarpProgress* progress, int* sample_counter, int copy,
                                       const WarpDebug& debug) {
    if (!frame || !source || frame->width == 0 || frame->height == 0 || source->width == 0 || source->height == 0)
        return 1;
    Warp w{};
    w.options = options ? *options : ProjectiveWarpOptions{};
    const ProjectiveWarpOptions& o = w.options;
    if (const int code = check_arguments(frame_mask, frame_camera, source, source_mask, source_camera, o, result,
                                         result_mask)) {
        vek_err_raise(kWarp, code, kModule, __LINE__);
        return 0;
    }
    // Fisheye cameras have no distortion steps: each pixel would fail and register on its own.
    if (is_fisheye(frame_camera->type) || is_fisheye(source_camera->type)) {
        vek_err_raise(kWarp, VEK_ERR_NOT_IMPLEMENTED, kModule, __LINE__);
        return 0;
    }
    if (copy && frame != result) {
        if (!vek_image_extract_q(frame, 0, 0, frame->height, frame->width, result->format, result->type, 1,
                                 result)) {
            vek_err_pass(kWarp, kModule, __LINE__);
            return 0;
        }
        result->col_offset = frame->col_offset;
        result->row_offset = frame->row_offset;
    }
    if (result_mask && (!frame_mask->copy_hook || !frame_mask->copy_hook(frame_mask, result_mask))) {
        vek_err_pass(kWarp, kModule, __LINE__);
        return 0;
    }
    if (!bCombineHomogCameras(frame_camera, homography, source_camera, &w.linear, &w.mapping, &w.inverse, &w.kind)) {
        vek_err_pass(kWarp, kModule, __LINE__);
        return 0;
    }
    w.mapping23 = first_two_rows(w.mapping);
    ConversionBlocks blocks;
    w.blocks = &blocks;
    if (!gbCamerafFromCamera(frame_camera, &w.frame_camera, &blocks.frame_grid, &blocks.frame_table) ||
        !gbCamerafFromCamera(source_camera, &w.source_camera, &blocks.source_grid, &blocks.source_table)) {
        vek_err_pass(kWarp, kModule, __LINE__);
        return 0;
    }
    // A type-13 source camera inverts its warp once per pixel: the cache of its last solution lets each pixel
    // start from its neighbour's. The block is this call's, like the table it hangs on.
    float last_solution[4] = {1e10f, 1e10f, 1e10f, 1e10f};
    if (w.source_camera.type == VEK_CAMERA_CUBIC_BSPLINE_INV && w.source_camera.model.bspline.table)
        w.source_camera.model.bspline.table->last_solution = last_solution;
    if (debug.cameras_converted) debug.cameras_converted(debug.user_data, &w.frame_camera, &w.source_camera);
    w.frame_zh = w.frame_camera.zh;
    w.source_zh = w.source_camera.zh;
    w.frame_is_unit_linear = w.frame_camera.type == VEK_CAMERA_LINEAR && w.frame_zh == 1.0f;
    w.source_is_unit_linear = w.source_camera.type == VEK_CAMERA_LINEAR && w.source_zh == 1.0f;
    w.frame_remove_run = debug.point_by_point ? nullptr : vek_cameraf_remove_distortion_run(&w.frame_camera);
    w.source_add_run = debug.point_by_point ? nullptr : vek_cameraf_add_distortion_run(&w.source_camera);
    w.affine_ratio = w.source_zh / w.frame_zh;

    if (o.value_transform) {
        const int k = o.value_transform->kind;
        if (k != PIXEL_TRANSFORM_GAIN_OFFSET && k != PIXEL_TRANSFORM_COLOUR_MATRIX &&
            k != PIXEL_TRANSFORM_CHANNEL_GAINS) {
            vek_err_raise(kWarp, VEK_ERR_ILLEGAL_TYPE, kModule, __LINE__);
            return 0;
        }
        w.transform = o.value_transform;
        for (int i = 0; i < 12; ++i) w.coefficients[i] = float(o.value_transform->coefficients[i]);
        float probe[4] = {0, 0, 0, 0};
        const int code = iApplyPixelValueTransform(k, w.coefficients, source->format, probe, 1);
        // The inline route refuses only kinds that the format does not allow; formats it cannot
        // interpolate fail on their own.
        w.transform_error = code == VEK_ERR_ILLEGAL_TYPE ? code : 0;
    }
    w.displacement_error = displacement_error(o.displacement, &w.displacement_pixel_size);

    // Frame window.
    Vek_ImageWindow win;
    if (frame_mask && !o.ignore_masks) {
        if (!vek_image_get_active_subwindow(frame_mask, &win)) {
            vek_err_pass(kWarp, kModule, __LINE__);
            return 0;
        }
        if (win.width == 0 || win.height == 0) {
            if (result_mask) vek_image_fill_zero(result_mask);
            return 1;
        }
        win.c0 = clamp32(int64_t(win.c0) + frame_mask->col_offset);
        win.r0 = clamp32(int64_t(win.r0) + frame_mask->row_offset);
        if (frame_mask == frame) frame_mask = nullptr;
    } else {
        vWindowOfImage(&win, frame);
    }
    // Pixels outside the frame mask have no bit to test: they are not visited.
    if (frame_mask) {
        Vek_ImageWindow fm;
        vWindowOfImage(&fm, frame_mask);
        vek_image_window_intersect_i(&win, &fm);
    }
    if (o.window.width != 0) vek_image_window_intersect_i(&win, &o.window);

    // Source window.
    Vek_ImageWindow v{};
    bool have_source_window = false;
    if (source_mask && !o.ignore_masks) {
        const Vek_Image* m = o.fill_mask ? o.fill_mask : source_mask;
        if (!vek_image_get_active_subwindow(m, &v)) {
            vek_err_pass(kWarp, kModule, __LINE__);
            return 0;
        }
        if (v.width == 0 || v.height == 0) {
            if (result_mask) vek_image_fill_zero(result_mask);
            return 1;
        }
        vWindowToParent(&v, m);
        have_source_window = true;
    } else if (source->col_offset >= 0 && source->row_offset >= 0) {
        vWindowOfImage(&v, source);
        have_source_window = true;
    }
    if (w.linear && !o.blur_matrices && have_source_window && !restrict_to_source(w, v, &win)) {
        if (result_mask) vek_image_fill_zero(result_mask);
        return 1;
    }
    if (source_mask == source) source_mask = nullptr;
    if (!bClipWindowToRange(&win, result->col_offset, clamp32(int64_t(result->col_offset) + result->width - 1),
                            result->row_offset, clamp32(int64_t(result->row_offset) + result->height - 1)))
        return 1;
    if (result_mask && !vek_image_mask_window(result_mask, uint32_t(int64_t(win.r0) - result_mask->row_offset),
                                              uint32_t(int64_t(win.c0) - result_mask->col_offset),
                                              uint32_t(win.height), uint32_t(win.width))) {
        vek_err_pass(kWarp, kModule, __LINE__);
        return 0;
    }

    w.frame_mask = frame_mask;
    w.source = source;
    w.source_mask = source_mask;
    w.result = result;
    w.result_mask = result_mask;
    w.progress = progress;
    w.counter = sample_counter;
    w.window = win;
    return o.mixed_sampling ? run_mixed(w) : run_inline(w, debug);
}

int bImageProjectiveWarp(const Vek_Image* frame, const Vek_Image* frame_mask, const Vek_Camera* frame_camera,
                         const Vek_Image* source, const Vek_Image* source_mask, const Vek_Camera* source_camera,
                         const Vek_Matrix33* homography, const ProjectiveWarpOptions* options, Vek_Image* result,
                         Vek_Image* result_mask, const ProjectiveWarpProgress* progress, int* sample_counter,
                         int copy) {
    return warp_detail::image_projective_warp(frame, frame_mask, frame_camera, source, source_mask, source_camera,
                                              homography, options, result, result_mask, progress, sample_counter,
                                              copy, warp_detail::WarpDebug{});
}
