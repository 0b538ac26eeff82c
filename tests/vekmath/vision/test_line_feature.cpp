// Line-feature map: growth, lines, transforms, postprocess, copies and failed adds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/vek_trace.h"
#include "vekmath/vision/line_feature.h"

namespace {

using vek_test::TraceOn;
using vek_test::trace_entry;

// Forms a map, optionally clears it to an image size with a transform and block parameters, adds
// segments, and postprocesses it so that grid cells list the indices of the features near them.
// Expected values are worked by hand for a few short segments, and copies are compared against
// values saved from the source map. The fixture's map pointer is the shared state: a test that
// frees or replaces the map must leave there the one still to be released. Allocation failures are
// injected just before the call meant to fail, and the error trace then tells which array was
// asked for.
const Vek_SquMatrix22_f kCovariance{2.0f, 0.0f, 4.0f};

// Ends are passed as y before x. The covariance, the two integers and the value are the same for
// each line, so tests can check how they are stored without passing them.
Vek_LineFeature* add(Vek_LineFeatureMap* map, float y1, float x1, float y2, float x2, void* const* points = nullptr,
                     uint32_t n = 0) {
    return vek_line_feature_add(map, y1, x1, y2, x2, &kCovariance, 7, -8, 0.5f, points, n);
}

// The matrix rows are untyped: an index cell holds a pointer to int and a count cell an int. Lists
// have no terminator, so their length comes from the counts, and the map must have been
// postprocessed first.
std::vector<int> listed_at(const Vek_LocalFeatureMap& index, uint32_t i, uint32_t j) {
    const int* list = reinterpret_cast<int**>(index.indices.rows[i])[j];
    const int n = reinterpret_cast<const int*>(index.counts.rows[i])[j];
    return std::vector<int>(list, list + n);
}

struct LineMap : testing::Test {
    Vek_LineFeatureMap* map = nullptr;
    // Supplies 7000 distinct addresses, enough for the adds of 6000 points; the ints are not read.
    // The vector must not be resized once the constructor has taken the addresses.
    std::vector<int> storage = std::vector<int>(7000);
    std::vector<void*> points;
    LineMap() {
        for (int& p : storage) points.push_back(&p);
    }
    void TearDown() override {
        if (map) vek_line_feature_map_free(map);
    }
};

TEST_F(LineMap, ArraysGrowInFixedSteps) {
    map = vek_line_feature_map_form(nullptr, 0);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->features, nullptr);
    ASSERT_TRUE(add(map, 0, 0, 1, 1, points.data(), 3));
    // Growth from nothing takes one step: 500 features and 5000 points.
    EXPECT_EQ(map->features_alloc, 500u);
    EXPECT_EQ(map->points_alloc, 5000u);
    ASSERT_TRUE(add(map, 0, 0, 1, 1, nullptr, 4)); // no point array: no points, whatever the count
    EXPECT_EQ(map->no_points, 3u);
    EXPECT_EQ(map->features[1].no_points, 0u);
    vek_line_feature_map_free(map);

    map = vek_line_feature_map_form(nullptr, 10);
    for (int k = 0; k < 10; ++k) ASSERT_TRUE(add(map, 0, 0, 1, 1));
    EXPECT_EQ(map->features_alloc, 10u);
    // The eleventh line overflows the 10 reserved, giving 10 + 500 = 510. Its 6000 points exceed
    // one step of 5000, so the point array is sized to the need instead.
    ASSERT_TRUE(add(map, 0, 0, 1, 1, points.data(), 6000));
    EXPECT_EQ(map->features_alloc, 510u);
    EXPECT_EQ(map->points_alloc, 6000u);
    EXPECT_EQ(map->no_features, 11u);
}

TEST_F(LineMap, LinesThroughTheEnds) {
    map = vek_line_feature_map_form(nullptr, 2);
    const Vek_LineFeature* f = add(map, 2, 0, 2, 10);
    ASSERT_TRUE(f);
    // The ends share y = 2, so the line is 0x + 1y - 2 = 0. Since -0 compares equal to 0, the sign
    // bit needs its own check.
    EXPECT_EQ(f->line.x, 0.0f);
    EXPECT_TRUE(std::signbit(f->line.x));
    EXPECT_EQ(f->line.y, 1.0f);
    EXPECT_EQ(f->line.z, -2.0f);
    EXPECT_EQ(f->end1.x, 0.0f);
    EXPECT_EQ(f->end1.y, 2.0f);
    EXPECT_EQ(f->value, 0.5f);
    EXPECT_EQ(f->ivalue1, 7);
    EXPECT_EQ(f->ivalue2, -8);
    // The covariance is diagonal, so its inverse is the reciprocals: 1/2 and 1/4.
    EXPECT_EQ(f->inv_covariance.xx, 0.5f);
    EXPECT_EQ(f->inv_covariance.yy, 0.25f);

    // Coinciding ends define no line.
    f = add(map, 3.5f, 4.5f, 3.5f, 4.5f);
    // Exact zeros are expected, not the NaN that dividing by a zero length would give.
    EXPECT_EQ(f->line.x, 0.0f);
    EXPECT_EQ(f->line.y, 0.0f);
    EXPECT_EQ(f->line.z, 0.0f);
}

TEST_F(LineMap, BlockIndexUsesTheInverseTransformOfTheEnds) {
    map = vek_line_feature_map_form(nullptr, 0);
    // The inverse halves positions: y 41.5 becomes 20.75 and row 20, x 20 becomes column 10, y 43
    // becomes 21.5 and row 21.
    const Vek_Matrix23_f doubled{2, 0, 0, 0, 2, 0};
    const Vek_LocalFeatureMapParams params{10, 10, 1};
    ASSERT_EQ(vek_line_feature_map_clear(map, 100, 100, &doubled, &params), 1);
    const Vek_LineFeature* f = add(map, 41.5f, 20.0f, 43.0f, 21.0f);
    EXPECT_EQ(f->end1.y, 41.5f); // stored as given
    EXPECT_EQ(f->row1, 20);
    EXPECT_EQ(f->col1, 10);
    EXPECT_EQ(f->row2, 21);
    ASSERT_EQ(vek_line_feature_map_postprocess(map), 1);
    EXPECT_EQ(listed_at(map->block_index, 2, 1), std::vector<int>{0}); // both ends in block (2, 1): one cell

    // Positions that a near-singular or broken transform throws out of range are clamped, NaN to 0.
    struct Case {
        // With xx = 1e-10, x = 5 maps back to 5e10, above the int32 range, and yy = -1e-10 takes y
        // = 5 to -5e10, below it. Hence the smallest row and the largest column.
        Vek_Matrix23_f transform;
        int32_t row, col;
    } const cases[] = {
        {{1e-10f, 0, 0, 0, -1e-10f, 0}, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()},
        {{NAN, 0, 0, 0, NAN, 0}, 0, 0},
    };
    for (const Case& c : cases) {
        TraceOn on; // a singular transform registers its inversion failure; clear still succeeds
        ASSERT_EQ(vek_line_feature_map_clear(map, 100, 100, &c.transform, &params), 1);
        f = add(map, 5, 5, 6, 6);
        EXPECT_EQ(f->row1, c.row);
        EXPECT_EQ(f->col1, c.col);
        EXPECT_EQ(vek_line_feature_map_postprocess(map), 1);
    }
}

TEST_F(LineMap, PostprocessAndCopies) {
    map = vek_line_feature_map_form(nullptr, 0);
    const Vek_LocalFeatureMapParams params{8, 8, 3};
    // Moves x by 0.5 and y by -0.5, so the inverse that the copy must carry has xz = -0.5.
    const Vek_Matrix23_f shift{1, 0, 0.5f, 0, 1, -0.5f};
    ASSERT_EQ(vek_line_feature_map_clear(map, 64, 48, &shift, &params), 1);
    ASSERT_TRUE(add(map, 1, 1, 60, 40, points.data(), 2));
    ASSERT_TRUE(add(map, 30, 2, 31, 45));
    ASSERT_TRUE(add(map, 10, 10, 12, 11, points.data() + 2, 3));
    ASSERT_EQ(vek_line_feature_map_postprocess(map), 1);
    EXPECT_EQ(map->features[0].points, map->points);
    EXPECT_EQ(map->features[2].points, map->points + 2);
    EXPECT_EQ(map->features[2].points[2], points[4]);

    Vek_LineFeatureMap* copy = vek_line_feature_map_copy(map);
    ASSERT_NE(copy, nullptr);
    const Vek_LocalFeatureMap& a = map->block_index;
    // The lists, features and grid size are saved by value because the original map, which a
    // refers to, is freed before the comparison.
    std::vector<std::vector<int>> lists;
    for (uint32_t i = 0; i < a.grid_rows; ++i)
        for (uint32_t j = 0; j < a.grid_cols; ++j) lists.push_back(listed_at(a, i, j));
    const std::vector<Vek_LineFeature> features(map->features, map->features + 3);
    const uint32_t grid_rows = a.grid_rows;
    // Freeing the original first means that a copy still sharing its arrays would be reading
    // released memory below. The fixture then takes over the copy.
    vek_line_feature_map_free(map);
    map = copy;

    EXPECT_EQ(copy->record_owned, 1u);
    ASSERT_EQ(copy->no_features, 3u);
    EXPECT_EQ(copy->transform_set, 1u);
    EXPECT_EQ(copy->inv_transform.xz, -0.5f);
    EXPECT_EQ(copy->no_points, 5u);
    // The copy reserves just the 2 + 0 + 3 points in use, not the 5000 of the original.
    EXPECT_EQ(copy->points_alloc, 5u);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(copy->points[k], points[size_t(k)]);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(copy->features[k].row1, features[size_t(k)].row1);
        EXPECT_EQ(copy->features[k].line.z, features[size_t(k)].line.z);
        EXPECT_EQ(copy->features[k].no_points, features[size_t(k)].no_points);
    }
    // Point pointers must be rebased onto the copy's own array.
    EXPECT_EQ(copy->features[2].points, copy->points + 2);
    const Vek_LocalFeatureMap& b = copy->block_index;
    ASSERT_EQ(b.grid_rows, grid_rows);
    size_t cell = 0;
    for (uint32_t i = 0; i < b.grid_rows; ++i)
        for (uint32_t j = 0; j < b.grid_cols; ++j) EXPECT_EQ(listed_at(b, i, j), lists[cell++]);

    // A copy of a copy, and of a map without block index or points.
    Vek_LineFeatureMap* again = vek_line_feature_map_copy(copy);
    ASSERT_NE(again, nullptr);
    vek_line_feature_map_free(again);
    ASSERT_EQ(vek_line_feature_map_clear(copy, 10, 10, nullptr, nullptr), 1);
    ASSERT_TRUE(add(copy, 1, 1, 2, 2));
    again = vek_line_feature_map_copy(copy);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->block_index.block_height, 0u);
    EXPECT_EQ(again->block_index.grid_rows, 0u);
    EXPECT_EQ(again->features[0].points, nullptr);
    vek_line_feature_map_free(again);
}

TEST_F(LineMap, FailedAddsLeaveAConsistentMap) {
    map = vek_line_feature_map_form(nullptr, 1);
    const Vek_LocalFeatureMapParams params{4, 4, 3};
    ASSERT_EQ(vek_line_feature_map_clear(map, 32, 32, nullptr, &params), 1);
    ASSERT_TRUE(add(map, 1, 1, 20, 9, points.data(), 2));
    {
        TraceOn on;
        // Makes the next allocation fail. One slot is reserved and used, so the second add has to
        // grow the array to 1 + 500 = 501 features.
        vek_detail::set_allocation_failure(1); // the feature array cannot grow
        EXPECT_EQ(add(map, 3, 3, 9, 30, points.data(), 2), nullptr);
        EXPECT_EQ(trace_entry(1).code, VEK_ERR_NO_MEMORY);
        EXPECT_EQ(trace_entry(1).number, int(501 * sizeof(Vek_LineFeature)));
        EXPECT_EQ(map->no_features, 1u);
    }
    // Shows that the map still works after the failure, and grows the feature array so that the
    // next failure hits the points.
    ASSERT_TRUE(add(map, 2, 2, 3, 3));
    {
        TraceOn on;
        vek_detail::set_allocation_failure(1); // the point array cannot grow
        // Two points are in use, so 6002 are needed; one more step on 5000 gives the 10000
        // requested.
        EXPECT_EQ(add(map, 3, 3, 9, 30, points.data(), 6000), nullptr);
        EXPECT_EQ(trace_entry(1).number, int(10000 * sizeof(void*)));
    }
    // Unlike the failed feature growth, this add keeps its line although it returned null: feature
    // 2 exists, with no points.
    EXPECT_EQ(map->no_features, 3u);
    EXPECT_EQ(map->features[2].no_points, 0u);
    EXPECT_EQ(map->no_points, 2u);
    ASSERT_EQ(vek_line_feature_map_postprocess(map), 1);
    Vek_LineFeatureMap* copy = vek_line_feature_map_copy(map);
    ASSERT_NE(copy, nullptr);
    vek_line_feature_map_free(copy);

    TraceOn on;
    vek_detail::set_allocation_failure(3); // the copy's point array
    EXPECT_EQ(vek_line_feature_map_copy(map), nullptr);
}

} // namespace
