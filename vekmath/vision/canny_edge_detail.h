// The Canny detector's own steps, shared between its files and its tests.
#pragma once

#include <cstdint>

#include "vekmath/image/image_defs.h"
#include "vekmath/vision/edge_feature.h"
#include "vekmath/vision/mask1D.h"

namespace vek_canny {

// Chains every edge of the map into exactly one string, following each edge's orientation bin. 1, or 0.
int link_edges(Vek_EdgeFeatureMap* map);
// Keeps the strings with at least `min_length` edges and one edge stronger than `upper` (their edges linked);
// the others are removed, their edges set to 0, the last string moved into each freed slot.
void threshold_strings(Vek_EdgeFeatureMap* map, float upper, uint32_t min_length);

// -atan2(a, b) from the 101-entry arctangent table (a = gy, b = gx, not both 0).
float gradient_angle(float a, float b);

// The rows of Y smoothed along columns a band at a time from the row-smoothed image, in place of a whole
// smoothed image: each output row is its own sum over its column's taps, so the bits are the same.
struct ColumnBands {
    const Vek_Image* x;
    const Vek_Mask1D* mask;
    Vek_Image* band = nullptr;
    int64_t first = -1;
    uint32_t count = 0;
    uint32_t height() const { return x->height - (mask->size - 1); }
    // Rows j .. j + 2 of Y; a new band ends just below them, since the rows are asked for going up. 0 after
    // registering a failure.
    int rows(uint32_t j, const float* out[3]);
};

// The image converted to float and smoothed along its rows, converting a band of rows at a time into a small
// reused image: each row's conversion and row smoothing are its own, so the bits are those of converting the
// whole image first, without mapping a whole converted image. Null after registering a failure.
Vek_Image* float_rows_smoothed(const Vek_Image* image, const Vek_Mask1D* x_mask);

// The candidate directions of an orientation bin, nearest first; null outside 0 to 36.
const int* backward_directions(int32_t bin);
const int* forward_directions(int32_t bin);

} // namespace vek_canny
