// Separable filtering and Canny on a UHD frame against OpenCV on the same pixels (one thread): a Gaussian of
// size 13 along rows and along columns in the shrinking mode against sepFilter2D, and the Canny detector with
// a Gaussian of size 9 against GaussianBlur followed by Canny (L2 gradient).
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "vekmath/image/image_channel.h"
#include "vekmath/image/image_defs.h"
#include "vekmath/vision/canny_edge.h"
#include "vekmath/vision/convolve1D.h"

namespace {

constexpr uint32_t kWidth = 3840;
constexpr uint32_t kHeight = 2160;

// The caller owns the image and must free it. Any type other than VEK_TYPE_F takes the byte
// branch, which writes one byte per pixel and so fills a whole row only for a single-channel
// format such as VEK_FORMAT_GL.
Vek_Image* frame(uint32_t format, uint32_t type) {
    const auto stride = uint32_t(vek_image_min_stride(format, type, kWidth, 0));
    Vek_Image* image = vek_image_form_gen(nullptr, format, type, kHeight, kWidth, stride, 1, nullptr, 0, nullptr, 0);
    if (type == VEK_TYPE_F) {
        auto* values = static_cast<float*>(image->pix_data);
        for (uint64_t k = 0; k < image->pix_data_size / 4; ++k) values[k] = float((k * 2654435761u) >> 24) / 255.0f;
    } else {
        // At r = 0, column 95 gives 0 + 285 % 11 = 10 and column 96 starts the next block with 150
        // + 288 % 11 = 152. Values stay within 0..10 or 150..160, so the cast to a byte loses
        // nothing.
        auto* bytes = static_cast<unsigned char*>(image->pix_data);
        // Blocks of constant grey with some texture: edges to find.
        for (uint32_t r = 0; r < kHeight; ++r)
            for (uint32_t c = 0; c < kWidth; ++c)
                bytes[uint64_t(r) * image->stride + c] =
                    uint8_t(((r / 64 + c / 96) % 2) * 150 + ((r * 7 + c * 3) % 11));
    }
    return image;
}

// Holds for float images only, and every format but RGBA counts as one channel: an RGB frame would
// need a case of its own here.
int cv_type(uint32_t format) { return format == VEK_FORMAT_RGBA ? CV_32FC4 : CV_32FC1; }

void convolve(benchmark::State& state, uint32_t format, bool along_columns) {
    Vek_Image* image = frame(format, VEK_TYPE_F);
    Vek_Mask1D* gauss = vek_gauss_mask_new(VEK_TYPE_F, 2.0, 13, 1.0, nullptr);
    // Null for the first pass; after that each pass is handed the image the previous one returned,
    // and the last one is freed after the loop.
    Vek_Image* result = nullptr;
    for (auto _ : state) {
        result = along_columns ? vek_image_convolve1Dy_q(image, VEK_CHANNEL_ALL, VEK_EDGE_MODE_SHRINK, gauss, result)
                               : vek_image_convolve1Dx_q(image, VEK_CHANNEL_ALL, VEK_EDGE_MODE_SHRINK, gauss, result);
        benchmark::ClobberMemory();
    }
    // Items are pixels, not channel samples, so an RGBA run reports the same count per pass as a
    // grey one.
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
    vek_image_free_va(image, result, nullptr);
    vek_mask1D_free(gauss);
}

// The peer of convolve: same frame, same kernel size 13 and sigma 2.0. OpenCV's result keeps the
// full frame size, with the borders extrapolated by its default mode.
void sep_filter(benchmark::State& state, uint32_t format, bool along_columns) {
    // The setting is process-wide and is not put back, so OpenCV benchmarks that run later in this
    // program inherit it.
    cv::setNumThreads(1);
    Vek_Image* image = frame(format, VEK_TYPE_F);
    // The Mat only wraps the image's pixels, with the image's stride as its row step, so the image
    // must outlive it.
    const cv::Mat mat(int(kHeight), int(kWidth), cv_type(format), image->pix_data, image->stride);
    const cv::Mat kernel = cv::getGaussianKernel(13, 2.0, CV_32F);
    // sepFilter2D takes a kernel for each axis; a 1x1 kernel of one leaves the other axis
    // unfiltered.
    const cv::Mat one = cv::Mat::ones(1, 1, CV_32F);
    cv::Mat out;
    for (auto _ : state) {
        cv::sepFilter2D(mat, out, CV_32F, along_columns ? one : kernel, along_columns ? kernel : one);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
    vek_image_free(image);
}

void BM_ConvolveX_GreyF(benchmark::State& s) { convolve(s, VEK_FORMAT_GL, false); }
void BM_OpenCv_SepFilterX_GreyF(benchmark::State& s) { sep_filter(s, VEK_FORMAT_GL, false); }
void BM_ConvolveY_GreyF(benchmark::State& s) { convolve(s, VEK_FORMAT_GL, true); }
void BM_OpenCv_SepFilterY_GreyF(benchmark::State& s) { sep_filter(s, VEK_FORMAT_GL, true); }
void BM_ConvolveX_RgbaF(benchmark::State& s) { convolve(s, VEK_FORMAT_RGBA, false); }
void BM_OpenCv_SepFilterX_RgbaF(benchmark::State& s) { sep_filter(s, VEK_FORMAT_RGBA, false); }
void BM_ConvolveY_RgbaF(benchmark::State& s) { convolve(s, VEK_FORMAT_RGBA, true); }
void BM_OpenCv_SepFilterY_RgbaF(benchmark::State& s) { sep_filter(s, VEK_FORMAT_RGBA, true); }

void BM_Canny_GreyUc(benchmark::State& state) {
    Vek_Image* image = frame(VEK_FORMAT_GL, VEK_TYPE_UC);
    Vek_Mask1D* gauss = vek_gauss_mask_new(VEK_TYPE_F, 1.4, 9, 1.0, nullptr);
    // Starts empty and is passed to every detection; the count read after the loop is that of the
    // last pass.
    Vek_EdgeFeatureMap* map = vek_edge_feature_map_form(nullptr, 0, 0);
    for (auto _ : state) {
        vek_canny_edge_q(image, nullptr, gauss, gauss, nullptr, nullptr, 0.1, 0.3, 1, nullptr, nullptr, nullptr, map,
                         nullptr, nullptr);
        benchmark::DoNotOptimize(map->no_edges);
    }
    state.counters["edges"] = map->no_edges;
    vek_edge_feature_map_free(map);
    vek_mask1D_free(gauss);
    vek_image_free(image);
}

void BM_OpenCv_GaussianBlurCanny_GreyUc(benchmark::State& state) {
    cv::setNumThreads(1);
    Vek_Image* image = frame(VEK_FORMAT_GL, VEK_TYPE_UC);
    const cv::Mat mat(int(kHeight), int(kWidth), CV_8U, image->pix_data, image->stride);
    cv::Mat blurred, edges;
    for (auto _ : state) {
        cv::GaussianBlur(mat, blurred, cv::Size(9, 9), 1.4, 1.4);
        // Scales the thresholds 0.1 and 0.3 to the 3x3 Sobel response on 8-bit pixels: 255 for the
        // grey range, 4 for the weights 1 + 2 + 1 on one side of the kernel, giving 102 and 306.
        // The final true selects the L2 gradient norm instead of the sum of absolute values.
        cv::Canny(blurred, edges, 0.1 * 255 * 4, 0.3 * 255 * 4, 3, true);
        benchmark::ClobberMemory();
    }
    vek_image_free(image);
}

// RGB with colour weights (range 1: a weighted grey gradient) or without (range 0: the dominant colour
// direction of every pixel that passes the trace test).
void BM_Canny_RgbF(benchmark::State& state) {
    Vek_Image* grey = frame(VEK_FORMAT_GL, VEK_TYPE_UC);
    Vek_Image* rgb = vek_image_form_gen(nullptr, VEK_FORMAT_RGB, VEK_TYPE_F, kHeight, kWidth, kWidth * 12, 1, nullptr,
                                        0, nullptr, 0);
    // The channels carry one third, two thirds and all of the grey value, so their edges coincide
    // but differ in strength: grey 150 becomes about 0.196, 0.392 and 0.588.
    for (uint32_t r = 0; r < kHeight; ++r)
        for (uint32_t c = 0; c < kWidth; ++c)
            for (int q = 0; q < 3; ++q)
                reinterpret_cast<float*>(rgb->rows[r])[3 * c + q] =
                    float(grey->rows[r][c]) / 255.0f * float(q + 1) / 3.0f;
    Vek_Mask1D* gauss = vek_gauss_mask_new(VEK_TYPE_F, 1.4, 9, 1.0, nullptr);
    const Vek_Vector3_f weights{1, 1, 1};
    Vek_EdgeFeatureMap* map = vek_edge_feature_map_form(nullptr, 0, 0);
    for (auto _ : state) {
        vek_canny_edge_q(rgb, nullptr, gauss, gauss, state.range(0) ? &weights : nullptr, nullptr, 0.1, 0.3, 1, nullptr,
                         nullptr, nullptr, map, nullptr, nullptr);
        benchmark::DoNotOptimize(map->no_edges);
    }
    state.counters["edges"] = map->no_edges;
    vek_edge_feature_map_free(map);
    vek_mask1D_free(gauss);
    vek_image_free_va(grey, rgb, nullptr);
}

} // namespace

// Each filter case is registered right before its OpenCV peer, so the two appear together in the
// report. The RGB Canny has no peer and runs with weights first, then without.
BENCHMARK(BM_ConvolveX_GreyF)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCv_SepFilterX_GreyF)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvolveY_GreyF)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCv_SepFilterY_GreyF)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvolveX_RgbaF)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCv_SepFilterX_RgbaF)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvolveY_RgbaF)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCv_SepFilterY_RgbaF)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Canny_GreyUc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCv_GaussianBlurCanny_GreyUc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Canny_RgbF)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
