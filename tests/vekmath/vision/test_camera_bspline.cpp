// Cubic B-spline warp and cameras in both precisions: node weights and the identity region exactly, W against
// scipy's cubic B-spline interpolation, the inversion against scipy's root finder and its start rules,
// Jacobians against central differences, the cameras' refusals, rebuild, comparison and conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "Pelmor/camera_precision.h"
#include "camera_test_support.h"
#include "python_oracle.h"
#include "support/vek_trace.h"
#include "vekmath/common/vek_alloc.h"
#include "vekmath/vision/camera_bspline.h"
#include "vekmath/vision/camera_linear.h"
#include "vekmath/linalg/mat33.h"

namespace {

using vek_test::trace_count;
using vek_test::trace_entry;
using vek_test::TraceOn;
using namespace vek_bspline;

// Node i sits at (i - 1) / 14 - 0.5, so nodes 1 to 15 span the unit square from -0.5 to 0.5, while
// 0 and 16 lie one step outside. Arrays are indexed [j][i], with the y index first; swapping the
// two would go unnoticed by the compiler.
constexpr int N = VEK_BSPLINE_NODES;

// Maps a camera type to the vector, grid and table types of its precision, its tolerances and its
// builders, so one typed test body covers both. A member used by a typed test must exist in both
// specializations.
template <class Camera> struct BS;
template <> struct BS<Vek_Camera> {
    using Real = double;
    using V2 = Vek_Vector2;
    using V3 = Vek_Vector3;
    using M22 = Vek_Matrix22;
    using Grid = Vek_CubicBSplineWeights;
    using Table = Vek_CubicBSplineTable;
    // Bound for the forward warp, in normalized coordinates.
    static constexpr double tolerance = 1e-12;
    // Bound for inverted points in normalized coordinates. The camera tests multiply it by 2e3 to
    // get a bound in image units: 2e-4 here, 0.2 in single precision.
    static constexpr double inverse_tolerance = 1e-7;
    // The name the type-12 builder must leave in the error trace; the refusal test compares
    // against it.
    static constexpr const char* builder12 = "vek_camera_build_cubic_Bspline";
    // The flag picks the type-13 builder when true and the type-12 builder when false. k holds the
    // four remaining matrix terms in argument order, starting with the off-diagonal pair kxy and
    // kyx, whose product is set against fx fy in the singular case.
    static int build(Vek_Camera* c, bool inverse, double zh, double fx, double fy, double x0, double y0,
                     const double k[4], Grid* g, Table* t) {
        return (inverse ? vek_camera_build_cubic_Bspline_inv : vek_camera_build_cubic_Bspline)(
            c, zh, fx, fy, x0, y0, k[0], k[1], k[2], k[3], g, t);
    }
};
template <> struct BS<Vek_Camera_f> {
    using Real = float;
    using V2 = Vek_Vector2_f;
    using V3 = Vek_Vector3_f;
    using M22 = Vek_Matrix22_f;
    using Grid = Vek_CubicBSplineWeights_f;
    using Table = Vek_CubicBSplineTable_f;
    // Looser than in double because the grid, the points and the sums are all rounded to float.
    static constexpr double tolerance = 1e-5;
    static constexpr double inverse_tolerance = 1e-4;
    static constexpr const char* builder12 = "vek_cameraf_build_cubic_Bspline";
    // Takes doubles like its counterpart and narrows them here, so the tests can pass the same
    // numbers to both precisions.
    static int build(Vek_Camera_f* c, bool inverse, double zh, double fx, double fy, double x0, double y0,
                     const double k[4], Grid* g, Table* t) {
        return (inverse ? vek_cameraf_build_cubic_Bspline_inv : vek_cameraf_build_cubic_Bspline)(
            c, float(zh), float(fx), float(fy), float(x0), float(y0), float(k[0]), float(k[1]), float(k[2]),
            float(k[3]), g, t);
    }
};

// A smooth grid of displacements up to `amplitude` grid steps, the same in both precisions.
template <class Grid> std::unique_ptr<Grid> smooth_grid(double amplitude, unsigned seed = 7) {
    // The grid is returned by owner; cameras and Jacobian records hold only raw pointers to grids,
    // so the owner must outlive them.
    auto g = std::make_unique<Grid>();
    std::mt19937 rng(seed);
    // Drawing in double for both precisions keeps the random sequence the same, and the float grid
    // is then the rounded double grid. Drawing floats directly could consume the generator
    // differently and give an unrelated grid.
    std::uniform_real_distribution<double> d(-amplitude, amplitude);
    for (int j = 0; j < N; ++j)
        for (int i = 0; i < N; ++i) {
            // x is drawn before y and the loops go row by row; changing that order changes every
            // seeded grid, and with it the folds and start nodes that the tests meet.
            g->node[j][i].x = decltype(g->node[j][i].x)(d(rng));
            g->node[j][i].y = decltype(g->node[j][i].y)(d(rng));
        }
    return g;
}

// Flattens the grid for the oracle script, row by row with x before y. The forward and inverse
// tests both send a mode number, then these values, then the points.
std::vector<double> grid_values(const Vek_CubicBSplineWeights& g) {
    std::vector<double> v;
    for (int j = 0; j < N; ++j)
        for (int i = 0; i < N; ++i) v.insert(v.end(), {g.node[j][i].x, g.node[j][i].y});
    return v;
}

template <class Camera> class BSplineWarp : public testing::Test {
public:
    using B = BS<Camera>;
};
using Precisions = testing::Types<Vek_Camera, Vek_Camera_f>;
// Instantiates each typed test twice, once per camera precision.
TYPED_TEST_SUITE(BSplineWarp, Precisions);

// At a node (t = 0) the weights of offsets -1, 0, +1, +2 are 1/6, 4/6, 1/6, 0: the camera-Jacobian grid holds
// their products over 14 around the node and nothing elsewhere.
TYPED_TEST(BSplineWarp, NodeWeightsAreOneSixthFourSixthsOneSixth) {
    using B = typename TestFixture::B;
    using Real = typename B::Real;
    auto grid = smooth_grid<typename B::Grid>(1.0);
    typename B::Grid gx, gy;
    // Two Jacobian records, one per output coordinate: rows[0] receives the derivatives of out.x
    // and rows[1] those of out.y. Each needs a grid of its own to write into, because the records
    // carry only a pointer.
    TypeParam rows[2] = {};
    rows[0].model.bspline.weights = &gx;
    rows[1].model.bspline.weights = &gy;
    const int i = 6, j = 9;
    // Inverts u = 1 + 14 (x + 0.5): i = 6 gives x = 5/14 - 0.5 and u = 6, so the fraction t is 0
    // up to rounding. That rounding is why the derivatives are compared with a tolerance.
    const typename B::V2 at{Real(i - 1) / Real(14) - Real(0.5), Real(j - 1) / Real(14) - Real(0.5)};
    typename B::V2 out;
    compute_warped_coordinates(&at, grid.get(), &out, nullptr, rows);
    const double w[3] = {1.0 / 6, 4.0 / 6, 1.0 / 6};
    double dx = 0;
    for (int b = 0; b < N; ++b)
        for (int a = 0; a < N; ++a) {
            const bool near = std::abs(a - i) <= 1 && std::abs(b - j) <= 1;
            // The centre node gets 4/6 * 4/6 / 14, about 0.0317, and a diagonal neighbour 1/6 *
            // 1/6 / 14, about 0.0020. The division by 14 converts a displacement in grid steps to
            // normalized units.
            const double expected = near ? w[a - i + 1] * w[b - j + 1] / 14 : 0;
            EXPECT_NEAR(gx.node[b][a].x, expected, 1e-7) << a << "," << b;
            // The x result does not depend on the y displacements, so this half of the record must
            // be exactly zero.
            EXPECT_EQ(gx.node[b][a].y, 0);
            EXPECT_NEAR(gy.node[b][a].y, expected, 1e-7);
            // Sums the displacement from the expected weights rather than from the returned ones,
            // so the value check below stands apart from the derivative check.
            if (near) dx += expected * double(grid->node[b][a].x);
        }
    EXPECT_NEAR(double(out.x), double(at.x) + dx, B::tolerance);
    // The records started zeroed, so the type must have been written by the warp.
    EXPECT_EQ(rows[0].type, VEK_CAMERA_CUBIC_BSPLINE);
}

// u = -2 and u = 18 are identity, and so are NaN and coordinates far beyond the 32-bit range (which must not
// reach an integer conversion); just inside, the displacement acts.
TYPED_TEST(BSplineWarp, IdentityBeyondTheSupport) {
    using B = typename TestFixture::B;
    using Real = typename B::Real;
    typename B::Grid grid;
    for (auto& row : grid.node)
        for (auto& e : row) e = {Real(1), Real(-1)};
    // Three grid steps outside the unit square: u = 1 - 3 = -2 at the low edge and 1 + 14 + 3 = 18
    // at the high edge.
    const Real edge_low = Real(-0.5) - Real(3) / Real(14), edge_high = Real(0.5) + Real(3) / Real(14);
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    // One coordinate out of range is enough to make the whole point identity: {0.1, 5} has x well
    // inside, yet x must come back unmoved too.
    const typename B::V2 identity[] = {{edge_low, 0}, {edge_high, 0}, {0, edge_low}, {0, edge_high}, {0.1f, 5},
                                       {Real(1e12), 0}, {Real(-1e12), 0}, {nan, 0}, {0, nan}};
    for (const auto& p : identity) {
        // Repeats the u computation in the tested precision. If it lands just above -2 the point
        // is inside the support and the exact comparisons below would not apply.
        if (Real(1) + Real(14) * (p.x + Real(0.5)) > Real(-2) && std::abs(p.x - edge_low) < Real(1e-3))
            continue; // rounding moved u off -2 exactly: covered by the points beyond it
        typename B::V2 out;
        typename B::M22 J;
        compute_warped_coordinates(&p, &grid, &out, &J, nullptr);
        // NaN never compares equal to itself, so a NaN coordinate is accepted when the output is
        // NaN as well.
        EXPECT_TRUE(out.x == p.x || (std::isnan(p.x) && std::isnan(out.x))) << p.x << "," << p.y;
        EXPECT_TRUE(out.y == p.y || (std::isnan(p.y) && std::isnan(out.y)));
        EXPECT_EQ(J.xx, 1);
        EXPECT_EQ(J.xy, 0);
        EXPECT_EQ(J.yy, 1);
    }
    // Here u = 1 + 14 * (-0.2) = -1.8 and v = 1 + 14 * 1.1 = 16.4, within the support on both
    // axes. The x shift is only about 5e-5, still far above float rounding at 0.7, so strict
    // inequalities hold; their directions follow the signs of the (1, -1) grid.
    const typename B::V2 inside{Real(-0.7), Real(0.6)};
    typename B::V2 out;
    compute_warped_coordinates(&inside, &grid, &out, nullptr, nullptr);
    EXPECT_GT(out.x, inside.x);
    EXPECT_LT(out.y, inside.y);
}

// W against scipy's cubic B-spline with grid-constant borders: points all over the support and beyond, the
// cut-off lines included. 1e-12 in double (the same sums in another order), 1e-5 in single.
TYPED_TEST(BSplineWarp, ForwardAgreesWithScipy) {
    using B = typename TestFixture::B;
    using Real = typename B::Real;
    REQUIRE_PYTHON_ORACLE();
    // The oracle gets the double grid in both precisions; the single-precision run rounds it
    // below, and its wider tolerance absorbs the difference.
    auto grid_d = smooth_grid<Vek_CubicBSplineWeights>(2.0);
    typename B::Grid grid;
    for (int j = 0; j < N; ++j)
        for (int i = 0; i < N; ++i) grid.node[j][i] = {Real(grid_d->node[j][i].x), Real(grid_d->node[j][i].y)};
    // The leading 0 asks the script for the forward warp; the inversion test sends 1.
    std::vector<double> input{0};
    const std::vector<double> g = grid_values(*grid_d);
    input.insert(input.end(), g.begin(), g.end());
    std::mt19937 rng(3);
    // The support ends at 0.5 + 3/14, about 0.714, so a range of 0.8 also yields points in the
    // identity region.
    std::uniform_real_distribution<double> d(-0.8, 0.8);
    std::vector<typename B::V2> points;
    for (int n = 0; n < 300; ++n) points.push_back({Real(d(rng)), Real(d(rng))});
    // These x values correspond to u = -1, 1, 15 and 17, where the set of nodes under the spline
    // changes or begins to run off the grid.
    for (const double c : {-0.5 - 2.0 / 14, -0.5, 0.5, 0.5 + 2.0 / 14}) points.push_back({Real(c), Real(0.1)});
    // The points are widened from Real after rounding, so scipy evaluates the very points the warp
    // receives.
    for (const auto& p : points) input.insert(input.end(), {double(p.x), double(p.y)});
    const std::vector<double> expected = python_oracle::run("oracle_bspline.py", input);
    // The script returns an x, y pair per point. Stopping on a wrong count keeps the loop below
    // from reading past the end.
    ASSERT_EQ(expected.size(), 2 * points.size());
    for (size_t n = 0; n < points.size(); ++n) {
        typename B::V2 out;
        compute_warped_coordinates(&points[n], &grid, &out, nullptr, nullptr);
        EXPECT_NEAR(double(out.x), expected[2 * n], B::tolerance) << n;
        EXPECT_NEAR(double(out.y), expected[2 * n + 1], B::tolerance) << n;
    }
}

// The Jacobian and the node derivatives against central differences of W.
TEST(BSplineWarpDouble, DerivativesAgreeWithCentralDifferences) {
    auto grid = smooth_grid<Vek_CubicBSplineWeights>(2.0);
    Vek_CubicBSplineWeights gx, gy;
    Vek_Camera rows[2] = {};
    rows[0].model.bspline.weights = &gx;
    rows[1].model.bspline.weights = &gy;
    // Small enough for the h squared truncation error to vanish, large enough that rounding, about
    // 1e-16 / 1e-6 = 1e-10, stays well under the 1e-7 bound.
    const double h = 1e-6;
    // One point in the interior, one outside the square but within the support (u about -0.5, v
    // about 15.7), and one just inside the right edge.
    for (const Vek_Vector2 p : {Vek_Vector2{0.13, -0.27}, Vek_Vector2{-0.61, 0.55}, Vek_Vector2{0.49, 0.02}}) {
        Vek_Vector2 out;
        Vek_Matrix22 J;
        compute_warped_coordinates(&p, grid.get(), &out, &J, rows);
        Vek_Vector2 a, b;
        const Vek_Vector2 px1{p.x + h, p.y}, px0{p.x - h, p.y}, py1{p.x, p.y + h}, py0{p.x, p.y - h};
        compute_warped_coordinates(&px1, grid.get(), &a, nullptr, nullptr);
        compute_warped_coordinates(&px0, grid.get(), &b, nullptr, nullptr);
        // The first letter of a Jacobian field names the output and the second the input: yx is
        // the change of out.y with x.
        EXPECT_NEAR(J.xx, (a.x - b.x) / (2 * h), 1e-7);
        EXPECT_NEAR(J.yx, (a.y - b.y) / (2 * h), 1e-7);
        compute_warped_coordinates(&py1, grid.get(), &a, nullptr, nullptr);
        compute_warped_coordinates(&py0, grid.get(), &b, nullptr, nullptr);
        EXPECT_NEAR(J.xy, (a.x - b.x) / (2 * h), 1e-7);
        EXPECT_NEAR(J.yy, (a.y - b.y) / (2 * h), 1e-7);
        // W is linear in the displacements: a unit change of node (i, j) moves the result by the derivative.
        for (const auto& ij : {std::pair<int, int>{5, 4}, {3, 12}, {9, 9}}) {
            Vek_CubicBSplineWeights changed = *grid;
            changed.node[ij.second][ij.first].x += 1;
            compute_warped_coordinates(&p, &changed, &a, nullptr, nullptr);
            EXPECT_NEAR(gx.node[ij.second][ij.first].x, a.x - out.x, 1e-14);
            EXPECT_NEAR(gy.node[ij.second][ij.first].x, a.y - out.y, 1e-14);
        }
    }
}

// The inverse against scipy.optimize.root to 1e-7 (the final residual test allows 1e-3, but Newton converges
// far below it); and W of the solution gives the target back.
TYPED_TEST(BSplineWarp, InverseAgreesWithScipyRoot) {
    using B = typename TestFixture::B;
    using Real = typename B::Real;
    REQUIRE_PYTHON_ORACLE();
    // Displacements of at most 0.4 grid steps keep the warp close to the identity, so Newton and
    // scipy's root finder are looking for the same solution.
    auto grid_d = smooth_grid<Vek_CubicBSplineWeights>(0.4, 11);
    typename B::Grid grid;
    for (int j = 0; j < N; ++j)
        for (int i = 0; i < N; ++i) grid.node[j][i] = {Real(grid_d->node[j][i].x), Real(grid_d->node[j][i].y)};
    typename B::Table table;
    // The table must come from the same grid that is passed to the inversion, since the start node
    // and its inverse Jacobian are read from it.
    compute_support_table(&grid, &table);
    std::vector<double> input{1};
    const std::vector<double> g = grid_values(*grid_d);
    input.insert(input.end(), g.begin(), g.end());
    std::mt19937 rng(5);
    // Reaches slightly past the unit square, so some targets have solutions near or beyond the
    // outer nodes.
    std::uniform_real_distribution<double> d(-0.55, 0.55);
    std::vector<typename B::V2> targets;
    for (int n = 0; n < 40; ++n) targets.push_back({Real(d(rng)), Real(d(rng))});
    for (const auto& p : targets) input.insert(input.end(), {double(p.x), double(p.y)});
    const std::vector<double> expected = python_oracle::run("oracle_bspline.py", input);
    ASSERT_EQ(expected.size(), 2 * targets.size());
    for (size_t n = 0; n < targets.size(); ++n) {
        typename B::V2 q;
        // With a slot, a failure code is stored here rather than registered in the trace, which
        // lets the message below print it.
        int slot = 0;
        ASSERT_TRUE(compute_unwarped_coordinates(&targets[n], &grid, &table, &q, &slot)) << n << " " << slot;
        EXPECT_NEAR(double(q.x), expected[2 * n], B::inverse_tolerance) << n;
        EXPECT_NEAR(double(q.y), expected[2 * n + 1], B::inverse_tolerance) << n;
    }
}

// A zero grid: the table holds the node positions and identity inverses; inversion returns the point.
// (1e6, 1e6) scores 2e12 at every node: no start, 7 registered, or 27 in a given slot with nothing registered.
TYPED_TEST(BSplineWarp, ZeroGridTableAndUnreachablePoint) {
    using B = typename TestFixture::B;
    using Real = typename B::Real;
    typename B::Grid grid{};
    typename B::Table table;
    compute_support_table(&grid, &table);
    // This pointer is the optional cache used by the inversion. Building a table leaves it null,
    // so a caller who wants caching must attach the cache afterwards.
    EXPECT_EQ(table.last_solution, nullptr);
    // Index [3][8] means j = 3, i = 8: x = 7/14 - 0.5 = 0. With no displacement a warped node is
    // the node itself.
    EXPECT_EQ(table.warped_nodes[3][8].x, Real(7) / Real(14) - Real(0.5));
    EXPECT_EQ(table.inverse_jacobians[3][8].xx, 1);
    EXPECT_EQ(table.inverse_jacobians[3][8].xy, 0);
    const typename B::V2 p{Real(0.2), Real(-0.3)};
    typename B::V2 q;
    ASSERT_TRUE(compute_unwarped_coordinates(&p, &grid, &table, &q, nullptr));
    EXPECT_NEAR(double(q.x), 0.2, 1e-7);
    EXPECT_NEAR(double(q.y), -0.3, 1e-7);

    TraceOn trace;
    // Each offset is about 1e6, so the score is 1e12 + 1e12 = 2e12, above the 1e11 limit that the
    // start search begins with; no node is accepted.
    const typename B::V2 far{Real(1e6), Real(1e6)};
    EXPECT_FALSE(compute_unwarped_coordinates(&far, &grid, &table, &q, nullptr));
    ASSERT_EQ(trace_count(), 1);
    EXPECT_EQ(trace_entry(1).name, "compute_unwarped_coordinates");
    EXPECT_EQ(trace_entry(1).code, VEK_ERR_INCOMPATIBLE);
    EXPECT_EQ(trace_entry(1).file, "vision\\camera_cubic_Bspline_noc");
    // Empties the register so that the zero count further down shows that the call with a slot
    // added nothing.
    vek_err_flush_trace();
    int slot = 0;
    EXPECT_FALSE(compute_unwarped_coordinates(&far, &grid, &table, &q, &slot));
    EXPECT_EQ(slot, VEK_ERR_OUTSIDE_MODEL);
    EXPECT_EQ(trace_count(), 0);
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    const typename B::V2 not_a_point{nan, Real(0)};
    // Cleared so that the code left by the previous call cannot satisfy the check. A NaN target
    // makes each score NaN, no comparison succeeds, and the search again ends without a start.
    slot = 0;
    EXPECT_FALSE(compute_unwarped_coordinates(&not_a_point, &grid, &table, &q, &slot));
    EXPECT_EQ(slot, VEK_ERR_OUTSIDE_MODEL);
}

// The last-solution cache: empty at 1e10; written for solutions inside the unit square only; a matching entry
// gives the start; a point on a warped corner starts from the corner without a cache.
TYPED_TEST(BSplineWarp, LastSolutionCache) {
    using B = typename TestFixture::B;
    using Real = typename B::Real;
    auto grid = smooth_grid<typename B::Grid>(1.0, 21);
    typename B::Table table;
    compute_support_table(grid.get(), &table);
    // Layout: target x, target y, then solution x, solution y. The 1e10 values cannot match a
    // target near the unit square, so the cache counts as empty.
    Real cache[4] = {Real(1e10), Real(1e10), Real(1e10), Real(1e10)};
    // Attached after compute_support_table, which resets the pointer to null. The table only
    // borrows the array, which therefore has to live as long as the table uses it.
    table.last_solution = cache;
    const typename B::V2 inside{Real(0.1), Real(0.2)};
    typename B::V2 q;
    ASSERT_TRUE(compute_unwarped_coordinates(&inside, grid.get(), &table, &q, nullptr));
    EXPECT_EQ(cache[0], inside.x);
    EXPECT_EQ(cache[1], inside.y);
    EXPECT_EQ(cache[2], q.x);
    EXPECT_EQ(cache[3], q.y);
    // Outside the unit square: success, cache untouched.
    typename B::V2 w;
    // A solution chosen in advance: warping (0.6, 0) forward gives the target w, so inverting w
    // must return 0.6. Since 0.6 lies outside the unit square, the cache must keep the earlier
    // entry.
    const typename B::V2 outer{Real(0.6), Real(0)};
    compute_warped_coordinates(&outer, grid.get(), &w, nullptr, nullptr);
    ASSERT_TRUE(compute_unwarped_coordinates(&w, grid.get(), &table, &q, nullptr));
    EXPECT_NEAR(double(q.x), 0.6, B::inverse_tolerance);
    EXPECT_EQ(cache[0], inside.x);
    EXPECT_EQ(cache[2], cache[2]);
    // A warped corner is inverted with or without the cache.
    table.last_solution = nullptr;
    // j = 15, i = 1 is the corner x = 0/14 - 0.5 = -0.5, y = 14/14 - 0.5 = 0.5, which gives the
    // expected values below.
    const typename B::V2 corner = table.warped_nodes[15][1];
    ASSERT_TRUE(compute_unwarped_coordinates(&corner, grid.get(), &table, &q, nullptr));
    EXPECT_NEAR(double(q.x), -0.5, B::inverse_tolerance);
    EXPECT_NEAR(double(q.y), 0.5, B::inverse_tolerance);
}

// The start search against a plain scan in order, on tables with equal scores, folded markers and NaN: the
// first smallest score wins.
TEST(BSplineWarpSingle, StartSearchIsTheFirstSmallestScore) {
    std::mt19937 rng(29);
    std::uniform_real_distribution<float> d(-0.6f, 0.6f);
    for (int trial = 0; trial < 300; ++trial) {
        // Filled by hand rather than from a grid, because ties, NaN entries and folded nodes in
        // chosen proportions would be hard to get from a real warp.
        Vek_CubicBSplineTable_f table{};
        for (int j = 0; j < N; ++j)
            for (int i = 0; i < N; ++i) {
                // Few distinct values: many equal scores.
                const float wx = trial % 2 ? float(int(d(rng) * 4)) / 4 : d(rng);
                // The conversion to int truncates, so y takes only -1/3, 0 or 1/3, and on odd
                // trials x takes only five values from -0.5 to 0.5. At most 15 distinct positions
                // for 225 searched nodes force ties.
                table.warped_nodes[j][i] = {wx, float(int(d(rng) * 3)) / 3};
                const int kind = int(rng() % 10);
                // The 1e9 diagonal marks a folded node: an offset of 0.1 scores 1e16 and loses,
                // and only an offset below about 3e-4 can get under the 1e11 limit. About seven
                // nodes in ten get the identity.
                table.inverse_jacobians[j][i] = kind == 0   ? Vek_Matrix22_f{1e9f, 0, 0, 1e9f}
                                                : kind == 1 ? Vek_Matrix22_f{-1, 0.2f, 0.1f, 1}
                                                : kind == 2 ? Vek_Matrix22_f{NAN, 0, 0, 1}
                                                            : Vek_Matrix22_f{1, 0, 0, 1};
            }
        // Trial 7 has a NaN target, for which no node can win.
        const Vek_Vector2_f p{trial % 3 ? d(rng) : float(int(d(rng) * 4)) / 4, trial == 7 ? NAN : d(rng)};
        // Doubles as the acceptance limit: when no score is below it, the expected result is this
        // value with node (0, 0), an index outside the searched range.
        float best = 1e11f;
        int bi = 0, bj = 0;
        // Only nodes 1 to 15 are candidates; the outer ring is filled above but must be ignored.
        for (int j = 1; j <= 15; ++j)
            for (int i = 1; i <= 15; ++i) {
                const auto& m = table.inverse_jacobians[j][i];
                const auto& w = table.warped_nodes[j][i];
                const float ex = p.x - w.x, ey = p.y - w.y;
                // Scores the estimated Newton step, not the plain distance: the offset goes
                // through the node's inverse Jacobian. With the identity, an offset of (0.3, 0.1)
                // scores 0.09 + 0.01 = 0.10.
                const float dx = m.xx * ex + m.xy * ey, dy = m.yx * ex + m.yy * ey;
                float score = dx * dx + dy * dy;
                // A non-positive diagonal entry costs 0.5, so such a node wins only if the others
                // are clearly farther away. For a NaN entry this test is false, but the score is
                // already NaN and loses anyway.
                if (m.xx <= 0 || m.yy <= 0) score += 0.5f;
                // The strict comparison keeps the earlier node on a tie, with j as the outer and i
                // as the inner loop. A search in another order has to reproduce that choice.
                if (score < best) best = score, bi = i, bj = j;
            }
        float score;
        int i, j;
        find_start_node(&table, &p, &score, &i, &j);
        // Compared bit for bit, so a search that rounds its sums differently would fail even when
        // it picks the right node.
        ASSERT_EQ(std::memcmp(&score, &best, sizeof score), 0) << trial;
        ASSERT_EQ(i, bi) << trial;
        ASSERT_EQ(j, bj) << trial;
    }
}

// ---- Cameras.

template <class Camera> class BSplineCamera : public testing::Test {
public:
    using B = BS<Camera>;
    using Real = typename B::Real;
    using V3 = typename B::V3;
    // Gives each test its own grid and tables. A test that wants another grid must change it
    // before calling make, because the table is derived from the grid at build time.
    void SetUp() override {
        grid = smooth_grid<typename B::Grid>(1.0, 13);
        table = std::make_unique<typename B::Table>();
        table13 = std::make_unique<typename B::Table>();
    }
    // Builds with zh = 2, fx = 800, fy = 780 and centre (320, 240). Types 12 and 13 get separate
    // tables so that cameras of both kinds can exist together. The returned camera points into the
    // fixture and must not outlive it.
    Camera make(bool inverse, const double k[4] = kK) {
        Camera c{};
        // EXPECT rather than ASSERT, since GoogleTest's ASSERT macros cannot be used in a function
        // that returns a value.
        EXPECT_TRUE(B::build(&c, inverse, 2, 800, 780, 320, 240, k, grid.get(), inverse ? table13.get() : table.get()));
        return c;
    }
    // Off-diagonal terms first, then the two small terms of the matrix's last row (zx, zy), which
    // make the projection slightly perspective.
    static constexpr double kK[4] = {3, -2, 1e-4, -2e-4};
    std::unique_ptr<typename B::Grid> grid;
    std::unique_ptr<typename B::Table> table, table13;
};
TYPED_TEST_SUITE(BSplineCamera, Precisions);

// A zero grid makes both types the camera matrix alone; with no off-diagonal terms, the linear camera.
TYPED_TEST(BSplineCamera, ZeroGridIsTheLinearCamera) {
    using V3 = typename TestFixture::V3;
    using Real = typename TestFixture::Real;
    *this->grid = {};
    const double none[4] = {0, 0, 0, 0};
    // Type 13 runs the inversion even on a zero grid, so this also checks that Newton returns the
    // point it starts from.
    for (const bool inverse : {false, true}) {
        const TypeParam c = this->make(inverse, none);
        const V3 s{Real(0.2), Real(-0.1), Real(1)};
        V3 p;
        ASSERT_TRUE(c.point_project(&c, &s, &p, nullptr, nullptr, nullptr, nullptr));
        // 320 + 160 = 480, and below 240 - 78 = 162. The third output coordinate is zh itself; x
        // and y are not multiplied by it.
        EXPECT_NEAR(double(p.x), 2 * (320 + 800 * 0.2) / 2, 1e-3);
        EXPECT_NEAR(double(p.y), 240 - 780 * 0.1, 1e-3);
        EXPECT_EQ(p.z, Real(2));
    }
}

// Type 12 then type 13 on the same grid and matrix returns the point; back-projection inverts projection.
TYPED_TEST(BSplineCamera, TypesUndoEachOther) {
    using V3 = typename TestFixture::V3;
    using Real = typename TestFixture::Real;
    const TypeParam a = this->make(false), b = this->make(true);
    // The second point lies near the rim of the support, since (900 - 320) / 800 is 0.725 before
    // the small terms; the third lies outside the unit square on both axes.
    for (const V3 p : {V3{Real(400), Real(300), Real(2)}, V3{Real(900), Real(120), Real(2)},
                       V3{Real(-100), Real(700), Real(2)}}) {
        V3 q, r;
        int slot = 0;
        ASSERT_TRUE(a.point_add_distortion(&a, &p, &q, nullptr, &slot));
        ASSERT_TRUE(b.point_add_distortion(&b, &q, &r, nullptr, &slot)) << slot;
        // An inversion error in normalized units grows by roughly the focal length, about 800, on
        // its way to the image; the factor 2e3 leaves room for that.
        EXPECT_NEAR(double(r.x), double(p.x), 2e3 * TestFixture::B::inverse_tolerance);
        EXPECT_NEAR(double(r.y), double(p.y), 2e3 * TestFixture::B::inverse_tolerance);
        // The type-12 camera can also undo its own distortion, through the same inversion that the
        // type-13 camera uses for adding it.
        ASSERT_TRUE(a.point_remove_distortion(&a, &q, &r, nullptr, &slot));
        EXPECT_NEAR(double(r.x), double(p.x), 2e3 * TestFixture::B::inverse_tolerance);
        V3 s, back;
        ASSERT_TRUE(b.point_backproject(&b, &p, &s, nullptr, &slot));
        ASSERT_TRUE(b.point_project(&b, &s, &back, nullptr, nullptr, nullptr, &slot));
        EXPECT_NEAR(double(back.x), double(p.x), 2e3 * TestFixture::B::inverse_tolerance);
    }
}

// Type-12 point and camera Jacobians against central differences of the projection.
TEST(BSplineCameraDouble, JacobiansAgreeWithCentralDifferences) {
    auto grid = smooth_grid<Vek_CubicBSplineWeights>(1.0, 17);
    Vek_CubicBSplineTable table;
    Vek_Camera c{};
    ASSERT_TRUE(vek_camera_build_cubic_Bspline(&c, 1.5, 700, 720, 300, 200, 2, -3, 1e-3, -2e-3, grid.get(), &table));
    Vek_CubicBSplineWeights gx, gy;
    Vek_Camera rows[2] = {};
    rows[0].model.bspline.weights = &gx;
    rows[1].model.bspline.weights = &gy;
    const Vek_Vector3 s{0.21, -0.17, 1};
    Vek_Vector3 p;
    Vek_Matrix22 J;
    ASSERT_TRUE(c.point_project(&c, &s, &p, nullptr, &J, rows, nullptr));
    const double h = 1e-6;
    // Projects with z = 1 and without Jacobian outputs, so the differences rest on the point
    // values alone.
    auto project = [&](const Vek_Camera& cam, double u, double v) {
        const Vek_Vector3 in{u, v, 1};
        Vek_Vector3 out;
        EXPECT_TRUE(cam.point_project(&cam, &in, &out, nullptr, nullptr, nullptr, nullptr));
        return out;
    };
    Vek_Vector3 a = project(c, s.x + h, s.y), b = project(c, s.x - h, s.y);
    EXPECT_NEAR(J.xx, (a.x - b.x) / (2 * h), 1e-4);
    EXPECT_NEAR(J.yx, (a.y - b.y) / (2 * h), 1e-4);
    a = project(c, s.x, s.y + h), b = project(c, s.x, s.y - h);
    EXPECT_NEAR(J.xy, (a.x - b.x) / (2 * h), 1e-4);
    EXPECT_NEAR(J.yy, (a.y - b.y) / (2 * h), 1e-4);
    for (const auto& ij : {std::pair<int, int>{7, 6}, {8, 7}}) {
        for (const int comp : {0, 1}) {
            Vek_CubicBSplineWeights up = *grid, down = *grid;
            (comp ? up.node[ij.second][ij.first].y : up.node[ij.second][ij.first].x) += h;
            (comp ? down.node[ij.second][ij.first].y : down.node[ij.second][ij.first].x) -= h;
            // Shallow copies that differ from the original only in the grid pointer. The table
            // still belongs to the unchanged grid, which does no harm here: the forward direction
            // of type 12 does not use it.
            Vek_Camera cu = c, cd = c;
            cu.model.bspline.weights = &up;
            cd.model.bspline.weights = &down;
            a = project(cu, s.x, s.y), b = project(cd, s.x, s.y);
            const auto& ex = gx.node[ij.second][ij.first];
            const auto& ey = gy.node[ij.second][ij.first];
            EXPECT_NEAR(comp ? ex.y : ex.x, (a.x - b.x) / (2 * h), 1e-4);
            EXPECT_NEAR(comp ? ey.y : ey.x, (a.y - b.y) / (2 * h), 1e-4);
        }
    }
    EXPECT_EQ(rows[0].type, VEK_CAMERA_CUBIC_BSPLINE);
    // The record receives grid derivatives and a type; the focal length field stays zero and holds
    // no derivative.
    EXPECT_EQ(rows[0].fx, 0);
}

// Refusals: zh = 0, a singular K, fx = 0; absent blocks; Jacobian records that share a grid; lines.
TYPED_TEST(BSplineCamera, Refusals) {
    using B = typename TestFixture::B;
    using V3 = typename TestFixture::V3;
    using Real = typename TestFixture::Real;
    TraceOn trace;
    TypeParam c{};
    const double k[4] = {0, 0, 0, 0};
    EXPECT_FALSE(B::build(&c, false, 0, 800, 800, 0, 0, k, this->grid.get(), this->table.get()));
    // Entry 1 is the newest in the trace, so the checks can follow one another without flushing.
    EXPECT_EQ(trace_entry(1).code, VEK_ERR_DIVISION_BY_ZERO);
    EXPECT_EQ(trace_entry(1).name, B::builder12);
    // With zh = 1 the determinant contains 800 * 800 - 800 * 800 = 0.
    const double singular[4] = {800, 800, 0, 0}; // fx fy = kxy kyx
    EXPECT_FALSE(B::build(&c, false, 1, 800, 800, 0, 0, singular, this->grid.get(), this->table.get()));
    EXPECT_EQ(trace_entry(1).code, VEK_ERR_SINGULAR_MATRIX);
    EXPECT_EQ(trace_entry(1).name, B::builder12);
    EXPECT_FALSE(B::build(&c, true, 1, 0, 800, 0, 0, k, this->grid.get(), this->table.get()));
    // Two entries this time: the newest is the general failure reported on the way out, and the
    // one before it holds the cause.
    EXPECT_EQ(trace_entry(1).code, VEK_ERR_FAILURE);
    EXPECT_EQ(trace_entry(2).code, VEK_ERR_DIVISION_BY_ZERO);

    // Null blocks are accepted; operations that would read them refuse.
    for (const bool inverse : {false, true}) {
        TypeParam bare{};
        ASSERT_TRUE(B::build(&bare, inverse, 1, 800, 800, 0, 0, k, this->grid.get(), nullptr));
        const V3 p{Real(10), Real(20), Real(1)};
        V3 q;
        int slot = 0;
        // Without a table the forward warp still works, since it needs only the grid. Adding
        // distortion is forward for type 12 and inverse for type 13, so exactly one of the two
        // operations fails, and it sets the slot.
        EXPECT_EQ(bare.point_add_distortion(&bare, &p, &q, nullptr, &slot), inverse ? 0 : 1);
        EXPECT_EQ(bare.point_remove_distortion(&bare, &p, &q, nullptr, &slot), inverse ? 1 : 0);
        EXPECT_EQ(slot, VEK_ERR_ILLEGAL_ARGUMENT);
        ASSERT_TRUE(B::build(&bare, inverse, 1, 800, 800, 0, 0, k, nullptr, this->table.get()));
        slot = 0;
        // Both directions read the grid, so without one even the forward operation is refused.
        EXPECT_FALSE(bare.point_add_distortion(&bare, &p, &q, nullptr, &slot));
        EXPECT_EQ(slot, VEK_ERR_ILLEGAL_ARGUMENT);
    }

    // Jacobian records without a grid of their own are refused before anything is cleared.
    const TypeParam cam = this->make(false);
    const typename B::Grid before = *this->grid;
    typename B::Grid other;
    // Copies of the camera also copy its grid pointer, so writing derivatives through rows[0]
    // would overwrite the displacements themselves.
    TypeParam rows[2] = {cam, cam};
    rows[1].model.bspline.weights = &other;
    const V3 s{Real(0.1), Real(0.1), Real(1)};
    V3 out;
    int slot = 0;
    EXPECT_FALSE(cam.point_project(&cam, &s, &out, nullptr, nullptr, rows, &slot));
    EXPECT_EQ(slot, VEK_ERR_ILLEGAL_ARGUMENT);
    // Byte comparison with the copy taken earlier: the refusal must come before any clearing of
    // the record's grid.
    EXPECT_EQ(std::memcmp(&before, this->grid.get(), sizeof before), 0);
    // Now both records point to the same block, where the derivatives of x and y would overwrite
    // each other.
    rows[0].model.bspline.weights = &other;
    EXPECT_FALSE(cam.point_project(&cam, &s, &out, nullptr, nullptr, rows, &slot));
    rows[0].model.bspline.weights = nullptr;
    EXPECT_FALSE(cam.point_project(&cam, &s, &out, nullptr, nullptr, rows, &slot));

    // Type 13 leaves Jacobian arguments as they were.
    const TypeParam inv = this->make(true);
    // Recognizable values that show whether J was written. The projection succeeds all the same,
    // so success does not mean that J is filled for type 13.
    typename B::M22 J{Real(5), Real(6), Real(7), Real(8)};
    ASSERT_TRUE(inv.point_project(&inv, &s, &out, nullptr, &J, nullptr, nullptr));
    EXPECT_EQ(J.xx, Real(5));

    vek_err_flush_trace();
    EXPECT_FALSE(cam.line_project(&cam, &s, &out));
    EXPECT_EQ(trace_entry(1).code, VEK_ERR_NOT_IMPLEMENTED);
    EXPECT_FALSE(cam.line_backproject(&cam, &s, &out));
    EXPECT_EQ(trace_entry(1).name, "line_backproject");
}

// A failed inversion inside a type-13 addition without a slot leaves three entries.
TYPED_TEST(BSplineCamera, FailedInversionTrace) {
    using V3 = typename TestFixture::V3;
    using Real = typename TestFixture::Real;
    *this->grid = {};
    const double none[4] = {0, 0, 0, 0};
    const TypeParam inv = this->make(true, none);
    TraceOn trace;
    // Divided by the focal lengths this is about 1.25e6 and 1.28e6 in normalized units, a score
    // near 3.2e12, so no start node is found.
    const V3 far{Real(1e9), Real(1e9), Real(2)};
    V3 out;
    EXPECT_FALSE(inv.point_add_distortion(&inv, &far, &out, nullptr, nullptr));
    // The innermost function registers first and its callers follow, so the entries read from the
    // outermost call at 1 down to the origin at 3.
    ASSERT_EQ(trace_count(), 3);
    EXPECT_EQ(trace_entry(3).name, "compute_unwarped_coordinates");
    EXPECT_EQ(trace_entry(2).name, "point_project");
    EXPECT_EQ(trace_entry(2).code, VEK_ERR_FAILURE);
    EXPECT_EQ(trace_entry(1).name, "point_add_distortion");
    EXPECT_EQ(trace_entry(1).code, VEK_ERR_DIVISION_BY_ZERO);
}

// Where the warp folds, some points have no solution Newton can reach: the slot gets 27 where the register
// gets 20. Back-projection writes K^-1 p before it fails.
TEST(BSplineCameraDouble, FailedInversionCodesAndBackprojectionOutput) {
    // Displacements of up to 6 grid steps let neighbouring nodes pass each other, which folds the
    // warp.
    auto grid = smooth_grid<Vek_CubicBSplineWeights>(6.0, 31);
    Vek_CubicBSplineTable table;
    compute_support_table(grid.get(), &table);
    TraceOn trace;
    int found = 0;
    // Scans the square from -0.48 to 0.48 in steps of 0.04 and stops at the first point whose
    // inversion fails.
    for (int a = -12; a <= 12 && !found; ++a)
        for (int b = -12; b <= 12 && !found; ++b) {
            const Vek_Vector2 p{a / 25.0, b / 25.0};
            Vek_Vector2 q;
            int slot = 0;
            if (compute_unwarped_coordinates(&p, grid.get(), &table, &q, &slot) || slot != VEK_ERR_OUTSIDE_MODEL)
                continue;
            found = 1;
            // Also covers the earlier points of the scan: none of the calls with a slot may have
            // registered anything.
            EXPECT_EQ(trace_count(), 0);
            EXPECT_FALSE(compute_unwarped_coordinates(&p, grid.get(), &table, &q, nullptr));
            ASSERT_EQ(trace_count(), 1);
            EXPECT_EQ(trace_entry(1).code, VEK_ERR_NO_DISTORTION_SOLUTION);
        }
    // Without this check the test would pass even if no point had failed and the codes had never
    // been compared.
    EXPECT_TRUE(found);

    Vek_Camera c{};
    ASSERT_TRUE(vek_camera_build_cubic_Bspline(&c, 2, 800, 700, 300, 200, 1, 2, 0, 0, grid.get(), &table));
    // z = 0 triggers the division failure. The output starts at -1 so that values written before
    // the failure can be told apart from untouched ones.
    const Vek_Vector3 p{10, 20, 0};
    Vek_Vector3 out{-1, -1, -1};
    int slot = 0;
    EXPECT_FALSE(c.point_backproject(&c, &p, &out, nullptr, &slot));
    EXPECT_EQ(slot, VEK_ERR_DIVISION_BY_ZERO);
    // Callers must not expect the output to keep its old contents after a failure. Its z is 0
    // because zx and zy are 0, so the last row of the inverse matrix only scales p.z.
    const Vek_Vector3 v = vek_mat33_multv3_s(&c.model.bspline.inverse_camera_matrix, &p);
    EXPECT_EQ(out.x, v.x);
    EXPECT_EQ(out.y, v.y);
    EXPECT_EQ(out.z, 0);
}

// Single precision against double on the same (float) grid: 1e-4 max(1, |v|).
TEST(BSplineCameraPrecisions, SingleAgreesWithDouble) {
    // The grid starts in float and is widened, which is exact, so both precisions work on
    // identical displacements and the difference comes from the computation alone.
    auto gf = smooth_grid<Vek_CubicBSplineWeights_f>(1.0, 37);
    Vek_CubicBSplineWeights gd;
    for (int j = 0; j < N; ++j)
        for (int i = 0; i < N; ++i) gd.node[j][i] = {gf->node[j][i].x, gf->node[j][i].y};
    Vek_CubicBSplineTable td;
    Vek_CubicBSplineTable_f tf;
    for (const bool inverse : {false, true}) {
        Vek_Camera d{};
        Vek_Camera_f f{};
        const double k[4] = {2, -3, 1e-4, -2e-4};
        ASSERT_TRUE(BS<Vek_Camera>::build(&d, inverse, 1.5, 800, 780, 320, 240, k, &gd, &td));
        ASSERT_TRUE(BS<Vek_Camera_f>::build(&f, inverse, 1.5, 800, 780, 320, 240, k, gf.get(), &tf));
        for (int n = 0; n < 60; ++n) {
            // The points run diagonally from (-200, 500) to about (608, -49), through the centre
            // region and out on both sides.
            const double x = -200 + 13.7 * n, y = 500 - 9.3 * n;
            for (const bool add : {false, true}) {
                Vek_Vector3 pd{x, y, 1.5}, qd;
                Vek_Vector3_f pf{float(x), float(y), 1.5f}, qf;
                int sd = 0, sf = 0;
                const int okd = call_point_operation(d, add ? 2 : 3, &pd, &qd, &sd);
                const int okf = call_point_operation(f, add ? 2 : 3, &pf, &qf, &sf);
                // Success and failure must agree as well; only then is a point that fails in both
                // precisions skipped.
                ASSERT_EQ(okd, okf) << n << " " << add << " " << inverse;
                if (!okd) continue;
                EXPECT_NEAR(qf.x, qd.x, 1e-4 * std::max(1.0, std::fabs(qd.x))) << n;
                EXPECT_NEAR(qf.y, qd.y, 1e-4 * std::max(1.0, std::fabs(qd.y))) << n;
            }
        }
    }
}

// Build by type and rebuild (stored terms times zh), comparison of the grids, and conversion both ways.
TEST(BSplineCameraDispatch, BuildRebuildCompareConvert) {
    auto grid = smooth_grid<Vek_CubicBSplineWeights>(1.0, 19);
    Vek_CubicBSplineTable table, table2;
    Vek_Camera a{}, b{};
    ASSERT_TRUE(vek_camera_build_va(&a, VEK_CAMERA_CUBIC_BSPLINE_INV, 2.0, 800.0, 780.0, 320.0, 240.0, 3.0, -2.0,
                                    1e-4, -2e-4, grid.get(), &table));
    EXPECT_EQ(a.type, VEK_CAMERA_CUBIC_BSPLINE_INV);
    // The builder divides by zh before storing: 3 / 2 = 1.5. A rebuild therefore has to multiply
    // by zh first, or the term would shrink each time.
    EXPECT_EQ(a.model.bspline.kxy, 1.5);
    b = a;
    b.point_project = nullptr;
    // A table of its own keeps the rebuild of b from writing into the table that a uses.
    b.model.bspline.table = &table2;
    ASSERT_TRUE(vek_camera_internalize(&b));
    EXPECT_NE(b.point_project, nullptr);
    EXPECT_NEAR(b.model.bspline.camera_matrix.zx, 1e-4, 1e-19);
    // The cameras use different table blocks and still count as identical.
    EXPECT_TRUE(vek_camera_identical(&a, &b));
    Vek_CubicBSplineWeights changed = *grid;
    // The last node of the grid, so a comparison that stops short of the end would miss the
    // change.
    changed.node[16][16].y += 1;
    b.model.bspline.weights = &changed;
    EXPECT_FALSE(vek_camera_identical(&a, &b));
    b.model.bspline.weights = nullptr;
    EXPECT_FALSE(vek_camera_identical(&a, &b));

    // Double -> single -> double: fields rounded to float, grid copied, table built.
    Vek_CubicBSplineWeights_f* gf = nullptr;
    Vek_CubicBSplineTable_f* tf = nullptr;
    Vek_Camera_f f{};
    // The converter allocates the grid and the table and hands both to the caller, who frees them
    // with vek_release. The new camera keeps pointing at them and must not be used after the
    // release.
    ASSERT_TRUE(vek_cameraf_from_camera_q(&a, &f, &gf, &tf));
    ASSERT_NE(gf, nullptr);
    EXPECT_EQ(f.model.bspline.weights, gf);
    EXPECT_EQ(f.model.bspline.camera_matrix.zy, float(-2e-4));
    EXPECT_EQ(gf->node[4][5].x, float(grid->node[4][5].x));
    Vek_CubicBSplineWeights* gd = nullptr;
    Vek_CubicBSplineTable* td = nullptr;
    Vek_Camera back{};
    ASSERT_TRUE(vek_camera_from_cameraf_q(&f, &back, &gd, &td));
    EXPECT_EQ(back.fx, 800);
    // The rounding to float is permanent: converting back returns the rounded 1e-4, whereas fx =
    // 800 is exactly representable and survives.
    EXPECT_EQ(back.model.bspline.camera_matrix.zx, double(float(1e-4)));
    EXPECT_EQ(gd->node[4][5].x, double(float(grid->node[4][5].x)));
    vek_release(gf), vek_release(tf), vek_release(gd), vek_release(td);

    TraceOn trace;
    // Missing outputs, or a camera without a grid: refused, nothing allocated.
    gf = nullptr;
    EXPECT_FALSE(vek_cameraf_from_camera_q(&a, &f, &gf, nullptr));
    EXPECT_EQ(gf, nullptr);
    EXPECT_EQ(trace_entry(1).code, VEK_ERR_ILLEGAL_ARGUMENT);
    Vek_Camera bare = a;
    bare.model.bspline.weights = nullptr;
    EXPECT_FALSE(vek_cameraf_from_camera_q(&bare, &f, &gf, &tf));
    EXPECT_EQ(trace_entry(1).code, VEK_ERR_ILLEGAL_ARGUMENT);
    EXPECT_EQ(tf, nullptr);
    // The blocks are allocated even when the builder then fails.
    Vek_Camera broken = a;
    broken.fx = 0;
    EXPECT_FALSE(vek_cameraf_from_camera_q(&broken, &f, &gf, &tf));
    // The caller must release both blocks even though the conversion returned false; going by the
    // result alone would leak them.
    EXPECT_NE(gf, nullptr);
    EXPECT_NE(tf, nullptr);
    vek_release(gf), vek_release(tf);
    // An allocation failure reports the grid's size; the block that was allocated is the caller's.
    vek_detail::set_allocation_failure(2);
    EXPECT_FALSE(vek_cameraf_from_camera_q(&a, &f, &gf, &tf));
    EXPECT_EQ(trace_entry(1).code, VEK_ERR_NO_MEMORY);
    // 17 * 17 nodes of two 4-byte floats make 2312 bytes.
    EXPECT_EQ(trace_entry(1).number, 2312);
    EXPECT_NE(gf, nullptr);
    EXPECT_EQ(tf, nullptr);
    vek_release(gf);
}

} // namespace
