// The effect's render warp of a UHD RGBA frame, per pixel type, lens type and direction, against OpenCV on the
// same data and cameras: "Remove" as initUndistortRectifyMap + remap, "Apply" as undistortPoints of every pixel
// + remap (bilinear, one thread). Types 4 and 9 have no OpenCV model; OpenCV runs its radial model there, and
// for type 4 also the same inverse model through its cubic solver.
#include <benchmark/benchmark.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#include "image/projective_warp/projective_warp.h"
#include "vekmath/image/image_defs.h"
#include "vekmath/vision/camera_linear.h"
#include "vekmath/vision/camera_bspline.h"

namespace {

constexpr uint32_t kWidth = 3840;
constexpr uint32_t kHeight = 2160;
constexpr double kFocal = 3000, kX0 = 1920, kY0 = 1080;

struct ImageDeleter {
    void operator()(Vek_Image* image) const { vek_image_free(image); }
};
using ImagePtr = std::unique_ptr<Vek_Image, ImageDeleter>;

const Vek_Type kTypes[] = {VEK_TYPE_UC, VEK_TYPE_US, VEK_TYPE_F};
const char* const kTypeNames[] = {"rgba8", "rgba16", "rgbaF"};
const int kCvTypes[] = {CV_8UC4, CV_16UC4, CV_32FC4};

struct Lens {
    Vek_CameraType type;
    double parameters[4];
    double opencv[2]; // k1, k2 of the OpenCV radial model run in its place
};
const Lens kLenses[] = {{VEK_CAMERA_LINEAR, {}, {0, 0}},
                        {VEK_CAMERA_RADIAL_DISTORTION_1, {-0.1}, {-0.1, 0}},
                        {VEK_CAMERA_RADIAL_DISTORTION_2, {-0.1, 0.02}, {-0.1, 0.02}},
                        {VEK_CAMERA_RADIAL_DISTORTION_1_INV, {0.1}, {-0.1, 0}},
                        {VEK_CAMERA_XY_DISTORTION_4, {-0.08, -0.1, -0.1, -0.12}, {-0.1, 0}}};

ImagePtr frame_image(Vek_Type type, bool pattern) {
    const uint32_t stride = uint32_t(vek_image_min_stride(VEK_FORMAT_RGBA, type, kWidth, 0));
    Vek_Image* image =
        vek_image_form_gen(nullptr, VEK_FORMAT_RGBA, type, kHeight, kWidth, stride, 1, nullptr, 0, nullptr, 0);
    std::memset(image->pix_data, 0, image->pix_data_size);
    if (pattern) {
        for (uint32_t r = 0; r < kHeight; ++r)
            for (uint32_t c = 0; c < kWidth * 4; ++c) {
                const float v = 0.5f + 0.45f * std::sin(0.013f * float(c) + 0.002f * float(r));
                if (type == VEK_TYPE_UC) image->rows[r][c] = uint8_t(v * 255);
                else if (type == VEK_TYPE_US) reinterpret_cast<uint16_t*>(image->rows[r])[c] = uint16_t(v * 65535);
                else reinterpret_cast<float*>(image->rows[r])[c] = v;
            }
    }
    return ImagePtr(image);
}

// One source frame per pixel type, made once.
const Vek_Image* source_frame(int type_index) {
    static std::map<int, ImagePtr> frames;
    ImagePtr& f = frames[type_index];
    if (!f) f = frame_image(kTypes[type_index], true);
    return f.get();
}

bool build_lens(const Lens& l, Vek_Camera* camera) {
    const double* p = l.parameters;
    switch (l.type) {
    case VEK_CAMERA_LINEAR: return vek_camera_build_va(camera, l.type, 1.0, kFocal, kFocal, kX0, kY0) != 0;
    case VEK_CAMERA_RADIAL_DISTORTION_2:
        return vek_camera_build_va(camera, l.type, 1.0, kFocal, kFocal, kX0, kY0, p[0], p[1]) != 0;
    case VEK_CAMERA_XY_DISTORTION_4:
        return vek_camera_build_va(camera, l.type, 1.0, kFocal, kFocal, kX0, kY0, p[0], p[1], p[2], p[3]) != 0;
    default: return vek_camera_build_va(camera, l.type, 1.0, kFocal, kFocal, kX0, kY0, p[0]) != 0;
    }
}

// args: pixel type index, lens index, direction (0 Apply, 1 Remove)
void BM_Warp(benchmark::State& state) {
    const int t = int(state.range(0));
    const Lens& l = kLenses[state.range(1)];
    const bool remove = state.range(2) == 1;
    Vek_Camera lens{}, twin{};
    if (!build_lens(l, &lens)) {
        state.SkipWithError("lens type not built in");
        return;
    }
    vek_camera_build_linear(&twin, lens.zh, lens.fx, lens.fy, lens.x0, lens.y0);
    const Vek_Image* source = source_frame(t);
    ImagePtr frame = frame_image(kTypes[t], false);
    ImagePtr result = frame_image(kTypes[t], false);
    const Vek_Matrix33 identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
    const Vek_Camera* frame_camera = remove ? &twin : &lens;
    const Vek_Camera* source_camera = remove ? &lens : &twin;
    for (auto _ : state) {
        if (!bImageProjectiveWarp(frame.get(), nullptr, frame_camera, source, nullptr, source_camera, &identity,
                                  nullptr, result.get(), nullptr, nullptr, nullptr, 0)) {
            state.SkipWithError("warp failed");
            return;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
    state.SetLabel(std::string(kTypeNames[t]) + " type " + std::to_string(l.type) + (remove ? " Remove" : " Apply"));
}

void BM_OpenCV(benchmark::State& state) {
    cv::setNumThreads(1);
    const int t = int(state.range(0));
    const Lens& l = kLenses[state.range(1)];
    const bool remove = state.range(2) == 1;
    const Vek_Image* source = source_frame(t);
    const cv::Mat src(int(kHeight), int(kWidth), kCvTypes[t], source->pix_data, source->stride);
    // The warp's pixel centres lie at +0.5: OpenCV's principal point is half a pixel less.
    const cv::Matx33d k(kFocal, 0, kX0 - 0.5, 0, kFocal, kY0 - 0.5, 0, 0, 1);
    const cv::Vec4d dist(l.opencv[0], l.opencv[1], 0, 0);
    cv::Mat dst, map1, map2;
    cv::Mat pixels, undistorted;
    if (!remove) {
        pixels.create(int(kHeight * kWidth), 1, CV_32FC2);
        for (uint32_t r = 0; r < kHeight; ++r)
            for (uint32_t c = 0; c < kWidth; ++c) pixels.at<cv::Vec2f>(int(r * kWidth + c)) = cv::Vec2f(float(c), float(r));
    }
    auto run = [&] {
        if (remove) {
            cv::initUndistortRectifyMap(k, dist, cv::Mat(), k, src.size(), CV_16SC2, map1, map2);
            cv::remap(src, dst, map1, map2, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        } else {
            cv::undistortPoints(pixels, undistorted, k, dist, cv::noArray(), k);
            cv::remap(src, dst, undistorted.reshape(2, int(kHeight)), cv::noArray(), cv::INTER_LINEAR,
                      cv::BORDER_CONSTANT);
        }
    };
    run(); // outputs allocated and touched before timing, as the warp's result image is
    for (auto _ : state) {
        run();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
    state.SetLabel(std::string(kTypeNames[t]) + " type " + std::to_string(l.type) + (remove ? " Remove" : " Apply"));
}

// "Remove" of type 4 as OpenCV would do the same work: the inverse model has no OpenCV counterpart, so the map
// solves K1 r^3 + r - r_u = 0 for every pixel with cv::solveCubic (the smallest positive root), then remap.
void BM_OpenCVInverseRadial(benchmark::State& state) {
    cv::setNumThreads(1);
    const int t = int(state.range(0));
    const double K1 = kLenses[3].parameters[0];
    const Vek_Image* source = source_frame(t);
    const cv::Mat src(int(kHeight), int(kWidth), kCvTypes[t], source->pix_data, source->stride);
    const double cx = kX0 - 0.5, cy = kY0 - 0.5;
    cv::Mat map(int(kHeight), int(kWidth), CV_32FC2), dst;
    auto run = [&] {
        cv::Matx41d coefficients(K1, 0, 1, 0);
        cv::Matx31d roots;
        for (uint32_t r = 0; r < kHeight; ++r) {
            cv::Vec2f* out = map.ptr<cv::Vec2f>(int(r));
            for (uint32_t c = 0; c < kWidth; ++c) {
                const double xu = (double(c) - cx) / kFocal, yu = (double(r) - cy) / kFocal;
                const double ru = std::sqrt(xu * xu + yu * yu);
                double f = 1;
                if (ru > 1e-3) {
                    coefficients(3) = -ru;
                    const int n = cv::solveCubic(coefficients, roots);
                    double best = HUGE_VAL;
                    for (int k = 0; k < n; ++k)
                        if (roots(k) > 0 && roots(k) < best) best = roots(k);
                    if (best < HUGE_VAL) f = 1 + K1 * best * best;
                }
                out[c] = cv::Vec2f(float(cx + kFocal * xu / f), float(cy + kFocal * yu / f));
            }
        }
        cv::remap(src, dst, map, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    };
    run();
    for (auto _ : state) {
        run();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
    state.SetLabel(std::string(kTypeNames[t]) + " type 4 Remove, cubic per pixel");
}

void all_rows(benchmark::internal::Benchmark* b) {
    for (int t = 0; t < 3; ++t)
        for (int l = 0; l < 5; ++l)
            for (int d = 0; d < 2; ++d) b->Args({t, l, d});
}

BENCHMARK(BM_Warp)->Apply(all_rows)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_OpenCV)->Apply(all_rows)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_OpenCVInverseRadial)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(0.5);

// The fixed-corner and B-spline types on float frames. Their OpenCV peers are the rgbaF rows of BM_OpenCV for
// type 1: "Remove" (initUndistortRectifyMap + remap) for the closed-form directions (10 Remove, 11 Apply, 12
// Remove, 13 Apply), "Apply" (undistortPoints of every pixel + remap) for the solved ones (10 Apply, 11 Remove,
// 13 Remove with its cache); 12 Apply searches 225 nodes per pixel and has no peer.
// args: lens (0 type 10, 1 type 11, 2 type 12, 3 type 13), direction (0 Apply, 1 Remove)
void BM_WarpBSplineFixedCorner(benchmark::State& state) {
    static Vek_CubicBSplineWeights grid{};
    static Vek_CubicBSplineTable table{};
    for (int j = 0; j < VEK_BSPLINE_NODES; ++j)
        for (int i = 0; i < VEK_BSPLINE_NODES; ++i)
            grid.node[j][i] = {0.8 * std::sin(0.7 * i + 0.3 * j), 0.8 * std::cos(0.4 * i - 0.5 * j)};
    const int which = int(state.range(0));
    const bool remove = state.range(1) == 1;
    Vek_Camera lens{}, twin{};
    vek_camera_build_linear(&twin, 1.0, kFocal, kFocal, kX0, kY0);
    if (which < 2) {
        const double c[12] = {0.03, -0.02, 0.025, 0.04, -0.035, 0.01, 0.02, -0.03, 0.05, -0.04, 0.03, 0.06};
        lens = twin;
        lens.type = which == 0 ? VEK_CAMERA_FIXED_CORNER_WARP : VEK_CAMERA_FIXED_CORNER_WARP_INV;
        for (int k = 0; k < 12; ++k) lens.model.fixed_corner.coefficients[k] = c[k];
    } else {
        vek_camera_build_va(&lens, which == 2 ? VEK_CAMERA_CUBIC_BSPLINE : VEK_CAMERA_CUBIC_BSPLINE_INV, 1.0, kFocal,
                            kFocal, kX0, kY0, 0.0, 0.0, 0.0, 0.0, &grid, &table);
    }
    const Vek_Image* source = source_frame(2);
    ImagePtr frame = frame_image(VEK_TYPE_F, false);
    ImagePtr result = frame_image(VEK_TYPE_F, false);
    const Vek_Matrix33 identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
    const Vek_Camera* frame_camera = remove ? &twin : &lens;
    const Vek_Camera* source_camera = remove ? &lens : &twin;
    for (auto _ : state) {
        if (!bImageProjectiveWarp(frame.get(), nullptr, frame_camera, source, nullptr, source_camera, &identity,
                                  nullptr, result.get(), nullptr, nullptr, nullptr, 0)) {
            state.SkipWithError("warp failed");
            return;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
    state.SetLabel(std::string("rgbaF type ") + std::to_string(lens.type) + (remove ? " Remove" : " Apply"));
}
BENCHMARK(BM_WarpBSplineFixedCorner)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

} // namespace
