// Renders through the built module equal, byte for byte, direct calls of the projective warp on the same images
// with cameras built from the parameters by the render's formulas; and OpenCV's lens model agrees with what the
// coordinate chart records of each pixel's source position.
#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "effect_fixture.h"
#include "lens_formulas.h"
#include "image/projective_warp/projective_warp.h"
#include "vekmath/vision/camera.h"
#include "vekmath/vision/camera_linear.h"

namespace {

const char* const kTypes[] = {"No distortion", "1-Parameter", "2-Parameter", "1-Parameter Inv", "Anamorphic",
                              "Distortion Map"};
const Vek_CameraType kModels[] = {VEK_CAMERA_LINEAR,
                                  VEK_CAMERA_RADIAL_DISTORTION_1,
                                  VEK_CAMERA_RADIAL_DISTORTION_2,
                                  VEK_CAMERA_RADIAL_DISTORTION_1_INV,
                                  VEK_CAMERA_XY_DISTORTION_4,
                                  VEK_CAMERA_LINEAR}; // no map images: the distortion map renders linear

using effect_test::f32;
using effect_test::LensSettings;
using effect_test::paramsOf;

// The lens of these tests, of type kTypes[type].
LensSettings lensOf(int type) {
    LensSettings v;
    v.type = kTypes[type];
    v.cx = 0.47, v.cy = 0.52, v.k1 = -0.12, v.k2 = 0.03, v.cxx = -0.05, v.cxy = 0.02, v.cyx = -0.03, v.cyy = -0.08;
    v.filmHeight = 24;
    return v;
}

// The lens camera by the render's formulas.
Vek_Camera referenceCamera(const LensSettings& v, int type, int32_t width, int32_t height, float scale) {
    const effect_test::LensGeometry g = effect_test::geometryOf(v, width, height, scale);
    Vek_Camera c{};
    const Vek_CameraType model = kModels[type];
    int ok = 0;
    switch (model) {
    case VEK_CAMERA_RADIAL_DISTORTION_1:
    case VEK_CAMERA_RADIAL_DISTORTION_1_INV:
        ok = vek_camera_build_va(&c, model, g.zh, g.fx, g.fy, g.x0, g.y0, f32(v.k1));
        break;
    case VEK_CAMERA_RADIAL_DISTORTION_2:
        ok = vek_camera_build_va(&c, model, g.zh, g.fx, g.fy, g.x0, g.y0, f32(v.k1), f32(v.k2));
        break;
    case VEK_CAMERA_XY_DISTORTION_4:
        ok = vek_camera_build_va(&c, model, g.zh, g.fx, g.fy, g.x0, g.y0, f32(v.cxx), f32(v.cxy), f32(v.cyx),
                                 f32(v.cyy));
        break;
    default: ok = vek_camera_build_linear(&c, g.zh, g.fx, g.fy, g.x0, g.y0); break;
    }
    EXPECT_TRUE(ok);
    return c;
}

Vek_Image imageOver(const hostsim::Picture& p, void* pixels, int32_t ox, int32_t oy) {
    const uint32_t type = p.depth == 8 ? VEK_TYPE_UC : p.depth == 16 ? VEK_TYPE_US : VEK_TYPE_F;
    Vek_Image image{};
    vek_image_form_gen(&image, VEK_FORMAT_RGBA, type, uint32_t(p.height), uint32_t(p.width), uint32_t(p.rowBytes()), 0,
                       pixels, p.rowBytes() * uint64_t(p.height), nullptr, 0);
    image.col_offset = ox;
    image.row_offset = oy;
    return image;
}

// The direct warp the render must equal.
std::vector<uint8_t> directWarp(const hostsim::Picture& input, const hostsim::Frame& frame, const Vek_Camera& lens,
                                bool apply, int32_t frameWidth, int32_t frameHeight) {
    hostsim::Picture output;
    std::string error;
    hostsim::makePicture(frame.output.world.width, frame.output.world.height, input.depth, &output, &error);
    Vek_Image source = imageOver(input, const_cast<uint8_t*>(input.bytes.data()), frame.input.world.origin_x,
                                 frame.input.world.origin_y);
    Vek_Image result = imageOver(output, output.bytes.data(), frame.output.world.origin_x, frame.output.world.origin_y);
    Vek_Image destination{};
    destination.format = VEK_FORMAT_RGBA, destination.type = source.type;
    destination.width = uint32_t(frameWidth), destination.height = uint32_t(frameHeight);
    Vek_Camera twin{};
    vek_camera_build_linear(&twin, lens.zh, lens.fx, lens.fy, lens.x0, lens.y0);
    const Vek_Matrix33 identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_TRUE(bImageProjectiveWarp(&destination, nullptr, apply ? &lens : &twin, &source, nullptr,
                                     apply ? &twin : &lens, &identity, nullptr, &result, nullptr, nullptr, nullptr, 0));
    vek_image_free(&source);
    vek_image_free(&result);
    return output.bytes;
}

} // namespace

TEST(Render, EqualsTheDirectWarpForEveryTypeOperationDepthDownsampleOriginAndSizeMode) {
    auto host = effect_test::loadedHost();
    int renders = 0;
    for (int type = 0; type < 6; ++type)
        for (bool apply : {true, false})
            for (int32_t depth : {8, 16, 32})
                for (int32_t denominator : {1, 2})
                    for (int32_t origin : {0, 1})
                        for (bool footage : {false, true}) {
                            SCOPED_TRACE(std::string(kTypes[type]) + (apply ? " apply" : " remove") + " depth " +
                                         std::to_string(depth) + " 1/" + std::to_string(denominator) +
                                         (origin ? " origin (-10, 5)" : "") + (footage ? " footage" : " comp"));
                            const LensSettings lens = lensOf(type);
                            effect_test::setParams(*host, paramsOf(lens, apply, footage));
                            hostsim::FrameSetup setup = effect_test::layer(64, 48);
                            setup.downsampleX = setup.downsampleY = EH_Ratio{1, denominator};
                            setup.originX = origin ? -10 : 0, setup.originY = origin ? 5 : 0;
                            setup.rowPadding = 8;
                            const int32_t w = 64 / denominator, h = 48 / denominator;
                            hostsim::Picture input;
                            std::string error;
                            hostsim::makeChart(hostsim::Chart::Grid, w, h, depth, &input, &error);
                            auto frame = host->prepareFrame(setup, input, &error);
                            ASSERT_TRUE(host->render(*frame)) << frame->message << " " << frame->renderCode;
                            const float scale = footage ? 72 * 0.5f / 48 + 96 * 0.5f / 64 : 1.0f;
                            const Vek_Camera camera = referenceCamera(lens, type, w, h, scale);
                            EXPECT_EQ(host->output(*frame).bytes, directWarp(input, *frame, camera, apply, w, h));
                            ++renders;
                        }
    EXPECT_EQ(renders, 288);
    EXPECT_TRUE(host->ledger().balanced());
}

TEST(Render, NoDistortionAndDistortionMapMapEveryPixelOntoItself) {
    auto host = effect_test::loadedHost();
    for (int type : {0, 5})
        for (bool apply : {true, false}) {
            effect_test::setParams(*host, paramsOf(lensOf(type), apply, false));
            auto frame = effect_test::chartFrame(*host, hostsim::Chart::Grid, effect_test::layer(40, 30), 16);
            ASSERT_TRUE(host->render(*frame)) << frame->message;
            hostsim::Picture input;
            std::string error;
            hostsim::makeChart(hostsim::Chart::Grid, 40, 30, 16, &input, &error);
            const hostsim::Picture out = host->output(*frame);
            // Every pixel onto itself; the last column and row lack the four source pixels around their centres
            // and stay zero.
            for (int32_t r = 0; r < 30; ++r)
                for (int32_t c = 0; c < 40; ++c)
                    for (int ch = 0; ch < 4; ++ch)
                        ASSERT_EQ(out.channel(c, r, ch), c == 39 || r == 29 ? 0.0f : input.channel(c, r, ch))
                            << c << "," << r << "," << ch;
        }
}

// The film back defaults to 0 x 0, which gives no focal length, and a host sets no value outside its range.
// "No distortion" and the distortion map move nothing: with the film back left at 0 on either side or both they
// render what an ordinary film back gives, at every depth, either operation. A lens with distortion there is
// refused in words and leaves the frame zero.
TEST(Render, FilmBackOfZeroRendersNoDistortionAndRefusesALensInWords) {
    using Params = std::vector<std::pair<std::string, std::string>>;
    const Params ordinary = {{"FilmBackWidth", "36"}, {"FilmBackHeight", "20.25"}};
    const Params leftAtZero[] = {{}, {{"FilmBackHeight", "20.25"}}, {{"FilmBackWidth", "36"}}};
    auto render = [](const Params& filmBack, const char* type, const char* operation, int depth) {
        auto host = effect_test::loadedHost();
        effect_test::setParams(*host, filmBack);
        effect_test::setParams(*host, {{"Type", type}, {"Operation", operation}});
        auto frame = effect_test::chartFrame(*host, hostsim::Chart::Grid, effect_test::layer(37, 21), depth);
        const bool ok = host->render(*frame);
        EXPECT_TRUE(host->ledger().balanced());
        return std::make_pair(ok ? std::string() : frame->message, host->output(*frame).bytes);
    };
    for (const char* type : {"No distortion", "Distortion Map"})
        for (const char* operation : {"Apply distortion", "Remove distortion"})
            for (int depth : {8, 16, 32}) {
                const auto expected = render(ordinary, type, operation, depth);
                ASSERT_EQ(expected.first, "");
                for (const Params& filmBack : leftAtZero) {
                    const auto got = render(filmBack, type, operation, depth);
                    const std::string where = std::string(type) + ", " + operation + ", depth " +
                                              std::to_string(depth) + ", film back set: " +
                                              (filmBack.empty() ? "none" : filmBack[0].first);
                    EXPECT_EQ(got.first, "") << where;
                    EXPECT_TRUE(got.second == expected.second) << where;
                }
            }
    auto host = effect_test::loadedHost();
    effect_test::setParams(*host, {{"Type", "1-Parameter"}, {"RadialK1", "-0.1"}});
    auto frame = effect_test::chartFrame(*host, hostsim::Chart::Grid, effect_test::layer(20, 10), 8);
    EXPECT_FALSE(host->render(*frame));
    EXPECT_EQ(frame->renderCode, 0);
    EXPECT_NE(frame->message.find("is 0: a lens with distortion needs a film back above 0"), std::string::npos)
        << frame->message;
    for (uint8_t byte : host->output(*frame).bytes) ASSERT_EQ(byte, 0);
    EXPECT_TRUE(host->ledger().balanced()); // all sixteen checked in, every image released
}

namespace {

// The lens of the oracle test at a size where the model stays well inside its valid radius.
constexpr int32_t kW = 96, kH = 64;

cv::Matx33d opencvMatrix(const Vek_Camera& c) {
    return cv::Matx33d(c.fx, 0, c.x0 - 0.5, 0, c.fy, c.y0 - 0.5, 0, 0, 1);
}

hostsim::Picture renderCoordinates(hostsim::Host& host, const hostsim::Picture& input) {
    std::string error;
    auto frame = host.prepareFrame(effect_test::layer(kW, kH), input, &error);
    EXPECT_TRUE(host.render(*frame)) << frame->message;
    return host.output(*frame);
}

} // namespace

// With the coordinate chart every output pixel records the source position it was sampled at, R = x + 0.5 and
// G = y + 0.5. Removing distortion samples the distorted source where OpenCV's undistortion map points; applying
// it samples where OpenCV's point undistortion puts each pixel. 2e-3 px: the warp runs its cameras in single
// precision at these coordinates.
TEST(Render, CoordinateChartAgreesWithOpenCV) {
    auto host = effect_test::loadedHost();
    hostsim::Picture coordinates;
    std::string error;
    ASSERT_TRUE(hostsim::makeChart(hostsim::Chart::Coordinates, kW, kH, 32, &coordinates, &error));
    for (int type : {1, 2})
        for (bool apply : {true, false}) {
            SCOPED_TRACE(std::string(kTypes[type]) + (apply ? " apply" : " remove"));
            LensSettings lens = lensOf(type);
            lens.k1 = -0.1, lens.k2 = 0.02, lens.cx = 0.5, lens.cy = 0.5;
            effect_test::setParams(*host, paramsOf(lens, apply));
            const hostsim::Picture out = renderCoordinates(*host, coordinates);
            const Vek_Camera camera = referenceCamera(lens, type, kW, kH, 1.0f);
            const cv::Matx33d k = opencvMatrix(camera);
            const cv::Vec4d dist(f32(lens.k1), type == 2 ? f32(lens.k2) : 0.0, 0, 0);
            cv::Mat expected(kH, kW, CV_32FC2);
            if (!apply) {
                cv::Mat map1, map2;
                cv::initUndistortRectifyMap(k, dist, cv::Mat(), k, cv::Size(kW, kH), CV_32FC1, map1, map2);
                for (int r = 0; r < kH; ++r)
                    for (int c = 0; c < kW; ++c)
                        expected.at<cv::Vec2f>(r, c) = cv::Vec2f(map1.at<float>(r, c), map2.at<float>(r, c));
            } else {
                std::vector<cv::Point2d> pixels, undistorted;
                for (int r = 0; r < kH; ++r)
                    for (int c = 0; c < kW; ++c) pixels.emplace_back(c, r);
                cv::undistortPoints(pixels, undistorted, k, dist, cv::noArray(), k,
                                    cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 200, 1e-14));
                for (int r = 0; r < kH; ++r)
                    for (int c = 0; c < kW; ++c) {
                        const cv::Point2d& p = undistorted[size_t(r * kW + c)];
                        expected.at<cv::Vec2f>(r, c) = cv::Vec2f(float(p.x), float(p.y));
                    }
            }
            int compared = 0;
            double worst = 0;
            for (int r = 0; r < kH; ++r)
                for (int c = 0; c < kW; ++c) {
                    const cv::Vec2f e = expected.at<cv::Vec2f>(r, c);
                    // Only where the source has four pixels around the position, so that the pixel was written.
                    if (e[0] < 0.5f || e[1] < 0.5f || e[0] > kW - 1.5f || e[1] > kH - 1.5f) continue;
                    worst = std::max(worst, double(std::fabs(out.channel(c, r, 0) - (e[0] + 0.5f))));
                    worst = std::max(worst, double(std::fabs(out.channel(c, r, 1) - (e[1] + 0.5f))));
                    ++compared;
                }
            EXPECT_GT(compared, kW * kH / 2);
            EXPECT_LE(worst, 2e-3);
        }
}

// Apply, then Remove of that, gives back each interior pixel's own coordinates, and the smooth chart within 1%.
TEST(Render, ApplyThenRemoveReturnsThePicture) {
    auto host = effect_test::loadedHost();
    for (hostsim::Chart chart : {hostsim::Chart::Coordinates, hostsim::Chart::Smooth})
        for (int type : {1, 2, 3, 4}) {
            SCOPED_TRACE(std::string(kTypes[type]) + (chart == hostsim::Chart::Smooth ? " smooth" : " coordinates"));
            LensSettings lens = lensOf(type);
            lens.k1 = -0.1, lens.k2 = 0.02, lens.focal = 50; // a gentler curvature per pixel for the two resamplings
            hostsim::Picture input;
            std::string error;
            ASSERT_TRUE(hostsim::makeChart(chart, kW, kH, 32, &input, &error));
            effect_test::setParams(*host, paramsOf(lens, true));
            const hostsim::Picture applied = renderCoordinates(*host, input);
            effect_test::setParams(*host, paramsOf(lens, false));
            const hostsim::Picture back = renderCoordinates(*host, applied);
            const double tolerance = chart == hostsim::Chart::Smooth ? 0.01 * 0.8 : 2e-3; // the chart spans 0.1..0.9
            int compared = 0;
            double worst = 0;
            for (int r = 0; r < kH; ++r)
                for (int c = 0; c < kW; ++c) {
                    if (back.channel(c, r, 3) < 0.9999f) continue; // a neighbour fell outside on the way
                    for (int ch = 0; ch < 3; ++ch)
                        worst = std::max(worst, double(std::fabs(back.channel(c, r, ch) - input.channel(c, r, ch))));
                    ++compared;
                }
            EXPECT_GT(compared, kW * kH / 2);
            EXPECT_LE(worst, tolerance);
        }
}
