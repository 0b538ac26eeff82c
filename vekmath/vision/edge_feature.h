// Edge-feature map: edge points with sub-pixel positions (mapped by an optional affine transform, with a
// camera's distortion removed), the strings they are linked into, and a block index over the image.
#pragma once

#include <cstdint>

#include "vekmath/linalg/fixed_records.h"
#include "vekmath/vision/camera.h"
#include "vekmath/vision/local_feature.h"

// Status of an edge that belongs to a string (of a surviving string, after thresholding).
constexpr uint32_t VEK_EDGE_LINKED = 1024;

struct Vek_EdgeFeature {
    uint16_t row;
    uint16_t column;
    Vek_Vector2_f position;             // mapped by the map's transform when it has one
    Vek_Vector2_f undistorted_position; // the position with the camera's distortion removed
    float strength;
    float orientation;                  // radians, image axes (y down)
    float variance;
    uint32_t status;
    int32_t orientation_bin;
    Vek_EdgeFeature* next;
    Vek_EdgeFeature* previous;
};

// A chain from first to last through next; a closed string is circular, first and last the same edge.
struct Vek_EdgeString {
    Vek_EdgeFeature* first;
    Vek_EdgeFeature* last;
    uint32_t length;
};

struct Vek_EdgeFeatureMap {
    uint32_t no_edges;
    Vek_EdgeFeature* edges;
    uint32_t edges_alloc;
    uint32_t no_strings;
    Vek_EdgeString* strings;
    uint32_t strings_alloc;
    uint32_t height;
    uint32_t width;
    uint32_t transform_set;
    Vek_Matrix23_f transform;     // image position to stored position
    Vek_Matrix23_f inv_transform; // stored position to image position
    Vek_Camera_f camera;
    Vek_LocalFeatureMap block_index;
    uint32_t record_owned;
    // Blocks a converted B-spline camera reads; the map releases them with the camera.
    Vek_CubicBSplineWeights_f* camera_grid;
    Vek_CubicBSplineTable_f* camera_table;
};

// Forms `map` (or a new record) with room for the given numbers of edges and strings, cleared for 0 x 0.
Vek_EdgeFeatureMap* vek_edge_feature_map_form(Vek_EdgeFeatureMap* map, uint32_t no_edges, uint32_t no_strings);
// Empties the map for an image of height x width (each at most 65535) with an optional transform, camera (a
// linear camera without one) and block parameters; capacities are kept. 0 on failure, the camera then linear.
int vek_edge_feature_map_clear(Vek_EdgeFeatureMap* map, uint32_t height, uint32_t width,
                               const Vek_Matrix23_f* transform, const Vek_Camera* camera,
                               const Vek_LocalFeatureMapParams* params);
// Appends an edge at pixel (row, column) and image position (x, y); the array grows by 500. The edge is valid
// until the next add. Null on failure, with the map as it was.
Vek_EdgeFeature* vek_edge_feature_add(Vek_EdgeFeatureMap* map, uint32_t row, uint32_t column, float y, float x,
                                      float orientation, float variance, uint32_t status, int32_t orientation_bin,
                                      float strength);
// Starts a string of the one edge (its links cleared); the array grows by 500. Null on failure.
Vek_EdgeString* vek_edge_feature_string_add(Vek_EdgeFeatureMap* map, Vek_EdgeFeature* edge);
// Sets the status of the string's `length` edges. Returns 1.
int vek_edge_string_set_status(Vek_EdgeString* string, uint32_t status);
// Lists every edge in the block index at its pixel. 1, or 0 when the lists cannot be laid out.
int vek_edge_feature_map_postprocess(Vek_EdgeFeatureMap* map);
void vek_edge_feature_map_free(Vek_EdgeFeatureMap* map);
