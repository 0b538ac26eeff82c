// The render's edges and flat values against the lens formulas evaluated in double precision: the first and last
// rows and columns are drawn wherever the formula samples inside the plate, also for lenses that move its edges
// by far less than a pixel, and left empty where it samples outside by a real amount; an opaque plate of one
// colour stays that colour and opaque wherever it is drawn, at every depth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "effect_fixture.h"
#include "lens_formulas.h"

namespace {

using effect_test::LensFormula;
using effect_test::LensSettings;
using effect_test::numberText;
using effect_test::paramsOf;

// A lens of the given type and coefficients at a focal distance of 25 on a 36 x 20.25 film back.
LensSettings lensOf(const char* type, double k1, double k2, double cxx, double cxy, double cyx, double cyy) {
    LensSettings l;
    l.type = type;
    l.k1 = k1, l.k2 = k2, l.cxx = cxx, l.cxy = cxy, l.cyx = cyx, l.cyy = cyy;
    return l;
}

std::string name(const LensSettings& l) {
    return std::string(l.type) + " K1 " + numberText(l.k1) + " K2 " + numberText(l.k2) + " C " + numberText(l.cxx) +
           " " + numberText(l.cxy) + " " + numberText(l.cyx) + " " + numberText(l.cyy);
}

// Where output pixel (c, r) of a W x H render samples the plate, in pixels: Apply shows the plate's undistorted
// point at each distorted one, Remove the reverse. False where the formula has no such point.
bool samplePoint(const LensSettings& l, const LensFormula& f, bool apply, int32_t w, int32_t h, int32_t c, int32_t r,
                 double* px, double* py) {
    const effect_test::LensGeometry g = effect_test::geometryOf(l, w, h);
    const double x = (c + 0.5 - g.x0) / g.fx, y = (r + 0.5 - g.y0) / g.fy;
    double sx, sy;
    if (!(apply ? f.undistort(x, y, &sx, &sy) : f.distort(x, y, &sx, &sy))) return false;
    *px = g.x0 + sx * g.fx;
    *py = g.y0 + sy * g.fy;
    return true;
}

struct Size {
    int32_t w, h;
};

// Edge pixels (first and last rows and columns): drawn wherever the formula samples on the first pixel centre or
// between it and the last (to 1e-9 px, the formula's own rounding in double), empty wherever it samples outside
// them by over 2e-3 px on either axis. Between, the render may go either way: the warp counts positions within
// 2^-10 px of the outer centres as on them.
TEST(RenderEdges, EdgeRowsAndColumnsFollowTheFormulaInDouble) {
    // Lenses that move the edges by 1e-5 px up to a tenth of a pixel (every one beyond those the render takes for
    // "No distortion" at these sizes), in and out; an Anamorphic lens bending x alone leaves the first row on the
    // first centre. Two real lenses: Apply of a barrel samples outside at every edge, Remove inside.
    const LensSettings lenses[] = {
        lensOf("1-Parameter", 1e-7, 0, 0, 0, 0, 0),     lensOf("1-Parameter", -1e-7, 0, 0, 0, 0, 0),
        lensOf("1-Parameter", 3e-7, 0, 0, 0, 0, 0),     lensOf("1-Parameter", 1e-5, 0, 0, 0, 0, 0),
        lensOf("1-Parameter", -1e-5, 0, 0, 0, 0, 0),    lensOf("2-Parameter", 0, 4e-7, 0, 0, 0, 0),
        lensOf("1-Parameter Inv", 3e-7, 0, 0, 0, 0, 0), lensOf("1-Parameter Inv", -3e-7, 0, 0, 0, 0, 0),
        lensOf("Anamorphic", 0, 0, 0.1, 0, 0, 0),       lensOf("Anamorphic", 0, 0, 0, 0, 0, -0.05),
        lensOf("Anamorphic", 0, 0, 0, 1e-6, 0, 0),      lensOf("1-Parameter", -0.1, 0, 0, 0, 0, 0)};
    auto host = effect_test::loadedHost();
    int drawnChecked = 0, emptyChecked = 0;
    for (const Size s : {Size{640, 360}, Size{997, 541}, Size{1920, 1080}})
        for (const LensSettings& lens : lenses)
            for (const bool apply : {true, false}) {
                effect_test::setParams(*host, paramsOf(lens, apply));
                auto frame = effect_test::chartFrame(*host, hostsim::Chart::Grid, effect_test::layer(s.w, s.h), 8);
                ASSERT_TRUE(host->render(*frame)) << frame->message;
                const hostsim::Picture out = host->output(*frame);
                const LensFormula formula(lens);
                const std::string where = std::to_string(s.w) + "x" + std::to_string(s.h) + " " + name(lens) +
                                          (apply ? " Apply" : " Remove");
                int wrong = 0;
                std::string first;
                auto check = [&](int32_t c, int32_t r) {
                    double px, py;
                    ASSERT_TRUE(samplePoint(lens, formula, apply, s.w, s.h, c, r, &px, &py));
                    const bool drawn = out.channel(c, r, 3) > 0;
                    const auto on = [](double p, int32_t n) { return p >= 0.5 - 1e-9 && p < n - 0.5 - 1e-9; };
                    const auto off = [](double p, int32_t n) { return p < 0.5 - 2e-3 || p > n - 0.5 + 2e-3; };
                    bool bad = false;
                    if (on(px, s.w) && on(py, s.h)) {
                        bad = !drawn;
                        ++drawnChecked;
                    } else if (off(px, s.w) || off(py, s.h)) {
                        bad = drawn;
                        ++emptyChecked;
                    }
                    if (bad && wrong++ == 0)
                        first = "(" + std::to_string(c) + ", " + std::to_string(r) + ") samples (" + numberText(px) +
                                ", " + numberText(py) + (drawn ? "), drawn" : "), empty");
                };
                for (int32_t c = 0; c < s.w; ++c) {
                    check(c, 0);
                    check(c, s.h - 1);
                }
                for (int32_t r = 1; r < s.h - 1; ++r) {
                    check(0, r);
                    check(s.w - 1, r);
                }
                EXPECT_EQ(wrong, 0) << where << ", first " << first;
            }
    EXPECT_GT(drawnChecked, 50000);
    EXPECT_GT(emptyChecked, 20000);
    EXPECT_TRUE(host->ledger().balanced());
}

// A plate of one colour, opaque: every pixel the render draws holds that colour and full alpha exactly, at every
// depth, for each lens type both ways. Bilinear weights that did not sum to 1 once left 1 - 2^-24 in float.
TEST(RenderValues, OnePlateColourStaysThatColourAndOpaqueAtEveryDepth) {
    const LensSettings lenses[] = {
        lensOf("1-Parameter", -0.1, 0, 0, 0, 0, 0), lensOf("2-Parameter", 0.08, -0.02, 0, 0, 0, 0),
        lensOf("1-Parameter Inv", 0.1, 0, 0, 0, 0, 0), lensOf("Anamorphic", 0, 0, -0.05, 0.02, -0.03, -0.08)};
    auto host = effect_test::loadedHost();
    for (const Size s : {Size{640, 360}, Size{997, 541}})
        for (const int depth : {8, 16, 32})
            for (const float grey : {1.0f, 0.5f}) {
                hostsim::Picture plate;
                std::string error;
                ASSERT_TRUE(hostsim::makePicture(s.w, s.h, depth, &plate, &error)) << error;
                for (int32_t y = 0; y < s.h; ++y)
                    for (int32_t x = 0; x < s.w; ++x)
                        for (int c = 0; c < 4; ++c) plate.setChannel(x, y, c, c == 3 ? 1.0f : grey);
                const float colour = plate.channel(0, 0, 0);
                for (const LensSettings& lens : lenses)
                    for (const bool apply : {true, false}) {
                        effect_test::setParams(*host, paramsOf(lens, apply));
                        auto frame = host->prepareFrame(effect_test::layer(s.w, s.h), plate, &error);
                        ASSERT_TRUE(frame) << error;
                        ASSERT_TRUE(host->render(*frame)) << frame->message;
                        const hostsim::Picture out = host->output(*frame);
                        int drawn = 0, wrong = 0;
                        for (int32_t y = 0; y < s.h; ++y)
                            for (int32_t x = 0; x < s.w; ++x) {
                                if (out.channel(x, y, 3) == 0) continue;
                                ++drawn;
                                wrong += out.channel(x, y, 0) != colour || out.channel(x, y, 1) != colour ||
                                         out.channel(x, y, 2) != colour || out.channel(x, y, 3) != 1.0f;
                            }
                        const std::string where = std::to_string(s.w) + "x" + std::to_string(s.h) + ", depth " +
                                                  std::to_string(depth) + ", grey " + numberText(grey) + ", " +
                                                  name(lens) + (apply ? " Apply" : " Remove");
                        EXPECT_GT(drawn, s.w * s.h / 2) << where;
                        EXPECT_EQ(wrong, 0) << where;
                    }
            }
    EXPECT_TRUE(host->ledger().balanced());
}

// Where each pixel of an Apply render of the coords chart sampled, judged against the lens formulas in double:
// - radial: every pixel whose point lies on the branch where r_d still grows, inside the frame, is drawn within
//   max(T, 1e-4 px / slope) of it (a residual of 1e-4 px moves the point by that over dr_d/dr_u); none is drawn
//   without a point. Rounding decides within 2e-3 px of the frame's edge rule and 1e-3 px of the fold's r_d: not
//   judged there.
// - Anamorphic: no isolated hole (all eight neighbours drawn) whose point Newton finds from a neighbour's sample,
//   and every drawn sample within max(T, 1e-4 px |J^-1|) of a point Newton finds from it.
class ApplyJudge {
public:
    ApplyJudge(const hostsim::Picture& out, const LensSettings& lens, double tolerance)
        : out_(out), formula_(lens), g_(effect_test::geometryOf(lens, out.width, out.height)), tolerance_(tolerance),
          w_(out.width), h_(out.height) {}

    int lost = 0, stray = 0, off = 0, judged = 0;
    double worst = 0;
    std::string first;

    void radial() {
        const double fold = formula_.explicitRadius(formula_.solveRadius(1e300)); // NaN without a fold
        for (int32_t r = 0; r < h_; ++r)
            for (int32_t c = 0; c < w_; ++c) {
                const double x = (c + 0.5 - g_.x0) / g_.fx, y = (r + 0.5 - g_.y0) / g_.fy;
                if (std::fabs(std::hypot(x, y) - fold) * std::max(g_.fx, g_.fy) <= kFoldBand) continue;
                double u, v;
                if (!formula_.undistort(x, y, &u, &v)) {
                    if (drawn(c, r)) note(&stray, c, r, "is drawn beyond the fold's r_d");
                    continue;
                }
                const double px = g_.x0 + u * g_.fx, py = g_.y0 + v * g_.fy;
                if (inside(px, py) && !drawn(c, r)) note(&lost, c, r, "is empty, its point inside");
                if (outside(px, py) && drawn(c, r)) note(&stray, c, r, "is drawn, its point outside");
                if (drawn(c, r)) judge(c, r, px, py, kFloor / formula_.slope(std::hypot(u, v)));
            }
    }

    void anamorphic() {
        for (int32_t r = 0; r < h_; ++r)
            for (int32_t c = 0; c < w_; ++c) {
                const double x = (c + 0.5 - g_.x0) / g_.fx, y = (r + 0.5 - g_.y0) / g_.fy;
                double u, v;
                if (!drawn(c, r)) {
                    if (isolated(c, r) && solvesFromANeighbour(c, r, x, y))
                        note(&lost, c, r, "is an isolated empty pixel with a point");
                    continue;
                }
                const double start[2] = {(out_.channel(c, r, 0) - g_.x0) / g_.fx,
                                         (out_.channel(c, r, 1) - g_.y0) / g_.fy};
                if (!formula_.undistort(x, y, &u, &v, start) || outside(g_.x0 + u * g_.fx, g_.y0 + v * g_.fy)) {
                    note(&stray, c, r, "is drawn without a point near its sample");
                    continue;
                }
                // |J^-1| in focal lengths, the larger row sum.
                double j[4];
                formula_.anamorphicJacobian(u, v, j);
                const double inverse = std::max(std::fabs(j[3]) + std::fabs(j[1]), std::fabs(j[2]) + std::fabs(j[0])) /
                                       (j[0] * j[3] - j[1] * j[2]);
                judge(c, r, g_.x0 + u * g_.fx, g_.y0 + v * g_.fy, kFloor * inverse);
            }
    }

private:
    static constexpr double kEdge = 0x1p-10, kMargin = 2e-3, kFoldBand = 1e-3, kFloor = 1e-4;

    bool drawn(int32_t c, int32_t r) const { return out_.channel(c, r, 3) > 0; }
    bool inside(double px, double py) const {
        return px >= 0.5 - kEdge + kMargin && px <= w_ - 0.5 + kEdge - kMargin && py >= 0.5 - kEdge + kMargin &&
               py <= h_ - 0.5 + kEdge - kMargin;
    }
    bool outside(double px, double py) const {
        return px < 0.5 - kEdge - kMargin || px > w_ - 0.5 + kEdge + kMargin || py < 0.5 - kEdge - kMargin ||
               py > h_ - 0.5 + kEdge + kMargin;
    }
    bool isolated(int32_t c, int32_t r) const {
        if (r == 0 || c == 0 || r == h_ - 1 || c == w_ - 1) return false;
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc)
                if ((dr || dc) && !drawn(c + dc, r + dr)) return false;
        return true;
    }
    bool solvesFromANeighbour(int32_t c, int32_t r, double x, double y) const {
        double u, v;
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc) {
                const double start[2] = {(out_.channel(c + dc, r + dr, 0) - g_.x0) / g_.fx,
                                         (out_.channel(c + dc, r + dr, 1) - g_.y0) / g_.fy};
                if ((dr || dc) && formula_.undistort(x, y, &u, &v, start) &&
                    inside(g_.x0 + u * g_.fx, g_.y0 + v * g_.fy))
                    return true;
            }
        return false;
    }
    // A drawn pixel's sample against its point (px, py), within max(T, `floor`).
    void judge(int32_t c, int32_t r, double px, double py, double floor) {
        ++judged;
        const double e = std::max(std::fabs(px - out_.channel(c, r, 0)), std::fabs(py - out_.channel(c, r, 1)));
        worst = std::max(worst, e);
        if (!(e <= std::max(tolerance_, floor))) note(&off, c, r, "samples off its point by " + numberText(e) + " px");
    }
    void note(int* count, int32_t c, int32_t r, const std::string& what) {
        if ((*count)++ == 0 && first.empty()) first = "(" + std::to_string(c) + ", " + std::to_string(r) + ") " + what;
    }

    const hostsim::Picture& out_;
    const LensFormula formula_;
    const effect_test::LensGeometry g_;
    const double tolerance_;
    const int32_t w_, h_;
};

// Apply of lenses whose points Newton's method alone leaves unsolved or short, judged as above. Before: a
// moustache lens left 1,020 pixels empty in a ring inside the fold's r_d, a strong one 8,960; slow convergence near
// a fold and with a strong K2 left samples 0.14 and 0.07 px off; Anamorphic left 8 isolated holes.
TEST(RenderSolves, ApplyDrawsEveryPixelWithAPointAtIt) {
    struct Case {
        const char* what;
        const char* type;
        double focal, k1, k2, c;
        double tolerance; // px
    };
    const Case cases[] = {
        {"moustache", "2-Parameter", 12, 0.3, -0.15, 0, 1e-3},
        {"strong", "2-Parameter", 25, 5, -10, 0, 1e-3},
        {"near the fold", "2-Parameter", 100, -6.38587051, -100, 0, 3e-3},
        {"strong K2", "2-Parameter", 25, 0.3, 30, 0, 1e-3},
        {"ordinary", "2-Parameter", 25, -0.1, 0.02, 0, 1e-3},
        // Four pixels on a ring far inside the fold (e.g. (89, 137), 93 px from its point) were drawn from their
        // own centre.
        {"a ring where Newton cycles", "2-Parameter", 12, 2, -1, 0, 1e-3},
        {"crossed", "Anamorphic", 8, 0, 0, 0.3, 1e-3},
    };
    constexpr int32_t w = 640, h = 360;
    auto host = effect_test::loadedHost();
    hostsim::Picture chart;
    std::string error;
    ASSERT_TRUE(hostsim::makeChart(hostsim::Chart::Coordinates, w, h, 32, &chart, &error)) << error;
    for (const Case& k : cases) {
        LensSettings lens = lensOf(k.type, k.k1, k.k2, k.c, 0 - k.c, 0 - k.c, k.c);
        lens.focal = k.focal;
        effect_test::setParams(*host, paramsOf(lens, true));
        auto frame = host->prepareFrame(effect_test::layer(w, h), chart, &error);
        ASSERT_TRUE(frame) << error;
        ASSERT_TRUE(host->render(*frame)) << frame->message;
        const hostsim::Picture out = host->output(*frame);
        ApplyJudge judge(out, lens, k.tolerance);
        std::string(k.type) == "Anamorphic" ? judge.anamorphic() : judge.radial();
        SCOPED_TRACE(std::string(k.what) + " " + name(lens) + " at a focal distance of " + numberText(k.focal) +
                     ": worst sample off by " + numberText(judge.worst) + " px; first: " + judge.first);
        EXPECT_EQ(judge.lost, 0);
        EXPECT_EQ(judge.stray, 0);
        EXPECT_EQ(judge.off, 0);
        EXPECT_GT(judge.judged, w * h / 2);
    }
    EXPECT_TRUE(host->ledger().balanced());
}

} // namespace
