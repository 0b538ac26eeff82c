// The projective image warp's set-up: argument checks, camera combination and conversion, the frame and source
// windows; then one of the routes (warp_routes.cpp). Also the window helpers.
#include "image/projective_warp/projective_warp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

#include "Pelmor/camera_precision.h"
#include "image/projective_warp/warp_internal.h"
#include "vekmath/image/image_access.h"
#include "vekmath/image/image_extract.h"
#include "vekmath/image/image_mask.h"
#include "vekmath/image/image_window.h"
#include "vekmath/linalg/mat23.h"
#include "vekmath/linalg/mat33.h"

using namespace warp_detail;

namespace {

bool same_size(const Vek_Image* a, const Vek_Image* b) { return a->width == b->width && a->height == b->height; }
bool has_no_pixels(const Vek_Image* image) { return image->width == 0 || image->height == 0; }

// Refusals made before anything is written: arguments the routes could not use safely.
int check_arguments(const Vek_Image* frame_mask, const Vek_Camera* frame_camera, const Vek_Image* source,
                    const Vek_Image* source_mask, const Vek_Camera* source_camera, const ProjectiveWarpOptions& o,
                    const Vek_Image* result, const Vek_Image* result_mask, bool result_stays_empty) {
    if (!result || !frame_camera || !source_camera || (result_mask && !frame_mask) || !source->rows)
        return VEK_ERR_ILLEGAL_ARGUMENT;
    // A result without pixels is never written (the visit clips to nothing), so it needs no rows.
    if (!result_stays_empty && !result->rows && !result->bit_rows) return VEK_ERR_ILLEGAL_ARGUMENT;
    if ((source_mask && !same_size(source_mask, source)) || (o.fill_mask && !same_size(o.fill_mask, source)))
        return VEK_ERR_ILLEGAL_ARGUMENT;
    if (o.mixed_sampling) return 0;
    // The inline route reads and writes masks and one-bit images through their bit arrays.
    if (source->format == VEK_FORMAT_GL && source->type == VEK_TYPE_B && !result_stays_empty && !is_one_bit(result))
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

// Twice a coordinate as a whole number: a principal point on a pixel centre or between two. Pixels mirrored
// about it then have the same radius bit for bit, and a memo finds the second of each pair.
bool on_half_pixel_grid(float centre) {
    const float twice = 2 * centre;
    return std::fabs(twice) < 8388608.0f && twice == std::floor(twice);
}

struct MemoRowsRelease {
    void operator()(Vek_RadiusMemo_f::Slot* rows) const { std::free(rows); }
};
using MemoRows = std::unique_ptr<Vek_RadiusMemo_f::Slot, MemoRowsRelease>;

// The memo's rows for points that mirror about frame row coordinate `twice_axis` / 2: rows r of the window
// above their mirror row (r < mirror_sum - r) that lies in the window keep their entries; the rest keep none.
// Zeroed memory reads as unsolved. No memory: no rows, the same result.
MemoRows plan_memo_rows(const Warp& w, float twice_axis, RadiusMemoUse* use) {
    if (!on_half_pixel_grid(twice_axis / 2)) return nullptr;
    // Pixel centres r + 0.5 and r' + 0.5 mirror about the axis when r + r' = 2 axis - 1.
    const int64_t sum = int64_t(twice_axis) - 1;
    const int64_t top = w.window.r0, bottom = int64_t(w.window.r0) + w.window.height - 1;
    const int64_t first = std::max(top, sum - bottom);
    const int64_t below = sum - 1; // 2 r <= sum - 1: r is at most its half, rounded down
    const int64_t last = std::min(bottom, below / 2 - (below < 0 && below % 2 ? 1 : 0));
    const int64_t rows = last - first + 1, width = w.window.width;
    constexpr int64_t kMaxEntries = int64_t(1) << 23; // 64 MB
    if (rows <= 0 || width <= 0 || rows > kMaxEntries / width) return nullptr;
    auto* memory =
        static_cast<Vek_RadiusMemo_f::Slot*>(std::calloc(size_t(rows * width), sizeof(Vek_RadiusMemo_f::Slot)));
    if (!memory) return nullptr;
    use->rows = memory;
    use->mirror_sum = sum;
    use->first_row = first;
    use->row_count = rows;
    use->row_width = width;
    return MemoRows(memory);
}

// Twice the frame row about which the source camera sees mirrored points, or NaN when it sees none: the frame
// camera leaves pixel centres as they are and the mapping only moves them, so a centred source camera sees the
// rows mirrored about its centre less the move. A residue of the double-precision combination of the cameras
// is rounded away: the rows only say where to look, an entry counts only for the very radius it was solved for.
float source_mirror_axis(const Warp& w) {
    const Vek_Matrix33_f& m = w.mapping;
    const float nan = std::nanf("");
    if (!w.frame_is_unit_linear || w.options.displacement || m.xx != 1 || m.yy != 1 || m.zz != 1 || m.xy != 0 ||
        m.yx != 0 || m.zx != 0 || m.zy != 0)
        return nan;
    const double twice = 2 * (double(w.source_camera.y0) - double(m.yz) * w.frame_zh);
    const double whole = std::nearbyint(twice);
    return std::fabs(twice - whole) < 1e-3 ? float(whole) : nan;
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
    // The copy flag gives the result the frame's pixels; otherwise an empty result stays empty.
    const bool result_stays_empty = result && has_no_pixels(result) && !(copy && frame != result);
    if (const int code = check_arguments(frame_mask, frame_camera, source, source_mask, source_camera, o, result,
                                         result_mask, result_stays_empty)) {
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
    w.wide_lanes = wide_lanes_usable(debug.wide_lanes);
    w.frame_remove_run =
        debug.point_by_point ? nullptr : vek_cameraf_remove_distortion_run(&w.frame_camera, w.wide_lanes);
    w.source_add_run = debug.point_by_point ? nullptr : vek_cameraf_add_distortion_run(&w.source_camera, w.wide_lanes);
    w.source_add_row = w.source_add_run ? vek_cameraf_add_distortion_row_run(&w.source_camera, w.wide_lanes) : nullptr;
    // The memos are this call's own: a host renders frames on several threads at once. Where no mirrored
    // pixels meet (a principal point off the half-pixel grid, a mapping that turns the frame), the table alone
    // finds the radii that repeat, and the memo runs still take their lanes.
    std::unique_ptr<Vek_RadiusMemo_f> frame_memo, source_memo;
    if (w.frame_remove_run) {
        w.frame_memo.run = vek_cameraf_remove_distortion_memo_run(&w.frame_camera);
        if (w.frame_memo.run) frame_memo.reset(new (std::nothrow) Vek_RadiusMemo_f);
        w.frame_memo.memo = frame_memo.get();
    }
    if (w.source_add_run) {
        w.source_memo.run = vek_cameraf_add_distortion_memo_run(&w.source_camera);
        if (w.source_memo.run) source_memo.reset(new (std::nothrow) Vek_RadiusMemo_f);
        w.source_memo.memo = source_memo.get();
    }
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
    // An empty result is tested apart: its last column or row, offset - 1, cannot be clamped at the grid's edge.
    if (has_no_pixels(result) ||
        !bClipWindowToRange(&win, result->col_offset, clamp32(int64_t(result->col_offset) + result->width - 1),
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
    // The memos' rows for the upper half of a frame centred down the rows too, if the memory is there.
    MemoRows frame_rows, source_rows;
    if (!o.mixed_sampling) {
        if (w.frame_memo.memo) frame_rows = plan_memo_rows(w, 2 * w.frame_camera.y0, &w.frame_memo);
        if (w.source_memo.memo) source_rows = plan_memo_rows(w, source_mirror_axis(w), &w.source_memo);
    }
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