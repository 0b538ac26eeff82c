// Local feature map: a grid of blocks over an image, each listing the features (by index in the owner's
// feature array) that lie in it or within a few blocks of it. Filled in two passes: count, then list.
#pragma once

#include <cstdint>

#include "vekmath/image/image_defs.h"
#include "vekmath/linalg/fixed_records.h"

struct Vek_LocalFeatureMapParams {
    uint32_t block_height;  // 0: the map keeps no index
    uint32_t block_width;
    uint32_t neighbourhood; // n: a feature is listed in an n x n square of blocks
};

// Grid cell (i, j) stands for image block (i - reach, j - reach). The index image holds per cell a pointer
// to its list in one shared int array, which cell (0, 0) points at the start of and the map owns.
struct Vek_LocalFeatureMap {
    uint32_t grid_rows;
    uint32_t grid_cols;
    uint32_t block_height;
    uint32_t block_width;
    uint32_t reach;        // neighbourhood / 2
    Vek_Image counts;      // grey-level int, grid_rows x grid_cols
    Vek_Image indices;     // grey-level pointer, same size
    uint32_t record_owned;
};

// A null parameter pointer, or a zero block height or width, gives a map with no index.
Vek_LocalFeatureMap* vek_local_feature_map_form(Vek_LocalFeatureMap* map, uint32_t height, uint32_t width,
                                                const Vek_LocalFeatureMapParams* params);
int vek_local_feature_map_clear(Vek_LocalFeatureMap* map, uint32_t height, uint32_t width,
                                const Vek_LocalFeatureMapParams* params);
void vek_local_feature_map_free(Vek_LocalFeatureMap* map);

// With index -1 only the counts of the reached cells grow; otherwise the index is appended to each reached
// cell's list, which set_indices must have laid out (and the counts set back to 0). Cells outside the grid
// (positions outside the image, an even or zero neighbourhood) are passed over. Always return 1.
int vek_local_feature_map_add_point(Vek_LocalFeatureMap* map, uint32_t row, uint32_t col, int index);
int vek_local_feature_map_add_line(Vek_LocalFeatureMap* map, uint32_t row1, uint32_t col1, uint32_t row2,
                                   uint32_t col2, int index);
// Lays out one shared index array from the counts, which it leaves as they are.
int vek_local_feature_map_set_indices(Vek_LocalFeatureMap* map);
// The grid cell whose list holds the features within reach of position (y, x), mapped by the transform
// when one is given.
int vek_local_feature_map_find_block(const Vek_LocalFeatureMap* map, double y, double x, const Vek_Matrix23* transform,
                                     uint32_t* block_row, uint32_t* block_col);
