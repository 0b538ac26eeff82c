// Single-pixel conversion over a UHD frame's worth of pixels, as the warp writes its results, against OpenCV
// converting the same frame in bulk.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <vector>

#include "vekmath/image/pixel_convert.h"

namespace {

constexpr uint32_t kWidth = 3840;
constexpr uint32_t kHeight = 2160;

// Any format other than GL and RGB counts as four channels, which fits the RGBA and BGRA rows
// registered below.
size_t channels_of(uint32_t format) { return format == VEK_FORMAT_GL ? 1 : format == VEK_FORMAT_RGB ? 3 : 4; }

// Types not named here fall through to four bytes, the size VEK_TYPE_F needs.
size_t bytes_of(uint32_t type) {
    return type == VEK_TYPE_UC ? 1 : type == VEK_TYPE_US ? 2 : type == VEK_TYPE_D ? 8 : 4;
}

// One row of source pixels with varied values, out-of-range floats among them.
std::vector<Vek_Pixel> source_row(uint32_t format, uint32_t type) {
    std::vector<Vek_Pixel> row(kWidth);
    for (uint32_t c = 0; c < kWidth; ++c) {
        Vek_Pixel& p = row[c];
        // The 8-bit branch below writes just four bytes of the value, so the rest is zeroed first.
        std::memset(&p, 0, sizeof p);
        p.format = Vek_ImageFormat(format);
        p.type = Vek_Type(type);
        for (int k = 0; k < 4; ++k) {
            // Floats step by 0.001 from -0.05 to 1.049, passing both ends of 0..1; column 0,
            // channel 1 gives 0.013 - 0.05 = -0.037. Other types are filled as bytes that wrap at
            // 256: column 100, channel 0 gives 300, stored as 44.
            if (type == VEK_TYPE_F) p.value.f[k] = float((c * 7 + 13 * k) % 1100) / 1000.0f - 0.05f;
            else p.value.uc[k] = uint8_t(c * 3 + 50 * k);
        }
    }
    return row;
}

// Every pixel of the frame converted one call at a time and its channels stored into the frame's row.
void convert_frame(benchmark::State& state, uint32_t sf, uint32_t st, uint32_t df, uint32_t dt) {
    // One row stands in for every row of the frame, so the source stays small while the
    // destination is full size.
    const std::vector<Vek_Pixel> row = source_row(sf, st);
    // RGBA with VEK_TYPE_US takes 4 * 2 = 8 bytes, making the frame 66,355,200 bytes.
    const size_t pixel_bytes = channels_of(df) * bytes_of(dt);
    std::vector<unsigned char> frame(size_t(kWidth) * kHeight * pixel_bytes);
    for (auto _ : state) {
        unsigned char* out = frame.data();
        for (uint32_t r = 0; r < kHeight; ++r)
            for (uint32_t c = 0; c < kWidth; ++c) {
                Vek_Pixel value;
                vek_image_convert_pixel(&row[c], df, dt, &value, nullptr);
                // Copies the leading channel bytes without the format and type tags, so pixels lie
                // packed in the frame.
                std::memcpy(out, &value.value, pixel_bytes);
                out += pixel_bytes;
            }
        // Together these two calls make the stores into the frame observable; otherwise the
        // compiler could drop them.
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}

// In place, as the warp turns each sampled pixel into floats of its format.
void convert_in_place(benchmark::State& state, uint32_t sf, uint32_t st, uint32_t dt) {
    const std::vector<Vek_Pixel> row = source_row(sf, st);
    double sum = 0;
    for (auto _ : state) {
        for (uint32_t r = 0; r < kHeight; ++r)
            for (uint32_t c = 0; c < kWidth; ++c) {
                // The conversion overwrites its input, so each call needs a fresh copy; the next
                // pass over the row must find the original type again.
                Vek_Pixel value = row[c];
                vek_image_convert_pixel(&value, sf, dt, &value, nullptr);
                // Reading one channel into the sum keeps each result in use.
                sum += value.value.f[0];
            }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}

// OpenCV's bulk conversion of a float RGBA frame, and its colour conversion of an 8-bit RGB frame.
void opencv_convert(benchmark::State& state, int depth, double scale) {
    cv::Mat source(kHeight, kWidth, CV_32FC4);
    cv::randu(source, -0.05, 1.05);
    cv::Mat destination;
    for (auto _ : state) {
        // convertTo saturates: at scale 255 an input of 1.05 gives 267.75 and is stored as 255,
        // while -0.05 becomes 0. The destination is allocated on the first pass and reused
        // afterwards.
        source.convertTo(destination, depth, scale);
        benchmark::DoNotOptimize(destination.data);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}

// Bulk peer of the rgb_uc_to_rgba_f row, done in two passes through an 8-bit RGBA image.
void opencv_rgb_to_rgba(benchmark::State& state) {
    cv::Mat source(kHeight, kWidth, CV_8UC3);
    cv::randu(source, 0, 255);
    cv::Mat rgba, floats;
    for (auto _ : state) {
        // The added alpha is 255, which the scaling below turns into 1.0.
        cv::cvtColor(source, rgba, cv::COLOR_RGB2RGBA);
        rgba.convertTo(floats, CV_32F, 1.0 / 255.0);
        benchmark::DoNotOptimize(floats.data);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}

// The arguments after the row's name are source format, source type, destination format and
// destination type.
BENCHMARK_CAPTURE(convert_frame, rgba_f_to_rgba_uc, VEK_FORMAT_RGBA, VEK_TYPE_F, VEK_FORMAT_RGBA, VEK_TYPE_UC)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert_frame, rgba_f_to_rgba_us, VEK_FORMAT_RGBA, VEK_TYPE_F, VEK_FORMAT_RGBA, VEK_TYPE_US)
    ->Unit(benchmark::kMillisecond);
// Format and type stay the same here, giving a baseline for the rows that change them.
BENCHMARK_CAPTURE(convert_frame, rgba_f_to_rgba_f, VEK_FORMAT_RGBA, VEK_TYPE_F, VEK_FORMAT_RGBA, VEK_TYPE_F)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert_frame, rgb_uc_to_rgba_f, VEK_FORMAT_RGB, VEK_TYPE_UC, VEK_FORMAT_RGBA, VEK_TYPE_F)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert_frame, rgba_f_to_gl_uc, VEK_FORMAT_RGBA, VEK_TYPE_F, VEK_FORMAT_GL, VEK_TYPE_UC)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert_frame, bgra_f_to_bgra_uc, VEK_FORMAT_BGRA, VEK_TYPE_F, VEK_FORMAT_BGRA, VEK_TYPE_UC)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert_in_place, rgb_uc_to_rgb_f, VEK_FORMAT_RGB, VEK_TYPE_UC, VEK_TYPE_F)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(opencv_convert, opencv_rgba_f_to_uc, CV_8U, 255.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(opencv_convert, opencv_rgba_f_to_us, CV_16U, 65535.0)->Unit(benchmark::kMillisecond);
BENCHMARK(opencv_rgb_to_rgba)->Unit(benchmark::kMillisecond);

} // namespace
