// Single-pixel sampling of the projective warp: value transform, nearest fill, mixed (coverage-weighted and
// elliptic) sampling and the local offset mapping. Works on generic float pixels; the fast route is the warp's.
#include "image/projective_warp/warp_sampling.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "image/projective_warp/warp_index.h"
#include "vekmath/common/vek_err.h"
#include "vekmath/image/image_access.h"
#include "vekmath/image/pixel_convert.h"
#include "vekmath/image/pixel_utils.h"
#include "vekmath/linalg/mat33.h"
#include "vekmath/linalg/squmat22.h"

namespace {

// Produces single result pixels of the warp, either by copying one source pixel or by averaging
// several with weights. In the mixed route a gather step, bilinear or elliptic, sums weighted
// colours together with the coverage they carry. The shared tail then divides by that coverage,
// applies the value transform, scales the coverage by the frame mask and writes colour and
// coverage. Points and (r, c) are in parent coordinates, so an image's own offsets are subtracted
// before it is indexed. A gather result of 2 means no value, which the caller still reports as
// success.
const char* const kModule = ".\\image\\projective_warp";

using warp_detail::index_or_refused;
using warp_detail::truncate_in_range;

bool is_colour_format(Vek_ImageFormat f) {
    return f == VEK_FORMAT_RGB || f == VEK_FORMAT_RGBA || f == VEK_FORMAT_BGR || f == VEK_FORMAT_BGRA;
}

bool has_alpha_slot(Vek_ImageFormat f) { return f == VEK_FORMAT_RGBA || f == VEK_FORMAT_BGRA; }

// Channels that the coverage and the transforms treat as colour: grey one, the colour formats three.
int colour_channels(Vek_ImageFormat f) { return f == VEK_FORMAT_GL ? 1 : 3; }

// The format in which mixed sampling accumulates.
Vek_ImageFormat working_format(Vek_ImageFormat s, Vek_ImageFormat r) {
    // The order of the tests is the rule: alpha formats come first so that an alpha channel on
    // either side survives, and RGBA wins over BGRA. A grey source with an RGB result works in
    // RGB, BGR with RGBA works in RGBA. An unsupported format comes out only when both images
    // share it.
    if (s == r) return s;
    if (s == VEK_FORMAT_RGBA || r == VEK_FORMAT_RGBA) return VEK_FORMAT_RGBA;
    if (s == VEK_FORMAT_BGRA || r == VEK_FORMAT_BGRA) return VEK_FORMAT_BGRA;
    if (s == VEK_FORMAT_BGR || r == VEK_FORMAT_BGR) return VEK_FORMAT_BGR;
    return VEK_FORMAT_RGB;
}

bool is_sampling_format(Vek_ImageFormat f) { return f == VEK_FORMAT_GL || is_colour_format(f); }

// Source pixel (row, column) as a float pixel of `format`; false when the read or the conversion failed
// (registered by the callee).
bool read_as_float(const Vek_Image* image, uint32_t row, uint32_t column, Vek_ImageFormat format, Vek_Pixel* out) {
    // The conversion runs in place, so out serves as both input and output and holds no usable
    // pixel after a failure.
    if (!vek_image_get_pix_q(out, image, row, column)) return false;
    return vek_image_convert_pixel(out, format, VEK_TYPE_F, out, nullptr) != 0;
}

// A mask value as a grey float; 0 when it cannot be read.
float mask_value(const Vek_Image* mask, uint32_t row, uint32_t column) {
    Vek_Pixel p;
    // A failed read counts as fully masked and does not stop the pixel, unlike a failed read of a
    // source colour.
    if (!read_as_float(mask, row, column, VEK_FORMAT_GL, &p)) return 0.0f;
    return p.value.f[0];
}

bool inside(const Vek_Image* image, int64_t row, int64_t column) {
    return row >= 0 && column >= 0 && row < int64_t(image->height) && column < int64_t(image->width);
}

// The pixel gets no value: only the result mask records it.
int without_value(Vek_Image* result_mask, int32_t r, int32_t c) {
    // The result pixel itself keeps its old content. The return value 1 goes straight out of
    // bFillMixedPixel as success, so a point outside the source does not abort the caller.
    if (result_mask)
        vek_image_set_pix_zero(result_mask,
                               index_or_refused(int64_t(r) - result_mask->row_offset, result_mask->height),
                               index_or_refused(int64_t(c) - result_mask->col_offset, result_mask->width));
    return 1;
}

// What mixed sampling gathers before the common tail.
struct Gathered {
    Vek_Pixel acc;  // format B, float elements
    float coverage; // H
};

// Coverage-weighted bilinear interpolation. Returns 1 with the gathered value, 2 for a pixel without value,
// 0 on failure.
int gather_bilinear(const Vek_Image* s, const Vek_Image* sm, const Vek_Vector3_f* v, Vek_ImageFormat b,
                    int alpha_weighting, int invert_alpha, int ignore_masks, int divide_by_alpha, Gathered* g) {
    // Pixel centres lie at half coordinates, so subtracting 0.5 makes the integer part name the
    // left or upper neighbour. A point at 3.75 gives X = 3.25, hence column 3 and fx = 0.25.
    const float X = (v->x - float(s->col_offset)) - 0.5f;
    const float Y = (v->y - float(s->row_offset)) - 0.5f;
    int64_t col, row;
    if (!truncate_in_range(X, &col) || !truncate_in_range(Y, &row)) return 2;
    // Truncation goes towards zero, but the neighbour must lie below: X = -0.25 truncates to 0,
    // becomes column -1 and gives fx = 0.75. Without this step the fraction would be negative.
    if (X < 0.0f) col -= 1;
    if (Y < 0.0f) row -= 1;
    // Index -1 and the last row or column stay allowed, because one of the two neighbours on that
    // axis is still inside the image there.
    if (row < -1 || row >= int64_t(s->height) || col < -1 || col >= int64_t(s->width)) return 2;
    const float fx = X - float(col);
    const float fy = Y - float(row);

    // Neighbours in summation order: (row, col + 1) J, (row, col) K, (row + 1, col) L, (row + 1, col + 1) I.
    const int64_t nr[4] = {row, row, row + 1, row + 1};
    const int64_t nc[4] = {col + 1, col, col, col + 1};
    // The four weights sum to 1. With fx = 0.25 and fy = 0.5 they are 0.125, 0.375, 0.375 and
    // 0.125 in the order J, K, L, I.
    float w[4] = {(1.0f - fy) * fx, (1.0f - fy) * (1.0f - fx), fy * (1.0f - fx), fy * fx};
    Vek_Pixel p[4];
    float m[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (int k = 0; k < 4; ++k) {
        if (inside(s, nr[k], nc[k])) {
            if (!read_as_float(s, uint32_t(nr[k]), uint32_t(nc[k]), b, &p[k])) return 0;
            if (sm) m[k] = mask_value(sm, uint32_t(nr[k]), uint32_t(nc[k]));
        } else {
            p[k].format = b;
            p[k].type = VEK_TYPE_F;
            vek_image_fill_zero_pixel(&p[k]);
            // A neighbour outside the source loses its weight without the others being scaled up,
            // so the coverage falls at the border. The division in the tail restores the colour:
            // half the weight on value 0.8 gathers 0.4 with coverage 0.5, and gives 0.8 again.
            w[k] = 0.0f;
            m[k] = 0.0f;
        }
    }
    float h = ((w[0] + w[1]) + w[2]) + w[3];
    // With ignore_masks a zero coverage goes on to the tail, which substitutes a tiny divisor.
    if (!ignore_masks && h <= 0.0f) return 2;
    if (sm) {
        // With a source mask the coverage is the mask-weighted sum, using the same products as the
        // colour sums below, so that dividing one by the other gives a weighted mean.
        h = ((m[0] * w[0] + m[1] * w[1]) + m[2] * w[2]) + m[3] * w[3];
        if (!ignore_masks && h <= 0.0f) return 2;
    } else {
        for (float& mk : m) mk = 1.0f;
    }
    if (!is_sampling_format(b)) {
        vek_err_raise("bFillMixedPixel", VEK_ERR_ILLEGAL_IMAGE_FORMAT, kModule, __LINE__);
        return 0;
    }
    g->acc.format = b;
    g->acc.type = VEK_TYPE_F;
    vek_image_fill_zero_pixel(&g->acc);
    const int channels = b == VEK_FORMAT_GL ? 1 : (has_alpha_slot(b) ? 4 : 3);
    for (int ch = 0; ch < channels; ++ch) {
        float sum = (m[0] * w[0]) * p[0].value.f[ch];
        for (int k = 1; k < 4; ++k) sum = sum + (m[k] * w[k]) * p[k].value.f[ch];
        g->acc.value.f[ch] = sum;
    }
    // Without an alpha channel in B there is nothing to weight by: the samples count as opaque.
    if (alpha_weighting && has_alpha_slot(b)) {
        // This is the gathered alpha, already multiplied by mask and weights but not yet divided
        // by the coverage.
        const float q = g->acc.value.f[3];
        float a = invert_alpha ? 1.0f - q : q;
        h = h * a;
        // With divide_by_alpha and no inversion the colours count as already multiplied by alpha
        // and stay as they are, while the coverage takes the alpha. Gathered colour 0.25 with
        // alpha 0.5 and coverage 1 leaves coverage 0.5, and the tail yields 0.5.
        if (!(divide_by_alpha && !invert_alpha)) {
            // Only the inverted case arrives here with divide_by_alpha set: the factor becomes (1
            // - q) / q, capped at 10000 for tiny alpha so that the division cannot blow up.
            if (divide_by_alpha) a = q < 0.0001f ? 10000.0f : a / q;
            for (int ch = 0; ch < 3; ++ch) g->acc.value.f[ch] = g->acc.value.f[ch] * a;
        }
    }
    g->coverage = h;
    return 1;
}

// Elliptic blur sampling over the pixel's blur matrix. Same results as gather_bilinear.
int gather_elliptic(const Vek_Image* s, const Vek_Image* sm, const Vek_Vector3_f* v, const Vek_Matrix33_f* inverse,
                    int kind, float frame_zh, const Vek_Image* blur, int32_t r, int32_t c, Vek_ImageFormat b,
                    int alpha_weighting, int invert_alpha, int divide_by_alpha, Gathered* g) {
    // The blur image holds three floats per pixel over the frame grid; anything else, or a pixel outside it,
    // has no matrix to read.
    const int64_t br = int64_t(r) - blur->row_offset;
    const int64_t bc = int64_t(c) - blur->col_offset;
    if (blur->type != VEK_TYPE_F || !blur->rows || vek_image_pixel_size(blur->format, blur->type) < 12 ||
        !inside(blur, br, bc))
        return 0;
    float bm[3];
    std::memcpy(bm, blur->rows[br] + uint64_t(bc) * vek_image_pixel_size(blur->format, blur->type), sizeof bm);
    const float xx = bm[0], xy = bm[1], yy = bm[2];
    // The sum of the diagonal is at least the larger squared half-axis of the ellipse, so rho
    // bounds the offsets to search in either direction. A negative sum gives NaN and leaves the
    // pixel without value.
    const double rho = std::sqrt(double(xx + yy));
    // A radius that is not finite bounds no ellipse.
    if (!std::isfinite(rho)) return 2;

    Vek_Vector2_f positions[WARP_MAX_BLUR_SAMPLES];
    int n = 0;
    float ia = 1e9f, ib = 0.0f, ic = 1e9f;
    // The test is for an exact zero determinant, which has no inverse. The all-zero matrix and (1,
    // 1, 1), an ellipse flattened to a line, both take this path.
    const bool degenerate = yy * xx - xy * xy == 0.0f;
    if (!degenerate) {
        Vek_SquMatrix22_f m{xx, xy, yy}, inv;
        int slot = 0;
        if (!vek_symmat22f_invert(&m, &inv, &slot)) return 0;
        ia = inv.xx;
        ib = inv.yx;
        ic = inv.yy;
    } else {
        // The (1e9, 0, 1e9) marker puts every grid offset but the centre outside, so the sweeps store the
        // centre twice and then search empty columns up to the radius: take the two samples at once.
        if (!bOffsetToSourcePoint(v, 0.0f, 0.0f, frame_zh, inverse, kind, &positions[0]) ||
            !bOffsetToSourcePoint(v, -0.0f, -0.0f, frame_zh, inverse, kind, &positions[1]))
            return 0;
        n = 2;
    }
    // Half-pixel steps no longer advance beyond 2^52.
    if (n == 0 && !(rho < 4503599627370496.0)) return 2;

    const double da = ia, db = ib, dc = ic;
    // An offset is inside the ellipse when this form of the inverse matrix is at most 1. For xx =
    // 4, xy = 0, yy = 1 the inverse is 0.25, 0, 1, so the ellipse ends at dx = 2, where 0.25 * 4 =
    // 1.
    auto q = [&](double dx, double dy) { return da * dx * dx + 2.0 * db * dx * dy + dc * dy * dy; };

    bool full = false;
    bool failed = false;
    auto add = [&](double dx, double dy) {
        // The check comes before the write because positions has a fixed size. A full store keeps
        // its samples and the pixel is still computed from them, whereas a failed position fails
        // the whole pixel.
        if (n == WARP_MAX_BLUR_SAMPLES) {
            std::fputs("Warning: Maximum number of blur samples exceeded\n", stderr);
            full = true;
            return false;
        }
        // The row offset is passed first and the column offset second, as bOffsetToSourcePoint
        // expects.
        if (!bOffsetToSourcePoint(v, float(dy), float(dx), frame_zh, inverse, kind, &positions[n])) {
            failed = true;
            return false;
        }
        ++n;
        return true;
    };
    // One column of the ellipse: the first grid row inside it, then every row while inside. False when the
    // column holds no sample (the sweep ends) or the store is full or a position failed.
    auto sweep_column = [&](double dx) {
        double dy = 0.0;
        while (q(dx, dy) > 1.0) {
            dy += 0.5;
            if (dy > rho) break;
        }
        if (dy > rho) return false;
        while (dy <= rho && q(dx, dy) <= 1.0) {
            // The ellipse is symmetric about its centre, so each hit also stores its mirror image.
            // This is how rows with negative dy are reached, though the loop itself only climbs.
            if (!add(dx, dy) || !add(-dx, -dy)) return false;
            dy += 0.5;
        }
        return true;
    };
    if (!degenerate) {
        // For the matrix (1, 0, 1), rho is about 1.41 and the columns 0, 0.5 and 1 store 6, 4 and
        // 2 samples. The backward sweep adds 4 and 2, which makes 18.
        for (double dx = 0.0; dx <= rho; dx += 0.5)
            if (!sweep_column(dx)) break;
        if (failed) return 0;
        // Once the store is full a second sweep could add nothing and would only print the warning
        // again.
        if (!full)
            for (double dx = -0.5; dx >= -rho; dx -= 0.5)
                if (!sweep_column(dx)) break;
        if (failed) return 0;
    }
    if (n == 0) return 2;

    float weight_sum = 0.0f;
    for (int k = 0; k < n; ++k) weight_sum += 1.0f;
    // Each stored sample gets the same share, including those later skipped as outside the source
    // or masked. Skipped samples therefore lower the coverage: with 4 samples of which 2 are
    // usable, it is at most 0.5.
    const float weight = 1.0f / weight_sum;

    if (!is_sampling_format(b)) return 0;
    g->acc.format = b;
    g->acc.type = VEK_TYPE_F;
    vek_image_fill_zero_pixel(&g->acc);
    const int cc = colour_channels(b);
    const bool alpha = has_alpha_slot(b);
    float h = 0.0f;
    for (int k = n - 1; k >= 0; --k) {
        const float px = positions[k].x - float(s->col_offset);
        const float py = positions[k].y - float(s->row_offset);
        // Here a sample takes the pixel that contains it, without interpolation, so no half pixel
        // is subtracted. A negative px leaves col at -1, which inside() refuses; truncation alone
        // would pull -0.3 into column 0.
        int64_t col = -1, row;
        if (px >= 0.0f && !truncate_in_range(px, &col)) continue;
        if (py < 0.0f || !truncate_in_range(py, &row)) continue;
        if (!inside(s, row, col)) continue;
        float m = 1.0f;
        if (sm) {
            m = mask_value(sm, uint32_t(row), uint32_t(col));
            if (m == 0.0f) continue;
        }
        Vek_Pixel p;
        if (!read_as_float(s, uint32_t(row), uint32_t(col), b, &p)) return 0;
        const float a = alpha ? p.value.f[3] : 1.0f;
        float f = m;
        // The alpha enters sample by sample, while gather_bilinear applies it once to the finished
        // sums.
        if (alpha_weighting && alpha) f = invert_alpha ? m * (1.0f - a) : m * a;
        h = h + f * weight;
        float gain = f;
        // Without inversion the colour is taken as already multiplied by alpha and gets gain 1,
        // though the coverage above still collects f. Inverted, the gain divides by the alpha,
        // with the same cap of 10000 as in the bilinear case.
        if (divide_by_alpha) gain = !invert_alpha ? 1.0f : (a < 0.0001f ? 10000.0f : f / a);
        for (int ch = 0; ch < cc; ++ch) g->acc.value.f[ch] = g->acc.value.f[ch] + (p.value.f[ch] * weight) * gain;
    }
    g->coverage = h;
    return 1;
}

} // namespace

int iApplyPixelValueTransform(int kind, const float c[12], Vek_ImageFormat format, float* v, int scale_alpha) {
    // An unknown kind is refused before the format is looked at.
    if (kind != PIXEL_TRANSFORM_GAIN_OFFSET && kind != PIXEL_TRANSFORM_COLOUR_MATRIX &&
        kind != PIXEL_TRANSFORM_CHANNEL_GAINS)
        return VEK_ERR_ILLEGAL_TYPE;
    switch (format) {
    case VEK_FORMAT_GL:
        if (kind == PIXEL_TRANSFORM_GAIN_OFFSET) v[0] = c[0] * v[0] + c[1];
        else if (kind == PIXEL_TRANSFORM_CHANNEL_GAINS) v[0] = c[3] * v[0];
        else return VEK_ERR_ILLEGAL_TYPE;
        return 0;
    case VEK_FORMAT_RGB:
    case VEK_FORMAT_RGBA:
    case VEK_FORMAT_BGR:
    case VEK_FORMAT_BGRA: {
        if (kind == PIXEL_TRANSFORM_GAIN_OFFSET) {
            for (int ch = 0; ch < 3; ++ch) v[ch] = c[0] * v[ch] + c[1];
        } else if (kind == PIXEL_TRANSFORM_COLOUR_MATRIX) {
            // The three inputs are copied first because each output needs all of them and v is
            // overwritten in place. The rows follow storage order, so in a BGR pixel the first row
            // produces blue.
            const float a = v[0], b = v[1], d = v[2];
            v[0] = ((c[0] * a + c[1] * b) + c[2] * d) + c[9];
            v[1] = ((c[3] * a + c[4] * b) + c[5] * d) + c[10];
            v[2] = ((c[6] * a + c[7] * b) + c[8] * d) + c[11];
        } else if (kind == PIXEL_TRANSFORM_CHANNEL_GAINS) {
            // Unlike the matrix, these gains belong to named colours, so red and blue swap their
            // positions for the BGR formats. Green is at index 1 in both orders.
            const bool bgr = format == VEK_FORMAT_BGR || format == VEK_FORMAT_BGRA;
            const int red = bgr ? 2 : 0, blue = bgr ? 0 : 2;
            v[red] = c[0] * v[red];
            v[1] = c[1] * v[1];
            v[blue] = c[2] * v[blue];
            if (scale_alpha && has_alpha_slot(format)) v[3] = c[3] * v[3];
        } else {
            return VEK_ERR_ILLEGAL_TYPE;
        }
        return 0;
    }
    default:
        return VEK_ERR_ILLEGAL_IMAGE_FORMAT;
    }
}

int bFillSinglePixel(const Vek_Image* source, uint32_t source_row, uint32_t source_column, Vek_Image* result,
                     uint32_t result_row, uint32_t result_column, const PixelValueTransform* transform,
                     const float coefficients[12]) {
    static const char* const kName = "bFillSinglePixel";
    Vek_Pixel p;
    if (!source || !result) {
        vek_err_raise(kName, VEK_ERR_ILLEGAL_ARGUMENT, kModule, __LINE__);
        return 0;
    }
    if (!read_as_float(source, source_row, source_column, source->format, &p)) {
        vek_err_pass(kName, kModule, __LINE__);
        return 0;
    }
    if (transform) {
        // The transform supplies only the kind; the numbers come from the separate float array,
        // which must be valid whenever transform is set. It runs in the source's format, before
        // conversion to the result's, and scales alpha too because no coverage is tracked here.
        const int code = iApplyPixelValueTransform(transform->kind, coefficients, source->format, p.value.f, 1);
        if (code) {
            // The transform registers nothing itself, so its code is raised here, while failures
            // of the image calls are only passed on.
            vek_err_raise(kName, code, kModule, __LINE__);
            return 0;
        }
    }
    if (!vek_image_convert_pixel(&p, result->format, result->type, &p, nullptr) ||
        !vek_image_set_pix(result, result_row, result_column, &p)) {
        vek_err_pass(kName, kModule, __LINE__);
        return 0;
    }
    return 1;
}

int bOffsetToSourcePoint(const Vek_Vector3_f* v, float a, float b, float c, const Vek_Matrix33_f* m, int kind,
                         Vek_Vector2_f* result) {
    float d, h, g, f, e;
    switch (kind) {
    case 0: {
        // Kind 0 is projective: the frame position is c * p.x / p.z and c * p.y / p.z. By the
        // quotient rule its derivatives are h, g, f and e times c / d^2, and d^2 / c is moved to
        // the offsets below.
        const Vek_Vector3_f p = vek_mat33f_multv3_s(m, v);
        d = p.z;
        h = d * m->xx - m->zx * p.x;
        g = d * m->xy - m->zy * p.x;
        f = d * m->yx - m->zx * p.y;
        e = d * m->yy - m->zy * p.y;
        break;
    }
    case 1:
        // Kind 1 keeps z unchanged, so the perspective terms drop out and only the upper 2x2 part
        // of the matrix counts.
        d = v->z;
        h = d * m->xx;
        g = d * m->xy;
        f = d * m->yx;
        e = d * m->yy;
        break;
    case 3:
        // Kind 3 does not read the matrix: an offset is only scaled by d / c. With d = 2, c = 4
        // and b = 1, b2 is 1, det is -4 and x moves by 0.5.
        d = v->z;
        h = e = d;
        g = f = 0.0f;
        break;
    default:
        return 0;
    }
    const float det = f * g - e * h;
    // For kinds 1 and 3 a zero v->z also ends here, since all four terms carry d as a factor.
    if (det == 0.0f) return 0;
    const float a2 = d * d * a / c;
    const float b2 = d * d * b / c;
    // Cramer's rule solves the 2x2 system for the source shift. The signs of numerator and
    // determinant are both reversed, which cancels out.
    result->x = v->x + (a2 * g - b2 * e) / det;
    result->y = v->y + (b2 * f - a2 * h) / det;
    return 1;
}

int bFillMixedPixel(const Vek_Image* source, const Vek_Image* source_mask, const Vek_Vector3_f* point,
                    const Vek_Image* frame_mask, const Vek_Matrix33_f* inverse, int kind, float frame_zh,
                    Vek_Image* result, Vek_Image* result_mask, int32_t r, int32_t c,
                    const PixelValueTransform* transform, const float coefficients[12],
                    const Vek_Image* blur_matrices, int alpha_weighting, int invert_alpha, int blend,
                    int ignore_masks, int* sample_counter, int divide_by_alpha) {
    // The inverse mapping is needed only to place elliptic samples, so it may be null without a
    // blur image.
    if (!source || !point || !result || (blur_matrices && !inverse)) return 0;
    const Vek_ImageFormat b = working_format(source->format, result->format);
    Gathered g;
    const int got = blur_matrices ? gather_elliptic(source, source_mask, point, inverse, kind, frame_zh,
                                                    blur_matrices, r, c, b, alpha_weighting, invert_alpha,
                                                    divide_by_alpha, &g)
                                  : gather_bilinear(source, source_mask, point, b, alpha_weighting, invert_alpha,
                                                    ignore_masks, divide_by_alpha, &g);
    if (got == 0) return 0;
    if (got == 2) return without_value(result_mask, r, c);

    // Common tail.
    float h = g.coverage;
    // The division below needs a nonzero coverage. With ignore_masks the pixel must still be
    // written, so a tiny value stands in and the result is close to transparent.
    if (h == 0.0f) {
        if (!ignore_masks) return without_value(result_mask, r, c);
        h = 1e-9f;
    }
    const int cc = colour_channels(b);
    // This turns the weighted sums into a mean, so neither masks nor borders darken the colour;
    // they remain visible only in h.
    for (int ch = 0; ch < cc; ++ch) g.acc.value.f[ch] = g.acc.value.f[ch] / h;
    // Alpha is left out of the transform (last argument 0) because the coverage takes its place;
    // the alpha gain is applied to h further down.
    if (transform && iApplyPixelValueTransform(transform->kind, coefficients, b, g.acc.value.f, 0)) return 0;
    // The frame mask comes after the division, so it weakens the coverage but leaves the colour
    // unchanged.
    if (frame_mask)
        h = h * mask_value(frame_mask, index_or_refused(int64_t(r) - frame_mask->row_offset, frame_mask->height),
                           index_or_refused(int64_t(c) - frame_mask->col_offset, frame_mask->width));
    if (transform && transform->kind == PIXEL_TRANSFORM_CHANNEL_GAINS) h = h * coefficients[3];

    const uint32_t rr = index_or_refused(int64_t(r) - result->row_offset, result->height);
    const uint32_t rc = index_or_refused(int64_t(c) - result->col_offset, result->width);
    if (blend && is_colour_format(result->format)) {
        const bool rgb_family = result->format == VEK_FORMAT_RGB || result->format == VEK_FORMAT_RGBA;
        const Vek_ImageFormat base = rgb_family ? VEK_FORMAT_RGB : VEK_FORMAT_BGR;
        Vek_Pixel e;
        // The old result must be read before it is overwritten. New value 0.8 over old 0.4 with h
        // = 0.25 gives 0.2 + 0.3 = 0.5.
        if (!read_as_float(result, rr, rc, base, &e)) return 0;
        for (int ch = 0; ch < 3; ++ch)
            g.acc.value.f[ch] = g.acc.value.f[ch] * h + e.value.f[ch] * (1.0f - h);
        if (b != base && !result_mask) g.acc.value.f[3] = h;
    } else if (!result_mask && has_alpha_slot(b)) {
        g.acc.value.f[3] = h;
    }
    if (!vek_image_convert_pixel(&g.acc, result->format, result->type, &g.acc, nullptr) ||
        !vek_image_set_pix(result, rr, rc, &g.acc))
        return 0;
    // The mask is written after the pixel, so a failure here returns 0 with the result pixel
    // already changed.
    if (result_mask) {
        Vek_Pixel mp;
        mp.format = VEK_FORMAT_GL;
        mp.type = VEK_TYPE_F;
        vek_image_fill_zero_pixel(&mp);
        mp.value.f[0] = h;
        if (!vek_image_convert_pixel(&mp, result_mask->format, result_mask->type, &mp, nullptr) ||
            !vek_image_set_pix(result_mask,
                               index_or_refused(int64_t(r) - result_mask->row_offset, result_mask->height),
                               index_or_refused(int64_t(c) - result_mask->col_offset, result_mask->width), &mp))
            return 0;
    }
    // Only written pixels are counted; those left without value returned earlier.
    if (sample_counter) ++*sample_counter;
    return 1;
}
