// The parameterised camera: its 588 parameters, the transfer of each camera type's fields, the full ranges of
// coefficients and lengths, grids of the B-spline types, and names of copies.
#include <gtest/gtest.h>

#include <QString>

#include <limits>
#include <vector>

#include "ek/parameterised_vek_camera.h"

namespace {

// Checks that a camera record survives the trip into keyframed parameters and back. In the
// transfer tests a record is filled, setFromVekCamera writes it into the set at one frame, and
// populateVekCamera evaluates the set at that frame into a second record. Walking the registered
// parameters in order gives the other view of a set, used to check positions and names and that a
// copy registers its own members.
std::vector<Prm::ParameterWithoutType*> parametersOf(const Prm::ParameterSet& set) {
    std::vector<Prm::ParameterWithoutType*> all;
    set.forEachParameter([&](Prm::ParameterWithoutType* p) { all.push_back(p); }, false);
    return all;
}

// Gives the fields different values, so that a swapped pair shows up in the comparison. All four
// coefficients are filled whatever the type, which lets a test notice when more of them are
// transferred than the type uses.
Vek_Camera record(Vek_CameraType type, double k1) {
    Vek_Camera c{};
    c.type = type;
    c.zh = 960;
    c.fx = 32000; // a 300 mm lens on a 36 mm back at 3840 pixels
    c.fy = 31000;
    c.x0 = -12.5;
    c.y0 = 540;
    c.model.param[0] = k1;
    c.model.param[1] = 0.03;
    c.model.param[2] = -0.004;
    c.model.param[3] = 0.0005;
    return c;
}

} // namespace

TEST(ParameterisedVekCamera, ParametersInOrder) {
    const Ek_ParameterisedVekCamera set;
    const std::vector<Prm::ParameterWithoutType*> all = parametersOf(set);
    // 10 scalar parameters come first, then an x and a y for each node of a 17 by 17 grid: 10 + 2
    // * 289 = 588.
    ASSERT_EQ(all.size(), 588u);
    const char* const firstTen[] = {"Type", "Z", "Fx", "Fy", "X0", "Y0",
                                    "Distortion1", "Distortion2", "Distortion3", "Distortion4"};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(all[size_t(i)]->scriptName(), QString(firstTen[i]));
    EXPECT_EQ(all[10]->displayName(), QStringLiteral("Weight-0-0X"));
    EXPECT_EQ(all[11]->displayName(), QStringLiteral("Weight-0-0Y"));
    // Weights run row by row with x before y. Row 3, column 5 is node 3 * 17 + 5 = 56, so its x
    // sits at 10 + 112 = 122.
    EXPECT_EQ(all[10 + 2 * (3 * 17 + 5)]->displayName(), QStringLiteral("Weight-3-5X"));
    EXPECT_EQ(all[587]->displayName(), QStringLiteral("Weight-16-16Y"));
    EXPECT_EQ(set.displayName(), QStringLiteral("VekCamera"));
    for (Prm::ParameterWithoutType* p : all) ASSERT_TRUE(p->isKeyframed());
    EXPECT_EQ(set.m_Weights[0].minimum(), -100.0f);
    EXPECT_EQ(set.m_Weights[0].interpolationAt(0), Prm::INTERPOLATION_LINEAR);
    EXPECT_EQ(set.m_Type.extrapolationAfter(), Prm::EXTRAPOLATION_CONSTANT);
}

// Each type moves the coefficients it uses, in both directions, with negative coefficients, negative principal
// points and focal lengths above 10000 kept.
TEST(ParameterisedVekCamera, TransferByType) {
    struct Case {
        Vek_CameraType type;
        int coefficients;
    };
    const Case cases[] = {{VEK_CAMERA_LINEAR, 0},           {VEK_CAMERA_RADIAL_DISTORTION_1, 1},
                          {VEK_CAMERA_RADIAL_DISTORTION_1_INV, 1}, {VEK_CAMERA_RADIAL_DISTORTION_2, 2},
                          {VEK_CAMERA_AFFINE, 2},           {VEK_CAMERA_RADIAL_DISTORTION_3, 3},
                          {VEK_CAMERA_XY_DISTORTION_4, 4},  {VEK_CAMERA_STEREOGRAPHIC, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.type);
        Ek_ParameterisedVekCamera set;
        // Marks every coefficient with 7 at frame 0. The import below is at frame 4, so a
        // coefficient it leaves alone still evaluates to 7 there.
        for (auto* d : {&set.m_Distortion1, &set.m_Distortion2, &set.m_Distortion3, &set.m_Distortion4})
            d->setValue(7, 0);
        const Vek_Camera source = record(k.type, -0.2);
        set.setFromVekCamera(source, 4);
        Vek_Camera back{};
        // 99 marks the coefficients of the receiving record, so that a write to one the type does
        // not use is seen. With two coefficients the result is -0.2, 0.03, 99, 99.
        back.model.param[0] = back.model.param[1] = back.model.param[2] = back.model.param[3] = 99;
        set.populateVekCamera(back, 4);
        EXPECT_EQ(back.type, k.type);
        EXPECT_EQ(back.zh, 960);
        EXPECT_EQ(back.fx, 32000);
        EXPECT_EQ(back.fy, 31000);
        EXPECT_EQ(back.x0, -12.5);
        EXPECT_EQ(back.y0, 540);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(back.model.param[i], i < k.coefficients ? source.model.param[i] : 99);
        // Coefficients a type does not use stay as they were in the set.
        const Prm::NumericParameter<double>* d[4] = {&set.m_Distortion1, &set.m_Distortion2, &set.m_Distortion3,
                                                     &set.m_Distortion4};
        for (int i = k.coefficients; i < 4; ++i) EXPECT_EQ(d[i]->valueAt(4), 7);
    }
    Ek_ParameterisedVekCamera set;
    set.m_Z.setValue(-5, 0);
    EXPECT_EQ(set.m_Z.valueAt(0), 0); // lengths are never negative
    set.m_Fx.setValue(std::numeric_limits<double>::max(), 0);
    EXPECT_EQ(set.m_Fx.valueAt(0), std::numeric_limits<double>::max());
}

TEST(ParameterisedVekCamera, BSplineGrids) {
    std::vector<double> grid(578), back(578, -1);
    for (size_t i = 0; i < grid.size(); ++i) grid[i] = 0.1 * double(i % 50) - 2;
    // The weights stop at 100, so this one comes back as 100 while its neighbours, between -2 and
    // 2.9, pass unclamped.
    grid[1] = 250; // beyond the weights' range
    Vek_Camera source = record(VEK_CAMERA_CUBIC_BSPLINE, 0);
    source.model.bspline.weights = reinterpret_cast<Vek_CubicBSplineWeights*>(grid.data());
    Ek_ParameterisedVekCamera set;
    set.setFromVekCamera(source, 2);
    // Weights are held as float, so the expected value is rounded the same way. Index 112 holds
    // 0.1 * 12 - 2, about -0.8, which a double and a float represent differently.
    EXPECT_EQ(set.m_Weights[2 * (3 * 17 + 5)].valueAt(2), float(grid[2 * (3 * 17 + 5)]));
    Vek_Camera target = record(VEK_CAMERA_LINEAR, 0);
    // The receiving record must already point at room for 578 doubles: the weights are written
    // into the caller's buffer. The type is replaced, as the record starts out linear.
    target.model.bspline.weights = reinterpret_cast<Vek_CubicBSplineWeights*>(back.data());
    set.populateVekCamera(target, 2);
    EXPECT_EQ(target.type, VEK_CAMERA_CUBIC_BSPLINE);
    for (size_t i = 0; i < back.size(); ++i)
        ASSERT_EQ(back[i], i == 1 ? 100.0 : double(float(grid[i]))) << i; // element (i/2/17, i/2%17)

    // A record without a grid transfers none, in either direction.
    Vek_Camera noGrid = record(VEK_CAMERA_CUBIC_BSPLINE_INV, 0);
    noGrid.model.bspline.weights = nullptr;
    set.setFromVekCamera(noGrid, 3);
    set.populateVekCamera(noGrid, 3);
    EXPECT_EQ(noGrid.type, VEK_CAMERA_CUBIC_BSPLINE_INV);
    EXPECT_EQ(noGrid.model.bspline.weights, nullptr);
    // The one key is from the import at frame 2; the import at frame 3 had no grid and added none.
    EXPECT_EQ(set.m_Weights[0].keyCount(), 1u);
}

TEST(ParameterisedVekCamera, NamesOfCopies) {
    Ek_ParameterisedVekCamera source;
    source.setDisplayName(QStringLiteral("ProjectionCamera"));
    source.m_Weights[577].setValue(3.5f, 1);
    source.m_X0.setValue(-4, 1);
    const Ek_ParameterisedVekCamera copy(source);
    EXPECT_EQ(copy.displayName(), QStringLiteral("ProjectionCamera"));
    // The script name follows the display name here, since only the latter was set on the source.
    EXPECT_EQ(copy.scriptName(), QStringLiteral("ProjectionCamera"));
    EXPECT_EQ(copy.m_Weights[577].valueAt(1), 3.5f);
    EXPECT_EQ(copy.m_X0.valueAt(1), -4);
    // The copy has to register its own members. Pointers taken over from the source would edit the
    // wrong set and dangle once the source is gone.
    EXPECT_EQ(parametersOf(copy)[587], &copy.m_Weights[577]);
    Ek_ParameterisedVekCamera assigned;
    source.setScriptName(QStringLiteral("Lens 2"));
    assigned = source;
    EXPECT_EQ(assigned.displayName(), QStringLiteral("ProjectionCamera"));
    // A script name cannot keep the space, so it becomes an underscore; setting it leaves the
    // display name as it was.
    EXPECT_EQ(assigned.scriptName(), QStringLiteral("Lens_2"));
    EXPECT_EQ(assigned.m_Weights[577].valueAt(1), 3.5f);
}
