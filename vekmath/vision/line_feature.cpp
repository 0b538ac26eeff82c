// Line-feature map: form, clear, add, postprocess, copy and free.
#include "vekmath/vision/line_feature.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "vekmath/common/vek_alloc.h"
#include "vekmath/common/vek_err.h"
#include "vekmath/image/image_pairs.h"
#include "vekmath/linalg/mat23.h"
#include "vekmath/linalg/squmat22.h"
#include "vekmath/linalg/vec.h"

namespace {

// Stores line segments with their normalised line equation, covariance and pixel ends, plus
// optional lists of caller pointers kept in one shared array. Segments are given in stored
// coordinates, and the inverse transform leads back to the pixels that the block index needs.
// While lines are added, both arrays may move and the blocks are merely counted. Postprocessing
// then hands each line its part of the shared array and fills the block lists, so it must run
// after the last add and before either is read. Copying ends with the same step to give the copy
// pointers of its own.
const char* const kModule = "vision/line_feature";

constexpr uint64_t kFeatureStep = 500;
constexpr uint64_t kPointStep = 5000;

int byte_count_for_report(uint64_t bytes) {
    return bytes > uint64_t(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(bytes);
}

// Grows an array to `count` elements of `size` bytes; false (with the error registered) when it cannot.
bool grow_array(const char* name, void** array, uint64_t count, uint64_t size, int line) {
    // Both callers ask for at least one growth step, so the size is not zero and a null result
    // does mean failure.
    const uint64_t bytes = count * size;
    void* grown = count <= std::numeric_limits<uint32_t>::max() ? vek_realloc(*array, size_t(bytes)) : nullptr;
    if (!grown) {
        vek_err_raise(name, VEK_ERR_NO_MEMORY, kModule, line, "", byte_count_for_report(bytes));
        return false;
    }
    *array = grown;
    return true;
}

// Truncation towards zero into the 32-bit range: a singular transform gives NaN or infinite positions.
int32_t to_int32(float value) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(value)) return 0;
    // The largest 32-bit integer has no exact float, so the test is against 2147483648, the first
    // value out of range. The lower limit is exact and itself allowed. In between, 3.7 gives 3 and
    // -3.7 gives -3.
    if (value >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (value < -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

void add_to_block_index(Vek_LocalFeatureMap* index, const Vek_LineFeature& f, int k) {
    // Counting and filling both come through here with the same stored pixel ends, so they address
    // the same blocks. A negative coordinate arrives as a large unsigned value: -3 becomes
    // 4294967293.
    vek_local_feature_map_add_line(index, uint32_t(f.row1), uint32_t(f.col1), uint32_t(f.row2), uint32_t(f.col2), k);
}

// The copy's block index takes the source's grid and counts; its lists are laid out afresh by postprocess.
bool copy_block_geometry(const Vek_LocalFeatureMap& source, Vek_LocalFeatureMap* copy) {
    const uint32_t rows = source.grid_rows, cols = source.grid_cols;
    // Both images take the source's grid shape before a grid field is set, so on failure the
    // copy's grid fields keep the values from forming.
    if (!vek_image_set_gen_gl_i(&copy->counts, rows, cols, cols * 4, 1) ||
        !vek_image_set_gen_gl_p(&copy->indices, rows, cols, cols * uint32_t(sizeof(void*)), 1))
        return false;
    for (uint32_t i = 0; i < rows; ++i) {
        // The counts are needed because postprocessing lays out the lists from them without adding
        // the lines again first. Rows are copied one by one through each image's own row pointers.
        std::memcpy(copy->counts.rows[i], source.counts.rows[i], size_t(cols) * 4);
        // The re-shaped block holds whatever memory held: no list may be resized through it.
        std::memset(copy->indices.rows[i], 0, size_t(cols) * sizeof(void*));
    }
    copy->grid_rows = rows;
    copy->grid_cols = cols;
    copy->block_height = source.block_height;
    copy->block_width = source.block_width;
    copy->reach = source.reach;
    return true;
}

} // namespace

Vek_LineFeatureMap* vek_line_feature_map_form(Vek_LineFeatureMap* map, uint32_t no_features) {
    static const char* const kName = "vek_line_feature_map_form";
    const bool new_record = map == nullptr;
    if (new_record) {
        map = static_cast<Vek_LineFeatureMap*>(vek_alloc(sizeof(Vek_LineFeatureMap)));
        if (!map) {
            vek_err_raise(kName, VEK_ERR_NO_MEMORY, kModule, __LINE__, "", int(sizeof(Vek_LineFeatureMap)));
            return nullptr;
        }
    }
    // A record passed in must own nothing, since its old pointers are overwritten without being
    // released.
    std::memset(map, 0, sizeof *map);
    // Set before the first step that can end in vek_line_feature_map_free, which reads it to
    // decide whether the record is released too.
    map->record_owned = new_record ? 1 : 0;
    if (no_features != 0) {
        const uint64_t bytes = uint64_t(no_features) * sizeof(Vek_LineFeature);
        map->features = static_cast<Vek_LineFeature*>(vek_alloc(size_t(bytes)));
        if (!map->features) {
            vek_err_raise(kName, VEK_ERR_NO_MEMORY, kModule, __LINE__, "", byte_count_for_report(bytes));
            if (new_record) vek_release(map);
            return nullptr;
        }
    }
    map->features_alloc = no_features;
    if (!vek_local_feature_map_form(&map->block_index, 0, 0, nullptr)) {
        // The block index was not formed, so the pieces are released singly here; after a failed
        // clear the ordinary free can take the whole map.
        if (map->features) vek_release(map->features);
        if (new_record) vek_release(map);
        vek_err_pass(kName, kModule, __LINE__);
        return nullptr;
    }
    if (!vek_line_feature_map_clear(map, 0, 0, nullptr, nullptr)) {
        vek_line_feature_map_free(map);
        vek_err_pass(kName, kModule, __LINE__);
        return nullptr;
    }
    return map;
}

int vek_line_feature_map_clear(Vek_LineFeatureMap* map, uint32_t height, uint32_t width,
                               const Vek_Matrix23_f* transform, const Vek_LocalFeatureMapParams* params) {
    map->height = height;
    map->width = width;
    if (transform) {
        map->transform = *transform;
        // Kept because adding a line needs the way back from stored coordinates to pixels.
        map->inv_transform = vek_mat23f_invert_s(transform, 1.0f, nullptr);
        map->transform_set = 1;
    } else {
        map->transform_set = 0;
    }
    // Only the counts drop to zero; the arrays and their capacities are reused for the next image.
    map->no_features = 0;
    map->no_points = 0;
    if (!vek_local_feature_map_clear(&map->block_index, height, width, params)) {
        vek_err_pass("vek_line_feature_map_clear", kModule, __LINE__);
        return 0;
    }
    return 1;
}

Vek_LineFeature* vek_line_feature_add(Vek_LineFeatureMap* map, float y1, float x1, float y2, float x2,
                                      const Vek_SquMatrix22_f* covariance, int32_t ivalue1, int32_t ivalue2,
                                      float value, void* const* points, uint32_t no_points) {
    static const char* const kName = "vek_line_feature_add";
    if (map->no_features >= map->features_alloc) {
        // Growth may move the array, so line pointers returned earlier do not outlast a later add.
        const uint64_t wanted = uint64_t(map->no_features) + kFeatureStep;
        void* array = map->features;
        if (!grow_array(kName, &array, wanted, sizeof(Vek_LineFeature), __LINE__)) return nullptr;
        map->features = static_cast<Vek_LineFeature*>(array);
        map->features_alloc = uint32_t(wanted);
    }
    Vek_LineFeature& f = map->features[map->no_features++];
    f.end1 = Vek_Vector2_f{x1, y1};
    f.end2 = Vek_Vector2_f{x2, y2};

    const float dx = x2 - x1, dy = y2 - y1;
    const float sum_of_squares = dx * dx + dy * dy;
    const float length = float(std::sqrt(double(sum_of_squares)));
    // The vector (a, b, c) satisfies a*x + b*y + c = 0 at both ends. From (1, 2) to (4, 6) it is
    // (-4, 3, -2); divided by the length 5 it is (-0.8, 0.6, -0.4), whose value at a point is the
    // signed distance from the line.
    const Vek_Vector3_f through{-dy, dx, x1 * y2 - x2 * y1};
    // Coinciding ends define no line.
    f.line = length == 0.0f ? Vek_Vector3_f{0.0f, 0.0f, 0.0f} : vek_vec3f_divide_s(&through, length);

    Vek_Vector2_f at1 = f.end1, at2 = f.end2;
    if (map->transform_set) {
        // The ends were given after the transform: if it doubles x and adds 10, a stored x of 16
        // belongs to column 3. Without a transform the two coordinate systems coincide.
        at1 = vek_mat23f_multv2h_s(&map->inv_transform, &f.end1, 1.0f);
        at2 = vek_mat23f_multv2h_s(&map->inv_transform, &f.end2, 1.0f);
    }
    f.row1 = to_int32(at1.y);
    f.col1 = to_int32(at1.x);
    f.row2 = to_int32(at2.y);
    f.col2 = to_int32(at2.x);

    f.value = value;
    f.ivalue1 = ivalue1;
    f.ivalue2 = ivalue2;
    f.covariance = *covariance;
    f.inv_covariance = vek_symmat22f_invert_s(covariance);
    // The slot may still hold a line from before the last clear. The pointer stays null until
    // postprocessing, because the shared array can still move.
    f.points = nullptr;
    f.no_points = 0;
    // With -1 the line is just counted in its blocks; its real index follows in postprocessing.
    if (map->block_index.block_height != 0) add_to_block_index(&map->block_index, f, -1);
    if (!points) return &f;

    // Summed in 64 bits so that two 32-bit counts cannot wrap round and pass as fitting.
    const uint64_t needed = uint64_t(map->no_points) + no_points;
    if (needed > map->points_alloc) {
        // With 4900 of 5000 places used, 200 more pointers grow the array to 10000, while 8000
        // more need 12900 and get exactly that.
        const uint64_t wanted = std::max<uint64_t>(uint64_t(map->points_alloc) + kPointStep, needed);
        void* array = map->points;
        if (!grow_array(kName, &array, wanted, sizeof(void*), __LINE__)) return nullptr;
        map->points = static_cast<void**>(array);
        map->points_alloc = uint32_t(wanted);
    }
    // The pointers are copied, not what they point to, so the caller must keep those objects
    // alive. With a zero count, map->points may still be null, which memcpy does not allow.
    if (no_points != 0) std::memcpy(map->points + map->no_points, points, size_t(no_points) * sizeof(void*));
    f.no_points = no_points;
    map->no_points += no_points;
    return &f;
}

int vek_line_feature_map_postprocess(Vek_LineFeatureMap* map) {
    if (map->no_points != 0) {
        uint64_t running = 0;
        for (uint32_t k = 0; k < map->no_features; ++k) {
            // Pointers were appended in the order of the lines, so a running sum finds each start:
            // counts 2, 0 and 3 give offsets 0, 2 and 2. A later add that grows the array makes
            // this step necessary again.
            map->features[k].points = map->points + running;
            running += map->features[k].no_points;
        }
    }
    Vek_LocalFeatureMap* index = &map->block_index;
    if (index->block_height == 0) return 1;
    if (!vek_local_feature_map_set_indices(index)) {
        vek_err_pass("vek_line_feature_map_postprocess", kModule, __LINE__);
        return 0;
    }
    // The counts must be used for the layout before they are reset, and the filling pass below
    // then counts again from zero. An empty grid has nothing to reset.
    if (index->grid_rows != 0 && index->grid_cols != 0) index->counts.fill_hook(&index->counts, 0);
    for (uint32_t k = 0; k < map->no_features; ++k) add_to_block_index(index, map->features[k], int(k));
    return 1;
}

Vek_LineFeatureMap* vek_line_feature_map_copy(const Vek_LineFeatureMap* map) {
    static const char* const kName = "vek_line_feature_map_copy";
    // Forming with the exact number gives an array that the features fit without growing.
    Vek_LineFeatureMap* copy = vek_line_feature_map_form(nullptr, map->no_features);
    if (!copy) {
        vek_err_pass(kName, kModule, __LINE__);
        return nullptr;
    }
    auto give_up = [&]() -> Vek_LineFeatureMap* {
        // Forming zeroed the fields that are not filled yet, so the ordinary free can take a
        // partly built copy.
        vek_line_feature_map_free(copy);
        return nullptr;
    };
    copy->no_features = map->no_features;
    if (map->no_features != 0)
        std::memcpy(copy->features, map->features, size_t(map->no_features) * sizeof(Vek_LineFeature));
    copy->height = map->height;
    copy->width = map->width;
    copy->transform_set = map->transform_set;
    copy->transform = map->transform;
    copy->inv_transform = map->inv_transform;
    if (!copy_block_geometry(map->block_index, &copy->block_index)) {
        vek_err_pass(kName, kModule, __LINE__);
        return give_up();
    }
    if (map->no_points != 0 && map->points) {
        const uint64_t bytes = uint64_t(map->no_points) * sizeof(void*);
        copy->points = static_cast<void**>(vek_alloc(size_t(bytes)));
        if (!copy->points) {
            vek_err_raise(kName, VEK_ERR_NO_MEMORY, kModule, __LINE__, "", byte_count_for_report(bytes));
            return give_up();
        }
        std::memcpy(copy->points, map->points, size_t(bytes));
        // The copied lines still point into the source's array at this stage; with the count set,
        // postprocessing redirects them to this one.
        copy->no_points = copy->points_alloc = map->no_points;
    } else {
        // Without points of its own the copy must not keep pointers into the source's array.
        for (uint32_t k = 0; k < copy->no_features; ++k) copy->features[k].points = nullptr;
    }
    if (!vek_line_feature_map_postprocess(copy)) {
        vek_err_pass(kName, kModule, __LINE__);
        return give_up();
    }
    return copy;
}

void vek_line_feature_map_free(Vek_LineFeatureMap* map) {
    // Releases the array of pointers, not the objects they refer to, which stay with the caller.
    // The map itself must not be null.
    if (map->points) vek_release(map->points);
    if (map->features) vek_release(map->features);
    vek_local_feature_map_free(&map->block_index);
    if (map->record_owned) vek_release(map);
}
