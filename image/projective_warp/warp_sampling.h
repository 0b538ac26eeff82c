// Single-pixel sampling of the projective warp: the per-pixel value transform, the nearest-pixel fill, the
// coverage-weighted (mixed) sampling with optional elliptic blur, and the local offset-to-source mapping.
#pragma once

#include <cstdint>

#include "vekmath/image/image_defs.h"
#include "vekmath/linalg/fixed_records.h"

enum PixelValueTransformKind : int {
    PIXEL_TRANSFORM_GAIN_OFFSET = 0,   // c1 gain, c2 offset on the colour channels
    PIXEL_TRANSFORM_COLOUR_MATRIX = 1, // c1..c9 a 3x3 matrix on the stored channel order, c10..c12 an offset
    PIXEL_TRANSFORM_CHANNEL_GAINS = 2  // c1 red, c2 green, c3 blue, c4 alpha (grey: c4)
};

struct PixelValueTransform {
    int kind;
    double coefficients[12];
};

// The most samples one elliptic blur pixel averages.
constexpr int WARP_MAX_BLUR_SAMPLES = 20000;

// Applies a transform to the float channels of one pixel of `format`, in storage order. `scale_alpha` selects
// whether kind 2 multiplies the alpha channel by c4. Returns 0, VEK_ERR_ILLEGAL_TYPE for a kind the format
// does not allow, or VEK_ERR_ILLEGAL_IMAGE_FORMAT for a format other than grey, RGB, RGBA, BGR and BGRA.
// Registers nothing.
int iApplyPixelValueTransform(int kind, const float coefficients[12], Vek_ImageFormat format, float* channels,
                              int scale_alpha);

// Copies source pixel (row, column) through float and the transform into result pixel (row, column); all
// indices are the images' own. Returns 1, or 0 with the failure registered.
int bFillSinglePixel(const Vek_Image* source, uint32_t source_row, uint32_t source_column, Vek_Image* result,
                     uint32_t result_row, uint32_t result_column, const PixelValueTransform* transform,
                     const float coefficients[12]);

// Computes and writes result pixel (r, c) (parent coordinates) from the source around `point` (parent
// coordinates), by coverage-weighted bilinear interpolation or, with a blur-matrix image, by averaging over
// the pixel's ellipse. `inverse` is the inverse combined mapping of kind 0, 1 or 3, `frame_zh` the frame
// camera's zh. Returns 1 when the pixel was written or left without value (RM's bit cleared), 0 on failure.
int bFillMixedPixel(const Vek_Image* source, const Vek_Image* source_mask, const Vek_Vector3_f* point,
                    const Vek_Image* frame_mask, const Vek_Matrix33_f* inverse, int kind, float frame_zh,
                    Vek_Image* result, Vek_Image* result_mask, int32_t r, int32_t c,
                    const PixelValueTransform* transform, const float coefficients[12],
                    const Vek_Image* blur_matrices, int alpha_weighting, int invert_alpha, int blend,
                    int ignore_masks, int* sample_counter, int divide_by_alpha);

// The source position whose frame position lies, to first order, at the offset (b, a) = (column, row) from
// the frame position of `v`, through the local Jacobian of the inverse mapping `m` of `kind`; `c` is the
// frame camera's zh. Returns 0 for an unknown kind or a singular Jacobian.
int bOffsetToSourcePoint(const Vek_Vector3_f* v, float a, float b, float c, const Vek_Matrix33_f* m, int kind,
                         Vek_Vector2_f* result);
