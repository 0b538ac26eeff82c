// What the warp's sampler reads for one run of a row, the bilinear neighbourhood of a position (with the snap of
// a distorting camera's positions onto the source's outer pixel centres), and the scalar interpolation that every
// lane path must equal bit for bit.
#pragma once

#include <type_traits>

#include "image/projective_warp/warp_internal.h"
#include "vekmath/image/image_defs.h"
#include "vekmath/image/pixel_convert.h"
#include "vekmath/image/pixel_rules.h"

namespace warp_detail {

// ---- Inline sampling ----------------------------------------------------------------------------------

// A camera with distortion brings each position through single-precision solves, which put a position the lens
// formula places on the source's first or last pixel centre (or a little inside) up to some 1e-4 pixels to either
// side of it. A position within this many pixels outside the first or last centre counts as on it, and the last
// centre as inside, so that an edge the formula keeps is kept; no lens displacement worth a pixel's value is as
// small. A linear mapping puts positions on the centres themselves and keeps the plain rule (the last excluded).
constexpr float kEdgeSnap = 0x1p-10f;

// What sampling one run of row r reads, taken out of the records once per run.
struct RunContext {
    const Warp* w;
    unsigned char* const* source_rows;
    int64_t source_col, source_row;       // the source's offsets
    int64_t last_col, last_row;           // width - 1, height - 1: the neighbourhood's first pixel stays below
    // The same bounds as parent coordinates of the neighbourhood's first pixel, for 32-bit lanes.
    int32_t first_col32, last_col32, first_row32, last_row32;
    bool has_interior;                    // the source is at least 2 x 2
    // A camera with distortion on either side: positions are snapped onto the outer pixel centres (snap_onto_edge).
    // The first and last centres and the snap's reach, in source coordinates less 1/2 (parent), along x and y.
    bool snap_edges;
    float first_x, last_x, low_x, high_x;
    float first_y, last_y, low_y, high_y;
    // The snap's centres, and the integers next to them, are exact in float (below 2^24 in magnitude): a position
    // whose neighbourhood lies inside with fractions not negative lies from the first centre up to before the
    // last, where the snap leaves it as it is (snap_needs_nothing).
    bool centres_exact;
    const Vek_Image* source_mask;
    uint64_t source_pixel;                // bytes of one source pixel
    // Bytes from one source row to the next where the rows lie evenly in one block, every neighbourhood
    // within 2^31 bytes of the first row (the wide lanes address them so); else 0.
    uint32_t row_step;
    unsigned char* result_row;            // row r of the result
    int64_t result_r, result_col;         // the result's own row index, and its column offset
    uint64_t result_pixel;                // bytes of one result pixel
    const PixelValueTransform* transform;
    int transform_error;
    int* counter;
    // The result holds the source's own elements and no transform changes them: a position on a pixel centre
    // may take that pixel's code itself (centre_code).
    bool same_elements;
};

// Every integer up to 2^24 in magnitude is a float.
inline bool exact_in_float(int64_t v) { return v >= -(int64_t(1) << 24) && v <= (int64_t(1) << 24); }

inline RunContext run_context(const Warp& w, int32_t r) {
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
    x.snap_edges = !w.linear && x.has_interior;
    x.first_x = float(x.source_col);
    x.last_x = float(x.source_col + x.last_col);
    x.low_x = x.first_x - kEdgeSnap;
    x.high_x = x.last_x + kEdgeSnap;
    x.first_y = float(x.source_row);
    x.last_y = float(x.source_row + x.last_row);
    x.low_y = x.first_y - kEdgeSnap;
    x.high_y = x.last_y + kEdgeSnap;
    x.centres_exact = exact_in_float(x.source_col - 1) && exact_in_float(x.source_col + x.last_col + 2) &&
                      exact_in_float(x.source_row - 1) && exact_in_float(x.source_row + x.last_row + 2);
    x.first_col32 = s->col_offset;
    x.first_row32 = s->row_offset;
    x.last_col32 = clamp32(x.source_col + x.last_col - 1);
    x.last_row32 = clamp32(x.source_row + x.last_row - 1);
    x.source_mask = w.source_mask;
    x.source_pixel = vek_image_pixel_size(s->format, s->type);
    x.row_step = 0;
    x.result_r = int64_t(r) - res->row_offset;
    x.result_row = res->rows[x.result_r];
    x.result_col = res->col_offset;
    x.result_pixel = vek_image_pixel_size(res->format, res->type);
    x.transform = w.transform;
    x.transform_error = w.transform_error;
    x.counter = w.counter;
    x.same_elements = !w.transform && res->format == s->format && res->type == s->type;
    return x;
}

// Where a position lies between its neighbours: fx across from (i0, j0) to (i0 + 1, j0), fy down.
struct Fractions {
    float fx, fy;
};

// The four neighbours of a position, in the source's pixel indices, and where it lies between them.
struct Neighbourhood {
    int64_t i0, j0;
    Fractions k;
};

// A coordinate (less 1/2) from low up to first becomes first, one from last up to high becomes last; written as
// the lane paths' max and min are.
WARP_INLINE float snap_onto_edge(float s, float first, float last, float low, float high) {
    if (s >= low) s = s > first ? s : first;
    if (s <= high) s = s < last ? s : last;
    return s;
}

WARP_INLINE bool mask_allows(const RunContext& x, const Neighbourhood& nb) {
    const Vek_Image* sm = x.source_mask;
    return !sm || (bit_at(sm, nb.j0, nb.i0) && bit_at(sm, nb.j0, nb.i0 + 1) && bit_at(sm, nb.j0 + 1, nb.i0) &&
                   bit_at(sm, nb.j0 + 1, nb.i0 + 1));
}

// What interior() found for a position.
enum class Interior {
    outside,        // a neighbour lies outside the source, or the source mask refuses one
    inside,         // the four neighbours lie inside and the mask allows them
    on_last_centre, // the same, with the position snapped onto the last centre along x or y (fraction 1 there)
};

// Whether four neighbourhoods found without the snap are the snap's own: where positions are snapped, those inside
// whose fractions are all at least +0 lie from the first centre up to before the last (the neighbourhood's first
// pixel from the first centre on, its last pixel's centre beyond the position, all exact in float), which the snap
// leaves as they are. `signs` holds the sign bits of the fractions.
WARP_INLINE bool snap_needs_nothing(const RunContext& x, int signs) {
    return !x.snap_edges || (x.centres_exact && signs == 0);
}

// The neighbourhood starts at trunc(s + 1) - 1 with s + 1 rounded to single precision (the floor for s >= -1);
// where positions are snapped, one on the last centre starts a pixel before it, at fraction 1.
WARP_INLINE Interior interior(const RunContext& x, float px, float py, Neighbourhood* nb) {
    float sx = px - 0.5f, sy = py - 0.5f;
    if (x.snap_edges) {
        sx = snap_onto_edge(sx, x.first_x, x.last_x, x.low_x, x.high_x);
        sy = snap_onto_edge(sy, x.first_y, x.last_y, x.low_y, x.high_y);
    }
    int64_t ti, tj;
    if (!truncate_in_range(sx + 1.0f, &ti) || !truncate_in_range(sy + 1.0f, &tj)) return Interior::outside;
    int64_t ci = ti - 1, cj = tj - 1;
    bool on_last = false;
    if (x.snap_edges) {
        const bool last_x = sx == x.last_x, last_y = sy == x.last_y;
        ci -= last_x;
        cj -= last_y;
        on_last = last_x || last_y;
    }
    nb->i0 = ci - x.source_col;
    nb->j0 = cj - x.source_row;
    if (nb->i0 < 0 || nb->j0 < 0 || nb->i0 >= x.last_col || nb->j0 >= x.last_row) return Interior::outside;
    nb->k = Fractions{sx - float(ci), sy - float(cj)};
    if (!mask_allows(x, *nb)) return Interior::outside;
    return on_last ? Interior::on_last_centre : Interior::inside;
}

// A 16- or 32-bit code does not come back through the unit range (P / 65535 * 65536, truncated, is P + 1 for P
// from 65408 up): a position on a pixel centre takes that pixel's code itself, so that a pass that moves nothing
// changes nothing. 8-bit codes come back by themselves (P / 255 * 256 stays below P + 1), floats are taken as
// interpolated.
template <class T>
constexpr bool kCentreTakesCode = std::is_same_v<T, uint16_t> || std::is_same_v<T, uint32_t>;

// The source pixel a position lies on, or null: both fractions 0, or 1 where it was snapped onto a last centre
// (interpolate() gives the far neighbour there).
template <bool OnLastCentre>
WARP_INLINE const unsigned char* centre_pixel(const RunContext& x, const Neighbourhood& nb) {
    const float fx = nb.k.fx, fy = nb.k.fy;
    const bool far_x = OnLastCentre && fx == 1.0f, far_y = OnLastCentre && fy == 1.0f;
    if (!(fx == 0.0f || far_x) || !(fy == 0.0f || far_y)) return nullptr;
    return x.source_rows[nb.j0 + far_y] + uint64_t(nb.i0 + far_x) * x.source_pixel;
}

// Column c of the run's result row.
WARP_INLINE unsigned char* result_pixel_at(const RunContext& x, int32_t c) {
    return x.result_row + uint64_t(int64_t(c) - x.result_col) * x.result_pixel;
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


// Linear interpolation in the form that gives a back exactly where a and b are equal, so that four equal
// neighbours (an opaque alpha, a flat colour) interpolate to their own value at every depth.
WARP_INLINE float lerp(float a, float b, float t) { return a + t * (b - a); }

// lerp() for a position snapped onto the last centre: fraction 1 there gives b itself, where a + 1 (b - a) would
// miss it by up to half an ulp of b - a (a = 1000, b = 0.01 gives 0.0100098).
template <bool OnLastCentre> WARP_INLINE float lerp_to(float a, float b, float t) {
    if constexpr (OnLastCentre) return t == 1.0f ? b : lerp(a, b, t);
    return lerp(a, b, t);
}

// Each channel: across both rows, top = P00 + fx (P10 - P00) and bottom = P01 + fx (P11 - P01), then down,
// top + fy (bottom - top), in single precision; then to the unit range. OnLastCentre: a fraction of 1 takes the
// far neighbour itself (lerp_to).
template <class T, int N, bool OnLastCentre = false>
WARP_INLINE void interpolate(const RunContext& x, const Neighbourhood& nb, float* v) {
    using U = UnitRange<T, N>;
    const T* p0 = reinterpret_cast<const T*>(x.source_rows[nb.j0]) + nb.i0 * N;
    const T* p1 = reinterpret_cast<const T*>(x.source_rows[nb.j0 + 1]) + nb.i0 * N;
    const Fractions& k = nb.k;
    for (int ch = 0; ch < N; ++ch) {
        const float top = lerp_to<OnLastCentre>(U::load(p0[ch]), U::load(p0[N + ch]), k.fx);
        const float bottom = lerp_to<OnLastCentre>(U::load(p1[ch]), U::load(p1[N + ch]), k.fx);
        v[ch] = U::scale(lerp_to<OnLastCentre>(top, bottom, k.fy));
    }
}

} // namespace warp_detail
