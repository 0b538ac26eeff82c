// The Canny detector: float conversion, separable smoothing, gradients, non-maximum suppression with a
// parabola fit across the edge, then linking and hysteresis on strings.
#include "vekmath/vision/canny_edge.h"

#include <algorithm>
#include <array>
#include <type_traits>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

#include "vekmath/common/unaligned_access.h"
#include "vekmath/common/vek_alloc.h"
#include "vekmath/common/vek_err.h"
#include "vekmath/image/image_channel.h"
#include "vekmath/image/image_extract.h"
#include "vekmath/linalg/symmat33_eigen.h"
#include "vekmath/linalg/vec.h"
#include "vekmath/vision/canny_edge_detail.h"
#include "vekmath/vision/convolve1D.h"

namespace vek_canny {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;

// atan(k / 100) for k = 0 .. 100, built once on first use (thread-safe static initialisation).
const std::array<float, 101>& atan_table() {
    static const std::array<float, 101> table = [] {
        std::array<float, 101> t{};
        for (int k = 0; k <= 100; ++k) t[size_t(k)] = float(std::atan(k / 100.0));
        return t;
    }();
    return table;
}

// Index into the table: the ratio's magnitude rounded, kept within the table.
int table_index(float ratio) {
    const double k = std::floor(std::fabs(double(ratio)) + 0.5);
    return k >= 0 && k <= 100 ? int(k) : 100;
}

} // namespace

float gradient_angle(float a, float b) {
    const std::array<float, 101>& t = atan_table();
    if (std::fabs(b) > std::fabs(a)) {
        const float tk = t[size_t(table_index(a * 100.0f / b))];
        if (a > 0) return b > 0 ? -tk : tk - kPi;
        return b > 0 ? tk : kPi - tk;
    }
    const float tk = t[size_t(table_index(b * 100.0f / a))];
    if (a > 0) return b > 0 ? tk - kHalfPi : -kHalfPi - tk;
    return b > 0 ? kHalfPi - tk : kHalfPi + tk;
}

} // namespace vek_canny

namespace {

using namespace vek_canny;

const char* const kModule = "vision\\canny_edge";
const char* const kDetector = "vek_canny_edge_q";

// Projection onto a direction: (Pxx, Pxy, Pyy).
struct Projection {
    bool on = false;
    float xx = 0, xy = 0, yy = 0;
    void apply(float& gx, float& gy) const {
        if (!on) return;
        const float x = xx * gx + xy * gy;
        const float y = xy * gx + yy * gy;
        gx = x;
        gy = y;
    }
};

// The square root in double rounded to float is the float square root (double holds more than twice the
// float's digits), which is cheaper.
float magnitude(float gx, float gy) { return std::sqrt(gx * gx + gy * gy); }

// What the gradients of Y need: the format's kind, the unit colour weights and the projection onto a direction.
struct GradientSetup {
    bool rgb = false;
    bool records = false; // RGB without weights: six colour derivatives per pixel
    Vek_Vector3_f unit{};
    Projection projection;
};

// Checks the format, weights and direction of the gradients of Y. 0 after registering why.
int prepare_gradients(const Vek_Image* y, const Vek_Vector3_f* weights, const Vek_Vector2_f* direction,
                      GradientSetup* setup) {
    const char* const name = "compute_gradients";
    setup->rgb = y->format == VEK_FORMAT_RGB;
    if (y->format != VEK_FORMAT_GL && !setup->rgb) {
        vek_err_raise(name, VEK_ERR_ILLEGAL_IMAGE_FORMAT, kModule, __LINE__);
        return 0;
    }
    setup->records = setup->rgb && !weights;
    if (setup->rgb && weights && !vek_vec3f_unit_q(weights, &setup->unit)) {
        vek_err_pass(name, kModule, __LINE__);
        return 0;
    }
    if (direction) {
        const float s = direction->x * direction->x + direction->y * direction->y;
        if (s == 0) {
            vek_err_raise(name, VEK_ERR_DIVISION_BY_ZERO, kModule, __LINE__);
            return 0;
        }
        setup->projection = Projection{true, direction->x * direction->x / s, direction->x * direction->y / s,
                                       direction->y * direction->y / s};
    }
    return 1;
}

// Central differences of Y around pixel (i + 1, j + 1), per channel.
struct Differences {
    const float* above;
    const float* middle;
    const float* below;
    uint32_t channels;
    void at(uint64_t j, float* dx, float* dy) const {
        const uint64_t c = j + 1;
        for (uint32_t q = 0; q < channels; ++q) {
            dx[q] = middle[(c + 1) * channels + q] - middle[(c - 1) * channels + q];
            dy[q] = below[c * channels + q] - above[c * channels + q];
        }
    }
};

Differences differences(const Vek_Image* y, const GradientSetup& setup, uint32_t i) {
    return Differences{reinterpret_cast<const float*>(y->rows[i]), reinterpret_cast<const float*>(y->rows[i + 1]),
                       reinterpret_cast<const float*>(y->rows[i + 2]), setup.rgb ? 3u : 1u};
}

// One row of the vector-field gradient image, kept as three planes: gx, gy and the magnitude.
struct FieldRow {
    float* gx;
    float* gy;
    float* magnitude;
};

// Grey without a direction, the common case: four pixels at a time with the same single-precision operations
// as the plain loop (IEEE square root, no fused multiply-add), so the values are identical.
uint64_t grey_field_span(const Differences& d, uint64_t width, const FieldRow& out) {
    uint64_t j = 0;
    for (; j + 4 <= width; j += 4) {
        const __m128 gx = _mm_sub_ps(_mm_loadu_ps(d.middle + j + 2), _mm_loadu_ps(d.middle + j));
        const __m128 gy = _mm_sub_ps(_mm_loadu_ps(d.below + j + 1), _mm_loadu_ps(d.above + j + 1));
        _mm_storeu_ps(out.gx + j, gx);
        _mm_storeu_ps(out.gy + j, gy);
        _mm_storeu_ps(out.magnitude + j, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(gx, gx), _mm_mul_ps(gy, gy))));
    }
    return j;
}

// A row of the vector-field gradient image from the three rows of Y around it.
void field_row(const Differences& d, const GradientSetup& setup, uint32_t width, const FieldRow& out) {
    if (!setup.rgb && !setup.projection.on) {
        for (uint64_t j = grey_field_span(d, width, out); j < width; ++j) {
            const float gx = d.middle[j + 2] - d.middle[j];
            const float gy = d.below[j + 1] - d.above[j + 1];
            out.gx[j] = gx;
            out.gy[j] = gy;
            out.magnitude[j] = magnitude(gx, gy);
        }
        return;
    }
    for (uint64_t j = 0; j < width; ++j) {
        float dx[3], dy[3];
        d.at(j, dx, dy);
        float gx = dx[0], gy = dy[0];
        if (setup.rgb) {
            gx = setup.unit.x * dx[0] + setup.unit.y * dx[1] + setup.unit.z * dx[2];
            gy = setup.unit.x * dy[0] + setup.unit.y * dy[1] + setup.unit.z * dy[2];
        }
        setup.projection.apply(gx, gy);
        out.gx[j] = gx;
        out.gy[j] = gy;
        out.magnitude[j] = magnitude(gx, gy);
    }
}

// The gradient rows of a grey or weighted RGB image, computed when first asked for; the suppression reads
// rows i - 1, i and i + 1 only, going up, so three rows are kept. Y is whole, or comes in column bands.
struct FieldRows {
    const Vek_Image* y;
    GradientSetup setup;
    ColumnBands* bands = nullptr;
    float* block = nullptr;
    int64_t held[3] = {-1, -1, -1};
    uint32_t height() const { return (bands ? bands->height() : y->height) - 2; }
    uint32_t width() const { return y->width - 2; }
    // 0 after registering a failure.
    int row(uint32_t i, FieldRow* r) {
        float* slot = block + uint64_t(i % 3) * 3 * width();
        *r = FieldRow{slot, slot + width(), slot + 2 * uint64_t(width())};
        if (held[i % 3] != int64_t(i)) {
            const float* around[3];
            if (bands) {
                if (!bands->rows(i, around)) return 0;
            } else {
                for (uint32_t k = 0; k < 3; ++k) around[k] = reinterpret_cast<const float*>(y->rows[i + k]);
            }
            field_row(Differences{around[0], around[1], around[2], setup.rgb ? 3u : 1u}, setup, width(), *r);
            held[i % 3] = i;
        }
        return 1;
    }
};

// RGB without weights: a grey-level pointer image whose pixels point at six colour derivatives each
// (dR/dx, dG/dx, dB/dx, dR/dy, dG/dy, dB/dy). Null on failure.
Vek_Image* record_gradients(const Vek_Image* y, const GradientSetup& setup) {
    const char* const name = "compute_gradients";
    const uint32_t height = y->height - 2, width = y->width - 2;
    Vek_Image* g = vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_P, height, width,
                                      uint32_t(uint64_t(width) * sizeof(void*)), 1, nullptr, 0, nullptr, 0);
    if (!g) {
        vek_err_pass(name, kModule, __LINE__);
        return nullptr;
    }
    const uint64_t bytes = uint64_t(y->height) * y->width * 6 * sizeof(float);
    auto* block = static_cast<float*>(vek_alloc(bytes));
    if (!block) {
        vek_image_free(g);
        vek_err_raise(name, VEK_ERR_NO_MEMORY, kModule, __LINE__, "", int(std::min<uint64_t>(bytes, INT32_MAX)));
        return nullptr;
    }
    for (uint32_t i = height; i-- > 0;) {
        const Differences d = differences(y, setup, i);
        for (uint64_t j = width; j-- > 0;) {
            float dx[3], dy[3];
            d.at(j, dx, dy);
            // Handed out in reverse row-major order: the bottom-right pixel gets the block's start.
            float* record = block + 6 * ((uint64_t(height - 1 - i)) * width + (width - 1 - j));
            for (uint32_t q = 0; q < 3; ++q) {
                setup.projection.apply(dx[q], dy[q]);
                record[q] = dx[q];
                record[3 + q] = dy[q];
            }
            reinterpret_cast<float**>(g->rows[i])[j] = record;
        }
    }
    return g;
}

struct RecordRows {
    const Vek_Image* g;
    uint32_t height() const { return g->height; }
    uint32_t width() const { return g->width; }
    const float* const* row(uint32_t i) const { return reinterpret_cast<const float* const*>(g->rows[i]); }
};

// The record block of a pointer gradient image starts at its bottom-right pixel's record.
void free_gradients(Vek_Image* g) {
    if (!g) return;
    if (g->height && g->width) vek_release(reinterpret_cast<float**>(g->rows[g->height - 1])[g->width - 1]);
    vek_image_free(g);
}

struct Suppression {
    const Vek_Image* mask;
    float lower;
    uint32_t ym, xm;
};

// One candidate pixel's test across the edge and its sub-pixel fit; adds the edge when it is a maximum.
// `m(dr, dc)` gives the neighbour magnitudes. Returns 0 only when adding fails.
template <class Magnitude>
int suppress_pixel(Vek_EdgeFeatureMap* map, const Suppression& s, uint32_t i, uint32_t j, float gx, float gy,
                   float d, Magnitude m) {
    if (s.lower > d) return 1;
    // A non-finite gradient is never an edge.
    if (!std::isfinite(gx) || !std::isfinite(gy) || !std::isfinite(d)) return 1;
    const float f = gy != 0 ? gx / gy : 1000.0f;
    const auto q = float(std::fabs(double(f)));
    float a, b, row_offset = 0.5f, column_offset = 0.5f;
    auto fit = [&](float above, float below) { return (above - below) / ((above + below - 2 * d) * 2); };
    float sub;
    if (0.6667f < q && q < 1.5f) {
        if (!((d > m(0, -1) && d >= m(0, 1)) || (d > m(-1, 0) && d >= m(1, 0)))) return 1;
        a = f > 0 ? m(-1, -1) : m(1, -1);
        b = f > 0 ? m(1, 1) : m(-1, 1);
        if (!(d > a && d >= b)) return 1;
        sub = fit(a, b);
        row_offset = f > 0 ? 0.5f + sub : 0.5f - sub;
        column_offset = 0.5f + sub;
    } else if (std::fabs(double(gx)) > std::fabs(double(gy))) {
        a = m(0, -1);
        b = m(0, 1);
        if (!(d > a && d >= b)) return 1;
        sub = fit(a, b);
        column_offset = 0.5f + sub;
    } else {
        a = m(-1, 0);
        b = m(1, 0);
        if (!(d > a && d >= b)) return 1;
        sub = fit(a, b);
        row_offset = 0.5f + sub;
    }
    if (!(std::fabs(double(sub)) <= 0.5)) return 1;
    const float t = gradient_angle(gy, gx);
    auto bin = int32_t(int16_t(int32_t(t * 5.729578f + 18.5f)));
    bin = bin < 0 ? 0 : bin > 36 ? 36 : bin;
    const float y = float(s.ym) + float(i) + row_offset;
    const float x = float(s.xm) + float(j) + column_offset;
    return vek_edge_feature_add(map, i + s.ym, j + s.xm, y, x, -t, 1.0f, 0, bin, d) != nullptr;
}

bool mask_allows(const Vek_Image* mask, uint32_t row, uint32_t column) {
    return !mask || vek_detail::load_bit(reinterpret_cast<const unsigned char*>(mask->bit_rows[row].data), column);
}

// The colour direction of largest change at one pixel: the eigenvector of the largest eigenvalue of the colour
// structure matrix (the last column; eigenvalues come in increasing order).
bool dominant_colour_direction(const Vek_SquMatrix33& structure, Vek_Vector3_f* direction) {
    Vek_Vector3 values;
    Vek_Matrix33 vectors;
    if (!vek_symmat33_eigen(&structure, &values, &vectors)) return false;
    *direction = Vek_Vector3_f{float(vectors.xz), float(vectors.yz), float(vectors.zz)};
    return true;
}

// Grey and weighted colour: the three rows fetched once per row, and runs of four pixels all below the
// lower threshold skipped at once (the same test the pixel makes first), going right to left as the plain loop.
int suppress_field(FieldRows& rows, const Suppression& s, Vek_EdgeFeatureMap* map) {
    const uint32_t height = rows.height(), width = rows.width();
    const __m128 lower = _mm_set1_ps(s.lower);
    for (uint32_t i = height - 1; i-- > 1;) {
        FieldRow below, middle, above;
        if (!rows.row(i + 1, &below) || !rows.row(i, &middle) || !rows.row(i - 1, &above)) return 0;
        const float* near[3] = {above.magnitude, middle.magnitude, below.magnitude};
        for (uint32_t j = width - 1; j-- > 1;) {
            if (!s.mask && j >= 4 &&
                _mm_movemask_ps(_mm_cmplt_ps(_mm_loadu_ps(middle.magnitude + j - 3), lower)) == 0xF) {
                j -= 3;
                continue;
            }
            if (!mask_allows(s.mask, i + s.ym, j + s.xm)) continue;
            auto m = [&](int dr, int dc) { return near[dr + 1][int64_t(j) + dc]; };
            if (!suppress_pixel(map, s, i, j, middle.gx[j], middle.gy[j], middle.magnitude[j], m)) return 0;
        }
    }
    return 1;
}

// Colour records: the gradient of each candidate pixel along its dominant colour direction.
int suppress_records(const RecordRows& rows, const Suppression& s, Vek_EdgeFeatureMap* map) {
    const uint32_t height = rows.height(), width = rows.width();
    for (uint32_t i = height - 1; i-- > 1;) {
        for (uint32_t j = width - 1; j-- > 1;) {
            if (!mask_allows(s.mask, i + s.ym, j + s.xm)) continue;
            auto record = [&](int dr, int dc) { return rows.row(uint32_t(int64_t(i) + dr))[int64_t(j) + dc]; };
            const float* J = record(0, 0);
            const Vek_SquMatrix33 structure{J[0] * J[0] + J[3] * J[3], J[1] * J[0] + J[4] * J[3],
                                            J[1] * J[1] + J[4] * J[4], J[2] * J[0] + J[5] * J[3],
                                            J[2] * J[1] + J[5] * J[4], J[2] * J[2] + J[5] * J[5]};
            if (double(s.lower) * double(s.lower) > structure.xx + structure.yy + structure.zz) continue;
            Vek_Vector3_f e;
            if (!dominant_colour_direction(structure, &e)) return 0;
            if (e.x + e.y + e.z < 0) e = Vek_Vector3_f{-e.x, -e.y, -e.z};
            auto project = [&](const float* r, float* gx, float* gy) {
                *gx = e.x * r[0] + e.y * r[1] + e.z * r[2];
                *gy = e.x * r[3] + e.y * r[4] + e.z * r[5];
            };
            float gx, gy;
            project(J, &gx, &gy);
            auto m = [&](int dr, int dc) {
                float nx, ny;
                project(record(dr, dc), &nx, &ny);
                return magnitude(nx, ny);
            };
            if (!suppress_pixel(map, s, i, j, gx, gy, magnitude(gx, gy), m)) return 0;
        }
    }
    return 1;
}

// Clears the map for the caller's image, suppresses, postprocesses. 0 after registering a failure.
template <class Rows>
int non_maximum_suppress(Rows& rows, const char* name, const Suppression& s, const Vek_Matrix23_f* transform,
                         const Vek_Camera* camera, const Vek_LocalFeatureMapParams* params, Vek_EdgeFeatureMap* map) {
    const uint64_t height = uint64_t(rows.height()) + 2 * s.ym, width = uint64_t(rows.width()) + 2 * s.xm;
    if (height > UINT32_MAX || width > UINT32_MAX ||
        !vek_edge_feature_map_clear(map, uint32_t(height), uint32_t(width), transform, camera, params))
        return vek_err_pass(name, kModule, __LINE__), 0;
    int done = 1;
    if (rows.height() >= 2 && rows.width() >= 2) {
        if constexpr (std::is_same_v<Rows, FieldRows>)
            done = suppress_field(rows, s, map);
        else
            done = suppress_records(rows, s, map);
    }
    if (!done)
        return vek_err_pass(name, kModule, __LINE__), 0;
    if (!vek_edge_feature_map_postprocess(map)) return vek_err_pass(name, kModule, __LINE__), 0;
    return 1;
}

} // namespace

Vek_EdgeFeatureMap* vek_canny_edge_q(const Vek_Image* image, const Vek_Image* mask, const Vek_Mask1D* y_mask,
                                     const Vek_Mask1D* x_mask, const Vek_Vector3_f* colour_weights,
                                     const Vek_Vector2_f* direction, double lower, double upper, int32_t min_length,
                                     const Vek_Matrix23_f* transform, const Vek_Camera* camera,
                                     const Vek_LocalFeatureMapParams* block_params, Vek_EdgeFeatureMap* map,
                                     Vek_CannyProgress progress, void* user_data) {
    auto report = [&](int percent) {
        if (progress) progress(user_data, percent);
    };
    if (!image) {
        vek_err_raise(kDetector, VEK_ERR_ILLEGAL_ARGUMENT, kModule, __LINE__);
        return nullptr;
    }
    // The pixel mask is read at every image pixel; the smoothing masks are read as floats.
    if (mask && (mask->format != VEK_FORMAT_GL || mask->type != VEK_TYPE_B || mask->height < image->height ||
                 mask->width < image->width)) {
        vek_err_raise(kDetector, VEK_ERR_INCOMPATIBLE, kModule, __LINE__, "pixel mask");
        return nullptr;
    }
    for (const Vek_Mask1D* smoothing : {y_mask, x_mask})
        if (smoothing && (smoothing->type != VEK_TYPE_F || smoothing->size % 2 == 0)) {
            vek_err_raise(kDetector, VEK_ERR_ILLEGAL_TYPE, kModule, __LINE__, "smoothing mask");
            return nullptr;
        }
    report(0);

    const bool formed = !map;
    auto fail = [&](Vek_Image* a, Vek_Image* b) -> Vek_EdgeFeatureMap* {
        vek_err_pass(kDetector, kModule, __LINE__);
        if (a) vek_image_free(a);
        if (b) free_gradients(b);
        if (formed && map) vek_edge_feature_map_free(map);
        return nullptr;
    };
    const uint64_t x_size = x_mask ? x_mask->size : 1, y_size = y_mask ? y_mask->size : 1;
    if (image->width < x_size + 4 || image->height < y_size + 4) {
        if (formed && !(map = vek_edge_feature_map_form(nullptr, 0, 0))) return fail(nullptr, nullptr);
        if (!vek_edge_feature_map_clear(map, 0, 0, transform, camera, block_params) ||
            !vek_edge_feature_map_postprocess(map))
            return fail(nullptr, nullptr);
        return map;
    }

    // Each working image is the detector's own when it differs from the one before.
    const Vek_Image* current = image;
    Vek_Image* owned = nullptr;
    const Vek_Mask1D* row_smoothing = x_mask;
    // Grey and weighted colour smooth along columns in bands as the gradient rows are made.
    const bool column_bands = y_mask && y_mask->format == VEK_MASK1D_SYMMETRIC &&
                              (image->format == VEK_FORMAT_GL || (image->format == VEK_FORMAT_RGB && colour_weights));
    if (image->type != VEK_TYPE_F && x_mask) {
        // Converted and smoothed along rows band by band: the same bits without a whole converted image.
        owned = float_rows_smoothed(image, x_mask);
        if (!owned) return fail(nullptr, nullptr);
        current = owned;
        row_smoothing = nullptr;
    } else if (image->type != VEK_TYPE_F) {
        owned = vek_image_extract_q(image, 0, 0, image->height, image->width, image->format, VEK_TYPE_F, 1, nullptr);
        if (!owned) return fail(nullptr, nullptr);
        current = owned;
    }
    // The image one pass leaves behind becomes the next pass's result: big fresh blocks cost more in new
    // pages than the smoothing itself.
    Vek_Image* spare = nullptr;
    for (int axis = 0; axis < 2; ++axis) {
        const Vek_Mask1D* smoothing = axis == 0 ? row_smoothing : column_bands ? nullptr : y_mask;
        if (smoothing) {
            Vek_Image* smoothed =
                axis == 0 ? vek_image_convolve1Dx_q(current, VEK_CHANNEL_ALL, VEK_EDGE_MODE_SHRINK, smoothing, spare)
                          : vek_image_convolve1Dy_q(current, VEK_CHANNEL_ALL, VEK_EDGE_MODE_SHRINK, smoothing, spare);
            if (!smoothed) {
                if (spare) vek_image_free(spare);
                return fail(owned, nullptr);
            }
            spare = owned;
            owned = smoothed;
            current = smoothed;
        }
        report(axis == 0 ? 5 : 10);
    }
    if (spare) vek_image_free(spare);
    // The gradient image: row by row for grey and weighted colour (three rows kept), whole for colour records.
    GradientSetup setup;
    if (!prepare_gradients(current, colour_weights, direction, &setup)) return fail(owned, nullptr);
    Vek_Image* records = nullptr;
    FieldRows field{current, setup};
    ColumnBands bands{current, y_mask};
    if (column_bands) field.bands = &bands;
    if (setup.records) {
        records = record_gradients(current, setup);
        if (owned) vek_image_free(owned);
        owned = nullptr;
        if (!records) return fail(nullptr, nullptr);
    } else {
        const uint64_t bytes = 3 * 3 * uint64_t(field.width()) * sizeof(float);
        field.block = static_cast<float*>(vek_alloc(bytes));
        if (!field.block) {
            vek_err_raise("compute_gradients", VEK_ERR_NO_MEMORY, kModule, __LINE__, "",
                          int(std::min<uint64_t>(bytes, INT32_MAX)));
            return fail(owned, nullptr);
        }
    }
    report(20);

    if (camera && camera->type == VEK_CAMERA_LINEAR) camera = nullptr;
    const Suppression s{mask, float(lower), uint32_t(y_size / 2 + 1), uint32_t(x_size / 2 + 1)};
    bool suppressed = false;
    if (!formed || (map = vek_edge_feature_map_form(nullptr, 0, 0))) {
        if (records) {
            RecordRows rows{records};
            suppressed =
                non_maximum_suppress(rows, "non_maximum_suppress_rgb", s, transform, camera, block_params, map);
        } else {
            suppressed =
                non_maximum_suppress(field, "non_maximum_suppress_grey", s, transform, camera, block_params, map);
        }
    }
    vek_release(field.block);
    if (bands.band) vek_image_free(bands.band);
    if (owned) vek_image_free(owned);
    if (!suppressed) return fail(nullptr, records);
    report(60);
    free_gradients(records);

    if (!link_edges(map)) return fail(nullptr, nullptr);
    report(80);
    threshold_strings(map, float(upper), uint32_t(min_length));
    report(99);
    return map;
}
