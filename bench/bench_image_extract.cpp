// Extraction of a UHD RGB 8-bit frame into RGBA float, against OpenCV's cvtColor(RGB2RGBA) followed by
// convertTo(CV_32F, 1/255) on the same pixels; also the 8-bit RGBA extraction and a grey copy for scale.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>

#include "vekmath/image/image_defs.h"
#include "vekmath/image/image_extract.h"

namespace {

constexpr uint32_t kWidth = 3840;
constexpr uint32_t kHeight = 2160;

Vek_Image* rgb_frame() {
    const auto stride = uint32_t(vek_image_min_stride(VEK_FORMAT_RGB, VEK_TYPE_UC, kWidth, 0));
    Vek_Image* image =
        vek_image_form_gen(nullptr, VEK_FORMAT_RGB, VEK_TYPE_UC, kHeight, kWidth, stride, 1, nullptr, 0, nullptr, 0);
    auto* bytes = static_cast<unsigned char*>(image->pix_data);
    for (uint64_t k = 0; k < image->pix_data_size; ++k) bytes[k] = uint8_t(k * 2654435761u >> 24);
    return image;
}

// The destination is formed once and re-used, as a caller converting frame after frame would.
void extract_into(benchmark::State& state, uint32_t format, uint32_t type) {
    Vek_Image* source = rgb_frame();
    Vek_Image* destination = vek_image_extract_q(source, 0, 0, kHeight, kWidth, format, type, 1, nullptr);
    for (auto _ : state) {
        vek_image_extract_q(source, 0, 0, kHeight, kWidth, format, type, 1, destination);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
    vek_image_free_va(destination, source, nullptr);
}

void BM_Extract_RgbUcToRgbaF(benchmark::State& state) { extract_into(state, VEK_FORMAT_RGBA, VEK_TYPE_F); }
void BM_Extract_RgbUcToRgbaUc(benchmark::State& state) { extract_into(state, VEK_FORMAT_RGBA, VEK_TYPE_UC); }
void BM_Extract_RgbUcToGreyUc(benchmark::State& state) { extract_into(state, VEK_FORMAT_GL, VEK_TYPE_UC); }

// threads 0: OpenCV's default pool; 1: one thread, as the extraction runs.
void BM_OpenCv_RgbUcToRgbaF(benchmark::State& state) {
    const int threads = cv::getNumThreads();
    if (state.range(0) == 1) cv::setNumThreads(1);
    Vek_Image* source = rgb_frame();
    const cv::Mat rgb(int(kHeight), int(kWidth), CV_8UC3, source->pix_data, source->stride);
    cv::Mat rgba, rgba_f;
    for (auto _ : state) {
        cv::cvtColor(rgb, rgba, cv::COLOR_RGB2RGBA);
        rgba.convertTo(rgba_f, CV_32F, 1.0 / 255.0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
    vek_image_free(source);
    cv::setNumThreads(threads);
}

} // namespace

BENCHMARK(BM_Extract_RgbUcToRgbaF)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCv_RgbUcToRgbaF)->ArgName("threads")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Extract_RgbUcToRgbaUc)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Extract_RgbUcToGreyUc)->Unit(benchmark::kMillisecond)->UseRealTime();
