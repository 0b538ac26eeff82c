// Local feature map: grid geometry, point and segment bands, the two passes, lookups and the grid bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/vek_trace.h"
#include "vekmath/vision/local_feature.h"

namespace {

using vek_test::TraceOn;
using vek_test::trace_entry;

// Drives a grid of cells through two passes: adding with index -1 only counts, then set_indices
// lays out one array of lists from the counts, the counts are zeroed, and the same adds with real
// indices fill the lists. The grid is larger than the image's blocks by the reach on each side, so
// block (0, 0) is cell (1, 1) when the reach is 1. Lookups return such shifted cells. The helpers
// read the counts back through untyped matrix rows, and most tests compare them with bands worked
// out by hand. Clearing starts the grid again with zero counts.
int count_at(const Vek_LocalFeatureMap& map, uint32_t i, uint32_t j) {
    return reinterpret_cast<const int*>(map.counts.rows[i])[j];
}

// Per grid row, the first and last column with a non-zero count ("-" for none).
std::vector<std::string> columns_per_row(const Vek_LocalFeatureMap& map) {
    std::vector<std::string> rows;
    for (uint32_t i = 0; i < map.grid_rows; ++i) {
        int first = -1, last = -1;
        for (uint32_t j = 0; j < map.grid_cols; ++j)
            if (count_at(map, i, j) != 0) {
                if (first < 0) first = int(j);
                // Only the outer edges of a band are recorded; a zero count between them does not
                // show in the string.
                last = int(j);
            }
        rows.push_back(first < 0 ? "-" : std::to_string(first) + "-" + std::to_string(last));
    }
    return rows;
}

// A feature is counted once for each cell it reaches, so one point well inside a grid of
// neighbourhood 3 adds 9.
int total_count(const Vek_LocalFeatureMap& map) {
    int total = 0;
    for (uint32_t i = 0; i < map.grid_rows; ++i)
        for (uint32_t j = 0; j < map.grid_cols; ++j) total += count_at(map, i, j);
    return total;
}

// The record lives inside the fixture, so forming must return that same address, and freeing
// releases what the map holds but not the record.
struct MapFixture : testing::Test {
    Vek_LocalFeatureMap map{};
    Vek_LocalFeatureMapParams params{};
    // A failed assertion here leaves only this helper; the calling test goes on.
    void form(uint32_t height, uint32_t width, uint32_t bh, uint32_t bw, uint32_t n) {
        params = Vek_LocalFeatureMapParams{bh, bw, n};
        ASSERT_EQ(vek_local_feature_map_form(&map, height, width, &params), &map);
    }
    void TearDown() override { vek_local_feature_map_free(&map); }
};

TEST_F(MapFixture, GridOfBlocksWithPointsAndLookups) {
    form(100, 100, 16, 16, 3);
    // 100 pixels in blocks of 16 make 7 blocks, and a reach of 1 on both sides makes 9.
    EXPECT_EQ(map.grid_rows, 9u);
    EXPECT_EQ(map.grid_cols, 9u);
    EXPECT_EQ(map.reach, 1u);
    EXPECT_EQ(map.record_owned, 0u);
    vek_local_feature_map_add_point(&map, 0, 0, -1);
    // 99 / 16 is block 6, hence cell 7, and its neighbourhood covers cells 6 to 8. The point at 0
    // covers cells 0 to 2.
    vek_local_feature_map_add_point(&map, 99, 99, -1);
    for (uint32_t i = 0; i < 9; ++i)
        for (uint32_t j = 0; j < 9; ++j)
            EXPECT_EQ(count_at(map, i, j), int((i <= 2 && j <= 2) || (i >= 6 && j >= 6))) << i << "," << j;

    struct Lookup {
        // The cell is the floored block plus the reach, clamped to the grid: -5 falls in block -1
        // and so cell 0, where truncation would give cell 1; 20 gives 1 + 1 = 2; 1e12 stops at 8.
        // NaN gives cell 0.
        double y, x;
        uint32_t row, col;
    } const lookups[] = {
        {99.0, 99.0, 7, 7}, {-5.0, 20.0, 0, 2}, {1e12, 1e300, 8, 8}, {NAN, 0.0, 0, 1}, {0.0, -INFINITY, 1, 0},
    };
    for (const Lookup& l : lookups) {
        // 99 lies outside the grid, so a lookup that left its outputs unwritten would be noticed.
        uint32_t row = 99, col = 99;
        ASSERT_EQ(vek_local_feature_map_find_block(&map, l.y, l.x, nullptr, &row, &col), 1);
        EXPECT_EQ(row, l.row) << l.y << "," << l.x;
        EXPECT_EQ(col, l.col) << l.y << "," << l.x;
    }
    // A transform maps the position first: (y, x) = (10, 40) halved is (5, 20).
    const Vek_Matrix23 half{0.5, 0, 0, 0, 0.5, 0};
    uint32_t row = 0, col = 0;
    // The column proves that the transform was used: 20 / 16 gives cell 2, while the untransformed
    // 40 would give cell 3.
    ASSERT_EQ(vek_local_feature_map_find_block(&map, 10.0, 40.0, &half, &row, &col), 1);
    EXPECT_EQ(row, 1u);
    EXPECT_EQ(col, 2u);
}

TEST_F(MapFixture, NeighbourhoodOneListsTheOwnBlockOnly) {
    // With a reach of 0 the grid has no border: 33 rows of height 16 and 17 columns of width 8
    // give 3 by 3, and (20, 9) is in block and cell (1, 1).
    form(33, 17, 16, 8, 1);
    EXPECT_EQ(map.grid_rows, 3u);
    EXPECT_EQ(map.grid_cols, 3u);
    vek_local_feature_map_add_point(&map, 20, 9, -1);
    EXPECT_EQ(total_count(map), 1);
    EXPECT_EQ(count_at(map, 1, 1), 1);
}

TEST_F(MapFixture, MapsWithoutIndexRefuseLookups) {
    const Vek_LocalFeatureMapParams no_height{0, 8, 5};
    // This params hides the fixture's member. Null parameters and a zero block height both mean no
    // grid, but the latter still stores its width of 8 and its reach of 5 / 2 = 2.
    for (const Vek_LocalFeatureMapParams* params :
         {static_cast<const Vek_LocalFeatureMapParams*>(nullptr), &no_height}) {
        ASSERT_EQ(vek_local_feature_map_form(&map, 40, 40, params), &map);
        EXPECT_EQ(map.grid_rows, 0u);
        EXPECT_EQ(map.grid_cols, 0u);
        EXPECT_EQ(map.block_width, params ? 8u : 0u);
        EXPECT_EQ(map.reach, params ? 2u : 0u);
        EXPECT_EQ(vek_local_feature_map_set_indices(&map), 1);
        TraceOn on;
        // A refused lookup must leave its outputs alone, which the 77 makes visible.
        uint32_t row = 77, col = 77;
        EXPECT_EQ(vek_local_feature_map_find_block(&map, 1, 1, nullptr, &row, &col), 0);
        EXPECT_EQ(trace_entry(1).code, VEK_ERR_INCOMPATIBLE);
        EXPECT_EQ(trace_entry(1).message, "local feature map");
        EXPECT_EQ(row, 77u);
        // The record is reused by the next round, so what it holds must be released first.
        vek_local_feature_map_free(&map);
    }
    map = Vek_LocalFeatureMap{};
    ASSERT_TRUE(vek_local_feature_map_form(&map, 0, 0, nullptr));
}

TEST_F(MapFixture, SegmentBandsOnSingleBlocks) {
    form(5, 4, 1, 1, 3);
    ASSERT_EQ(map.grid_rows, 7u);
    ASSERT_EQ(map.grid_cols, 6u);
    // Each expected band is the segment's column, rounded, with one cell either side. Grid row 3
    // is image row 2, where the column is 1.5, so cell 2.5 rounds to 3 and gives 2-4. Rows 0 and 6
    // continue the line past its ends, cut to columns 0 to 5.
    vek_local_feature_map_add_line(&map, 0, 0, 4, 3, -1);
    EXPECT_EQ(columns_per_row(map),
              (std::vector<std::string>{"0-1", "0-2", "1-3", "2-4", "2-4", "3-5", "4-5"}));
    ASSERT_EQ(vek_local_feature_map_clear(&map, 5, 4, &params), 1);
    EXPECT_EQ(total_count(map), 0);
    vek_local_feature_map_add_line(&map, 0, 3, 4, 0, -1);
    EXPECT_EQ(columns_per_row(map),
              (std::vector<std::string>{"4-5", "3-5", "2-4", "2-4", "1-3", "0-2", "0-1"}));
}

TEST_F(MapFixture, ShallowSegmentsAndSegmentsWithinOneBlock) {
    form(160, 160, 10, 10, 3);
    vek_local_feature_map_add_line(&map, 35, 25, 38, 57, -1); // block row 3, block columns 2 to 5
    // Shifted by the reach, the segment occupies cell row 4 and columns 3 to 6; one more cell on
    // each side gives rows 3 to 5 and columns 2 to 7.
    for (uint32_t i = 0; i < map.grid_rows; ++i)
        for (uint32_t j = 0; j < map.grid_cols; ++j)
            EXPECT_EQ(count_at(map, i, j), int(i >= 3 && i <= 5 && j >= 2 && j <= 7)) << i << "," << j;

    ASSERT_EQ(vek_local_feature_map_clear(&map, 160, 160, &params), 1);
    // Both ends lie in block (4, 7), as does the point (45, 75) below, so the segment must cover
    // the same 3 by 3 cells.
    vek_local_feature_map_add_line(&map, 41, 72, 49, 70, -1);
    const std::vector<std::string> as_line = columns_per_row(map);
    ASSERT_EQ(vek_local_feature_map_clear(&map, 160, 160, &params), 1);
    vek_local_feature_map_add_point(&map, 45, 75, -1);
    EXPECT_EQ(columns_per_row(map), as_line);
    EXPECT_EQ(total_count(map), 9);
}

TEST_F(MapFixture, TwoPassesListEveryFeatureInItsCells) {
    form(64, 64, 8, 8, 3);
    // Both passes must make the same adds, or the lists would not match the space counted for
    // them. Adding indices in rising order is what makes each list ascend.
    auto add_all = [&](int counting) {
        vek_local_feature_map_add_point(&map, 5, 5, counting ? -1 : 0);
        vek_local_feature_map_add_line(&map, 0, 0, 63, 40, counting ? -1 : 1);
        vek_local_feature_map_add_point(&map, 60, 10, counting ? -1 : 2);
    };
    add_all(1);
    std::vector<int> counted;
    for (uint32_t i = 0; i < map.grid_rows; ++i)
        for (uint32_t j = 0; j < map.grid_cols; ++j) counted.push_back(count_at(map, i, j));
    ASSERT_EQ(vek_local_feature_map_set_indices(&map), 1);
    // The second pass counts up again, so without this reset the counts would end at twice their
    // value.
    map.counts.fill_hook(&map.counts, 0);
    add_all(0);

    size_t cell = 0;
    // Cell (0, 0) is within reach of the point at (5, 5), so its list is not empty and marks the
    // start of the whole array.
    int* const start = reinterpret_cast<int**>(map.indices.rows[0])[0];
    int* expected_list = start;
    for (uint32_t i = 0; i < map.grid_rows; ++i)
        for (uint32_t j = 0; j < map.grid_cols; ++j, ++cell) {
            ASSERT_EQ(count_at(map, i, j), counted[cell]);
            const int* list = reinterpret_cast<int**>(map.indices.rows[i])[j];
            EXPECT_EQ(list, expected_list) << "lists follow each other in row-major order";
            for (int k = 1; k < count_at(map, i, j); ++k) EXPECT_LT(list[k - 1], list[k]);
            expected_list += count_at(map, i, j);
        }
    // The point at (5, 5) lies in block (0, 0): cell (1, 1) is where a lookup there reads.
    uint32_t row = 0, col = 0;
    ASSERT_EQ(vek_local_feature_map_find_block(&map, 5, 5, nullptr, &row, &col), 1);
    const int* list = reinterpret_cast<int**>(map.indices.rows[row])[col];
    // Feature 1 is listed as well, because the segment starts in the same block.
    EXPECT_EQ(std::vector<int>(list, list + count_at(map, row, col)), (std::vector<int>{0, 1}));

    // All counts back to 0: the array laid out before is released, every list pointer null.
    map.counts.fill_hook(&map.counts, 0);
    ASSERT_EQ(vek_local_feature_map_set_indices(&map), 1);
    for (uint32_t i = 0; i < map.grid_rows; ++i)
        for (uint32_t j = 0; j < map.grid_cols; ++j)
            EXPECT_EQ(reinterpret_cast<int**>(map.indices.rows[i])[j], nullptr);
}

TEST_F(MapFixture, LayingOutTheListsReportsMemory) {
    form(64, 64, 8, 8, 1);
    // Rows 0, 8, 16, 24 and 32 fall in five different blocks, one cell each, so the list array
    // needs 5 ints, the 20 bytes reported below.
    for (int k = 0; k < 5; ++k) vek_local_feature_map_add_point(&map, 8 * k, 3, -1);
    TraceOn on;
    vek_detail::set_allocation_failure(1);
    EXPECT_EQ(vek_local_feature_map_set_indices(&map), 0);
    EXPECT_EQ(trace_entry(1).code, VEK_ERR_NO_MEMORY);
    EXPECT_EQ(trace_entry(1).number, 20);
}

// Positions outside the image, even and zero neighbourhoods, and far ends only reach cells of the grid.
TEST_F(MapFixture, AddsStayInsideTheGrid) {
    struct Case {
        uint32_t n;
        // 4000000000 does not fit a signed 32-bit integer, so these ends also cover arithmetic
        // that would wrap to negative rows or columns.
        uint32_t r1, c1, r2, c2;
    } const cases[] = {
        {3, 200, 10, 200, 10},                 // a point below the image
        {3, 10, 500, 10, 500},                 // right of it
        {2, 99, 99, 99, 99},                   // even neighbourhood, last block
        {0, 99, 99, 99, 99},                   // zero neighbourhood
        {4, 0, 0, 99, 99},                     // diagonal across an even neighbourhood
        {3, 5, 5, 4000000000u, 7},             // a far steep end
        {3, 5, 5, 7, 4000000000u},             // a far shallow end
        {3, 4000000000u, 4000000000u, 0, 0},   // a far end on both axes
    };
    form(100, 100, 10, 10, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " from " << c.r1 << "," << c.c1);
        const Vek_LocalFeatureMapParams p{10, 10, c.n};
        ASSERT_EQ(vek_local_feature_map_clear(&map, 100, 100, &p), 1);
        vek_local_feature_map_add_line(&map, c.r1, c.c1, c.r2, c.c2, -1);
        ASSERT_EQ(vek_local_feature_map_set_indices(&map), 1);
        map.counts.fill_hook(&map.counts, 0);
        // This pass writes through the list pointers, so it must reach exactly the cells counted
        // before; one more would write where no space was laid out.
        vek_local_feature_map_add_line(&map, c.r1, c.c1, c.r2, c.c2, 0);
    }
    // Zero neighbourhood and an empty image: no cells at all, not a wrapped-around grid.
    const Vek_LocalFeatureMapParams zero{10, 10, 0};
    ASSERT_EQ(vek_local_feature_map_clear(&map, 0, 0, &zero), 1);
    EXPECT_EQ(map.grid_rows, 0u);
    // With no cells to count in, the add must return without touching the matrices.
    vek_local_feature_map_add_point(&map, 0, 0, -1);
}

// Passing no record makes the map allocate its own, and freeing then releases that record too, so
// the pointer must not be used afterwards.
TEST(LocalFeatureMap, FormedRecordIsOwnedAndReleased) {
    const Vek_LocalFeatureMapParams params{4, 4, 3};
    Vek_LocalFeatureMap* map = vek_local_feature_map_form(nullptr, 9, 9, &params);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->record_owned, 1u);
    vek_local_feature_map_add_point(map, 8, 8, -1);
    ASSERT_EQ(vek_local_feature_map_set_indices(map), 1);
    vek_local_feature_map_free(map);

    TraceOn on;
    // The record is the first thing allocated, which is why the reported size is that of the
    // struct.
    vek_detail::set_allocation_failure(1);
    EXPECT_EQ(vek_local_feature_map_form(nullptr, 9, 9, &params), nullptr);
    EXPECT_EQ(trace_entry(1).code, VEK_ERR_NO_MEMORY);
    EXPECT_EQ(trace_entry(1).number, int(sizeof(Vek_LocalFeatureMap)));
}

} // namespace
