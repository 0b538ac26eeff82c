// The projective image warp: set-up (masks, windows, camera combination and conversion), the inline route
// (typed bilinear interpolation straight from the image rows) and the mixed route (per-pixel sampling).
#include "image/projective_warp/projective_warp.h"

#include <algorithm>
#include <cstring>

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

namespace {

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
    float x[kRun];
    float y[kRun];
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

    // The frame camera in double precision, made on the first point that needs the retry.
    bool have_double_frame;
    Vek_Camera double_frame;
    ConversionBlocks* blocks;
};

// Centre of frame pixel (c, r), moved by the displacement image where it covers the pixel.
bool pixel_centre(const Warp& w, int32_t r, int32_t c, float* x, float* y, Failure* fail) {
    *x = float(double(c) + 0.5);
    *y = float(double(r) + 0.5);
    const Vek_Image* d = w.options.displacement;
    if (!d) return true;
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

enum MapMode { MAP_IDENTITY, MAP_AFFINE, MAP_PROJECTIVE, MAP_CAMERAS };

// Inline route: frame pixel (c, r) to its source position. Returns the pixel state, or 0 on failure.
template <MapMode Mode>
inline uint8_t map_inline(Warp& w, int32_t r, int32_t c, float* x, float* y, Failure* fail) {
    if (!pixel_centre(w, r, c, x, y, fail)) return 0;
    if constexpr (Mode == MAP_AFFINE) {
        const Vek_Vector2_f p{*x, *y};
        const Vek_Vector2_f q = vek_mat23f_multv2h_s(&w.mapping23, &p, w.frame_zh);
        *x = q.x * w.affine_ratio;
        *y = q.y * w.affine_ratio;
    } else if constexpr (Mode == MAP_PROJECTIVE) {
        const Vek_Vector3_f p{*x, *y, w.frame_zh};
        const Vek_Vector3_f q = vek_mat33f_multv3_s(&w.mapping, &p);
        if (q.z <= 0.0f) return PIXEL_NO_VALUE;
        *x = q.x * w.source_zh / q.z;
        *y = q.y * w.source_zh / q.z;
    } else if constexpr (Mode == MAP_CAMERAS) {
        Vek_Vector3_f p{*x, *y, w.frame_zh};
        int slot = 0;
        const int ok = w.frame_camera.point_remove_distortion(&w.frame_camera, &p, &p, nullptr, &slot);
        switch (fault_of(ok, slot)) {
        case CameraFault::outside:
            return PIXEL_NO_VALUE;
        case CameraFault::no_solution: {
            const uint8_t s = retry_in_double(w, &p, *x, *y, fail);
            if (s != PIXEL_MAPPED) return s;
            break;
        }
        default: // other failures leave the point as the operation left it
            break;
        }
        Vek_Vector3_f q = vek_mat33f_multv3_s(&w.mapping, &p);
        slot = 0;
        const int added = w.source_camera.point_add_distortion(&w.source_camera, &q, &q, nullptr, &slot);
        if (!added) {
            if (slot == VEK_ERR_OUTSIDE_MODEL) return PIXEL_NO_VALUE;
            fail_with_slot(slot, fail);
            return 0;
        }
        *x = q.x;
        *y = q.y;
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
        const uint8_t s = map_inline<Mode>(w, r, c, &run->x[k], &run->y[k], fail);
        if (!s) return k;
        run->state[k] = s;
    }
    return n;
}

using MapRunFn = int (*)(Warp&, int32_t, int32_t, int, Run*, Failure*);

MapRunFn pick_mapper(const Warp& w) {
    if (w.kind == WARP_MAPPING_IDENTITY) return map_run<MAP_IDENTITY>;
    if (w.kind == WARP_MAPPING_AFFINE) return map_run<MAP_AFFINE>;
    return w.linear ? map_run<MAP_PROJECTIVE> : map_run<MAP_CAMERAS>;
}

// ---- Inline sampling ----------------------------------------------------------------------------------

// The four neighbours of a position, in the source's pixel indices.
struct Neighbourhood {
    int64_t i0, j0;
    float fx, fy;
};

// True when the four neighbours lie inside the source and the source mask allows all four.
inline bool interior(const Warp& w, float x, float y, Neighbourhood* nb) {
    const float sx = x - 0.5f, sy = y - 0.5f;
    int64_t ti, tj;
    if (!truncate_in_range(sx + 1.0f, &ti) || !truncate_in_range(sy + 1.0f, &tj)) return false;
    const Vek_Image* s = w.source;
    nb->i0 = ti - 1 - s->col_offset;
    nb->j0 = tj - 1 - s->row_offset;
    if (nb->i0 < 0 || nb->j0 < 0 || nb->i0 >= int64_t(s->width) - 1 || nb->j0 >= int64_t(s->height) - 1) return false;
    nb->fx = sx - float(ti - 1);
    nb->fy = sy - float(tj - 1);
    const Vek_Image* sm = w.source_mask;
    return !sm || (bit_at(sm, nb->j0, nb->i0) && bit_at(sm, nb->j0, nb->i0 + 1) && bit_at(sm, nb->j0 + 1, nb->i0) &&
                   bit_at(sm, nb->j0 + 1, nb->i0 + 1));
}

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

template <class T, int N>
inline void interpolate(const Vek_Image* s, const Neighbourhood& nb, float* v) {
    using U = UnitRange<T, N>;
    const T* p0 = reinterpret_cast<const T*>(s->rows[nb.j0]) + nb.i0 * N;
    const T* p1 = reinterpret_cast<const T*>(s->rows[nb.j0 + 1]) + nb.i0 * N;
    const float gx = 1.0f - nb.fx, gy = 1.0f - nb.fy;
    const float w00 = gy * gx, w10 = gy * nb.fx, w01 = nb.fy * gx, w11 = nb.fy * nb.fx;
    for (int ch = 0; ch < N; ++ch) {
        const float sum = ((w10 * U::load(p0[N + ch]) + w00 * U::load(p0[ch])) + w01 * U::load(p1[ch])) +
                          w11 * U::load(p1[N + ch]);
        v[ch] = U::scale(sum);
    }
}

// Writes N float channels straight into the result row, by the element rule of the result's type.
template <Vek_Type Dst, int N> struct FastWriter {
    static bool write(const Warp& w, int64_t rr, int64_t rc, const float* v) {
        using E = vek_detail::Element<Dst>;
        E* out = reinterpret_cast<E*>(w.result->rows[rr]) + rc * N;
        for (int ch = 0; ch < N; ++ch) out[ch] = vek_detail::convert_element<Dst, VEK_TYPE_F>(v[ch]);
        return true;
    }
};

// The generic pixel conversion and write; also the reference that the fast writers must equal.
template <int N> struct GenericWriter {
    static bool write(const Warp& w, int64_t rr, int64_t rc, const float* v) {
        Vek_Pixel p;
        p.format = w.source->format;
        p.type = VEK_TYPE_F;
        for (int ch = 0; ch < N; ++ch) p.value.f[ch] = v[ch];
        if (!vek_image_convert_pixel(&p, w.result->format, w.result->type, &p, nullptr) ||
            !vek_image_set_pix(w.result, uint32_t(rr), uint32_t(rc), &p)) {
            vek_err_pass(kWarp, kModule, __LINE__);
            return false;
        }
        return true;
    }
};

// Typed interpolation of one interior pixel, through the transform, into the result.
template <class T, int N, class Writer> struct TypedSource {
    static bool sample(const Warp& w, int32_t r, int32_t c, const Neighbourhood& nb) {
        if (w.transform_error) {
            vek_err_raise(kWarp, w.transform_error, kModule, __LINE__);
            return false;
        }
        float v[4];
        interpolate<T, N>(w.source, nb, v);
        if (w.transform) iApplyPixelValueTransform(w.transform->kind, w.coefficients, w.source->format, v, 1);
        if (!Writer::write(w, int64_t(r) - w.result->row_offset, int64_t(c) - w.result->col_offset, v)) return false;
        if (w.counter) ++*w.counter;
        return true;
    }
};

// One-bit source and result: the result bit is set where all four source bits are.
struct BitSource {
    static bool sample(const Warp& w, int32_t r, int32_t c, const Neighbourhood& nb) {
        const Vek_Image* s = w.source;
        if (bit_at(s, nb.j0, nb.i0) && bit_at(s, nb.j0, nb.i0 + 1) && bit_at(s, nb.j0 + 1, nb.i0) &&
            bit_at(s, nb.j0 + 1, nb.i0 + 1))
            set_bit(w.result, int64_t(r) - w.result->row_offset, int64_t(c) - w.result->col_offset);
        if (w.counter) ++*w.counter;
        return true;
    }
};

// A source the inline route cannot interpolate: fails at the first interior pixel.
template <int Code> struct UnsupportedSource {
    static bool sample(const Warp&, int32_t, int32_t, const Neighbourhood&) {
        vek_err_raise(kWarp, Code, kModule, __LINE__);
        return false;
    }
};

template <class Source>
bool sample_run(const Warp& w, int32_t r, int32_t c0, int n, const Run& run) {
    for (int k = 0; k < n; ++k) {
        const uint8_t state = run.state[k];
        if (state == PIXEL_SKIPPED) continue;
        const int32_t c = c0 + k;
        if (state == PIXEL_NO_VALUE) {
            clear_result_mask(w, r, c);
            continue;
        }
        Neighbourhood nb;
        if (interior(w, run.x[k], run.y[k], &nb)) {
            if (!Source::sample(w, r, c, nb)) return false;
        } else {
            fill_nearest(w, r, c, run.x[k], run.y[k]);
        }
    }
    return true;
}

using SampleRunFn = bool (*)(const Warp&, int32_t, int32_t, int, const Run&);

template <class T, int N>
SampleRunFn pick_writer(const Warp& w, bool allow_fast) {
    const Vek_Image* r = w.result;
    if (allow_fast && r->format == w.source->format && r->rows) {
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

int run_inline(Warp& w, const warp_detail::WarpDebug& debug) {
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
    if (!pixel_centre(w, r, c, x, y, fail)) return 0;
    if (w.kind == WARP_MAPPING_AFFINE) {
        const Vek_Vector2_f p{*x, *y};
        const Vek_Vector2_f q = vek_mat23f_multv2h_s(&w.mapping23, &p, w.frame_zh);
        *x = q.x * w.affine_ratio;
        *y = q.y * w.affine_ratio;
    } else if (w.kind == WARP_MAPPING_PROJECTIVE && w.linear) {
        const Vek_Vector3_f p{*x, *y, w.frame_zh};
        const Vek_Vector3_f q = vek_mat33f_multv3_s(&w.mapping, &p);
        *x = q.x * w.source_zh / q.z;
        *y = q.y * w.source_zh / q.z;
    } else if (w.kind == WARP_MAPPING_PROJECTIVE) {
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
    }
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
    if (debug.cameras_converted) debug.cameras_converted(debug.user_data, &w.frame_camera, &w.source_camera);
    w.frame_zh = w.frame_camera.zh;
    w.source_zh = w.source_camera.zh;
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
