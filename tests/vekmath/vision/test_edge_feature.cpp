// Edge-feature map: growth, the transform and variance example, strings and their status, the block index
// after postprocess against a brute-force model of the point rule, refusals and failures that keep the map.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/vek_trace.h"
#include "vekmath/common/vek_alloc.h"
#include "vekmath/vision/camera_linear.h"
#include "vekmath/vision/edge_feature.h"

namespace {

using vek_test::TraceOn;
using vek_test::trace;

TEST(EdgeFeatureMap, AddsGrowsAndMaps) {
    // A null first argument asks for a new map, and zero counts leave its arrays unallocated until
    // the first add.
    Vek_EdgeFeatureMap* map = vek_edge_feature_map_form(nullptr, 0, 0);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->edges, nullptr);
    ASSERT_EQ(vek_edge_feature_map_clear(map, 100, 200, nullptr, nullptr, nullptr), 1);
    // Row comes before column in the arguments, while positions are stored as x and y: the row
    // position 2.5 becomes y and the column position 1.5 becomes x. Without transform or camera,
    // the undistorted position is the same.
    Vek_EdgeFeature* edge = vek_edge_feature_add(map, 3, 4, 2.5f, 1.5f, 0.25f, 2.0f, 7, 18, 9.0f);
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(map->edges_alloc, 500u);
    EXPECT_EQ(edge->position.x, 1.5f);
    EXPECT_EQ(edge->position.y, 2.5f);
    EXPECT_EQ(edge->undistorted_position.x, 1.5f);
    EXPECT_EQ(edge->undistorted_position.y, 2.5f);
    EXPECT_EQ(edge->variance, 2.0f);
    EXPECT_EQ(edge->status, 7u);
    EXPECT_EQ(edge->orientation_bin, 18);
    EXPECT_EQ(edge->next, nullptr);
    // With the edge above this makes 501, one more than the first block of 500 holds, so the array
    // has to grow once more.
    for (int k = 1; k < 501; ++k) ASSERT_NE(vek_edge_feature_add(map, 0, 0, 0, 0, 0, 1, 0, 0, 0), nullptr);
    EXPECT_EQ(map->edges_alloc, 1000u);
    EXPECT_EQ(map->no_edges, 501u);

    // The transform maps positions and scales the variance by xx squared.
    const Vek_Matrix23_f transform{2, 0, 5, 0, 2, 7};
    // Clearing resets the count but keeps the 1000 allocated edges for reuse.
    ASSERT_EQ(vek_edge_feature_map_clear(map, 100, 200, &transform, nullptr, nullptr), 1);
    EXPECT_EQ(map->no_edges, 0u);
    EXPECT_EQ(map->edges_alloc, 1000u);
    // x is 2 * 1 + 5 = 7, y is 2 * 3 + 7 = 13 and the variance is 1.5 * 2 * 2 = 6. Row and column
    // stay as given, in untransformed pixels.
    edge = vek_edge_feature_add(map, 3, 1, 3.0f, 1.0f, 0, 1.5f, 0, 0, 0);
    EXPECT_EQ(edge->position.x, 7.0f);
    EXPECT_EQ(edge->position.y, 13.0f);
    EXPECT_EQ(edge->variance, 6.0f);
    EXPECT_EQ(edge->row, 3);
    EXPECT_EQ(edge->column, 1);
    EXPECT_EQ(map->inv_transform.xx, 0.5f);

    // Strings: one edge, then a closed string of five whose status is set once per edge.
    for (int k = 0; k < 4; ++k) vek_edge_feature_add(map, 0, uint32_t(k), 0, 0, 0, 1, 0, 0, 0);
    // A new string holds just the given edge, as both first and last. Longer strings are made by
    // linking the edges through next.
    Vek_EdgeString* string = vek_edge_feature_string_add(map, map->edges);
    ASSERT_NE(string, nullptr);
    EXPECT_EQ(string->length, 1u);
    EXPECT_EQ(string->first, map->edges);
    EXPECT_EQ(string->last, map->edges);
    // Closes the five edges into a ring, where the fifth points back to the first. No next is
    // null, so a walk that stopped only at null would not end.
    for (int k = 0; k < 5; ++k) {
        map->edges[k].next = &map->edges[(k + 1) % 5];
        map->edges[k].status = 100;
    }
    // The edges were linked by hand, so the length has to be set by hand as well.
    string->length = 5;
    ASSERT_EQ(vek_edge_string_set_status(string, VEK_EDGE_LINKED), 1);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(map->edges[k].status, VEK_EDGE_LINKED);
    EXPECT_EQ(vek_edge_feature_map_postprocess(map), 1); // no block index: nothing to do
    vek_edge_feature_map_free(map);
}

// Compares every cell of the index with a list built by testing all the edges one by one, for two
// neighbourhood sizes.
TEST(EdgeFeatureMap, BlockIndexMatchesThePointRule) {
    std::mt19937 random(12);
    for (uint32_t neighbourhood : {1u, 3u}) {
        const Vek_LocalFeatureMapParams params{8, 6, neighbourhood};
        Vek_EdgeFeatureMap held;
        ASSERT_EQ(vek_edge_feature_map_form(&held, 10, 0), &held);
        // Neither 50 rows in blocks of 8 nor 41 columns in blocks of 6 divides evenly, so the last
        // blocks are partial ones.
        ASSERT_EQ(vek_edge_feature_map_clear(&held, 50, 41, nullptr, nullptr, &params), 1);
        std::vector<std::pair<uint32_t, uint32_t>> pixels;
        // Edges are added in the order of pixels, so k is also the edge's index in the map. A
        // pixel may be drawn twice, and each edge must then be listed. The map was formed for 10
        // edges, so it also grows on the way.
        for (int k = 0; k < 300; ++k) {
            const uint32_t r = random() % 50, c = random() % 41;
            pixels.emplace_back(r, c);
            ASSERT_NE(vek_edge_feature_add(&held, r, c, float(r), float(c), 0, 1, 0, 0, 1), nullptr);
        }
        ASSERT_EQ(vek_edge_feature_map_postprocess(&held), 1);
        const Vek_LocalFeatureMap& index = held.block_index;
        const uint32_t reach = index.reach;
        for (uint32_t i = 0; i < index.grid_rows; ++i)
            for (uint32_t j = 0; j < index.grid_cols; ++j) {
                std::vector<int> expected;
                for (size_t k = 0; k < pixels.size(); ++k) {
                    // An edge in block r belongs to cells r to r + 2 * reach, which means that the
                    // grid is shifted by reach against the blocks. With reach 1, an edge in row 20
                    // has r = 2 and is found in cell rows 2, 3 and 4.
                    const uint32_t r = pixels[k].first / 8, c = pixels[k].second / 6;
                    if (i >= r && i <= r + 2 * reach && j >= c && j <= c + 2 * reach) expected.push_back(int(k));
                }
                const int count = reinterpret_cast<const int*>(index.counts.rows[i])[j];
                int* const* lists = reinterpret_cast<int* const*>(index.indices.rows[i]);
                const std::vector<int> listed(lists[j], lists[j] + count);
                // The order counts too: each cell must list its edges by ascending index.
                ASSERT_EQ(listed, expected) << "cell " << i << ", " << j;
            }
        vek_edge_feature_map_free(&held);
    }
}

TEST(EdgeFeatureMap, RefusalsAndFailuresKeepTheMap) {
    TraceOn tracing;
    Vek_EdgeFeatureMap* map = vek_edge_feature_map_form(nullptr, 2, 2);
    ASSERT_NE(map, nullptr);
    // Rows and columns are 16-bit.
    EXPECT_EQ(vek_edge_feature_map_clear(map, 65536, 10, nullptr, nullptr, nullptr), 0);
    // 65536 is one more than the largest 16-bit value.
    EXPECT_EQ(trace().at(0).code, VEK_ERR_ILLEGAL_ARGUMENT);
    // A singular transform registers 21, and the clear succeeds.
    const Vek_Matrix23_f singular{1, 2, 0, 2, 4, 0};
    // Flushed so that the first entry belongs to the next clear. The matrix is singular because 1
    // * 4 - 2 * 2 = 0.
    vek_err_flush_trace();
    EXPECT_EQ(vek_edge_feature_map_clear(map, 10, 10, &singular, nullptr, nullptr), 1);
    EXPECT_EQ(trace().at(0).code, VEK_ERR_SINGULAR_MATRIX);
    // A camera that cannot be converted: clear fails and the map keeps a linear camera.
    Vek_Camera broken{};
    broken.type = Vek_CameraType(9999);
    vek_err_flush_trace();
    EXPECT_EQ(vek_edge_feature_map_clear(map, 10, 10, nullptr, &broken, nullptr), 0);
    EXPECT_EQ(trace().at(0).code, VEK_ERR_FAILURE);
    EXPECT_EQ(map->camera.type, VEK_CAMERA_LINEAR);
    // The map must still accept edges after the failed clear.
    ASSERT_NE(vek_edge_feature_add(map, 1, 1, 1, 1, 0, 1, 0, 0, 0), nullptr);

    // Failed growth leaves the edges and strings as they were.
    ASSERT_EQ(vek_edge_feature_map_clear(map, 10, 10, nullptr, nullptr, nullptr), 1);
    ASSERT_NE(vek_edge_feature_add(map, 1, 2, 1, 2, 0, 1, 0, 0, 0), nullptr);
    ASSERT_NE(vek_edge_feature_add(map, 3, 4, 3, 4, 0, 1, 0, 0, 0), nullptr);
    // Both places for edges are taken, so the next add must allocate; 1 makes that allocation fail
    // and 0 turns the failure off again.
    vek_detail::set_allocation_failure(1);
    EXPECT_EQ(vek_edge_feature_add(map, 5, 6, 5, 6, 0, 1, 0, 0, 0), nullptr);
    vek_detail::set_allocation_failure(0);
    EXPECT_EQ(trace().at(0).code, VEK_ERR_NO_MEMORY);
    EXPECT_EQ(map->no_edges, 2u);
    // The contents must survive as well as the count.
    EXPECT_EQ(map->edges[1].column, 4);
    ASSERT_NE(vek_edge_feature_string_add(map, map->edges), nullptr);
    ASSERT_NE(vek_edge_feature_string_add(map, map->edges + 1), nullptr);
    // The same for strings, which also had room for two.
    vek_detail::set_allocation_failure(1);
    EXPECT_EQ(vek_edge_feature_string_add(map, map->edges), nullptr);
    vek_detail::set_allocation_failure(0);
    EXPECT_EQ(map->no_strings, 2u);
    vek_edge_feature_map_free(map);

    // Forming under failed allocations leaves nothing behind.
    bool formed = false;
    // Moves the failure one allocation further each round, until a round gets through all the
    // steps without meeting it. The limit of 20 keeps the loop finite if that never happens.
    for (int64_t failing = 1; !formed && failing < 20; ++failing) {
        vek_detail::set_allocation_failure(failing);
        const Vek_LocalFeatureMapParams params{4, 4, 3};
        Vek_EdgeFeatureMap* m = vek_edge_feature_map_form(nullptr, 10, 10);
        // The chain stops at the first step that fails, so no step runs on a map that an earlier
        // one left unfinished.
        const bool cleared = m && vek_edge_feature_map_clear(m, 20, 20, nullptr, nullptr, &params) &&
                             vek_edge_feature_add(m, 1, 1, 1, 1, 0, 1, 0, 0, 0) &&
                             vek_edge_feature_map_postprocess(m);
        vek_detail::set_allocation_failure(0);
        formed = cleared;
        // Reached in every round, with a null pointer when forming itself failed.
        vek_edge_feature_map_free(m);
    }
    EXPECT_TRUE(formed);
}

} // namespace

#include "Pelmor/camera_precision.h"
#include "vekmath/vision/camera_radial.h"

namespace {

// A radial camera: positions are undistorted by the map's single-precision camera.
TEST(EdgeFeatureMap, UndistortsThroughTheCamera) {
    TraceOn tracing;
    Vek_Camera camera{};
    ASSERT_EQ(vek_camera_build_radial_distortion_1(&camera, 1.0, 100.0, 100.0, 50.0, 50.0, -0.5), 1);
    Vek_EdgeFeatureMap* map = vek_edge_feature_map_form(nullptr, 0, 0);
    ASSERT_EQ(vek_edge_feature_map_clear(map, 100, 100, nullptr, &camera, nullptr), 1);
    // The expected point must come from the same single-precision conversion, because the
    // comparison below is exact and the double camera could differ in the last bits.
    const Vek_Camera_f single = vek_cameraf_from_camera_s(&camera, nullptr, nullptr);
    Vek_EdgeFeature* edge = vek_edge_feature_add(map, 20, 80, 20.5f, 80.5f, 0, 1, 0, 0, 1);
    ASSERT_NE(edge, nullptr);
    // x is the column position and y the row position, the reverse of the argument order in the
    // add.
    Vek_Vector3_f point{80.5f, 20.5f, 1.0f};
    ASSERT_EQ(single.point_remove_distortion(&single, &point, &point, nullptr, nullptr), 1);
    EXPECT_EQ(edge->undistorted_position.x, point.x);
    EXPECT_EQ(edge->undistorted_position.y, point.y);
    // Makes sure that the camera really moves this point; otherwise the test would pass even if
    // the distortion were ignored.
    EXPECT_NE(edge->undistorted_position.x, edge->position.x);

    vek_edge_feature_map_free(map);
}

} // namespace
