// The effect at its parameters' edges: a lens that moves no sample of the frame renders as its coefficients 0 and
// as "No distortion" do, a film back at either end of its range gives the pinhole picture or a refusal naming it,
// and nothing of the image library's error record reaches standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "allocation_faults.h"
#include "effect_fixture.h"
#include "plugins/tervoLens/effect_params.h"
#include "plugins/tervoLens/frame_render.h"

namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

Params lens(const std::string& type, const std::string& operation) {
    return {{"Type", type},           {"FilmBackWidth", "36"},    {"FilmBackHeight", "20.25"},
            {"FocalDistance", "25"}, {"Size mode", "Comp size"}, {"Operation", operation},
            {"RadialK1", "0"},       {"RadialK2", "0"},          {"CXX", "0"},
            {"CXY", "0"},            {"CYX", "0"},               {"CYY", "0"}};
}

struct Rendered {
    bool ok;
    std::string message;
    std::vector<uint8_t> bytes;
};

Rendered render(hostsim::Host& host, const Params& params, int depth = 8, int32_t width = 160,
                int32_t height = 90) {
    effect_test::setParams(host, params);
    auto frame = effect_test::chartFrame(host, hostsim::Chart::Smooth, effect_test::layer(width, height), depth);
    const bool ok = host.render(*frame);
    return Rendered{ok, frame->message, host.output(*frame).bytes};
}

std::string text(double v) {
    char s[32];
    std::snprintf(s, sizeof s, "%.9g", v);
    return s;
}

// Each lens type with the coefficient that is its own.
struct LensType {
    const char* type;
    const char* coefficient;
};
const LensType kLensTypes[] = {
    {"1-Parameter", "RadialK1"}, {"2-Parameter", "RadialK2"}, {"Anamorphic", "CYX"}, {"1-Parameter Inv", "RadialK1"}};
const char* const kOperations[] = {"Apply distortion", "Remove distortion"};
// Coefficients that move no sample of any of the frames below.
const char* const kStillCoefficients[] = {"1e-45", "-1e-30"};

struct FrameSize {
    int32_t width, height;
};

// The lens at a frame size: focal distance 25 and a film back 36 wide of the frame's aspect.
Params lensAt(const FrameSize& size, const std::string& type, const std::string& operation) {
    Params p = lens(type, operation);
    p.push_back({"FilmBackHeight", text(36.0 * size.height / size.width)});
    return p;
}

bool allZero(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes)
        if (b) return false;
    return true;
}

// The removal by the one-coefficient model and the addition by its inverse solve r + K1 r^3 for r.
TEST(ParameterEdges, TinyCoefficientRendersAsZeroDoes) {
    auto host = effect_test::loadedHost();
    for (const char* op : {"1-Parameter:Apply distortion", "1-Parameter Inv:Remove distortion"}) {
        const std::string both = op, type = both.substr(0, both.find(':')), operation = both.substr(both.find(':') + 1);
        const Rendered zero = render(*host, lens(type, operation));
        ASSERT_TRUE(zero.ok) << zero.message;
        for (const char* k : {"1e-45", "1e-42", "1e-39", "1e-35", "1e-31", "1e-30", "3e-30", "1e-20", "-1e-45",
                              "-1e-39", "-1e-30", "-1e-20"}) {
            Params p = lens(type, operation);
            p.push_back({"RadialK1", k});
            const Rendered tiny = render(*host, p);
            ASSERT_TRUE(tiny.ok) << op << " K1 " << k << ": " << tiny.message;
            EXPECT_EQ(tiny.bytes, zero.bytes) << op << " K1 " << k;
        }
    }
    EXPECT_TRUE(host->ledger().balanced());
}

// Every lens type and operation at every depth, with a coefficient too small to move any sample: the bytes of the
// coefficient 0 and of "No distortion". Through the lens's normalised coordinates and back, row 0 or column 0
// once landed a rounding outside the plate and turned transparent.
TEST(ParameterEdges, LensThatMovesNothingRendersAsItsCoefficientZero) {
    auto host = effect_test::loadedHost();
    for (const FrameSize size : {FrameSize{97, 55}, FrameSize{640, 360}, FrameSize{1280, 720}})
        for (int depth : {8, 16, 32}) {
            // One frame, rendered again with each lens.
            auto frame = effect_test::chartFrame(*host, hostsim::Chart::Smooth,
                                                 effect_test::layer(size.width, size.height), depth);
            const auto rendered = [&](const Params& p, const std::string& where) {
                effect_test::setParams(*host, p);
                EXPECT_TRUE(host->render(*frame)) << where << ": " << frame->message;
                return host->output(*frame).bytes;
            };
            for (const char* operation : kOperations) {
                const std::string at = std::to_string(size.width) + "x" + std::to_string(size.height) + ", " +
                                       std::to_string(depth) + " bits, " + operation;
                const std::vector<uint8_t> pinhole = rendered(lensAt(size, "No distortion", operation), at);
                for (const LensType& t : kLensTypes)
                    for (const char* k : {"0", kStillCoefficients[0], kStillCoefficients[1]}) {
                        Params p = lensAt(size, t.type, operation);
                        p.push_back({t.coefficient, k});
                        const std::string where = at + ", " + t.type + " " + t.coefficient + "=" + k;
                        EXPECT_TRUE(rendered(p, where) == pinhole) << where;
                    }
            }
        }
    EXPECT_TRUE(host->ledger().balanced());
}

// The parameters' copies as a render checks them out, for the camera the render builds.
struct Copies {
    EH_ParamDef defs[plugin::kParamCount] = {};
};
Copies copiesOf(int32_t type, double focal, double filmWidth, double filmHeight, int32_t coefficient = 0,
                double value = 0) {
    Copies c;
    c.defs[plugin::kType].u.popup.value = type;
    c.defs[plugin::kFocalDistance].u.float_slider.value = focal;
    c.defs[plugin::kImageCentreX].u.float_slider.value = 0.5;
    c.defs[plugin::kImageCentreY].u.float_slider.value = 0.5;
    c.defs[plugin::kFilmBackWidth].u.float_slider.value = filmWidth;
    c.defs[plugin::kFilmBackHeight].u.float_slider.value = filmHeight;
    if (coefficient) c.defs[coefficient].u.float_slider.value = double(float(value));
    return c;
}

// The camera the render warps through at the largest frames too, where a render table would take too long: a lens
// that moves nothing is the very camera "No distortion" gives, and one that moves pixels keeps its own. The warp
// works in single precision: a coefficient whose term stays within 2^-26 at the frame's far corner moves nothing
// there (0.9 of it), four times that moves pixels.
TEST(ParameterEdges, LensThatMovesNothingIsThePinholeCameraAtEveryFrameSize) {
    struct Type {
        int32_t popup, coefficient, power;
    };
    const Type types[] = {
        {2, plugin::kRadialK1, 2}, {3, plugin::kRadialK2, 4}, {5, plugin::kCYX, 2}, {4, plugin::kRadialK1, 2}};
    const auto camera = [](const Copies& c, const QSize& size) {
        return plugin::pinholeWhereStill(plugin::cameraFromParams(c.defs, size, 1.0f), size);
    };
    for (const FrameSize f : {FrameSize{640, 360}, FrameSize{1280, 720}, FrameSize{1920, 1080},
                              FrameSize{3840, 2160}, FrameSize{97, 55}}) {
        const QSize size(f.width, f.height);
        const double filmHeight = double(float(36.0 * f.height / f.width));
        const Vek_Camera pinhole = camera(copiesOf(1, 25, 36, filmHeight), size);
        ASSERT_EQ(pinhole.type, VEK_CAMERA_LINEAR);
        const double u = std::max(pinhole.x0, f.width - pinhole.x0) / pinhole.fx;
        const double v = std::max(pinhole.y0, f.height - pinhole.y0) / pinhole.fy;
        const double corner = std::sqrt(u * u + v * v);
        for (const Type& t : types) {
            const double edge = 0x1p-26 / std::pow(corner, t.power);
            for (double k : {0.0, 1e-45, -1e-30, 0.9 * edge, -0.9 * edge}) {
                const Vek_Camera lens = camera(copiesOf(t.popup, 25, 36, filmHeight, t.coefficient, k), size);
                EXPECT_TRUE(vek_camera_identical(&lens, &pinhole)) << f.width << "x" << f.height << ", type "
                                                                   << t.popup << ", coefficient " << k;
            }
            for (double k : {-0.1, 4 * edge, -4 * edge}) {
                const Vek_Camera moving = camera(copiesOf(t.popup, 25, 36, filmHeight, t.coefficient, k), size);
                EXPECT_NE(moving.type, VEK_CAMERA_LINEAR) << f.width << "x" << f.height << ", type " << t.popup
                                                          << ", coefficient " << k;
            }
        }
    }
    // 9.6e14 pixels a focal length: an ordinary coefficient moves nothing.
    const QSize small(96, 54);
    const Vek_Camera far = camera(copiesOf(1, 1e7, 1e-6, 1e-6), small);
    for (const Type& t : types) {
        const Vek_Camera lens = camera(copiesOf(t.popup, 1e7, 1e-6, 1e-6, t.coefficient, -0.1), small);
        EXPECT_TRUE(vek_camera_identical(&lens, &far)) << "type " << t.popup;
    }
}

// A focal length of 9.6e14 pixels: RadialK1 = -0.1 and the others move nothing, and each type renders as
// "No distortion" both ways.
TEST(ParameterEdges, HugeFocalLengthInPixelsRendersAsNoDistortion) {
    auto host = effect_test::loadedHost();
    for (const char* operation : kOperations) {
        auto far = [&](const char* type) {
            Params p = lens(type, operation);
            p.insert(p.end(), {{"FocalDistance", "1e7"}, {"FilmBackWidth", "1e-6"}, {"FilmBackHeight", "1e-6"}});
            return p;
        };
        const Rendered pinhole = render(*host, far("No distortion"), 8, 96, 54);
        ASSERT_TRUE(pinhole.ok) << pinhole.message;
        for (const LensType& t : kLensTypes) {
            Params p = far(t.type);
            p.push_back({t.coefficient, "-0.1"});
            const Rendered r = render(*host, p, 8, 96, 54);
            ASSERT_TRUE(r.ok) << t.type << ", " << operation << ": " << r.message;
            EXPECT_TRUE(r.bytes == pinhole.bytes) << t.type << ", " << operation;
        }
    }
    EXPECT_TRUE(host->ledger().balanced());
}

// Every type and operation at each end of both film-back ranges (and far out in them), with every coefficient 0
// (a pinhole camera: the picture "No distortion" gives, with no range to check) and with ordinary ones, which
// move nothing where the focal length in pixels is huge: a render is the pinhole picture; a refusal, for ordinary
// coefficients only, names the film back and leaves the frame zero.
TEST(ParameterEdges, ExtremeFilmBackRendersThePinholeOrIsRefusedByName) {
    auto host = effect_test::loadedHost();
    const std::vector<std::pair<std::string, std::string>> ends = {
        {"FilmBackWidth", "1.1754944e-38"}, {"FilmBackWidth", "1e-36"},  {"FilmBackWidth", "1e30"},
        {"FilmBackWidth", "3.4028235e+38"}, {"FilmBackHeight", "1.1754944e-38"}, {"FilmBackHeight", "1e-36"},
        {"FilmBackHeight", "1e30"},         {"FilmBackHeight", "3.4028235e+38"}};
    const Params ordinary = {{"RadialK1", "-0.1"}, {"RadialK2", "0.02"}, {"CXX", "0.05"}, {"CYY", "-0.03"}};
    int refused = 0, pictures = 0;
    for (const auto& end : ends)
        for (const char* operation : {"Apply distortion", "Remove distortion"}) {
            Params plain = lens("No distortion", operation);
            plain.push_back(end);
            const Rendered pinhole = render(*host, plain);
            ASSERT_TRUE(pinhole.ok) << end.first << " " << end.second << ": " << pinhole.message;
            for (const char* type : {"1-Parameter", "2-Parameter", "1-Parameter Inv", "Anamorphic"})
                for (bool zero : {true, false}) {
                    Params p = lens(type, operation);
                    p.push_back(end);
                    if (!zero) p.insert(p.end(), ordinary.begin(), ordinary.end());
                    const std::string where = end.first + "=" + end.second + ", " + type + ", " + operation +
                                              (zero ? ", coefficients 0" : ", ordinary coefficients");
                    const Rendered r = render(*host, p);
                    if (r.ok) {
                        ++pictures;
                        EXPECT_TRUE(r.bytes == pinhole.bytes) << where;
                    } else {
                        ++refused;
                        EXPECT_FALSE(zero) << where << ": refused, yet the pinhole needs no range: " << r.message;
                        EXPECT_NE(r.message.find("FilmBack"), std::string::npos) << where << ": " << r.message;
                        EXPECT_TRUE(allZero(r.bytes)) << where;
                    }
                }
        }
    EXPECT_EQ(refused + pictures, 8 * 2 * 4 * 2);
    EXPECT_GT(refused, 0);
    EXPECT_TRUE(host->ledger().balanced());
}

// Ordinary film backs with every coefficient 0: each type and operation is the pinhole camera and renders the
// picture "No distortion" gives, byte for byte, at every depth. Film backs whose focal length in pixels is no
// round number once left the first column empty, and moved inner pixels by a rounding at 32 bits.
TEST(ParameterEdges, ZeroCoefficientsRenderThePinholeAtOrdinaryFilmBacks) {
    auto host = effect_test::loadedHost();
    for (const char* width : {"36", "35.7", "35", "30", "24.89", "20"})
        for (const char* operation : {"Apply distortion", "Remove distortion"})
            for (int depth : {8, 16, 32}) {
                Params plain = lens("No distortion", operation);
                plain.push_back({"FilmBackWidth", width});
                const Rendered pinhole = render(*host, plain, depth);
                ASSERT_TRUE(pinhole.ok) << pinhole.message;
                for (const char* type : {"1-Parameter", "2-Parameter", "1-Parameter Inv", "Anamorphic"}) {
                    Params p = lens(type, operation);
                    p.push_back({"FilmBackWidth", width});
                    const Rendered r = render(*host, p, depth);
                    const std::string where = std::string("FilmBackWidth=") + width + ", " + type + ", " +
                                              operation + ", " + std::to_string(depth) + " bits";
                    ASSERT_TRUE(r.ok) << where << ": " << r.message;
                    EXPECT_EQ(r.bytes, pinhole.bytes) << where;
                }
            }
    EXPECT_TRUE(host->ledger().balanced());
}

// The module's copy of the library keeps its reporter off: a warp failing inside the module (each allocation of
// a render refused in turn) says so through the host's message alone.
TEST(ParameterEdges, NoLibraryRecordOnStandardError) {
    if (!effect_test::allocationFaultsAvailable()) GTEST_SKIP() << "allocations cannot be counted under this sanitizer";
    auto host = effect_test::loadedHost();
    Params p = lens("1-Parameter", "Apply distortion");
    p.push_back({"RadialK1", "-0.1"});
    effect_test::setParams(*host, p);
    auto frame = effect_test::chartFrame(*host, hostsim::Chart::Smooth, effect_test::layer(24, 16), 8);
    ASSERT_TRUE(host->render(*frame));
    int64_t allocations = 0;
    {
        effect_test::AllocationFaults counting({"tervoLens.aex"}, 0);
        ASSERT_TRUE(host->render(*frame));
        allocations = counting.counted();
    }
    int failed = 0;
    testing::internal::CaptureStderr();
    for (int64_t failing = 1; failing <= allocations; ++failing) {
        effect_test::AllocationFaults faults({"tervoLens.aex"}, failing);
        if (!host->render(*frame)) ++failed;
    }
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_GT(failed, 0);
    EXPECT_EQ(printed.find("func_name"), std::string::npos) << printed.substr(0, 400);
    EXPECT_EQ(printed.find("vek_err_default_reporter"), std::string::npos);
}

} // namespace
