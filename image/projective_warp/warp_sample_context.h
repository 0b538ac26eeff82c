// What the warp's sampler reads for one run of a row, the bilinear neighbourhood of a position, and the scalar
// interpolation that every lane path must equal bit for bit.
#pragma once

#include "image/projective_warp/warp_internal.h"
#include "vekmath/image/image_defs.h"
#include "vekmath/image/pixel_convert.h"
#include "vekmath/image/pixel_rules.h"

namespace warp_detail {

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
    // Bytes from one source row to the next where the rows lie evenly in one block, every neighbourhood
    // within 2^31 bytes of the first row (the wide lanes address them so); else 0.
    uint32_t row_step;
    unsigned char* result_row;            // row r of the result
    int64_t result_r, result_col;         // the result's own row index, and its column offset
    uint64_t result_pixel;                // bytes of one result pixel
    const PixelValueTransform* transform;
    int transform_error;
    int* counter;
};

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

} // namespace warp_detail
