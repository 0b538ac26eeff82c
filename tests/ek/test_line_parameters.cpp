// Line parameters own their line-feature map: copies and assignments are deep, and freeing the source leaves
// the copy intact (ASan checks the releases).
#include <gtest/gtest.h>

#include <memory>

#include "ek/line_parameters.h"
#include "vekmath/vision/line_feature.h"

namespace {

// Fills a feature map with two lines, so that the tests can tell a full copy of a line-parameters
// object from one that merely shares its pointer. Each call returns a new map, and ownership
// passes to the object it is stored in. The map is cleared before the lines are added and
// postprocessed once both are in.
Vek_LineFeatureMap* mapWithTwoLines() {
    Vek_LineFeatureMap* map = vek_line_feature_map_form(nullptr, 0);
    const Vek_Matrix23_f identity{1, 0, 0, 0, 1, 0};
    const Vek_LocalFeatureMapParams params{8, 8, 1};
    const Vek_SquMatrix22_f covariance{1, 0, 1};
    EXPECT_EQ(vek_line_feature_map_clear(map, 32, 32, &identity, &params), 1);
    EXPECT_NE(vek_line_feature_add(map, 1, 1, 1, 20, &covariance, 0, 0, 1, nullptr, 0), nullptr);
    EXPECT_NE(vek_line_feature_add(map, 5, 2, 25, 2, &covariance, 0, 0, 2, nullptr, 0), nullptr);
    EXPECT_EQ(vek_line_feature_map_postprocess(map), 1);
    return map;
}

} // namespace

TEST(LineParameters, DefaultHoldsNoMap) {
    const Ek_LineParameters empty;
    EXPECT_EQ(empty.lineFeatureMap, nullptr);
    EXPECT_EQ(empty.tag, -1);
    const Ek_LineParameters copy(empty);
    EXPECT_EQ(copy.lineFeatureMap, nullptr);
}

TEST(LineParameters, CopiesAreDeep) {
    auto source = std::make_unique<Ek_LineParameters>();
    source->lineFeatureMap = mapWithTwoLines();
    source->tag = 4;
    const Ek_LineParameters copy(*source);
    Ek_LineParameters assigned;
    assigned.lineFeatureMap = mapWithTwoLines(); // released by the assignment
    assigned = *source;
    Ek_LineParameters& self = assigned;
    // Self-assignment through a reference: releasing the old map before duplicating the right-hand
    // side would leave nothing valid to copy.
    assigned = self;
    source.reset();
    for (const Ek_LineParameters* p : {&copy, const_cast<const Ek_LineParameters*>(&assigned)}) {
        ASSERT_NE(p->lineFeatureMap, nullptr);
        EXPECT_EQ(p->tag, 4);
        ASSERT_EQ(p->lineFeatureMap->no_features, 2u);
        EXPECT_EQ(p->lineFeatureMap->features[1].value, 2);
        // Coordinates go in with y before x, so 25, the third number of the second line, is the y
        // of its far end.
        EXPECT_EQ(p->lineFeatureMap->features[1].end2.y, 25);
    }
    EXPECT_NE(copy.lineFeatureMap, assigned.lineFeatureMap);
}
