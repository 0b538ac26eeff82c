// The warp's two routes over the frame window: the inline route (runs mapped, then sampled; with the plain
// copy of the identity) and the mixed route (per-pixel coverage sampling).
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The identity mapping of a source into a result of the same format and type, without masks, displacement,
// transform or fills, puts every frame centre on a source centre (fx = fy = 0): the interpolation is
// top + 0 (bottom - top) with top = P00 + 0 (P10 - P00), which is P00 for every interior pixel whose neighbours
// make it so.
//  - 8 bits: always; the round trip through the unit range gives P00 back (P/255 * 256 stays within
//    [P, P + 1 - 1/255] after rounding).
//  - 16 bits: always; near 65535 P/65535 * 65536 rounds up to P + 1, so the sampler takes a centre's code itself
//    (kCentreTakesCode), which the copy gives too.
//  - float: where every difference of neighbours is finite (0 inf is NaN), as it is below 2^127 in magnitude, and
//    P00 is not -0 (-0 + +0 is +0), so a row is copied only when its two source rows pass that test, and sampled
//    otherwise.
enum class IdentityCopy { none, bytes, checked_floats };

IdentityCopy identity_copy_kind(const Warp& w, const WarpDebug& debug) {
    const Vek_Image* s = w.source;
    const Vek_Image* r = w.result;
    const ProjectiveWarpOptions& o = w.options;
    const bool small = w.window.c0 > -8388608 && int64_t(w.window.c0) + w.window.width < 8388608 &&
                       w.window.r0 > -8388608 && int64_t(w.window.r0) + w.window.height < 8388608;
    const bool plain = debug.allow_fast_writers && !debug.probe && w.kind == WARP_MAPPING_IDENTITY && small &&
                       !o.displacement && !w.frame_mask && !w.source_mask && !w.result_mask && !w.transform &&
                       !o.nearest_fill && !o.fill_mask && s->format == r->format && s->type == r->type &&
                       (s->format == VEK_FORMAT_GL || s->format == VEK_FORMAT_RGB ||
                        s->format == VEK_FORMAT_RGBA || s->format == VEK_FORMAT_BGR || s->format == VEK_FORMAT_BGRA);
    if (!plain) return IdentityCopy::none;
    if (s->type == VEK_TYPE_UC || s->type == VEK_TYPE_US) return IdentityCopy::bytes;
    if (s->type == VEK_TYPE_F) return IdentityCopy::checked_floats;
    return IdentityCopy::none;
}

// What the identity copy needs to know of a source row's floats: whether all are moderate, below 2^127 in
// magnitude (so that the differences of any two are finite; NaN and the infinities are not), and whether all but
// the last pixel's are also not -0.
struct FloatRowTest {
    bool moderate = false, moderate_and_not_negative_zero = false;
};

FloatRowTest test_float_row(const unsigned char* bytes, uint64_t count, uint64_t last_pixel) {
    const uint64_t head = count - last_pixel;
    uint64_t k = 0;
    bool large = false, negative_zero = false;
#if defined(__SSE2__)
    // An exponent field of 254 or 255: 2^127 and beyond, the infinities and NaN.
    const __m128i exponent = _mm_set1_epi32(0x7f000000), minus_zero = _mm_set1_epi32(int32_t(0x80000000u));
    __m128i any_large = _mm_setzero_si128(), any_negative_zero = _mm_setzero_si128();
    for (; k + 4 <= head; k += 4) {
        // The row comes from memory: ask for lines well ahead of the loads.
        if ((k & 15) == 0) _mm_prefetch(reinterpret_cast<const char*>(bytes + 4 * k) + 4096, _MM_HINT_T0);
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 4 * k));
        any_large = _mm_or_si128(any_large, _mm_cmpeq_epi32(_mm_and_si128(x, exponent), exponent));
        any_negative_zero = _mm_or_si128(any_negative_zero, _mm_cmpeq_epi32(x, minus_zero));
    }
    large = _mm_movemask_epi8(any_large) != 0;
    negative_zero = _mm_movemask_epi8(any_negative_zero) != 0;
#endif
    for (; k < count; ++k) {
        uint32_t x;
        std::memcpy(&x, bytes + 4 * k, 4);
        large = large || (x & 0x7f000000u) == 0x7f000000u;
        negative_zero = negative_zero || (k < head && x == 0x80000000u);
    }
    return FloatRowTest{!large, !large && !negative_zero};
}

// A copy of `bytes` that writes past the caches where `streaming`.
void copy_span(unsigned char* to, const unsigned char* from, uint64_t bytes, bool streaming) {
#if defined(__SSE2__)
    if (streaming) {
        const uint64_t head = std::min<uint64_t>(bytes, (16 - (reinterpret_cast<uintptr_t>(to) & 15)) & 15);
        std::memcpy(to, from, head);
        uint64_t k = head;
        for (; k + 64 <= bytes; k += 64) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k + 16));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k + 32));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k + 48));
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + k), a);
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + k + 16), b);
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + k + 32), c);
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + k + 48), d);
        }
        std::memcpy(to + k, from + k, bytes - k);
        _mm_sfence(); // the row is in memory before anyone is told of it
        return;
    }
#endif
    std::memcpy(to, from, bytes);
}

// Maps and samples row r of the window, run by run; 0 when the warp failed (registered).
int sample_row(Warp& w, MapRunFn map, SampleRunFn sample, const WarpDebug& debug, int64_t r) {
    Run run;
    const int64_t c_end = int64_t(w.window.c0) + w.window.width;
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
    return 1;
}

// The identity route: the interior of each row copied where the copy is exact, the row sampled where not.
int run_identity_copy(Warp& w, IdentityCopy kind, const WarpDebug& debug) {
    const Vek_Image* s = w.source;
    const Vek_Image* res = w.result;
    const uint64_t pixel = vek_image_pixel_size(s->format, s->type);
    const uint64_t channels = pixel / (kind == IdentityCopy::checked_floats ? sizeof(float) : 1);
    // Columns whose neighbourhood lies inside the source: col_offset .. col_offset + width - 2.
    const int64_t c_first = std::max<int64_t>(w.window.c0, s->col_offset);
    const int64_t c_last = std::min<int64_t>(int64_t(w.window.c0) + w.window.width - 1,
                                             int64_t(s->col_offset) + s->width - 2);
    const MapRunFn map = pick_mapper(w);
    const SampleRunFn sample = pick_sampler(w, debug.allow_fast_writers);
    // A result as large as a UHD float frame is written past the caches: a store that first reads its line back
    // costs as much again. Smaller ones stay in a large last-level cache, where plain stores are faster.
    const bool streaming = uint64_t(res->height) * res->stride >= debug.streaming_copy_bytes;
    // Each source row is tested once, as the row below the pixels, and its result kept for the next row.
    int64_t tested = INT64_MIN;
    FloatRowTest below;
    const uint64_t count = uint64_t(c_last - c_first + 2) * channels;
    auto test_row = [&](int64_t j) {
        if (tested != j)
            below = test_float_row(s->rows[j] + uint64_t(c_first - s->col_offset) * pixel, count, channels);
        tested = j;
        return below;
    };
    for (int64_t r = w.window.r0; r < int64_t(w.window.r0) + w.window.height; ++r) {
        const int64_t j = r - s->row_offset;
        if (c_last >= c_first && j >= 0 && j < int64_t(s->height) - 1) {
            const unsigned char* from = s->rows[j] + uint64_t(c_first - s->col_offset) * pixel;
            bool exact = true;
            if (kind == IdentityCopy::checked_floats) {
                // P00 (moderate, not -0) and P10 (moderate) in row j, P01 and P11 (moderate) in row j + 1.
                exact = test_row(j).moderate_and_not_negative_zero && test_row(j + 1).moderate;
            }
            if (!exact) {
                if (!sample_row(w, map, sample, debug, r)) return 0;
            } else {
                copy_span(res->rows[r - res->row_offset] + uint64_t(c_first - res->col_offset) * pixel, from,
                          uint64_t(c_last - c_first + 1) * pixel, streaming);
                if (w.counter) *w.counter += int(c_last - c_first + 1);
            }
        }
        if (!end_of_row(w, int32_t(r))) return 1;
    }
    return 1;
}

} // namespace

int run_inline(Warp& w, const WarpDebug& debug) {
    const IdentityCopy copy = identity_copy_kind(w, debug);
    if (copy != IdentityCopy::none) return run_identity_copy(w, copy, debug);
    const MapRunFn map = pick_mapper(w);
    const SampleRunFn sample = pick_sampler(w, debug.allow_fast_writers);
    for (int64_t r = w.window.r0; r < int64_t(w.window.r0) + w.window.height; ++r) {
        if (!sample_row(w, map, sample, debug, r)) return 0;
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
                vek_image_get_pix_zero(fm, uint32_t(int64_t(r) - fm->row_offset),
                                       uint32_t(int64_t(c) - fm->col_offset)))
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
