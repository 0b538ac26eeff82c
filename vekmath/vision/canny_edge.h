// Canny edge detector: smoothing, central-difference gradients, non-maximum suppression with sub-pixel
// positions, linking into strings and hysteresis on the strings, delivered as an edge-feature map.
#pragma once

#include <cstdint>

#include "vekmath/image/image_defs.h"
#include "vekmath/linalg/fixed_records.h"
#include "vekmath/vision/camera.h"
#include "vekmath/vision/edge_feature.h"
#include "vekmath/vision/mask1D.h"

typedef void (*Vek_CannyProgress)(void* user_data, int percent);

// Edges of a grey-level or RGB image of any type that converts to float. `mask` (one-bit, at least the image's
// size) limits where edges may lie; the smoothing masks are float; colour weights make RGB a weighted grey
// gradient; a direction keeps only the gradient component along it. Strings survive with at least
// `min_length` edges and one edge stronger than `upper`. `map` is cleared and refilled, or formed when null.
// Null on failure (a map the call formed is released).
Vek_EdgeFeatureMap* vek_canny_edge_q(const Vek_Image* image, const Vek_Image* mask, const Vek_Mask1D* y_mask,
                                     const Vek_Mask1D* x_mask, const Vek_Vector3_f* colour_weights,
                                     const Vek_Vector2_f* direction, double lower, double upper, int32_t min_length,
                                     const Vek_Matrix23_f* transform, const Vek_Camera* camera,
                                     const Vek_LocalFeatureMapParams* block_params, Vek_EdgeFeatureMap* map,
                                     Vek_CannyProgress progress, void* user_data);
