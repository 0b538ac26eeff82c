// The warp's inline sampler: bilinear interpolation of each mapped run straight from the source rows, typed
// per source element, channel count and result writer, in lanes where the pixels allow it.
#include <cstring>

#include "image/projective_warp/warp_lanes_wide.h"
#include "image/projective_warp/warp_writers.h"
#include "vekmath/common/cpu_features.h"

namespace warp_detail {

#if WARP_HAS_WIDE_LANES
// Short-circuit order: the processor is asked only when the caller allows the lanes.
bool wide_lanes_usable(bool allowed) { return allowed && vek_cpu_has_avx2(); }
#else
bool wide_lanes_usable(bool) { return false; }
#endif

namespace {

// The result element type that is a source element's own.
template <class T> constexpr Vek_Type kOwnType = std::is_same_v<T, uint8_t>    ? VEK_TYPE_UC
                                                : std::is_same_v<T, uint16_t> ? VEK_TYPE_US
                                                : std::is_same_v<T, float>    ? VEK_TYPE_F
                                                                              : VEK_TYPE_B;

// The bytes from one row of an image to the next where its rows lie evenly, top to bottom, in one block and
// every pixel lies within 2^31 bytes of the first row; else 0.
uint32_t even_row_step(const Vek_Image* image) {
    // Row 1 is read just below, so a single-row image answers 0 before that and goes without the
    // wide lanes.
    if (image->height < 2 || !image->rows || !image->rows[0]) return 0;
    // The addresses are compared as integers, because rows may come from separate blocks, where
    // subtracting pointers has no defined result.
    const uintptr_t first = reinterpret_cast<uintptr_t>(image->rows[0]);
    const uintptr_t step = reinterpret_cast<uintptr_t>(image->rows[1]) - first;
    const uint64_t pixel = vek_image_pixel_size(image->format, image->type);
    // The difference is unsigned, so rows stored bottom to top wrap to a huge step and are refused
    // here. Bounding the step first also keeps the product within 64 bits. With 4-byte pixels,
    // 1000 rows of width 1000 at step 4096 span 999 * 4096 + 4000 = 4095904 bytes and pass; 40000
    // rows at step 65536 span over 2.6e9 and give 0.
    if (step == 0 || step > INT32_MAX ||
        uint64_t(image->height - 1) * step + uint64_t(image->width) * pixel > uint64_t(INT32_MAX))
        return 0;
    // The first two rows only propose the step. A single later row out of line would send computed
    // addresses to the wrong pixels, so each one is checked.
    for (uint32_t r = 2; r < image->height; ++r)
        if (reinterpret_cast<uintptr_t>(image->rows[r]) != first + r * step) return 0;
    return uint32_t(step);
}

void clear_result_mask(const Warp& w, int32_t r, int32_t c) {
    if (w.result_mask)
        clear_bit(w.result_mask, int64_t(r) - w.result_mask->row_offset, int64_t(c) - w.result_mask->col_offset);
}

// A pixel whose neighbourhood is not usable: the nearest source pixel, where the options allow it.
void fill_nearest(const Warp& w, int32_t r, int32_t c, float x, float y) {
    const Vek_Image* s = w.source;
    // A fill mask replaces both other conditions: with one given, neither nearest_fill nor the
    // source mask is consulted.
    const Vek_Image* fill = w.options.fill_mask;
    int64_t nc, nr;
    // The floor is taken of the position itself, not of the position less 1/2 as in interior(): x
    // = 3.2 lies in column 3, whose centre is 3.5, while its neighbourhood would start at column
    // 2.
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
    // The bit is cleared even when a nearest pixel was just written, so the mask keeps marking
    // interpolated pixels only. The counter is not advanced here either.
    clear_result_mask(w, r, c);
}

// Typed interpolation of one interior pixel, through the transform, into the result.
template <class T, int N, class Writer> struct TypedSource {
#if WARP_HAS_WIDE_LANES
    // Eight pixels at once where the result has the source's element type.
    static constexpr bool octets =
        N == 4 && kOwnType<T> != VEK_TYPE_B && std::is_same_v<Writer, FastWriter<kOwnType<T>, 4>>;
    // Returns the index to go on from; k unchanged means nothing was done. For uint32_t sources
    // kOwnType falls through to VEK_TYPE_B, so octets is false and the wide code is not
    // instantiated.
    static int sample_octets(const RunContext& x, const Run& run, int32_t c0, int k, int n) {
        if constexpr (octets) return warp_detail::sample_octets<T>(x, run, c0, k, n);
        return k;
    }
#endif
#if defined(__SSE2__)
    static constexpr bool quads = N == 4 && Lanes<T>::usable && Writer::quads;
    // Four neighbouring interior pixels without transform: false when they must go one by one.
    static WARP_INLINE bool sample_quad(const RunContext& x, int32_t c, const Quad& q) {
        if constexpr (quads) {
            // Refusing before anything is written or counted lets the caller repeat the same four
            // pixels through sample(), which raises the error or applies the transform.
            if (x.transform_error || x.transform) return false;
            __m128 v[4];
            v[0] = interpolate4<T, 0>(x, q);
            v[1] = interpolate4<T, 1>(x, q);
            v[2] = interpolate4<T, 2>(x, q);
            v[3] = interpolate4<T, 3>(x, q);
            Writer::template put_quad<T>(x, c, v);
            // This has to follow put_quad, whose converted codes it replaces for positions on a
            // pixel centre.
            if constexpr (kCentreTakesCode<T>)
                if (x.same_elements) copy_centres4(x, c, q);
            if (x.counter) *x.counter += 4;
            return true;
        }
        return false;
    }
#endif
    // OnLastCentre: the position was snapped onto a last centre (interpolate() takes the pixel there itself).
    template <bool OnLastCentre = false>
    static WARP_INLINE bool sample(const RunContext& x, int32_t, int32_t c, const Neighbourhood& nb) {
        // The error is raised only once a pixel is really to be interpolated; a run whose
        // positions all miss the source does not raise it here.
        if (x.transform_error) {
            vek_err_raise(kWarp, x.transform_error, kModule, __LINE__);
            return false;
        }
        if constexpr (kCentreTakesCode<T>) {
            // same_elements implies that there is no transform and that both pixels have the same
            // size, so source_pixel bytes fit the result pixel exactly. A position x = 5.5 gives
            // 5.0 less the half, hence fraction 0 and a plain copy.
            if (x.same_elements) {
                if (const unsigned char* centre = centre_pixel<OnLastCentre>(x, nb)) {
                    std::memcpy(result_pixel_at(x, c), centre, x.source_pixel);
                    if (x.counter) ++*x.counter;
                    return true;
                }
            }
        }
#if defined(__SSE2__)
        // Positions on a last centre stay out of this branch, since their fraction of 1 has to
        // take the far neighbour itself, which the scalar interpolate() does through lerp_to.
        if constexpr (N == 4 && Lanes<T>::usable && !OnLastCentre) {
            if (!x.transform) {
                if (!Writer::put4(x, c, interpolate4<T>(x, nb))) return false;
                if (x.counter) ++*x.counter;
                return true;
            }
        }
#endif
        float v[4];
        interpolate<T, N, OnLastCentre>(x, nb, v);
        // The transform works on unit-range values in the source's channel order, so it must come
        // after interpolate() has scaled them and before the writer converts them to the result's
        // format.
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
    static constexpr bool octets = false;
    static int sample_octets(const RunContext&, const Run&, int32_t, int k, int) { return k; }
    static bool sample_quad(const RunContext&, int32_t, const Quad&) { return false; }
    template <bool OnLastCentre = false>
    static bool sample(const RunContext& x, int32_t, int32_t c, const Neighbourhood& nb) {
        const Warp& w = *x.w;
        const Vek_Image* s = w.source;
        // The fractions play no part, even on a last centre. The result bit is only ever set:
        // where one of the four is 0, it keeps what it held before, yet the pixel still counts.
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
    static constexpr bool octets = false;
    static int sample_octets(const RunContext&, const Run&, int32_t, int k, int) { return k; }
    static bool sample_quad(const RunContext&, int32_t, const Quad&) { return false; }
    template <bool OnLastCentre = false>
    static bool sample(const RunContext&, int32_t, int32_t, const Neighbourhood&) {
        vek_err_raise(kWarp, Code, kModule, __LINE__);
        return false;
    }
};


// EvenRows: the source's rows lie evenly (even_row_step), which the wide lanes need.
template <class Source, bool EvenRows = false>
bool sample_run(const Warp& w, int32_t r, int32_t c0, int n, const Run& run) {
    RunContext x = run_context(w, r);
    // The narrowing loses nothing: pick_writer chooses this instantiation only after even_row_step
    // has found at least two rows and a step of at most INT32_MAX.
    if constexpr (EvenRows) x.row_step = uint32_t(x.source_rows[1] - x.source_rows[0]);
    auto one_pixel = [&](int k) {
        const uint8_t state = run.state[k];
        const int32_t c = c0 + k;
        // A skipped pixel keeps both its result and its mask bit, whereas one without a value
        // loses its mask bit; neither has its position read.
        if (state == PIXEL_SKIPPED) return true;
        if (state == PIXEL_NO_VALUE) {
            clear_result_mask(w, r, c);
            return true;
        }
        Neighbourhood nb;
        // The last-centre case has its own instantiation, so that ordinary pixels do not pay for
        // the test of a fraction of 1.
        switch (interior(x, run.x[k], run.y[k], &nb)) {
        case Interior::inside: return Source::sample(x, r, c, nb);
        case Interior::on_last_centre: return Source::template sample<true>(x, r, c, nb);
        case Interior::outside: break;
        }
        fill_nearest(w, r, c, run.x[k], run.y[k]);
        return true;
    };
    int k = 0;
#if defined(__SSE2__)
#if WARP_HAS_WIDE_LANES
    // The source mask, a transform and a pending transform error all need handling pixel by pixel,
    // so each of them turns the eight-pixel lanes off for the whole run.
    const bool octets = EvenRows && Source::octets && w.wide_lanes && !x.source_mask && !x.transform &&
                        !x.transform_error;
#endif
    for (; k + 4 <= n; k += 4) {
#if WARP_HAS_WIDE_LANES
        if (octets && k + 8 <= n) {
            // The octets may stop early or take nothing; the quad below then handles the next
            // four, so the loop always moves on. If n = 21 and they take 16, a quad takes 16 to 19
            // and the last loop takes 20.
            k = Source::sample_octets(x, run, c0, k, n);
            if (k + 4 > n) break;
        }
#endif
        prefetch_neighbours(x, run, k + kPrefetchAhead, n);
        uint32_t states;
        std::memcpy(&states, run.state + k, 4);
        Quad q;
        // Four equal bytes compare the same in either byte order. One differing state, or a
        // negative answer from interior4, sends all four through one_pixel, which sorts out states
        // and snapping singly.
        const int inside = states == 0x02020202u ? interior4(x, run.x + k, run.y + k, &q) : -1;
        if (inside < 0) {
            for (int l = k; l < k + 4; ++l)
                if (!one_pixel(l)) return false;
            continue;
        }
        if constexpr (Source::quads) {
            // 15 means that all four lanes are inside. sample_quad does not look at the source
            // mask, so there must be none; if it refuses, the loop below takes the same four.
            if (inside == 15 && !x.source_mask && Source::sample_quad(x, c0 + k, q)) continue;
        }
        for (int l = 0; l < 4; ++l) {
            const int32_t c = c0 + k + l;
            // Bit l belongs to pixel k + l: inside = 13, binary 1101, fills lane 1 from the
            // nearest pixel and samples lanes 0, 2 and 3.
            if (!((inside >> l) & 1)) {
                fill_nearest(w, r, c, run.x[k + l], run.y[k + l]);
                continue;
            }
            const Neighbourhood nb = lane_of(x, q, l);
            if (mask_allows(x, nb)) {
                // This is the plain form of sample(), so a set bit must stand for a position that
                // was not snapped onto a last centre.
                if (!Source::sample(x, r, c, nb)) return false;
            } else {
                fill_nearest(w, r, c, run.x[k + l], run.y[k + l]);
            }
        }
    }
#endif
    // At most three pixels are left after the lanes; without SSE2 the whole run goes through here.
    for (; k < n; ++k)
        if (!one_pixel(k)) return false;
    return true;
}

template <class T, int N>
SampleRunFn pick_writer(const Warp& w, bool allow_fast) {
    const Vek_Image* r = w.result;
#if WARP_HAS_WIDE_LANES
    using Own = TypedSource<T, N, FastWriter<kOwnType<T>, N>>;
    if constexpr (Own::octets) {
        // even_row_step stands last because it walks all the source's rows, which is wasted when a
        // cheaper condition already fails.
        if (allow_fast && r->format == w.source->format && r->type == kOwnType<T> && w.wide_lanes &&
            even_row_step(w.source))
            return sample_run<Own, true>;
    }
#endif
    // Fast writers require equal formats but not equal element types: an 8-bit source may go to a
    // float result, while BGR to RGB needs the generic writer.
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
    // Only RGBA and BGRA arrive here, as pick_sampler has turned away the other formats.
    default: return pick_writer<T, 4>(w, allow_fast);
    }
}

} // namespace

SampleRunFn pick_sampler(const Warp& w, bool allow_fast) {
    const Vek_Image* s = w.source;
    // This must precede the type switch, which has no case for one-bit elements and would report
    // the type as illegal.
    if (s->format == VEK_FORMAT_GL && s->type == VEK_TYPE_B) return sample_run<BitSource>;
    switch (s->format) {
    case VEK_FORMAT_GL:
    case VEK_FORMAT_RGB:
    case VEK_FORMAT_RGBA:
    case VEK_FORMAT_BGR:
    case VEK_FORMAT_BGRA:
        break;
    default:
        // An unsupported source still gets a callable function, which raises the error when run.
        // The format is judged before the type, so a source wrong in both reports its format.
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

} // namespace warp_detail
