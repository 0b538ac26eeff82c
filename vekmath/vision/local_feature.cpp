// Local feature map: block grid, counting and listing passes, and the lookup of a position's cell.
#include "vekmath/vision/local_feature.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "vekmath/common/vek_alloc.h"
#include "vekmath/common/vek_err.h"
#include "vekmath/image/image_pairs.h"

namespace {

const char* const kModule = "vision/local_feature";

int byte_count_for_report(uint64_t bytes) {
    return bytes > uint64_t(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(bytes);
}

bool has_index(const Vek_LocalFeatureMap* map) { return map->block_height != 0 && map->block_width != 0; }

// The shared index array: cell (0, 0) points at its start whenever one is laid out.
int** first_list_slot(const Vek_LocalFeatureMap* map) {
    const Vek_Image& indices = map->indices;
    if (indices.height == 0 || indices.width == 0 || !indices.rows || !indices.rows[0]) return nullptr;
    return reinterpret_cast<int**>(indices.rows[0]);
}

void release_index_array(Vek_LocalFeatureMap* map) {
    if (int** slot = first_list_slot(map)) {
        if (*slot) vek_release(*slot);
        *slot = nullptr;
    }
}

void null_all_lists(Vek_LocalFeatureMap* map) {
    if (first_list_slot(map)) map->indices.fill_hook(&map->indices, static_cast<void*>(nullptr));
}

// Counts (index -1) or lists (index >= 0) one feature in cell (i, j), which lies in the grid.
inline void touch_cell(Vek_LocalFeatureMap* map, uint64_t i, uint64_t j, int index) {
    int* count = reinterpret_cast<int*>(map->counts.rows[i]) + j;
    if (index >= 0) {
        int* list = reinterpret_cast<int**>(map->indices.rows[i])[j];
        if (!list) return; // no list laid out for this cell: nothing counted for it in the counting pass
        list[*count] = index;
    }
    ++*count;
}

// Floor of a / b for b > 0.
inline __int128 floor_div(__int128 a, int64_t b) {
    __int128 q = a / b;
    if (a % b != 0 && a < 0) --q;
    return q;
}

// The band along a segment between blocks (major1, minor1) and (major2, minor2), whose major axis (rows when
// `rows_major`) is the one it spans more of: for every major line from the first end to reach x 2 past the
// second, the minor position of the segment there and 2 x reach cells after it.
void add_band(Vek_LocalFeatureMap* map, int64_t major1, int64_t minor1, int64_t major2, int64_t minor2,
              bool rows_major, int index) {
    if (major1 > major2) {
        std::swap(major1, major2);
        std::swap(minor1, minor2);
    }
    const int64_t d_major = major2 - major1;
    const int64_t d_minor = minor2 > minor1 ? minor2 - minor1 : minor1 - minor2;
    // The end with the smaller minor coordinate; s counts major steps from it towards the other end.
    const bool from_first = minor1 <= minor2;
    const int64_t major_low = from_first ? major1 : major2;
    const int64_t minor_low = from_first ? minor1 : minor2;
    const int64_t h = map->reach;
    const int64_t span = 2 * h;
    const int64_t major_cells = rows_major ? map->grid_rows : map->grid_cols;
    const int64_t minor_cells = rows_major ? map->grid_cols : map->grid_rows;
    const int64_t last = std::min(major2 + span, major_cells - 1);
    for (int64_t i = major1; i <= last; ++i) {
        const int64_t t = i - h;
        const int64_t s = from_first ? t - major_low : major_low - t;
        const __int128 step = floor_div(__int128(d_minor) * s + d_major / 2, d_major);
        const __int128 at = minor_low + step;
        const int64_t lo = at < 0 ? 0 : at > minor_cells ? minor_cells : int64_t(at);
        const __int128 hi_wanted = at + span;
        const int64_t hi = hi_wanted > minor_cells - 1 ? minor_cells - 1 : int64_t(hi_wanted);
        for (int64_t j = lo; j <= hi; ++j) {
            if (rows_major)
                touch_cell(map, uint64_t(i), uint64_t(j), index);
            else
                touch_cell(map, uint64_t(j), uint64_t(i), index);
        }
    }
}

// Cell coordinate of one position component: the shifted position in blocks, 0 below the grid (NaN
// included), the last cell beyond it.
uint32_t cell_of(double position, uint32_t offset, uint32_t block, uint32_t cells) {
    const double shifted = position + offset;
    uint64_t cell = 0;
    if (shifted >= 4294967296.0)
        cell = cells;
    else if (shifted >= 0)
        cell = uint32_t(shifted) / block;
    return uint32_t(std::min<uint64_t>(cell, cells - 1));
}

} // namespace

int vek_local_feature_map_clear(Vek_LocalFeatureMap* map, uint32_t height, uint32_t width,
                                const Vek_LocalFeatureMapParams* params) {
    static const char* const kName = "vek_local_feature_map_clear";
    int64_t rows = 0, cols = 0;
    if (params && params->block_height != 0 && params->block_width != 0) {
        // An even or zero neighbourhood still gives a grid of no negative size.
        const int64_t extra = int64_t(params->neighbourhood) - 1;
        rows = std::max<int64_t>(0, (int64_t(height) + params->block_height - 1) / params->block_height + extra);
        cols = std::max<int64_t>(0, (int64_t(width) + params->block_width - 1) / params->block_width + extra);
    }
    if (params) {
        map->block_height = params->block_height;
        map->block_width = params->block_width;
        map->reach = params->neighbourhood / 2;
    } else {
        map->block_height = map->block_width = map->reach = 0;
    }
    // Until both images have the grid's size, no add or lookup may reach a cell.
    map->grid_rows = map->grid_cols = 0;
    release_index_array(map);
    null_all_lists(map);

    const uint64_t pointer_stride = uint64_t(cols) * sizeof(void*);
    if (rows > int64_t(std::numeric_limits<uint32_t>::max()) ||
        pointer_stride > std::numeric_limits<uint32_t>::max()) {
        vek_err_raise(kName, VEK_ERR_NO_MEMORY, kModule, __LINE__, "local feature map",
                      byte_count_for_report(uint64_t(rows) * pointer_stride));
        vek_err_pass(kName, kModule, __LINE__);
        return 0;
    }
    if (!vek_image_set_gen_gl_i(&map->counts, uint32_t(rows), uint32_t(cols), uint32_t(cols * 4), 1) ||
        !vek_image_set_gen_gl_p(&map->indices, uint32_t(rows), uint32_t(cols), uint32_t(pointer_stride), 1)) {
        vek_err_pass(kName, kModule, __LINE__);
        return 0;
    }
    if (rows > 0 && cols > 0) {
        map->counts.fill_hook(&map->counts, 0);
        map->indices.fill_hook(&map->indices, static_cast<void*>(nullptr));
    }
    map->grid_rows = uint32_t(rows);
    map->grid_cols = uint32_t(cols);
    return 1;
}

Vek_LocalFeatureMap* vek_local_feature_map_form(Vek_LocalFeatureMap* map, uint32_t height, uint32_t width,
                                                const Vek_LocalFeatureMapParams* params) {
    static const char* const kName = "vek_local_feature_map_form";
    const bool new_record = map == nullptr;
    if (new_record) {
        map = static_cast<Vek_LocalFeatureMap*>(vek_alloc(sizeof(Vek_LocalFeatureMap)));
        if (!map) {
            vek_err_raise(kName, VEK_ERR_NO_MEMORY, kModule, __LINE__, "local feature map",
                          int(sizeof(Vek_LocalFeatureMap)));
            return nullptr;
        }
    }
    std::memset(map, 0, sizeof *map);
    map->record_owned = new_record ? 1 : 0;
    bool formed = vek_image_form_gen_gl_i(&map->counts, 0, 0, 0, 1, nullptr, 0, nullptr, 0) != nullptr;
    if (formed && !vek_image_form_gen_gl_p(&map->indices, 0, 0, 0, 1, nullptr, 0, nullptr, 0)) {
        map->counts.free_hook(&map->counts);
        formed = false;
    }
    if (formed && !vek_local_feature_map_clear(map, height, width, params)) {
        vek_local_feature_map_free(map);
        vek_err_pass(kName, kModule, __LINE__);
        return nullptr;
    }
    if (!formed) {
        if (new_record) vek_release(map);
        vek_err_pass(kName, kModule, __LINE__);
        return nullptr;
    }
    return map;
}

void vek_local_feature_map_free(Vek_LocalFeatureMap* map) {
    release_index_array(map);
    if (map->indices.free_hook) map->indices.free_hook(&map->indices);
    if (map->counts.free_hook) map->counts.free_hook(&map->counts);
    if (map->record_owned) vek_release(map);
}

int vek_local_feature_map_add_point(Vek_LocalFeatureMap* map, uint32_t row, uint32_t col, int index) {
    if (!has_index(map) || map->grid_rows == 0 || map->grid_cols == 0) return 1;
    const uint64_t r = row / map->block_height;
    const uint64_t c = col / map->block_width;
    const uint64_t span = 2 * uint64_t(map->reach);
    const uint64_t last_row = std::min<uint64_t>(r + span, map->grid_rows - 1);
    const uint64_t last_col = std::min<uint64_t>(c + span, map->grid_cols - 1);
    for (uint64_t i = r; i <= last_row; ++i)
        for (uint64_t j = c; j <= last_col; ++j) touch_cell(map, i, j, index);
    return 1;
}

int vek_local_feature_map_add_line(Vek_LocalFeatureMap* map, uint32_t row1, uint32_t col1, uint32_t row2,
                                   uint32_t col2, int index) {
    if (!has_index(map) || map->grid_rows == 0 || map->grid_cols == 0) return 1;
    const int64_t r1 = row1 / map->block_height, c1 = col1 / map->block_width;
    const int64_t r2 = row2 / map->block_height, c2 = col2 / map->block_width;
    if (r1 == r2 && c1 == c2)
        return vek_local_feature_map_add_point(map, uint32_t(r1) * map->block_height,
                                               uint32_t(c1) * map->block_width, index);
    const int64_t dr = r2 > r1 ? r2 - r1 : r1 - r2;
    const int64_t dc = c2 > c1 ? c2 - c1 : c1 - c2;
    if (dr > dc)
        add_band(map, r1, c1, r2, c2, true, index);
    else
        add_band(map, c1, r1, c2, r2, false, index);
    return 1;
}

int vek_local_feature_map_set_indices(Vek_LocalFeatureMap* map) {
    static const char* const kName = "vek_local_feature_map_set_indices";
    if (map->block_height == 0) return 1;
    uint64_t total = 0;
    for (uint32_t i = 0; i < map->grid_rows; ++i) {
        const int* counts = reinterpret_cast<const int*>(map->counts.rows[i]);
        for (uint32_t j = 0; j < map->grid_cols; ++j) total += uint32_t(counts[j]);
    }
    if (total == 0) {
        // An array laid out before goes too: no cell can reach it any more.
        release_index_array(map);
        null_all_lists(map);
        return 1;
    }
    int** first = first_list_slot(map);
    const uint64_t bytes = total * sizeof(int);
    void* array = bytes <= std::numeric_limits<size_t>::max() ? vek_realloc(*first, size_t(bytes)) : nullptr;
    if (!array) {
        vek_err_raise(kName, VEK_ERR_NO_MEMORY, kModule, __LINE__, "", byte_count_for_report(bytes));
        return 0;
    }
    int* cursor = static_cast<int*>(array);
    for (uint32_t i = 0; i < map->grid_rows; ++i) {
        const int* counts = reinterpret_cast<const int*>(map->counts.rows[i]);
        int** lists = reinterpret_cast<int**>(map->indices.rows[i]);
        for (uint32_t j = 0; j < map->grid_cols; ++j) {
            lists[j] = cursor;
            cursor += uint32_t(counts[j]);
        }
    }
    return 1;
}

int vek_local_feature_map_find_block(const Vek_LocalFeatureMap* map, double y, double x,
                                     const Vek_Matrix23* transform, uint32_t* block_row, uint32_t* block_col) {
    static const char* const kName = "vek_local_feature_map_find_block";
    // A map with block sizes but no cells (an empty image) has no cell to give either.
    if (!has_index(map) || map->grid_rows == 0 || map->grid_cols == 0) {
        vek_err_raise(kName, VEK_ERR_INCOMPATIBLE, kModule, __LINE__, "local feature map");
        return 0;
    }
    double xt = x, yt = y;
    if (transform) {
        xt = transform->xx * x + transform->xy * y + transform->xz;
        yt = transform->yx * x + transform->yy * y + transform->yz;
    }
    *block_col = cell_of(xt, map->reach * map->block_width, map->block_width, map->grid_cols);
    *block_row = cell_of(yt, map->reach * map->block_height, map->block_height, map->grid_rows);
    return 1;
}
