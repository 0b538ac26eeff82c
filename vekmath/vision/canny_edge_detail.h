// The Canny detector's own steps, shared between its files and its tests.
#pragma once

#include <cstdint>

#include "vekmath/image/image_defs.h"
#include "vekmath/vision/edge_feature.h"

namespace vek_canny {

// Chains every edge of the map into exactly one string, following each edge's orientation bin. 1, or 0.
int link_edges(Vek_EdgeFeatureMap* map);
// Keeps the strings with at least `min_length` edges and one edge stronger than `upper` (their edges linked);
// the others are removed, their edges set to 0, the last string moved into each freed slot.
void threshold_strings(Vek_EdgeFeatureMap* map, float upper, uint32_t min_length);

// -atan2(a, b) from the 101-entry arctangent table (a = gy, b = gx, not both 0).
float gradient_angle(float a, float b);

// The candidate directions of an orientation bin, nearest first; null outside 0 to 36.
const int* backward_directions(int32_t bin);
const int* forward_directions(int32_t bin);

} // namespace vek_canny
