// Numerical routines: squares, cube root, Gaussian sample, quadratic and cubic roots against numpy.roots,
// and quickselect against std::nth_element.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/vek_trace.h"
#include "vekmath/common/numerics.h"
#include "vekmath/common/vek_alloc.h"
#include "vekmath/common/vek_err.h"

namespace {

using vek_test::trace_count;
using vek_test::trace_entry;
using vek_test::TraceOn;

// Each input is picked so that a wrong width or type shows. 65536 squared is 2^32, which leaves 0
// in 32 bits; 0xFFFFFFFF is -1 modulo 2^32, so its square is 1.
TEST(Numerics, SquaresKeepTheirTypeAndWrapIntegersTo32Bits) {
    EXPECT_EQ(vek_sqr_d(-1.5), 2.25);
    // 1.1 has no exact binary form, so a product formed in single precision can differ from one
    // formed in double. A value such as 1.5f would square exactly in both and prove nothing.
    float x = 1.1f;
    EXPECT_EQ(vek_sqr_f(x), static_cast<float>(x * x)); // single precision, not a rounded double
    EXPECT_EQ(vek_sqr_i(-3), 9);
    EXPECT_EQ(vek_sqr_i(65536), 0);
    // 46341 is the smallest positive integer whose square passes INT32_MAX: 46340 squared is
    // 2147395600, 46341 squared is 2147488281. The expected value is that number less 2^32, which
    // is -2147479015.
    EXPECT_EQ(vek_sqr_i(46341), static_cast<int32_t>(2147488281u));
    // The long variant must wrap at 32 bits too, even where long has 64. An unwrapped 2147488281
    // would not equal the negative result of the int variant.
    EXPECT_EQ(vek_sqr_l(46341), vek_sqr_i(46341));
    EXPECT_EQ(vek_sqr_ui(0xFFFFFFFFu), 1u);
}

// Perfect cubes get a tolerance because exp(log(8) / 3) need not round to exactly 2. The checks
// with 10 demand bit equality with the exp and log formula, so switching the routine to std::cbrt
// could fail here although the result might be more accurate.
TEST(Numerics, CubeRootIsExpOfLogOverThree) {
    EXPECT_NEAR(vek_cbrt(-8), -2, 1e-15);
    EXPECT_NEAR(vek_cbrt(27), 3, 1e-15);
    EXPECT_EQ(vek_cbrt(10), std::exp(std::log(10.0) / 3));
    // The logarithm of a negative number is NaN, so the expected value is built from the magnitude
    // with the sign put back afterwards.
    EXPECT_EQ(vek_cbrt(-10), -std::exp(std::log(10.0) / 3));
    EXPECT_EQ(vek_cbrt(0), 0);
    // NaN input comes back as 0 and is not passed on, so a caller can't detect a bad argument from
    // the result.
    EXPECT_EQ(vek_cbrt(std::nan("")), 0);
}

// Scripted rand() draws for the Gaussian sample.
std::vector<int> g_draws;
// Index of the next scripted draw. It is global because the sampler takes a plain function pointer
// or callable without state here; each scripted test must set it back to 0 after filling g_draws.
size_t g_next_draw = 0;
// at() throws when the script runs out, so a sampler that draws more often than the test expects
// fails there and doesn't read past the vector.
int scripted_draw() { return g_draws.at(g_next_draw++); }

TEST(Numerics, NormalSampleUsesFirstDrawOfAcceptedPair) {
    // 0 and 0 give u = v = -1, s = 2: rejected. 0x18000 masks to 0x0000, so the pair repeats the
    // first. 24576 gives 0.5, 16384 gives 0: s = 0.25.
    g_draws = {0, 0, 0x18000, 0, 24576, 16384};
    // The index outlives a test, so it is reset together with the script. Without this the outcome
    // would depend on which tests ran before.
    g_next_draw = 0;
    // These are the values of the accepted third pair: u = 0.5, v = 0, s = 0.5 * 0.5 + 0 * 0 =
    // 0.25. The factor sqrt(-2 * log(0.25) / 0.25) is about 3.330, so the sample is about 3 +
    // 1.665 * 2 = 6.330.
    double u = 0.5, s = 0.25;
    double expected = 3.0 + (u * std::sqrt(-2 * std::log(s) / s)) * 2.0;
    // The comparison is exact, so the expected expression follows a particular order of
    // operations. Regrouping it on either side can change the last bit and fail the test.
    EXPECT_EQ(vek_detail::normal_sample_from(3.0, 2.0, scripted_draw), expected);
    // All six draws must be consumed: two rejected pairs and the accepted one. Fewer would mean
    // that a rejected pair got through.
    EXPECT_EQ(g_next_draw, g_draws.size());
}

// A draw of 16384 maps to 0, so this pair gives u = v = 0 and s = 0, where log(s) / s has no
// value. The sampler must answer NaN with one recorded error and not draw again; a further draw
// would run off the two-entry script and throw. The error carries the public function's name
// although the test calls the inner one.
TEST(Numerics, NormalSampleRefusesTheCentreDraw) {
    TraceOn trace_on;
    g_draws = {16384, 16384};
    g_next_draw = 0;
    EXPECT_TRUE(std::isnan(vek_detail::normal_sample_from(0.0, 1.0, scripted_draw)));
    ASSERT_EQ(trace_count(), 1);
    EXPECT_EQ(trace_entry(1).name, "vek_normal_sample");
    EXPECT_EQ(trace_entry(1).code, VEK_ERR_DIVISION_BY_ZERO);
}

// A statistical check of the public entry point, which takes its own draws, in contrast to the
// scripted tests. It would catch a swapped mean and spread or a wrong scale, which a single sample
// can't show as clearly.
TEST(Numerics, NormalSamplesHaveTheAskedMeanAndSpread) {
    // A fixed seed makes the rand() sequence repeatable with a given C library, so the test
    // doesn't fail now and then by chance.
    std::srand(12345);
    const int n = 20000;
    double sum = 0, sum_sq = 0;
    for (int i = 0; i < n; ++i) {
        double x = vek_normal_sample(3.0, 2.0);
        sum += x;
        sum_sq += x * x;
    }
    double mean = sum / n;
    // The spread is the root of the mean square less the squared mean: for the ideal distribution
    // 13 - 9 = 4, hence 2. Dividing by n and not n - 1 changes nothing visible at 20000 samples.
    double sd = std::sqrt(sum_sq / n - mean * mean);
    // Standard error of the mean is 2 / sqrt(20000) = 0.014; 0.06 is over 4 of them.
    EXPECT_NEAR(mean, 3.0, 0.06);
    // The standard error of the spread is about 2 / sqrt(2 * 20000) = 0.01, so this margin is
    // about 6 of them.
    EXPECT_NEAR(sd, 2.0, 0.06);
}

// One row of the quadratic table. Coefficients run from the highest power down, and each root is a
// {real, imaginary} pair. The count is the solver's expected return value: 2 when the leading
// coefficient is nonzero, with a double root listed twice, 1 for a linear equation, 0 for a
// nonzero constant and -1 when all coefficients are 0. Root slots beyond the count are zero
// filler.
struct QuadraticCase {
    double coefficients[3];
    int count;
    double roots[2][2];
    double tolerance;
};
// Same layout as the quadratic row, one degree higher. With a leading 0 the count drops to that of
// the lower-degree equation, so a cubic row can expect 2, 1, 0 or -1. The tolerance has a second
// use: the cubic test reads exactly 1e-9 as the mark of well-separated roots.
struct CubicCase {
    double coefficients[4];
    int count;
    double roots[3][2];
    double tolerance;
};

// numpy.roots of each polynomial (eigenvalues of the companion matrix), from numerics_root_cases.py.
// Tolerance, relative to max(1, |largest root|): 1e-9 for simple roots, where both methods are
// accurate to a few hundred ulps of the largest root (the trigonometric and Cardano forms subtract
// b/3, so smaller roots carry the largest one's absolute error); 1e-6 for double and 1e-4 for triple
// roots, which rounding moves by about eps^(1/2) and eps^(1/3).
// BEGIN GENERATED ROOT CASES
const QuadraticCase kQuadraticCases[] = {
    {{1.0, -3.0, 2.0}, 2, {{2.0, 0.0}, {1.0, 0.0}}, 1e-09},
    {{1.0, 2.0, 5.0}, 2, {{-1.0, 2.0}, {-1.0, -2.0}}, 1e-09},
    {{1.0, 0.0, -4.0}, 2, {{-2.0000000000000004, 0.0}, {1.9999999999999996, 0.0}}, 1e-09},
    {{1.0, 0.0, 4.0}, 2, {{-0.0, 2.0000000000000004}, {0.0, -2.0000000000000004}}, 1e-09},
    {{-1.0, 0.0, 4.0}, 2, {{2.0000000000000004, 0.0}, {-1.9999999999999996, 0.0}}, 1e-09},
    {{0.0, 2.0, 4.0}, 1, {{-2.0, 0.0}, {0.0, 0.0}}, 1e-09},
    {{0.0, 0.0, 1.0}, 0, {{0.0, 0.0}, {0.0, 0.0}}, 1e-09},
    {{0.0, 0.0, 0.0}, -1, {{0.0, 0.0}, {0.0, 0.0}}, 1e-09},
    {{1.0, 0.0, 0.0}, 2, {{0.0, 0.0}, {0.0, 0.0}}, 1e-06},
    {{1.0, -2.0, 1.0}, 2, {{1.0, 0.0}, {1.0, 0.0}}, 1e-06},
    {{2.0, 4.0, 2.0}, 2, {{-1.0, 0.0}, {-1.0, 0.0}}, 1e-06},
    {{-3.0, 5.0, 7.0}, 2, {{2.5733844181517584, 0.0}, {-0.9067177514850917, 0.0}}, 1e-09},
    {{1.0, 100000000.0, 1.0}, 2, {{-99999999.99999999, 0.0}, {-1.0000000000000002e-08, 0.0}}, 1e-09},
    {{0.001, 1.0, -1.0}, 2, {{-1000.9990019950139, 0.0}, {0.9990019950139581, 0.0}}, 1e-09},
    {{-2.0, -3.0, 0.0}, 2, {{-1.5, 0.0}, {0.0, 0.0}}, 1e-09},
    {{5.0, -1.0, 3.0},
     2,
     {{0.09999999999999998, 0.7681145747868606}, {0.09999999999999998, -0.7681145747868606}},
     1e-09},
    {{1.0, -6.0, 0.0}, 2, {{6.0, 0.0}, {0.0, 0.0}}, 1e-09},
    {{9.0, -4.0, 2.0},
     2,
     {{0.22222222222222218, 0.41573970964154905}, {0.22222222222222218, -0.41573970964154905}},
     1e-09},
    {{9.0, 6.0, -5.0}, 2, {{-1.1498299142610593, 0.0}, {0.4831632475943928, 0.0}}, 1e-09},
    {{-4.0, 8.0, -7.0}, 2, {{1.0, 0.8660254037844387}, {1.0, -0.8660254037844387}}, 1e-09},
    {{5.0, 5.0, -7.0}, 2, {{-1.784523257866513, 0.0}, {0.7845232578665129, 0.0}}, 1e-09},
    {{1.0, -9.0, 8.0}, 2, {{8.0, 0.0}, {1.0, 0.0}}, 1e-09},
    {{-3.0, 3.0, -4.0},
     2,
     {{0.4999999999999999, 1.0408329997330663}, {0.4999999999999999, -1.0408329997330663}},
     1e-09},
    {{-6.0, 5.0, 0.0}, 2, {{0.8333333333333334, 0.0}, {0.0, 0.0}}, 1e-09},
    {{8.0, 3.0, 7.0}, 2, {{-0.1875, 0.9164298936634487}, {-0.1875, -0.9164298936634487}}, 1e-09},
    {{5.0, -3.0, -4.0}, 2, {{1.2433981132056604, 0.0}, {-0.6433981132056604, 0.0}}, 1e-09},
    {{-9.0, 6.0, -6.0},
     2,
     {{0.33333333333333326, 0.7453559924999299}, {0.33333333333333326, -0.7453559924999299}},
     1e-09},
    {{-1.0, 6.0, 7.0}, 2, {{7.0, 0.0}, {-1.0, 0.0}}, 1e-09},
    {{-2.0, 2.0, 1.0}, 2, {{1.3660254037844386, 0.0}, {-0.36602540378443865, 0.0}}, 1e-09},
    {{-7.0, -9.0, 8.0}, 2, {{-1.8903035140409274, 0.0}, {0.6045892283266413, 0.0}}, 1e-09},
    {{1.0, 3.0, -5.0}, 2, {{-4.192582403567252, 0.0}, {1.1925824035672519, 0.0}}, 1e-09},
    {{-7.0, -1.0, 8.0}, 2, {{-1.1428571428571428, 0.0}, {1.0, 0.0}}, 1e-09},
    {{0.7959145495180633, -0.003086939946457319, 770.9675577098634},
     2,
     {{0.0019392408068972383, 31.12324195061051}, {0.0019392408068972383, -31.12324195061051}},
     1e-09},
    {{-8.908243326220134, -356.26552169428027, -409.9189877836389},
     2,
     {{-38.807035463780494, 0.0}, {-1.1857564535287135, 0.0}},
     1e-09},
    {{-705.30811723012, -558.2343478468588, -0.0006533839514058459},
     2,
     {{-0.7914746884125803, 0.0}, {-1.1704491494722564e-06, 0.0}},
     1e-09},
    {{-0.8818585994374579, 0.00033732179592833584, -1.6551332745678993e-05},
     2,
     {{0.00019125616972126552, 0.004328061162198181}, {0.00019125616972126552, -0.004328061162198181}},
     1e-09},
    {{-1.3469600902105294, 0.0062323583179298755, -0.027156580497086732},
     2,
     {{0.0023134903414086167, 0.1419719423688298}, {0.0023134903414086167, -0.1419719423688298}},
     1e-09},
    {{27.176954104116447, 0.003821803282418721, 7.5165699832084005},
     2,
     {{-7.031331156128048e-05, 0.5259076137656883}, {-7.031331156128048e-05, -0.5259076137656883}},
     1e-09},
    {{-0.0003119761452060899, -0.0002515876967231658, -3.8482179402332983},
     2,
     {{-0.4032162403907006, 111.06220049983337}, {-0.4032162403907006, -111.06220049983337}},
     1e-09},
    {{0.0003984498959151781, 0.32568186047433434, -0.339683526134023},
     2,
     {{-818.4138454237844, 0.0}, {1.0416643461781099, 0.0}},
     1e-09},
};
// Roots stand in numpy's order, which differs from the solver's, so they are compared as sets.
// Some rows repeat a polynomial scaled or negated, such as (1, -6, 11, -6) and (2, -12, 22, -12),
// to exercise division by the leading coefficient. At multiple roots the reference is itself
// inexact: the triple root 1 is listed as 1.0000065704 and a pair with imaginary parts near
// 5.7e-6.
const CubicCase kCubicCases[] = {
    {{1.0, -6.0, 11.0, -6.0},
     3,
     {{3.0000000000000018, 0.0}, {1.999999999999998, 0.0}, {1.0000000000000002, 0.0}},
     1e-09},
    {{2.0, -12.0, 22.0, -12.0},
     3,
     {{3.0000000000000018, 0.0}, {1.999999999999998, 0.0}, {1.0000000000000002, 0.0}},
     1e-09},
    {{1.0, 0.0, 0.0, -8.0},
     3,
     {{-1.0000000000000009, 1.7320508075688787}, {-1.0000000000000009, -1.7320508075688787}, {1.9999999999999996, 0.0}},
     1e-09},
    {{1.0, -3.0, 3.0, -1.0},
     3,
     {{1.0000065704250627, 0.0},
      {0.9999967147874662, 5.6901538690326425e-06},
      {0.9999967147874662, -5.6901538690326425e-06}},
     0.0001},
    {{0.0, 1.0, -3.0, 2.0}, 2, {{2.0, 0.0}, {1.0, 0.0}, {0.0, 0.0}}, 1e-09},
    {{0.0, 0.0, 2.0, 4.0}, 1, {{-2.0, 0.0}, {0.0, 0.0}, {0.0, 0.0}}, 1e-09},
    {{0.0, 0.0, 0.0, 1.0}, 0, {{0.0, 0.0}, {0.0, 0.0}, {0.0, 0.0}}, 1e-09},
    {{0.0, 0.0, 0.0, 0.0}, -1, {{0.0, 0.0}, {0.0, 0.0}, {0.0, 0.0}}, 1e-09},
    {{1.0, 0.0, 0.0, 0.0}, 3, {{0.0, 0.0}, {0.0, 0.0}, {0.0, 0.0}}, 0.0001},
    {{1.0, -4.0, 5.0, -2.0},
     3,
     {{2.0, 0.0}, {0.9999999999999997, 2.8326346177791904e-08}, {0.9999999999999997, -2.8326346177791904e-08}},
     1e-06},
    {{-1.0, 6.0, -11.0, 6.0},
     3,
     {{3.0000000000000018, 0.0}, {1.999999999999998, 0.0}, {1.0000000000000002, 0.0}},
     1e-09},
    {{1.0, 0.0, -1.0, 0.0}, 3, {{-1.0, 0.0}, {1.0, 0.0}, {0.0, 0.0}}, 1e-09},
    {{1.0, 1.0, 1.0, 1.0},
     3,
     {{-1.0000000000000009, 0.0},
      {-7.771561172376096e-16, 0.9999999999999998},
      {-7.771561172376096e-16, -0.9999999999999998}},
     1e-09},
    {{3.0, -2.0, 5.0, 7.0},
     3,
     {{0.7398670839628584, 1.5239380325912089}, {0.7398670839628584, -1.5239380325912089}, {-0.8130675012590494, 0.0}},
     1e-09},
    {{1.0, 0.0, 3.0, 0.0}, 3, {{-0.0, 1.7320508075688772}, {0.0, -1.7320508075688772}, {0.0, 0.0}}, 1e-09},
    {{0.5, -1.5, 0.0, 2.0}, 3, {{1.9999999628389737, 0.0}, {2.00000003716103, 0.0}, {-1.0000000000000002, 0.0}}, 1e-06},
    {{1.0, -1000.0, 1.0, -1.0},
     3,
     {{999.9990009990031, 0.0},
      {0.0004995004985021123, 0.031618847199952484},
      {0.0004995004985021123, -0.031618847199952484}},
     1e-06},
    {{1.0, 9.0, -6.0, 8.0},
     3,
     {{-9.70331247581866, 0.0}, {0.35165623790933054, 0.8371371520542985}, {0.35165623790933054, -0.8371371520542985}},
     1e-09},
    {{4.0, -6.0, 0.0, 5.0},
     3,
     {{1.1230083252929548, 0.6437531515674269}, {1.1230083252929548, -0.6437531515674269}, {-0.7460166505859084, 0.0}},
     1e-09},
    {{8.0, -8.0, 0.0, 5.0},
     3,
     {{0.8104741407586192, 0.5913177800455772}, {0.8104741407586192, -0.5913177800455772}, {-0.6209482815172398, 0.0}},
     1e-09},
    {{-8.0, 0.0, 1.0, -2.0},
     3,
     {{-0.6958843861177635, 0.0}, {0.3479421930588821, 0.4880484700640636}, {0.3479421930588821, -0.4880484700640636}},
     1e-09},
    {{-4.0, 4.0, 4.0, 1.0},
     3,
     {{1.6826150067070471, 0.0},
      {-0.3413075033535241, 0.17912967996202162},
      {-0.3413075033535241, -0.17912967996202162}},
     1e-09},
    {{2.0, 6.0, 5.0, 6.0},
     3,
     {{-2.479704772209412, 0.0}, {-0.2601476138952941, 1.068711682201743}, {-0.2601476138952941, -1.068711682201743}},
     1e-09},
    {{-5.0, -4.0, 2.0, 4.0},
     3,
     {{0.8330262934439931, 0.0}, {-0.8165131467219962, 0.541904162702572}, {-0.8165131467219962, -0.541904162702572}},
     1e-09},
    {{9.0, -5.0, -8.0, 0.0}, 3, {{1.260655889608563, 0.0}, {-0.7051003340530074, 0.0}, {0.0, 0.0}}, 1e-09},
    {{9.0, -3.0, 4.0, -1.0},
     3,
     {{0.03612609532520862, 0.6513644641708998}, {0.03612609532520862, -0.6513644641708998}, {0.2610811426829162, 0.0}},
     1e-09},
    {{3.0, 5.0, -7.0, -1.0},
     3,
     {{-2.535183758487994, 0.0}, {1.0000000000000007, 0.0}, {-0.1314829081786702, 0.0}},
     1e-09},
    {{-1.0, 9.0, 0.0, -6.0},
     3,
     {{8.924670185276318, 0.0}, {0.8584647591975499, 0.0}, {-0.7831349444738561, 0.0}},
     1e-09},
    {{4.0, -3.0, 8.0, -8.0},
     3,
     {{-0.08754177092454568, 1.4677545235347216},
      {-0.08754177092454568, -1.4677545235347216},
      {0.9250835418490916, 0.0}},
     1e-09},
    {{4.0, -9.0, -5.0, 1.0},
     3,
     {{2.681402976803672, 0.0}, {-0.5895489250594046, 0.0}, {0.15814594825573203, 0.0}},
     1e-09},
    {{5.0, 1.0, 5.0, -1.0},
     3,
     {{-0.1932740293383565, 1.0172290496809013},
      {-0.1932740293383565, -1.0172290496809013},
      {0.18654805867671304, 0.0}},
     1e-09},
    {{-4.0, -4.0, -1.0, -9.0},
     3,
     {{-1.6631298072815497, 0.0}, {0.3315649036407753, 1.11487024503325}, {0.3315649036407753, -1.11487024503325}},
     1e-09},
    {{-4.0, -7.0, 6.0, 1.0},
     3,
     {{-2.3443486902134287, 0.0}, {0.738708056116064, 0.0}, {-0.14435936590263682, 0.0}},
     1e-09},
    {{2.0, -5.0, -8.0, -5.0},
     3,
     {{3.7459734121130355, 0.0}, {-0.6229867060565177, 0.5284608197889765}, {-0.6229867060565177, -0.5284608197889765}},
     1e-09},
    {{-8.0, 6.0, -2.0, 3.0},
     3,
     {{0.9207882136927601, 0.0},
      {-0.08539410684638063, 0.6324299334486337},
      {-0.08539410684638063, -0.6324299334486337}},
     1e-09},
    {{-1.0, -2.0, 5.0, 4.0},
     3,
     {{-3.1774096808992827, 0.0}, {1.855772506635986, 0.0}, {-0.6783628257367041, 0.0}},
     1e-09},
    {{-2.0, 1.0, -4.0, -7.0},
     3,
     {{0.75, 1.7139136501002608}, {0.75, -1.7139136501002608}, {-0.9999999999999998, 0.0}},
     1e-09},
    {{-5.0, 7.0, 3.0, 0.0}, 3, {{1.7440306508910548, 0.0}, {-0.34403065089105506, 0.0}, {0.0, 0.0}}, 1e-09},
    {{-7.0, -3.0, -4.0, 0.0},
     3,
     {{-0.2142857142857143, 0.7249208260780156}, {-0.2142857142857143, -0.7249208260780156}, {0.0, 0.0}},
     1e-09},
    {{-9.0, -2.0, -6.0, 1.0},
     3,
     {{-0.18781450525554502, 0.8300701285872857},
      {-0.18781450525554502, -0.8300701285872857},
      {0.15340678828886753, 0.0}},
     1e-09},
    {{-1.0, -8.0, -1.0, -2.0},
     3,
     {{-7.905507417533219, 0.0},
      {-0.04724629123338884, 0.5007554057338885},
      {-0.04724629123338884, -0.5007554057338885}},
     1e-09},
    {{-2.0, -1.615038073758054, 16.673837634272587, -13.318724776195669},
     3,
     {{-3.6193286246335115, 0.0}, {1.7755318743307362, 0.0}, {1.0362777134237418, 0.0}},
     1e-09},
    {{1.0, -3.977847861881525, -4.303049073331973, 20.76600827775124},
     3,
     {{-2.2119204184841954, 0.0}, {3.530868164500983, 0.0}, {2.6589001158647387, 0.0}},
     1e-09},
    {{3.0, -1.0904741161407046, -44.496902666907275, -47.075068694489865},
     3,
     {{4.4685740776733125, 0.0}, {-2.890014175602174, 0.0}, {-1.2150685300242416, 0.0}},
     1e-09},
    {{0.5, -1.0951728629766078, -9.158944061235335, 24.16900736264685},
     3,
     {{-4.422692360209957, 0.0}, {3.3658762943696465, 0.0}, {3.2471617917935283, 0.0}},
     1e-09},
    {{3.0, 2.0865432127440204, -9.815747809101097, 4.729562684325162},
     3,
     {{-2.3627256181901903, 0.0}, {0.9998933041272616, 0.0}, {0.6673179098149242, 0.0}},
     1e-09},
    {{1.0, -3.628830925055542, 3.1024853021239953, 0.34744595396292},
     3,
     {{1.891290428427359, 0.0}, {1.8375169399262663, 0.0}, {-0.09997644329808339, 0.0}},
     1e-09},
    {{-2.0, -10.338364968593382, -1.2016372772697679, 26.442411908829982},
     3,
     {{-4.322598304056839, 0.0}, {-2.2226811243949833, 0.0}, {1.3760969441551347, 0.0}},
     1e-09},
    {{1.0, 2.9674870314144197, 0.6483287073429596, -2.4317733959101133},
     3,
     {{-2.1217459277042434, 0.0}, {-1.5739302979032352, 0.0}, {0.7281891941930593, 0.0}},
     1e-09},
    {{-2.0, -9.070837126286103, -10.22389702894141, -3.425620271394558},
     3,
     {{-3.038581676044318, 0.0},
      {-0.7484184435493673, 0.05964235626142545},
      {-0.7484184435493673, -0.05964235626142545}},
     1e-09},
    {{0.5, 5.451341624174384, 19.10958985780101, 21.108259531025073},
     3,
     {{-4.323148846850393, 0.1420652889537936}, {-4.323148846850393, -0.1420652889537936}, {-2.256385554647989, 0.0}},
     1e-09},
    {{1.0, -9.664061979977571, 32.18411992356394, -37.11071265713789},
     3,
     {{3.481147635449368, 0.0}, {3.0914571722641035, 1.0504165007179007}, {3.0914571722641035, -1.0504165007179007}},
     1e-09},
    {{3.0, 2.2041297257101498, 40.74958338768122, 124.43682104161435},
     3,
     {{0.8195265498724873, 4.099060174412327}, {0.8195265498724873, -4.099060174412327}, {-2.373763008315027, 0.0}},
     1e-09},
    {{1.0, -7.667693428643671, 14.24604695726945, 2.3178656267573285},
     3,
     {{3.9089989886760748, 0.375305904015098}, {3.9089989886760748, -0.375305904015098}, {-0.1503045487084788, 0.0}},
     1e-09},
    {{-2.0, -9.500728715837116, 7.98242190720598, 101.32052981226225},
     3,
     {{-3.803350786916657, 1.8084846235881935}, {-3.803350786916657, -1.8084846235881935}, {2.8563372159147598, 0.0}},
     1e-09},
    {{0.5, 6.807969124482049, 40.03868051227123, 82.99532888183687},
     3,
     {{-4.820053194200465, 4.303139099703543}, {-4.820053194200465, -4.303139099703543}, {-3.9758318605631713, 0.0}},
     1e-09},
    {{0.5, -4.257891983800081, 13.358943296340035, -19.026145004723453},
     3,
     {{4.417619151999702, 0.0}, {2.0490824078002254, 2.101194065591222}, {2.0490824078002254, -2.101194065591222}},
     1e-09},
};
// END GENERATED ROOT CASES

using Complex = std::complex<double>;

// Matches each computed root to a distinct expected one within the tolerance.
void expect_same_root_set(const double (*got)[2], const double (*want)[2], int count, double tolerance,
                          const std::string& label) {
    // Starting at 1 makes the tolerance absolute when all roots are small and relative to the
    // largest root otherwise. For roots 8 and 1 with 1e-9, both may be off by 8e-9.
    double scale = 1;
    for (int n = 0; n < count; ++n) scale = std::max(scale, std::abs(Complex(want[n][0], want[n][1])));
    // Each expected root can be claimed once. Otherwise a solver returning 1 and 1 for the roots 2
    // and 1 would pass, as both would match the same entry.
    std::vector<bool> used(count, false);
    for (int n = 0; n < count; ++n) {
        Complex root(got[n][0], got[n][1]);
        int best = -1;
        double best_distance = 0;
        for (int m = 0; m < count; ++m) {
            double distance = std::abs(root - Complex(want[m][0], want[m][1]));
            // The test for best < 0 takes the first free root whatever its distance, even NaN. A
            // NaN root therefore still gets a partner, and its NaN distance then fails the
            // EXPECT_LE below.
            if (!used[m] && (best < 0 || distance < best_distance)) {
                best = m;
                best_distance = distance;
            }
        }
        // Guards the index on the next line. A fatal assertion returns from this helper alone, so
        // the calling test carries on with its own checks.
        ASSERT_GE(best, 0);
        used[best] = true;
        EXPECT_LE(best_distance, tolerance * scale) << label << " root " << n << " = " << root;
    }
}

// std::to_string prints six decimals, so small coefficients are shortened: -1.655e-05 appears as
// -0.000017. The label serves to find the row in the table, not to reproduce the input.
std::string label_of(const double* coefficients, int n) {
    std::string text = "(";
    for (int i = 0; i < n; ++i) text += (i ? ", " : "") + std::to_string(coefficients[i]);
    return text + ")";
}

// Checks three things per row: the return value, the roots as a set, and then the order in which
// the solver delivers them. The order is a promise of its own, since the set comparison ignores
// it.
TEST(Numerics, QuadraticRootsMatchNumpyInTheirOrder) {
    for (const QuadraticCase& c : kQuadraticCases) {
        const double a = c.coefficients[0], b = c.coefficients[1], cc = c.coefficients[2];
        std::string label = label_of(c.coefficients, 3);
        // Declared inside the loop so that the error count checked below belongs to this row. Just
        // the row with all coefficients 0, which returns -1, may record an error.
        TraceOn trace_on;
        double roots[2][2];
        int found = vek_solve_quadratic(a, b, cc, roots);
        // Fatal, because the array is uninitialised and a wrong count would let the comparisons
        // below read entries the solver did not fill.
        ASSERT_EQ(found, c.count) << label;
        EXPECT_EQ(trace_count(), found < 0 ? 1 : 0) << label;
        if (found <= 0) continue;
        expect_same_root_set(roots, c.roots, found, c.tolerance, label);
        if (found < 2) continue;
        // The comparison with 0 is exact on purpose: real roots must come without any imaginary
        // residue, or they would be judged as a complex pair.
        if (roots[0][1] == 0 && roots[1][1] == 0) {
            // Real roots: the larger magnitude first (+sqrt first when b = 0).
            if (b == 0) {
                // With b = 0 both roots have the same magnitude, so the sign decides. For (1, 0,
                // -4) and also for (-1, 0, 4) the order is 2, then -2.
                EXPECT_GE(roots[0][0], roots[1][0]) << label;
            } else {
                EXPECT_GE(std::abs(roots[0][0]), std::abs(roots[1][0])) << label;
            }
        } else {
            // True when b is nonzero and has the same sign as a: the first root then lies below
            // the real axis. For (1, 2, 5) that is -1 - 2i first; for (5, -1, 3) the signs differ
            // and the root with positive imaginary part leads. With b = 0 the positive one leads
            // as well, as in 2i, -2i for (1, 0, 4).
            bool first_below = b != 0 && ((b > 0) != (a < 0));
            EXPECT_EQ(roots[0][1] < 0, first_below) << label;
            // The two roots must be conjugates, here within a relative 1e-12. The cubic test below
            // is stricter and asks for exact negation.
            EXPECT_NEAR(roots[1][1], -roots[0][1], 1e-12 * std::abs(roots[0][1])) << label;
        }
    }
}

// Beyond count and values, this test checks which of two output layouts the solver used, because
// callers can tell the nature of the roots from the layout.
TEST(Numerics, CubicRootsMatchNumpyInTheirOrder) {
    for (const CubicCase& c : kCubicCases) {
        const double* k = c.coefficients;
        std::string label = label_of(k, 4);
        TraceOn trace_on;
        double roots[3][2];
        int found = vek_solve_cubic(k[0], k[1], k[2], k[3], roots);
        ASSERT_EQ(found, c.count) << label;
        EXPECT_EQ(trace_count(), found < 0 ? 1 : 0) << label;
        if (found <= 0) continue;
        expect_same_root_set(roots, c.roots, found, c.tolerance, label);
        // With a leading 0 the roots follow the quadratic's order, larger magnitude first, so
        // neither cubic layout applies. (0, 1, -3, 2) gives 2, 1.
        if (k[0] == 0) continue;
        // Trigonometric form: three exact reals, smallest, largest, middle. Cardano form: the real root
        // with an exact 0 imaginary part, then a pair of exact conjugates.
        bool trigonometric = roots[0][1] == 0 && roots[1][1] == 0 && roots[2][1] == 0 &&
                             roots[0][0] <= roots[2][0] && roots[2][0] <= roots[1][0];
        // Exact equality holds if the pair is formed by negating one imaginary part. Repeated real
        // roots can fit this layout too, with a pair whose imaginary parts are 0; three equal
        // roots satisfy both layouts.
        bool cardano = roots[0][1] == 0 && roots[2][0] == roots[1][0] && roots[2][1] == -roots[1][1];
        EXPECT_TRUE(trigonometric || cardano) << label;
        // The tolerance keeps rows with multiple roots out. There rounding decides between the two
        // forms, so (0.5, -1.5, 0, 2) with its double root at 2 may use either layout.
        bool distinct_reals = c.tolerance == 1e-9 && c.roots[0][1] == 0 && c.roots[1][1] == 0 && c.roots[2][1] == 0;
        // This also holds for rows where the pair is just rounding in the reference, such as (1,
        // -4, 5, -2) with imaginary parts near 2.8e-8. They still pass when the solver returns a
        // real double root, since the Cardano layout admits a pair with imaginary part 0.
        bool complex_pair = c.roots[0][1] != 0 || c.roots[1][1] != 0 || c.roots[2][1] != 0;
        // Written as an implication: the layout is demanded only if the row is of that kind. Rows
        // of neither kind need just one of the two layouts.
        EXPECT_TRUE(!distinct_reals || trigonometric) << label;
        EXPECT_TRUE(!complex_pair || cardano) << label;
    }
}

// Pins small examples far more tightly than the tables do, many of them to the bit. A change of
// formula that stays inside the table tolerances can still fail here.
TEST(Numerics, RootExamplesComeExactlyAsStated) {
    double q[2][2];
    ASSERT_EQ(vek_solve_quadratic(1, -3, 2, q), 2);
    EXPECT_EQ(q[0][0], 2);
    EXPECT_EQ(q[1][0], 1);
    ASSERT_EQ(vek_solve_quadratic(1, 0, 4, q), 2);
    EXPECT_EQ(q[0][1], 2);
    EXPECT_EQ(q[1][1], -2);

    double r[3][2];
    ASSERT_EQ(vek_solve_cubic(1, 0, 0, -8, r), 3);
    // The real root of x^3 = 8 gets a small tolerance, but its imaginary part must be exactly 0.
    // The other two are -1 plus and minus i times the square root of 3.
    EXPECT_NEAR(r[0][0], 2, 1e-15);
    EXPECT_EQ(r[0][1], 0);
    EXPECT_NEAR(r[1][0], -1, 1e-15);
    EXPECT_NEAR(r[1][1], 1.7320508075688772, 1e-15);
    EXPECT_EQ(r[2][1], -r[1][1]);

    ASSERT_EQ(vek_solve_cubic(1, -3, 3, -1, r), 3); // Q = R = 0: A = B = 0, exactly 1 three times
    // The table row for this polynomial allows 1e-4. Here no rounding is accepted, and the pair
    // must collapse to real numbers.
    for (auto& root : r) {
        EXPECT_EQ(root[0], 1);
        EXPECT_EQ(root[1], 0);
    }

    // The leading 0 hands over to the quadratic, roots and all.
    ASSERT_EQ(vek_solve_cubic(0, 1, -3, 2, r), 2);
    // The return value 2 means that just the first two rows of r belong to this answer; the third
    // may still hold a root of the previous call.
    EXPECT_EQ(r[0][0], 2);
    EXPECT_EQ(r[1][0], 1);
    TraceOn trace_on;
    // All coefficients are 0, so every number is a root. The call falls through to the quadratic
    // solver, which records the error under its own name; the cubic passes -1 on without adding a
    // second entry.
    EXPECT_EQ(vek_solve_cubic(0, 0, 0, 0, r), -1);
    ASSERT_EQ(trace_count(), 1);
    EXPECT_EQ(trace_entry(1).name, "vek_solve_quadratic");
    EXPECT_EQ(trace_entry(1).code, VEK_ERR_FAILURE);
}

// Subtracting the values would overflow for operands far apart, such as INT_MIN and 1. The
// difference of two comparisons gives -1, 0 or 1 for every pair.
int ascending_int(const void* a, const void* b) {
    int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
    return (x > y) - (x < y);
}

// The tag holds the element's starting index, which lets the test notice a swap that moves the key
// without the rest of the element.
struct Wide {
    double key;
    int32_t tag; // 12-byte elements: swaps must move whole odd-sized blocks
};
// The sign is turned round against ascending_int, so rank 0 is the largest key and k = 2 asks for
// the third largest.
int descending_wide(const void* a, const void* b) {
    double x = static_cast<const Wide*>(a)->key, y = static_cast<const Wide*>(b)->key;
    return (x < y) - (x > y);
}

// The rank k counts from 0 in the comparator's order, so with ascending_int k = 0 is the smallest
// value. Each trial checks the returned address, the value, the partition around it and that no
// element was lost or duplicated.
TEST(Numerics, KthHighestMatchesNthElement) {
    // The standard fixes the output of mt19937 for a given seed, and the code takes remainders
    // instead of using a distribution, whose results vary between libraries. The drawn numbers are
    // thus the same everywhere.
    std::mt19937 rng(7);
    for (int size : {1, 2, 3, 4, 5, 7, 16, 100, 1001}) {
        for (int range : {3, 1000000}) { // many duplicates, then mostly distinct
            for (int trial = 0; trial < 12; ++trial) {
                std::vector<int> values(size);
                for (int& v : values) v = static_cast<int>(rng() % range);
                // The remainder keeps k within 0 to size - 1, the legal range; k equal to the size
                // is a refusal, tested further down.
                uint32_t k = static_cast<uint32_t>(rng() % size);
                std::vector<int> expected = values;
                std::nth_element(expected.begin(), expected.begin() + k, expected.end());

                // The selection reorders its array in place, so it works on a copy and the input
                // stays available for the permutation check.
                std::vector<int> work = values;
                int* got = static_cast<int*>(vek_kth_highest(work.data(), work.size(), sizeof(int), k, ascending_int));
                // The result must point into the caller's array at position k, not at scratch
                // memory that the caller would have to free.
                ASSERT_EQ(got, work.data() + k);
                EXPECT_EQ(*got, expected[k]) << "size " << size << " k " << k;
                // Elements before k may not exceed the chosen one and those after may not be less.
                // Equal values are allowed on both sides, which matters for range 3, where
                // duplicates abound.
                for (uint32_t i = 0; i < work.size(); ++i) {
                    if (i < k) {
                        EXPECT_LE(work[i], *got);
                    } else if (i > k) {
                        EXPECT_GE(work[i], *got);
                    }
                }
                std::sort(work.begin(), work.end());
                std::sort(values.begin(), values.end());
                EXPECT_EQ(work, values); // a permutation of the input
            }
        }
    }

    std::vector<Wide> wide(257);
    // 257 elements share at most 50 different keys, so ties are certain. The tag is unique and
    // names the slot in the original array.
    for (size_t i = 0; i < wide.size(); ++i) wide[i] = {static_cast<double>(rng() % 50), static_cast<int32_t>(i)};
    const std::vector<Wide> original = wide;
    std::vector<Wide> sorted = wide;
    // Ties end up in unspecified order here, so the sorted copy can vouch for the key at rank 2
    // but not for the tag.
    std::sort(sorted.begin(), sorted.end(), [](const Wide& a, const Wide& b) { return a.key > b.key; });
    Wide* third = static_cast<Wide*>(vek_kth_highest(wide.data(), wide.size(), sizeof(Wide), 2, descending_wide));
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->key, sorted[2].key);
    // Looking the tag up in the untouched copy must give the same key. If a swap had moved just
    // part of an element, key and tag would come from different slots.
    EXPECT_EQ(original[static_cast<size_t>(third->tag)].key, third->key) << "tags moved with their keys";
}

TEST(Numerics, KthHighestExamplesAndRefusals) {
    int values[] = {5, 1, 4, 2, 3};
    EXPECT_EQ(*static_cast<int*>(vek_kth_highest(values, 5, sizeof(int), 0, ascending_int)), 1);
    // This runs on the array as the previous call left it. The rank depends on the values and not
    // on their order, so the answer is still 5.
    EXPECT_EQ(*static_cast<int*>(vek_kth_highest(values, 5, sizeof(int), 4, ascending_int)), 5);

    const int original[] = {5, 1, 4, 2, 3};
    // A call that must fail. fail_allocation goes to the failure hook: 1 makes the next allocation
    // fail, 0 turns the hook off. The rows cover k one past the last element, an empty array,
    // elements of size 0 and a refused allocation.
    struct Refusal {
        uint64_t count, size;
        uint32_t k;
        int64_t fail_allocation;
        int code;
    } refusals[] = {
        {5, sizeof(int), 5, 0, VEK_ERR_ILLEGAL_ARGUMENT},
        {0, sizeof(int), 0, 0, VEK_ERR_ILLEGAL_ARGUMENT},
        {5, 0, 0, 0, VEK_ERR_ILLEGAL_ARGUMENT},
        {5, sizeof(int), 2, 1, VEK_ERR_NO_MEMORY},
    };
    for (const Refusal& r : refusals) {
        // The successful calls above have reordered the array, so it is restored before each case;
        // otherwise the final comparison would fail for reasons unrelated to the refusal.
        std::copy(std::begin(original), std::end(original), values);
        TraceOn trace_on;
        vek_detail::set_allocation_failure(r.fail_allocation);
        void* got = vek_kth_highest(values, r.count, r.size, r.k, ascending_int);
        // The hook is switched off straight after the call and before the assertions, since a
        // fatal one would leave the test and carry the injected failure into later tests.
        vek_detail::set_allocation_failure(0);
        EXPECT_EQ(got, nullptr);
        ASSERT_EQ(trace_count(), 1);
        EXPECT_EQ(trace_entry(1).name, "vek_kth_highest");
        EXPECT_EQ(trace_entry(1).code, r.code);
        // For a refused allocation the recorded number is the size asked for: the bytes of one
        // element, 4 where int has 4 bytes. Illegal arguments record 0.
        EXPECT_EQ(trace_entry(1).number, r.code == VEK_ERR_NO_MEMORY ? static_cast<int>(sizeof(int)) : 0);
        // The array must be unchanged even when memory runs out, so the allocation has to come
        // before the first swap.
        EXPECT_TRUE(std::equal(std::begin(original), std::end(original), values)) << "array untouched";
    }
}

} // namespace
