// The effect's smart render of a UHD RGBA frame through the stand-in host, in process, per pixel type, lens type
// and direction; beside it the bare warp with the cameras the effect builds, the OpenCV peers on the same data
// (bilinear, one thread), one memset of the output world, and the zero-filled destination frame in host memory
// that the render no longer makes.
#include <benchmark/benchmark.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "bench_host.h"
#include "host/stand_in_host.h"
#include "image/projective_warp/projective_warp.h"
#include "plugins/tervoLens/host_image.h"
#include "vekmath/vision/camera.h"
#include "vekmath/vision/camera_linear.h"

namespace {

// Registers Google Benchmark cases that time one 3840 x 2160 RGBA warp by several routes from the
// same source picture. The benchmark arguments are table indices: pixel type, lens and direction
// select entries of kDepths, kCvTypes and kLenses, and all_rows registers their combinations. The
// effect's route goes through the shared host, whose parameters setLens must write before the
// frame is prepared; the bare warp and the OpenCV routes read their coefficients straight from the
// tables. The memset and the frame allocation depend on the pixel type alone and serve as
// reference costs.
constexpr int32_t kWidth = 3840, kHeight = 2160;
// Film back 36 x 20.25 and focal distance 28.125 give fx = fy = 3000 at UHD, the peers' camera.
constexpr double kFocal = 3000, kX0 = 1920, kY0 = 1080, kZh = 1920;

// Indexed in step with kCvTypes, so an entry added or moved here must change there too. 32 means
// float channels, not 32-bit integers.
const int32_t kDepths[] = {8, 16, 32};
const int kCvTypes[] = {CV_8UC4, CV_16UC4, CV_32FC4};

// The names end at the first null and share their order with the values. Aggregate initialization
// zeroes whatever a row leaves out, which lets BM_BareWarp pass four values for any model.
struct Lens {
    const char* type;
    Vek_CameraType model;
    const char* names[4];
    double values[4];
    double opencv[2]; // k1, k2 of the OpenCV radial model run as its peer
};
// Row order matters: BM_OpenCVInverseRadial takes row 3 by index. That row pairs 0.1 with an
// OpenCV k1 of -0.1 because dividing by 1 + 0.1 r^2 is close to multiplying by 1 - 0.1 r^2; at r =
// 0.5 the factors are 0.9756 and 0.975. The anamorphic row's peer is a purely radial lens, so the
// two do not compute the same mapping.
const Lens kLenses[] = {
    {"No distortion", VEK_CAMERA_LINEAR, {}, {}, {0, 0}},
    {"1-Parameter", VEK_CAMERA_RADIAL_DISTORTION_1, {"RadialK1"}, {-0.1}, {-0.1, 0}},
    {"2-Parameter", VEK_CAMERA_RADIAL_DISTORTION_2, {"RadialK1", "RadialK2"}, {-0.1, 0.02}, {-0.1, 0.02}},
    {"1-Parameter Inv", VEK_CAMERA_RADIAL_DISTORTION_1_INV, {"RadialK1"}, {0.1}, {-0.1, 0}},
    {"Anamorphic", VEK_CAMERA_XY_DISTORTION_4, {"CXX", "CXY", "CYX", "CYY"}, {-0.08, -0.1, -0.1, -0.12}, {-0.1, 0}},
};

std::string label(int t, const Lens& l, bool remove) {
    return "rgba" + std::to_string(kDepths[t]) + " type " + std::to_string(l.model) + (remove ? " Remove" : " Apply");
}

hostsim::Host& host() { return bench_host::host(); }

const hostsim::Picture& sourcePicture(int t) { return bench_host::smooth_chart(kWidth, kHeight, kDepths[t]); }

void setLens(const Lens& l, bool remove) {
    hostsim::Host& h = host();
    std::string error;
    // Every coefficient is zeroed first, so that one set for an earlier row cannot leak into a
    // lens that does not name it. The film back and focal distance must agree with kFocal: 28.125
    // / 36 * 3840 = 3000.
    const std::pair<const char*, std::string> common[] = {
        {"Type", l.type}, {"FilmBackWidth", "36"}, {"FilmBackHeight", "20.25"}, {"FocalDistance", "28.125"},
        {"Size mode", "Comp size"}, {"Operation", remove ? "Remove distortion" : "Apply distortion"},
        {"RadialK1", "0"}, {"RadialK2", "0"}, {"CXX", "0"}, {"CXY", "0"}, {"CYX", "0"}, {"CYY", "0"}};
    for (const auto& c : common) h.setParam(c.first, c.second, &error);
    // std::to_string writes six decimals, so -0.1 arrives as "-0.100000"; a coefficient needing
    // more digits would differ from the one BM_BareWarp uses.
    for (int i = 0; i < 4 && l.names[i]; ++i) h.setParam(l.names[i], std::to_string(l.values[i]), &error);
}

// args: pixel type index, lens index, direction (0 Apply, 1 Remove)
void BM_SmartRender(benchmark::State& state) {
    const int t = int(state.range(0));
    const Lens& l = kLenses[state.range(1)];
    const bool remove = state.range(2) == 1;
    setLens(l, remove);
    hostsim::FrameSetup setup;
    setup.layerWidth = kWidth, setup.layerHeight = kHeight;
    setup.scribbleOutput = false; // the host's own fill is not the effect's cost
    std::string error;
    auto frame = host().prepareFrame(setup, sourcePicture(t), &error);
    // One untimed render proves that the frame works and absorbs first-use costs. Without a frame
    // the reason is in error, otherwise in the frame's message.
    if (!frame || !host().render(*frame)) {
        state.SkipWithError(frame ? frame->message.c_str() : error.c_str());
        return;
    }
    for (auto _ : state) {
        host().render(*frame);
        benchmark::ClobberMemory();
    }
    // Items are pixels, 8,294,400 per iteration, so the reported rate is pixels per second and
    // compares across routes.
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
    state.SetLabel(label(t, l, remove));
}

// Describes existing pixel memory as a Vek_Image with the picture's own row stride, so source and
// result share one layout. Height goes before width in the call.
Vek_Image wrap(const hostsim::Picture& p, int t, void* pixels) {
    Vek_Image image{};
    vek_image_form_gen(&image, VEK_FORMAT_RGBA,
                       kDepths[t] == 8    ? VEK_TYPE_UC
                       : kDepths[t] == 16 ? VEK_TYPE_US
                                          : VEK_TYPE_F,
                       uint32_t(p.height), uint32_t(p.width), uint32_t(p.rowBytes()), 0, pixels,
                       p.rowBytes() * uint64_t(p.height), nullptr, 0);
    return image;
}

// The same warp with the cameras the effect builds, called directly on images in memory.
void BM_BareWarp(benchmark::State& state) {
    const int t = int(state.range(0));
    const Lens& l = kLenses[state.range(1)];
    const bool remove = state.range(2) == 1;
    // The twin has the lens's focal lengths and centre but no distortion, so the distortion is all
    // that separates the two cameras.
    Vek_Camera lens{}, twin{};
    const double* p = l.values;
    vek_camera_build_va(&lens, l.model, kZh, kFocal, kFocal, kX0, kY0, p[0], p[1], p[2], p[3]);
    vek_camera_build_linear(&twin, kZh, kFocal, kFocal, kX0, kY0);
    const hostsim::Picture& picture = sourcePicture(t);
    std::vector<uint8_t> out(picture.bytes.size());
    Vek_Image source = wrap(picture, t, const_cast<uint8_t*>(picture.bytes.data()));
    Vek_Image result = wrap(picture, t, out.data());
    // Carries only the format, type and size of the output; no pixels are attached.
    Vek_Image frame{};
    frame.format = VEK_FORMAT_RGBA, frame.type = source.type, frame.width = kWidth, frame.height = kHeight;
    const Vek_Matrix33 identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (auto _ : state) {
        // Both directions are the same call with the cameras exchanged: Apply puts the lens in the
        // first camera slot, Remove puts the twin there.
        bImageProjectiveWarp(&frame, nullptr, remove ? &twin : &lens, &source, nullptr, remove ? &lens : &twin,
                             &identity, nullptr, &result, nullptr, nullptr, nullptr, 0);
        benchmark::ClobberMemory();
    }
    vek_image_free(&source);
    vek_image_free(&result);
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
    state.SetLabel(label(t, l, remove));
}

void BM_OpenCV(benchmark::State& state) {
    cv::setNumThreads(1);
    const int t = int(state.range(0));
    const Lens& l = kLenses[state.range(1)];
    const bool remove = state.range(2) == 1;
    const hostsim::Picture& picture = sourcePicture(t);
    const cv::Mat src(kHeight, kWidth, kCvTypes[t], const_cast<uint8_t*>(picture.bytes.data()), picture.rowBytes());
    // The warp's pixel centres lie at +0.5: OpenCV's principal point is half a pixel less.
    const cv::Matx33d k(kFocal, 0, kX0 - 0.5, 0, kFocal, kY0 - 0.5, 0, 0, 1);
    const cv::Vec4d dist(l.opencv[0], l.opencv[1], 0, 0);
    cv::Mat dst, map1, map2, pixels, undistorted;
    if (!remove) {
        // The grid of output pixel coordinates is the same for every iteration, so it is built
        // once outside the timing. Row 1, column 0 lands at index 3840.
        pixels.create(kHeight * kWidth, 1, CV_32FC2);
        for (int32_t r = 0; r < kHeight; ++r)
            for (int32_t c = 0; c < kWidth; ++c) pixels.at<cv::Vec2f>(r * kWidth + c) = cv::Vec2f(float(c), float(r));
    }
    // The map is rebuilt on each call, so its cost counts along with the resampling.
    auto run = [&] {
        if (remove) {
            // Remap needs a source position for each output pixel. Here the output is undistorted,
            // so the forward lens model gives that position directly.
            cv::initUndistortRectifyMap(k, dist, cv::Mat(), k, src.size(), CV_16SC2, map1, map2);
            cv::remap(src, dst, map1, map2, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        } else {
            // Here the output is distorted, so each position needs the model inverted, which
            // undistortPoints does iteratively. The last k brings the results back to pixels;
            // without it they would stay normalized.
            cv::undistortPoints(pixels, undistorted, k, dist, cv::noArray(), k);
            cv::remap(src, dst, undistorted.reshape(2, kHeight), cv::noArray(), cv::INTER_LINEAR,
                      cv::BORDER_CONSTANT);
        }
    };
    // An untimed first run allocates the maps and the destination, which later runs reuse.
    run();
    for (auto _ : state) {
        run();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
    state.SetLabel(label(t, l, remove));
}

// Type 4 Remove as OpenCV would do the same work: K1 r^3 + r - r_u = 0 solved per pixel with cv::solveCubic.
void BM_OpenCVInverseRadial(benchmark::State& state) {
    cv::setNumThreads(1);
    const int t = int(state.range(0));
    const double K1 = kLenses[3].values[0];
    const hostsim::Picture& picture = sourcePicture(t);
    const cv::Mat src(kHeight, kWidth, kCvTypes[t], const_cast<uint8_t*>(picture.bytes.data()), picture.rowBytes());
    const double cx = kX0 - 0.5, cy = kY0 - 0.5;
    cv::Mat map(kHeight, kWidth, CV_32FC2), dst;
    auto run = [&] {
        // Only the constant term changes per pixel; the other three coefficients are set once.
        cv::Matx41d coefficients(K1, 0, 1, 0);
        cv::Matx31d roots;
        for (int32_t r = 0; r < kHeight; ++r) {
            cv::Vec2f* out = map.ptr<cv::Vec2f>(r);
            for (int32_t c = 0; c < kWidth; ++c) {
                const double xu = (double(c) - cx) / kFocal, yu = (double(r) - cy) / kFocal;
                const double ru = std::sqrt(xu * xu + yu * yu);
                double f = 1;
                // Within 1e-3 of the centre, about 3 pixels, the factor differs from 1 by at most
                // about 1e-7, so the solve is skipped.
                if (ru > 1e-3) {
                    coefficients(3) = -ru;
                    const int n = cv::solveCubic(coefficients, roots);
                    // The smallest positive root is the one that continues from the centre. With
                    // K1 = 0.1 the cubic rises steadily and has one real root; if none is
                    // positive, the factor stays 1 and the pixel is not moved.
                    double best = HUGE_VAL;
                    for (int i = 0; i < n; ++i)
                        if (roots(i) > 0 && roots(i) < best) best = roots(i);
                    // Follows from r (1 + K1 r^2) = r_u. For r_u = 0.7343, near a corner, the root
                    // is 0.7 and f is 1.049, and 0.7343 / 1.049 gives 0.7 again.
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
    state.SetLabel("rgba" + std::to_string(kDepths[t]) + " type 4 Remove, cubic per pixel");
}

// The allowance for the render's own work beyond the warp: one memset of the output world.
void BM_OutputMemset(benchmark::State& state) {
    const int t = int(state.range(0));
    // Filling with ones touches the memory before timing, so the loop does not pay for first-touch
    // page faults.
    std::vector<uint8_t> world(sourcePicture(t).bytes.size(), 1);
    for (auto _ : state) {
        std::memset(world.data(), 0, world.size());
        benchmark::ClobberMemory();
    }
    state.SetLabel("rgba" + std::to_string(kDepths[t]));
}

// What the destination frame cost while it was a zero-filled image in host memory.
void BM_OldDestinationFrame(benchmark::State& state) {
    const int t = int(state.range(0));
    const uint32_t type = kDepths[t] == 8 ? VEK_TYPE_UC : kDepths[t] == 16 ? VEK_TYPE_US : VEK_TYPE_F;
    for (auto _ : state)
        host().callDirect(EH_SELECTOR_SMART_RENDER, nullptr, [&](EH_InData* in, EH_OutData*) {
            // The image lives only inside the callback, so each iteration makes a new one. The
            // call through the host, which supplies basic_suite, is timed with it.
            plugin::HostImage image = plugin::newHostImage(in->basic_suite, kWidth, kHeight, type, VEK_FORMAT_RGBA);
            benchmark::DoNotOptimize(image->pix_data);
            return 0;
        });
    state.SetLabel("rgba" + std::to_string(kDepths[t]));
}

// Gives 3 * 5 * 2 = 30 rows; the bounds must follow kDepths and kLenses. For example {1, 3, 1} is
// rgba16, "1-Parameter Inv", Remove.
void all_rows(benchmark::internal::Benchmark* b) {
    for (int t = 0; t < 3; ++t)
        for (int l = 0; l < 5; ++l)
            for (int d = 0; d < 2; ++d) b->Args({t, l, d});
}

BENCHMARK(BM_SmartRender)->Apply(all_rows)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_BareWarp)->Apply(all_rows)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_OpenCV)->Apply(all_rows)->Unit(benchmark::kMillisecond)->MinTime(0.5);
// DenseRange includes both ends, giving the three pixel types; lens and direction are fixed inside
// the function.
BENCHMARK(BM_OpenCVInverseRadial)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_OutputMemset)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OldDestinationFrame)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

} // namespace
