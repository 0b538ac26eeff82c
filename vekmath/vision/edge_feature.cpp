// Edge-feature map: form, clear, add edges and strings, postprocess the block index, free.
#include "vekmath/vision/edge_feature.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "Pelmor/camera_precision.h"
#include "vekmath/common/vek_alloc.h"
#include "vekmath/common/vek_err.h"
#include "vekmath/linalg/mat23.h"
#include "vekmath/vision/camera_linear.h"

namespace {

// Collects the edge points of an image in a growing array, chains them into strings and, unless
// the block height is zero, lists them by image block. Clearing sets the image size, transform and
// camera, and adding an edge then applies that transform and camera to its position. Strings and
// links hold pointers into the edge array, which can move when it grows, so strings are to be
// built after the last edge is added. Postprocessing comes last, when the edge indices are final.
const char* const kModule = "vision\\edge_feature";
constexpr uint32_t kGrowth = 500;
// Rows and columns are stored in 16 bits.
constexpr uint32_t kLargestSide = 65535;

// Error records carry an int, so a larger size is capped: 3000000000 bytes are reported as
// 2147483647.
int byte_count_for_report(uint64_t bytes) { return int(std::min<uint64_t>(bytes, std::numeric_limits<int>::max())); }

// Resizes *array to `count` elements of `size` bytes; on failure the array is as it was.
bool resize_array(const char* name, void** array, uint64_t count, uint64_t size, int line) {
    const uint64_t bytes = count * size;
    // Capacities are 32-bit fields, so a larger count is refused before memory is requested. Zero
    // bytes become one, because a zero-size reallocation may return null, which here would count
    // as a failure.
    void* grown =
        count <= std::numeric_limits<uint32_t>::max() ? vek_realloc(*array, size_t(bytes ? bytes : 1)) : nullptr;
    if (!grown) {
        vek_err_raise(name, VEK_ERR_NO_MEMORY, kModule, line, "", byte_count_for_report(bytes));
        return false;
    }
    *array = grown;
    return true;
}

void release_camera_blocks(Vek_EdgeFeatureMap* map) {
    vek_release(map->camera_grid);
    vek_release(map->camera_table);
    map->camera_grid = nullptr;
    map->camera_table = nullptr;
}

void linear_camera(Vek_EdgeFeatureMap* map) {
    // The former camera's blocks go first, as nothing refers to them once the camera is
    // overwritten.
    release_camera_blocks(map);
    vek_cameraf_build_linear(&map->camera, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f);
}

} // namespace

Vek_EdgeFeatureMap* vek_edge_feature_map_form(Vek_EdgeFeatureMap* map, uint32_t no_edges, uint32_t no_strings) {
    const char* const name = "vek_edge_feature_map_form";
    const bool new_record = !map;
    if (new_record) {
        map = static_cast<Vek_EdgeFeatureMap*>(vek_alloc(sizeof(Vek_EdgeFeatureMap)));
        if (!map) {
            vek_err_raise(name, VEK_ERR_NO_MEMORY, kModule, __LINE__, "", int(sizeof(Vek_EdgeFeatureMap)));
            return nullptr;
        }
    }
    // Old contents are overwritten, not released, so a record passed in must own nothing. The
    // zeros also let the failure path release arrays that were not yet allocated.
    std::memset(map, 0, sizeof *map);
    map->record_owned = new_record ? 1 : 0;
    auto fail = [&](bool pass) -> Vek_EdgeFeatureMap* {
        if (pass) vek_err_pass(name, kModule, __LINE__);
        vek_release(map->edges);
        vek_release(map->strings);
        if (new_record) vek_release(map);
        return nullptr;
    };
    void* edges = nullptr;
    if (no_edges && !resize_array(name, &edges, no_edges, sizeof(Vek_EdgeFeature), __LINE__)) return fail(false);
    // Stored before the strings are requested, so that a failure there releases the edges too.
    map->edges = static_cast<Vek_EdgeFeature*>(edges);
    map->edges_alloc = no_edges;
    void* strings = nullptr;
    if (no_strings && !resize_array(name, &strings, no_strings, sizeof(Vek_EdgeString), __LINE__)) return fail(false);
    map->strings = static_cast<Vek_EdgeString*>(strings);
    map->strings_alloc = no_strings;
    if (!vek_local_feature_map_form(&map->block_index, 0, 0, nullptr)) return fail(true);
    // Clearing also gives the zeroed record a linear camera, so edges can be added without a
    // further clear.
    if (!vek_edge_feature_map_clear(map, 0, 0, nullptr, nullptr, nullptr)) {
        vek_local_feature_map_free(&map->block_index);
        return fail(true);
    }
    return map;
}

int vek_edge_feature_map_clear(Vek_EdgeFeatureMap* map, uint32_t height, uint32_t width,
                               const Vek_Matrix23_f* transform, const Vek_Camera* camera,
                               const Vek_LocalFeatureMapParams* params) {
    const char* const name = "vek_edge_feature_map_clear";
    if (!map) {
        vek_err_raise(name, VEK_ERR_ILLEGAL_ARGUMENT, kModule, __LINE__);
        return 0;
    }
    // Checked before a field changes, so a refused size leaves the map as it was.
    if (height > kLargestSide || width > kLargestSide) {
        vek_err_raise(name, VEK_ERR_ILLEGAL_ARGUMENT, kModule, __LINE__, "image larger than 65535 pixels");
        return 0;
    }
    map->height = height;
    map->width = width;
    map->no_strings = 0;
    map->no_edges = 0;
    if (transform) {
        // A singular transform registers its error; its inverse is kept but never read.
        map->transform = *transform;
        map->inv_transform = vek_mat23f_invert_s(transform, 1.0f, nullptr);
        map->transform_set = 1;
    } else {
        // The old matrices stay in the record, so transform_set must be tested before they are
        // read.
        map->transform_set = 0;
    }
    if (camera) {
        Vek_Camera_f converted;
        Vek_CubicBSplineWeights_f* grid = nullptr;
        Vek_CubicBSplineTable_f* table = nullptr;
        // Converted into locals, so the map never holds a half-built camera. On failure the
        // counts, size and transform are already the new ones, while the block index has not been
        // cleared.
        if (!vek_cameraf_from_camera_q(camera, &converted, &grid, &table)) {
            vek_release(grid);
            vek_release(table);
            linear_camera(map);
            vek_err_pass(name, kModule, __LINE__, "camera cannot be converted");
            return 0;
        }
        // Must precede the assignments below, or it would free the new blocks instead of the old
        // ones.
        release_camera_blocks(map);
        map->camera = converted;
        map->camera_grid = grid;
        map->camera_table = table;
    } else {
        linear_camera(map);
    }
    if (!vek_local_feature_map_clear(&map->block_index, height, width, params)) {
        vek_err_pass(name, kModule, __LINE__);
        return 0;
    }
    return 1;
}

Vek_EdgeFeature* vek_edge_feature_add(Vek_EdgeFeatureMap* map, uint32_t row, uint32_t column, float y, float x,
                                      float orientation, float variance, uint32_t status, int32_t orientation_bin,
                                      float strength) {
    const char* const name = "vek_edge_feature_add";
    if (map->no_edges >= map->edges_alloc) {
        // Room for 500 more than are stored: a full array of 100 becomes 600. Growth may move the
        // array, which ends the validity of edge pointers handed out earlier.
        const uint64_t wanted = uint64_t(map->no_edges) + kGrowth;
        void* array = map->edges;
        if (!resize_array(name, &array, wanted, sizeof(Vek_EdgeFeature), __LINE__)) return nullptr;
        map->edges = static_cast<Vek_EdgeFeature*>(array);
        map->edges_alloc = uint32_t(wanted);
    }
    Vek_EdgeFeature edge{};
    // Values must fit 16 bits, since 65536 would be stored as 0. Postprocessing lists the edge at
    // this stored pixel, while the call below uses the full arguments, and the two must agree.
    edge.row = uint16_t(row);
    edge.column = uint16_t(column);
    if (map->transform_set) {
        const Vek_Matrix23_f& t = map->transform;
        // With xx = 2, xy = 0 and xz = 10, x = 3 is stored as 16. Row and column stay in image
        // pixels.
        edge.position = Vek_Vector2_f{t.xx * x + t.xy * y + t.xz * 1.0f, t.yx * x + t.yy * y + t.yz * 1.0f};
    } else {
        edge.position = Vek_Vector2_f{x, y};
    }
    if (map->camera.type == VEK_CAMERA_LINEAR) {
        edge.undistorted_position = edge.position;
    } else {
        Vek_Vector3_f point{edge.position.x, edge.position.y, map->camera.zh};
        // A point the camera cannot undistort is not added: the map stays as it was.
        if (!map->camera.point_remove_distortion(&map->camera, &point, &point, nullptr, nullptr)) {
            vek_err_pass(name, kModule, __LINE__);
            return nullptr;
        }
        edge.undistorted_position = Vek_Vector2_f{point.x, point.y};
    }
    edge.orientation = orientation;
    edge.strength = strength;
    edge.status = status;
    edge.orientation_bin = orientation_bin;
    // A variance goes with the square of the scale, taken here from xx: with xx = 0.5, a variance
    // of 4 becomes 1.
    edge.variance = map->transform_set ? variance * map->transform.xx * map->transform.xx : variance;
    Vek_EdgeFeature* slot = map->edges + map->no_edges++;
    *slot = edge;
    // The index -1 marks the counting pass; the lists are laid out later, in postprocessing, which
    // passes the real indices.
    if (map->block_index.block_height != 0) vek_local_feature_map_add_point(&map->block_index, row, column, -1);
    return slot;
}

Vek_EdgeString* vek_edge_feature_string_add(Vek_EdgeFeatureMap* map, Vek_EdgeFeature* edge) {
    if (map->no_strings >= map->strings_alloc) {
        const uint64_t wanted = uint64_t(map->no_strings) + kGrowth;
        void* array = map->strings;
        if (!resize_array("vek_edge_feature_string_add", &array, wanted, sizeof(Vek_EdgeString), __LINE__))
            return nullptr;
        map->strings = static_cast<Vek_EdgeString*>(array);
        map->strings_alloc = uint32_t(wanted);
    }
    // Clearing the links cuts the edge out of any chain it was in, so it should not belong to
    // another string.
    edge->next = nullptr;
    edge->previous = nullptr;
    Vek_EdgeString* string = map->strings + map->no_strings++;
    *string = Vek_EdgeString{edge, edge, 1};
    return string;
}

int vek_edge_string_set_status(Vek_EdgeString* string, uint32_t status) {
    Vek_EdgeFeature* edge = string->first;
    // The length ends the walk in a closed string, where next leads back to the first edge; the
    // null test ends it in an open one.
    for (uint32_t k = 0; k < string->length && edge; ++k, edge = edge->next) edge->status = status;
    return 1;
}

int vek_edge_feature_map_postprocess(Vek_EdgeFeatureMap* map) {
    Vek_LocalFeatureMap* index = &map->block_index;
    if (index->block_height == 0) return 1;
    if (!vek_local_feature_map_set_indices(index)) {
        vek_err_pass("vek_edge_feature_map_postprocess", kModule, __LINE__);
        return 0;
    }
    // The counts from adding have served to lay out the lists. They restart at zero so that the
    // second pass counts each edge afresh instead of on top of the first pass.
    index->counts.fill_hook(&index->counts, int32_t(0));
    for (uint32_t k = 0; k < map->no_edges; ++k)
        vek_local_feature_map_add_point(index, map->edges[k].row, map->edges[k].column, int(k));
    return 1;
}

void vek_edge_feature_map_free(Vek_EdgeFeatureMap* map) {
    if (!map) return;
    vek_release(map->edges);
    vek_release(map->strings);
    release_camera_blocks(map);
    vek_local_feature_map_free(&map->block_index);
    // The record goes last because the steps above read it. A caller's record survives with its
    // old array pointers, so it must be formed again before reuse.
    if (map->record_owned) vek_release(map);
}
