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

namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

struct Lens {
    const char* type; // "1-Parameter", "2-Parameter", "1-Parameter Inv" or "Anamorphic"
    double k1, k2, cxx, cxy, cyx, cyy;
};

std::string text(double v) {
    char s[32];
    std::snprintf(s, sizeof s, "%.9g", v);
    return s;
}

std::string name(const Lens& l) {
    return std::string(l.type) + " K1 " + text(l.k1) + " K2 " + text(l.k2) + " C " + text(l.cxx) + " " +
           text(l.cxy) + " " + text(l.cyx) + " " + text(l.cyy);
}

constexpr double kFocal = 25, kFilmWidth = 36, kFilmHeight = 20.25;

Params paramsOf(const Lens& l, bool apply) {
    return {{"Type", l.type},
            {"RadialK1", text(l.k1)},
            {"RadialK2", text(l.k2)},
            {"CXX", text(l.cxx)},
            {"CXY", text(l.cxy)},
            {"CYX", text(l.cyx)},
            {"CYY", text(l.cyy)},
            {"FocalDistance", text(kFocal)},
            {"FilmBackWidth", text(kFilmWidth)},
            {"FilmBackHeight", text(kFilmHeight)},
            {"Size mode", "Comp size"},
            {"Operation", apply ? "Apply distortion" : "Remove distortion"}};
}

// The formulas in double, in focal lengths, the coefficients as the effect's single-precision parameters hold
// them. `distort` takes an undistorted point to its distorted one, `undistort` back; where a formula gives its
// point only implicitly, a fixed-point iteration solves it (a contraction for every lens below).
struct Formula {
    double k1, k2, cxx, cxy, cyx, cyy;
    bool inverse, anamorphic;
    explicit Formula(const Lens& l)
        : k1(float(l.k1)), k2(float(l.k2)), cxx(float(l.cxx)), cxy(float(l.cxy)), cyx(float(l.cyx)),
          cyy(float(l.cyy)), inverse(std::string(l.type) == "1-Parameter Inv"),
          anamorphic(std::string(l.type) == "Anamorphic") {}
    // The factor of the explicit direction at (x, y): d = u f(u) for the others, u = d f(d) for the inverse one.
    void explicitly(double x, double y, double* ox, double* oy) const {
        const double r2 = x * x + y * y;
        if (anamorphic) {
            *ox = x * (1 + cxx * x * x + cxy * y * y);
            *oy = y * (1 + cyx * x * x + cyy * y * y);
        } else {
            const double f = 1 + k1 * r2 + k2 * r2 * r2;
            *ox = x * f;
            *oy = y * f;
        }
    }
    void solved(double x, double y, double* ox, double* oy) const {
        double u = x, v = y;
        for (int i = 0; i < 200; ++i) {
            double fx, fy;
            explicitly(u, v, &fx, &fy);
            u += x - fx;
            v += y - fy;
        }
        *ox = u;
        *oy = v;
    }
    void distort(double x, double y, double* ox, double* oy) const {
        inverse ? solved(x, y, ox, oy) : explicitly(x, y, ox, oy);
    }
    void undistort(double x, double y, double* ox, double* oy) const {
        inverse ? explicitly(x, y, ox, oy) : solved(x, y, ox, oy);
    }
};

// Where output pixel (c, r) of a W x H render samples the plate, in pixels: Apply shows the plate's undistorted
// point at each distorted one, Remove the reverse.
void samplePoint(const Formula& f, bool apply, int32_t w, int32_t h, int32_t c, int32_t r, double* px, double* py) {
    const double fx = kFocal * w / double(float(kFilmWidth)), fy = kFocal * h / double(float(kFilmHeight));
    const double x0 = 0.5 * w, y0 = 0.5 * h;
    const double x = (c + 0.5 - x0) / fx, y = (r + 0.5 - y0) / fy;
    double sx, sy;
    apply ? f.undistort(x, y, &sx, &sy) : f.distort(x, y, &sx, &sy);
    *px = x0 + sx * fx;
    *py = y0 + sy * fy;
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
    const Lens lenses[] = {{"1-Parameter", 1e-7, 0, 0, 0, 0, 0},   {"1-Parameter", -1e-7, 0, 0, 0, 0, 0},
                           {"1-Parameter", 3e-7, 0, 0, 0, 0, 0},   {"1-Parameter", 1e-5, 0, 0, 0, 0, 0},
                           {"1-Parameter", -1e-5, 0, 0, 0, 0, 0},  {"2-Parameter", 0, 4e-7, 0, 0, 0, 0},
                           {"1-Parameter Inv", 3e-7, 0, 0, 0, 0, 0}, {"1-Parameter Inv", -3e-7, 0, 0, 0, 0, 0},
                           {"Anamorphic", 0, 0, 0.1, 0, 0, 0},     {"Anamorphic", 0, 0, 0, 0, 0, -0.05},
                           {"Anamorphic", 0, 0, 0, 1e-6, 0, 0},    {"1-Parameter", -0.1, 0, 0, 0, 0, 0}};
    auto host = effect_test::loadedHost();
    int drawnChecked = 0, emptyChecked = 0;
    for (const Size s : {Size{640, 360}, Size{997, 541}, Size{1920, 1080}})
        for (const Lens& lens : lenses)
            for (const bool apply : {true, false}) {
                effect_test::setParams(*host, paramsOf(lens, apply));
                auto frame = effect_test::chartFrame(*host, hostsim::Chart::Grid, effect_test::layer(s.w, s.h), 8);
                ASSERT_TRUE(host->render(*frame)) << frame->message;
                const hostsim::Picture out = host->output(*frame);
                const Formula formula(lens);
                const std::string where = std::to_string(s.w) + "x" + std::to_string(s.h) + " " + name(lens) +
                                          (apply ? " Apply" : " Remove");
                int wrong = 0;
                std::string first;
                auto check = [&](int32_t c, int32_t r) {
                    double px, py;
                    samplePoint(formula, apply, s.w, s.h, c, r, &px, &py);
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
                        first = "(" + std::to_string(c) + ", " + std::to_string(r) + ") samples (" + text(px) +
                                ", " + text(py) + (drawn ? "), drawn" : "), empty");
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
    const Lens lenses[] = {{"1-Parameter", -0.1, 0, 0, 0, 0, 0},
                           {"2-Parameter", 0.08, -0.02, 0, 0, 0, 0},
                           {"1-Parameter Inv", 0.1, 0, 0, 0, 0, 0},
                           {"Anamorphic", 0, 0, -0.05, 0.02, -0.03, -0.08}};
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
                for (const Lens& lens : lenses)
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
                                                  std::to_string(depth) + ", grey " + text(grey) + ", " +
                                                  name(lens) + (apply ? " Apply" : " Remove");
                        EXPECT_GT(drawn, s.w * s.h / 2) << where;
                        EXPECT_EQ(wrong, 0) << where;
                    }
            }
    EXPECT_TRUE(host->ledger().balanced());
}

} // namespace
