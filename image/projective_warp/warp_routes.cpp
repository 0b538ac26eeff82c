// The warp's two routes over the frame window: the inline route (runs mapped, then sampled; with the plain
// copy of the 8-bit identity) and the mixed route (per-pixel coverage sampling).
#include <cstring>

#include "image/projective_warp/warp_internal.h"
#include "vekmath/image/image_access.h"
#include "vekmath/image/image_window.h"

namespace warp_detail {
namespace {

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
bool identity_copies(const Warp& w, const WarpDebug& debug) {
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

} // namespace

int run_inline(Warp& w, const WarpDebug& debug) {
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

namespace {

void clear_mask_pixel(Vek_Image* mask, int32_t r, int32_t c) {
    if (mask)
        vek_image_set_pix_zero(mask, warp_detail::index_or_refused(int64_t(r) - mask->row_offset, mask->height),
                               warp_detail::index_or_refused(int64_t(c) - mask->col_offset, mask->width));
}

} // namespace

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

} // namespace warp_detail
