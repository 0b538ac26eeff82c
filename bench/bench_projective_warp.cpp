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
#include <functional>
#include <map>
#include <memory>

#include "image/projective_warp/projective_warp.h"
#include "vekmath/image/image_defs.h"
#include "vekmath/vision/camera_affine.h"
#include "vekmath/vision/camera_linear.h"
#include "vekmath/vision/camera_radial_card.h"
#include "vekmath/vision/camera_st_map.h"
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
            for (uint32_t c = 0; c < kWidth; ++c)
                pixels.at<cv::Vec2f>(int(r * kWidth + c)) = cv::Vec2f(float(c), float(r));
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

// The floor of every map-based method: OpenCV's remap alone, its map (type 1, fixed-point CV_16SC2, OpenCV's
// fastest form) made beforehand.
void BM_OpenCVRemapOnly(benchmark::State& state) {
    cv::setNumThreads(1);
    const int t = int(state.range(0));
    const Vek_Image* source = source_frame(t);
    const cv::Mat src(int(kHeight), int(kWidth), kCvTypes[t], source->pix_data, source->stride);
    const cv::Matx33d k(kFocal, 0, kX0 - 0.5, 0, kFocal, kY0 - 0.5, 0, 0, 1);
    cv::Mat dst, map1, map2;
    cv::initUndistortRectifyMap(k, cv::Vec4d(-0.1, 0, 0, 0), cv::Mat(), k, src.size(), CV_16SC2, map1, map2);
    cv::remap(src, dst, map1, map2, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    for (auto _ : state) {
        cv::remap(src, dst, map1, map2, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
    state.SetLabel(std::string(kTypeNames[t]) + " remap alone");
}
BENCHMARK(BM_OpenCVRemapOnly)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(0.5);

// The physical limit: one copy of the frame.
void BM_FrameCopy(benchmark::State& state) {
    const int t = int(state.range(0));
    const Vek_Image* source = source_frame(t);
    ImagePtr copy = frame_image(kTypes[t], false);
    for (auto _ : state) {
        std::memcpy(copy->pix_data, source->pix_data, source->pix_data_size);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source->pix_data_size));
    state.SetLabel(std::string(kTypeNames[t]) + " memcpy");
}
BENCHMARK(BM_FrameCopy)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(0.5);

void all_rows(benchmark::internal::Benchmark* b) {
    for (int t = 0; t < 3; ++t)
        for (int l = 0; l < 5; ++l)
            for (int d = 0; d < 2; ++d) b->Args({t, l, d});
}

// ---- Affine, ST-map and radial card cameras in the render call ----
// Models: 0 affine (skew terms), 1 ST map of the image's size, 2 radial card. Directions as above: the card's
// Apply removes distortion in closed form, its Remove adds it through the cubic.
constexpr double kSkewXy = 45, kSkewYx = -30;
constexpr double kCardK1 = 0.01, kCardK2 = -0.03, kCardK3 = 0.02;

// The ST map of a gentle barrel distortion, fractions of the image's size, made once (float elements).
const Vek_Image* st_map() {
    static ImagePtr map;
    if (map) return map.get();
    const uint32_t stride = uint32_t(vek_image_min_stride(VEK_FORMAT_RGB, VEK_TYPE_F, kWidth, 0));
    map.reset(vek_image_form_gen(nullptr, VEK_FORMAT_RGB, VEK_TYPE_F, kHeight, kWidth, stride, 1, nullptr, 0,
                                 nullptr, 0));
    for (uint32_t j = 0; j < kHeight; ++j) {
        float* p = reinterpret_cast<float*>(map->rows[j]);
        for (uint32_t i = 0; i < kWidth; ++i) {
            const double x = (i + 0.5 - kX0) / kFocal, y = (j + 0.5 - kY0) / kFocal, f = 1 - 0.1 * (x * x + y * y);
            p[3 * i] = float((kX0 + kFocal * x * f) / (2 * kX0));
            p[3 * i + 1] = float((kY0 + kFocal * y * f) / (2 * kY0));
            p[3 * i + 2] = 0;
        }
    }
    return map.get();
}

bool build_model(int model, Vek_Camera* camera) {
    switch (model) {
    case 0: return vek_camera_build_affine(camera, 1.0, kFocal, kFocal, kX0, kY0, kSkewXy, kSkewYx) != 0;
    case 1:
        return vek_camera_build_ST_map(camera, 1.0, kFocal, kFocal, kX0, kY0, const_cast<Vek_Image*>(st_map()),
                                       const_cast<Vek_Image*>(st_map())) != 0;
    default:
        return vek_camera_build_radial_nuke_card(camera, 1.0, kFocal, kFocal, kX0, kY0, kCardK1, kCardK2, kCardK3,
                                                 0) != 0;
    }
}
const char* const kModelNames[] = {"type 14", "type 15", "type 16"};

// args: pixel type index, model, direction (0 Apply, 1 Remove)
void BM_WarpModel(benchmark::State& state) {
    const int t = int(state.range(0)), model = int(state.range(1));
    const bool remove = state.range(2) == 1;
    Vek_Camera lens{}, twin{};
    if (!build_model(model, &lens)) {
        state.SkipWithError("camera not built");
        return;
    }
    vek_camera_build_linear(&twin, lens.zh, lens.fx, lens.fy, lens.x0, lens.y0);
    const Vek_Image* source = source_frame(t);
    ImagePtr frame = frame_image(kTypes[t], false);
    ImagePtr result = frame_image(kTypes[t], false);
    const Vek_Matrix33 identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (auto _ : state) {
        if (!bImageProjectiveWarp(frame.get(), nullptr, remove ? &twin : &lens, source, nullptr,
                                  remove ? &lens : &twin, &identity, nullptr, result.get(), nullptr, nullptr, nullptr,
                                  0)) {
            state.SkipWithError("warp failed");
            return;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
    state.SetLabel(std::string(kTypeNames[t]) + " " + kModelNames[model] + (remove ? " Remove" : " Apply"));
}

// OpenCV doing the same work: warpAffine with the affine map (14); the ST map turned into an absolute map, then
// remap (15); initUndistortRectifyMap + remap for the card's closed-form direction, and a per-pixel solveCubic
// of the card's cubic + remap for its cubic direction (16).
void BM_OpenCVModel(benchmark::State& state) {
    cv::setNumThreads(1);
    const int t = int(state.range(0)), model = int(state.range(1));
    const bool remove = state.range(2) == 1;
    const Vek_Image* source = source_frame(t);
    const cv::Mat src(int(kHeight), int(kWidth), kCvTypes[t], source->pix_data, source->stride);
    cv::Mat dst, map1, map2;
    std::function<void()> run;
    if (model == 0) {
        // Frame pixel centre p maps to K_S K_F^-1 p; OpenCV's centres are half a pixel less.
        const cv::Matx33d kf(kFocal, 0, kX0, 0, kFocal, kY0, 0, 0, 1),
            ks(kFocal, kSkewXy, kX0, kSkewYx, kFocal, kY0, 0, 0, 1);
        const cv::Matx33d m = ks * kf.inv();
        const cv::Matx23d inverse_map(m(0, 0), m(0, 1), m(0, 0) * 0.5 + m(0, 1) * 0.5 + m(0, 2) - 0.5, m(1, 0),
                                      m(1, 1), m(1, 0) * 0.5 + m(1, 1) * 0.5 + m(1, 2) - 0.5);
        run = [&, inverse_map] {
            cv::warpAffine(src, dst, inverse_map, src.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                           cv::BORDER_CONSTANT);
        };
    } else if (model == 1) {
        const Vek_Image* st = st_map();
        map1.create(int(kHeight), int(kWidth), CV_32FC1);
        map2.create(int(kHeight), int(kWidth), CV_32FC1);
        run = [&, st] {
            const float sx = float(2 * kX0), sy = float(2 * kY0);
            for (uint32_t j = 0; j < kHeight; ++j) {
                const float* p = reinterpret_cast<const float*>(st->rows[j]);
                float* mx = map1.ptr<float>(int(j));
                float* my = map2.ptr<float>(int(j));
                for (uint32_t i = 0; i < kWidth; ++i) {
                    mx[i] = sx * p[3 * i] - 0.5f;
                    my[i] = sy * p[3 * i + 1] - 0.5f;
                }
            }
            cv::remap(src, dst, map1, map2, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        };
    } else if (!remove) {
        const cv::Matx33d k(kFocal, 0, kX0 - 0.5, 0, kFocal, kY0 - 0.5, 0, 0, 1);
        const cv::Vec4d dist(-0.1, 0, 0, 0);
        run = [&, k, dist] {
            cv::initUndistortRectifyMap(k, dist, cv::Mat(), k, src.size(), CV_16SC2, map1, map2);
            cv::remap(src, dst, map1, map2, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        };
    } else {
        map1.create(int(kHeight), int(kWidth), CV_32FC2);
        run = [&] {
            const double e = 1 - kCardK1 - kCardK2 - kCardK3, cx = kX0 - 0.5, cy = kY0 - 0.5;
            cv::Matx41d coefficients;
            cv::Matx31d roots;
            for (uint32_t r = 0; r < kHeight; ++r) {
                cv::Vec2f* out = map1.ptr<cv::Vec2f>(int(r));
                for (uint32_t c = 0; c < kWidth; ++c) {
                    const double a = (double(c) - cx) / kX0, b = (double(r) - cy) / kX0;
                    const double ru = std::sqrt(a * a + b * b);
                    double rd = ru;
                    if (ru > 0) {
                        coefficients = cv::Matx41d(kCardK1 * ru, kCardK2 * ru, kCardK3 * ru - 1, e * ru);
                        const int n = cv::solveCubic(coefficients, roots);
                        double best = HUGE_VAL;
                        for (int k = 0; k < n; ++k)
                            if (roots(k) > 0 && std::fabs(roots(k) - ru) < std::fabs(best - ru)) best = roots(k);
                        if (best < HUGE_VAL) rd = best;
                    }
                    const double f = ru > 0 ? rd / ru : 1;
                    out[c] = cv::Vec2f(float(cx + a * kX0 * f), float(cy + b * kX0 * f));
                }
            }
            cv::remap(src, dst, map1, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        };
    }
    run();
    for (auto _ : state) {
        run();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
    state.SetLabel(std::string(kTypeNames[t]) + " " + kModelNames[model] + (remove ? " Remove" : " Apply"));
}

// Float for every row, 8-bit for types 14 and 15; the card in both directions.
void model_rows(benchmark::internal::Benchmark* b) {
    for (const int t : {0, 2}) {
        b->Args({t, 0, 1});
        b->Args({t, 1, 1});
    }
    b->Args({2, 2, 0});
    b->Args({2, 2, 1});
}

BENCHMARK(BM_WarpModel)->Apply(model_rows)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_OpenCVModel)->Apply(model_rows)->Unit(benchmark::kMillisecond)->MinTime(0.5);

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
