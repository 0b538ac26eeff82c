// Private records of the projective warp, shared by its stages: the set-up fills a Warp, the camera stages map
// runs of frame pixels to source positions, the sampler interpolates them into the result.
#pragma once

#include <algorithm>
#include <cstdint>

#include "image/projective_warp/projective_warp.h"
#include "image/projective_warp/projective_warp_detail.h"
#include "image/projective_warp/warp_index.h"
#include "vekmath/common/vek_alloc.h"
#include "vekmath/common/vek_err.h"
#include "vekmath/linalg/fixed_records.h"
#include "vekmath/vision/camera_bspline_warp.h"
#include "vekmath/vision/camera_model.h"

#define WARP_INLINE __attribute__((always_inline)) inline

namespace warp_detail {

inline constexpr const char* kModule = ".\\image\\projective_warp";
inline constexpr const char* kWarp = "bImageProjectiveWarp";

inline int32_t clamp32(int64_t v) { return int32_t(std::min<int64_t>(std::max<int64_t>(v, INT32_MIN), INT32_MAX)); }

inline bool is_one_bit(const Vek_Image* image) {
    return image->format == VEK_FORMAT_GL && image->type == VEK_TYPE_B && image->bit_rows;
}

inline bool bit_at(const Vek_Image* mask, int64_t row, int64_t column) {
    return (mask->bit_rows[row].data[column >> 5] >> (column & 31)) & 1u;
}

inline void set_bit(Vek_Image* image, int64_t row, int64_t column) {
    image->bit_rows[row].data[column >> 5] |= 1u << (column & 31);
}

inline void clear_bit(Vek_Image* image, int64_t row, int64_t column) {
    image->bit_rows[row].data[column >> 5] &= ~(1u << (column & 31));
}

inline Vek_Matrix33_f identity_f() { return Vek_Matrix33_f{1, 0, 0, 0, 1, 0, 0, 0, 1}; }

inline Vek_Matrix23_f first_two_rows(const Vek_Matrix33_f& m) {
    return Vek_Matrix23_f{m.xx, m.xy, m.xz, m.yx, m.yy, m.yz};
}

inline Vek_Matrix33_f with_bottom_row(const Vek_Matrix23_f& m) {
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

inline int report(const Failure& f, int line) {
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

// A camera run with a memo of solved radii (this call's own: a host renders frames on several threads at once),
// and the memo's rows where the points of frame rows r and mirror_sum - r mirror each other about the camera's
// centre: rows from first_row on whose mirror comes later in the window keep their radii and factors, row_width
// entries each (zeros read as unsolved). Without rows the memo's table alone finds the mirror across the row.
struct RadiusMemoUse {
    Vek_CameraMemoRun_f run = nullptr;
    Vek_RadiusMemo_f* memo = nullptr;
    Vek_RadiusMemo_f::Slot* rows = nullptr;
    int64_t mirror_sum = 0, first_row = 0, row_count = 0, row_width = 0;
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
    Vek_CameraRowRun_f source_add_row; // the addition on a row's plain centres, where the type has it
    // The frame camera's removal and the source camera's addition with this call's memos of solved radii,
    // where the cameras have them.
    RadiusMemoUse frame_memo;
    RadiusMemoUse source_memo;

    // The sampler may take eight pixels at once in AVX2 lanes.
    bool wide_lanes;
    // The frame camera in double precision, made on the first point that needs the retry.
    bool have_double_frame;
    Vek_Camera double_frame;
    ConversionBlocks* blocks;
};

// ---- Stages ---------------------------------------------------------------------------------------------

// Camera stages (warp_camera_stages.cpp): a run of row r from column c0 to source positions; returns how many
// pixels were mapped before a failure.
using MapRunFn = int (*)(Warp&, int32_t, int32_t, int, Run*, Failure*);
MapRunFn pick_mapper(const Warp& w);

// The mixed route's mapping of one pixel, with the distortion hints and without the retry. Returns the pixel
// state, or 0 on failure.
uint8_t map_mixed(Warp& w, int32_t r, int32_t c, Vek_PositionState_f* frame_hint, Vek_PositionState_f* source_hint,
                  float* x, float* y, Failure* fail);

// Sampler (warp_sampler.cpp): interpolates a mapped run into the result; false on failure (registered).
using SampleRunFn = bool (*)(const Warp&, int32_t, int32_t, int, const Run&);
SampleRunFn pick_sampler(const Warp& w, bool allow_fast);
// True when the processor runs AVX2 and `allowed` (the internal switch that keeps the sampler to four-pixel
// lanes, as on a processor without AVX2).
bool wide_lanes_usable(bool allowed);

// Routes (warp_routes.cpp), run once the set-up has filled the Warp.
int run_inline(Warp& w, const WarpDebug& debug);
int run_mixed(Warp& w);

} // namespace warp_detail
