// Line-feature map: straight segments found in an image, with their lines, covariances, supporting points
// and a block index telling which segments lie near each block.
#pragma once

#include <cstdint>

#include "vekmath/linalg/fixed_records.h"
#include "vekmath/vision/local_feature.h"

struct Vek_LineFeature {
    int32_t row1, col1;       // image position of the first end, for the block index
    int32_t row2, col2;       // and of the second end
    Vek_Vector2_f end1;       // ends in the map's feature coordinates
    Vek_Vector2_f end2;
    float value;
    Vek_Vector3_f line;       // a x + b y + c = 0 with (a, b) a unit normal; (0, 0, 0) when the ends coincide
    Vek_SquMatrix22_f covariance;
    Vek_SquMatrix22_f inv_covariance;
    int32_t ivalue1;
    int32_t ivalue2;
    void** points;            // this feature's slice of the map's point array, set by postprocess
    uint32_t no_points;
};

struct Vek_LineFeatureMap {
    uint32_t no_features;
    Vek_LineFeature* features;
    uint32_t features_alloc;
    uint32_t height;
    uint32_t width;
    uint32_t transform_set;
    Vek_Matrix23_f transform;     // image position to feature coordinates
    Vek_Matrix23_f inv_transform; // feature coordinates to image position
    Vek_LocalFeatureMap block_index;
    void** points;                // the caller's point pointers of all features, in feature order
    uint32_t no_points;
    uint32_t points_alloc;
    uint32_t record_owned;
};

Vek_LineFeatureMap* vek_line_feature_map_form(Vek_LineFeatureMap* map, uint32_t no_features);
int vek_line_feature_map_clear(Vek_LineFeatureMap* map, uint32_t height, uint32_t width,
                               const Vek_Matrix23_f* transform, const Vek_LocalFeatureMapParams* params);
// Appends a segment from (y1, x1) to (y2, x2) in feature coordinates; returns it (valid until the next add)
// or null. When the point array cannot grow, the feature stays appended and counted in the block index with
// no points of its own, and the map's point count is unchanged; when the feature array cannot grow, nothing
// is appended. Either way the map stays consistent and can be postprocessed, copied or freed.
Vek_LineFeature* vek_line_feature_add(Vek_LineFeatureMap* map, float y1, float x1, float y2, float x2,
                                      const Vek_SquMatrix22_f* covariance, int32_t ivalue1, int32_t ivalue2,
                                      float value, void* const* points, uint32_t no_points);
// Points every feature at its slice of the point array and builds the block index.
int vek_line_feature_map_postprocess(Vek_LineFeatureMap* map);
// A deep copy that shares nothing with the source; null on failure.
Vek_LineFeatureMap* vek_line_feature_map_copy(const Vek_LineFeatureMap* map);
void vek_line_feature_map_free(Vek_LineFeatureMap* map);
