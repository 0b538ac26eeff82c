// Halving, pyramids and channel operations on a UHD frame against OpenCV on the same pixels (one thread):
// area resize to half size, a loop of such resizes, extractChannel / insertChannel / mixChannels, and
// minMaxLoc of the extracted alpha under a mask.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "vekmath/image/image_channel.h"
#include "vekmath/image/image_defs.h"
#include "vekmath/image/image_pyramid.h"

namespace {

constexpr uint32_t kWidth = 3840;
constexpr uint32_t kHeight = 2160;

// Builds a frame with a repeatable pattern, so the library and OpenCV runs see the same pixels.
// The caller frees it.
Vek_Image* frame(uint32_t format, uint32_t type) {
    const auto stride = uint32_t(vek_image_min_stride(format, type, kWidth, 0));
    Vek_Image* image = vek_image_form_gen(nullptr, format, type, kHeight, kWidth, stride, 1, nullptr, 0, nullptr, 0);
    auto* bytes = static_cast<unsigned char*>(image->pix_data);
    // Floats get their own fill because arbitrary bytes read as floats could be NaN, infinite or
    // denormal, which can change the speed of arithmetic. Values run from 0 to 0.976 and start
    // again at sample 977.
    if (type == VEK_TYPE_F) {
        auto* values = static_cast<float*>(image->pix_data);
        for (uint64_t k = 0; k < image->pix_data_size / 4; ++k) values[k] = float(k % 977) * 0.001f;
    } else {
        // The product is 64 bits wide and the cast keeps its bits 24 to 31: k = 1 gives 158, k = 2
        // gives 60. 16-bit frames are filled by the same bytes, two to a sample.
        for (uint64_t k = 0; k < image->pix_data_size; ++k) bytes[k] = uint8_t(k * 2654435761u >> 24);
    }
    return image;
}

Vek_Image* stripes_mask() {
    const auto stride = uint32_t(vek_image_min_stride(VEK_FORMAT_GL, VEK_TYPE_B, kWidth, 0));
    Vek_Image* mask =
        vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_B, kHeight, kWidth, stride, 1, nullptr, 0, nullptr, 0);
    auto* words = static_cast<uint32_t*>(mask->pix_data);
    // The OR sets the low four bits of every byte, so each word has at least 16 of its 32 bits
    // set: k = 0 gives 0x0F0F0F0F, k = 1 gives 0x9F3F7FBF.
    for (uint64_t k = 0; k < mask->pix_data_size / 4; ++k) words[k] = uint32_t(k * 2654435761u) | 0x0F0F0F0Fu;
    return mask;
}

// Anything but RGBA counts as one channel and any type but UC and US as float, so only UC, US and
// F images may come here, not the mask of stripes_mask.
int cv_type(uint32_t format, uint32_t type) {
    const int channels = format == VEK_FORMAT_RGBA ? 4 : 1;
    return CV_MAKETYPE(type == VEK_TYPE_UC ? CV_8U : type == VEK_TYPE_US ? CV_16U : CV_32F, channels);
}

// The Mat is a header over the image's own pixels: it copies and frees nothing, writes through it
// change the image, and the image must outlive it. Passing the stride keeps rows right if they are
// padded.
cv::Mat as_mat(const Vek_Image* image) {
    return cv::Mat(int(image->height), int(image->width), cv_type(image->format, image->type), image->pix_data,
                   image->stride);
}

void halve(benchmark::State& state, uint32_t format, uint32_t type) {
    Vek_Image* source = frame(format, type);
    // This untimed call gets the output image that the loop then reuses, so the loop measures
    // halving without allocation.
    Vek_Image* half = vek_image_halve_size(source, nullptr);
    for (auto _ : state) {
        vek_image_halve_size(source, half);
        benchmark::ClobberMemory();
    }
    // Items are source pixels, 3840 * 2160 = 8294400 per iteration, in this function and in
    // resize_half, so the two rates compare directly.
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
    vek_image_free_va(source, half, nullptr);
}

void resize_half(benchmark::State& state, uint32_t format, uint32_t type) {
    // A process-wide OpenCV setting, so each OpenCV benchmark sets it for itself and does not
    // depend on which ones ran before.
    cv::setNumThreads(1);
    Vek_Image* source = frame(format, type);
    const cv::Mat mat = as_mat(source);
    cv::Mat half;
    for (auto _ : state) {
        // The first pass allocates half; later passes find the size and type unchanged and reuse
        // it. At exactly half size INTER_AREA averages 2x2 blocks.
        cv::resize(mat, half, cv::Size(int(kWidth / 2), int(kHeight / 2)), 0, 0, cv::INTER_AREA);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
    vek_image_free(source);
}

void BM_Halve_RgbaUc(benchmark::State& s) { halve(s, VEK_FORMAT_RGBA, VEK_TYPE_UC); }
void BM_Halve_RgbaUs(benchmark::State& s) { halve(s, VEK_FORMAT_RGBA, VEK_TYPE_US); }
void BM_Halve_RgbaF(benchmark::State& s) { halve(s, VEK_FORMAT_RGBA, VEK_TYPE_F); }
void BM_Halve_GreyUc(benchmark::State& s) { halve(s, VEK_FORMAT_GL, VEK_TYPE_UC); }
void BM_OpenCv_Resize_RgbaUc(benchmark::State& s) { resize_half(s, VEK_FORMAT_RGBA, VEK_TYPE_UC); }
void BM_OpenCv_Resize_RgbaUs(benchmark::State& s) { resize_half(s, VEK_FORMAT_RGBA, VEK_TYPE_US); }
void BM_OpenCv_Resize_RgbaF(benchmark::State& s) { resize_half(s, VEK_FORMAT_RGBA, VEK_TYPE_F); }
void BM_OpenCv_Resize_GreyUc(benchmark::State& s) { resize_half(s, VEK_FORMAT_GL, VEK_TYPE_UC); }

// The masked rules on RGBA float: range 0 bit mode (threshold 2), 1 count mode, 2 complete blocks only.
void BM_Halve_Masked_RgbaF(benchmark::State& state) {
    Vek_Image* source = frame(VEK_FORMAT_RGBA, VEK_TYPE_F);
    Vek_Image* mask = stripes_mask();
    // Argument 0 gives mode 0 with threshold 2, argument 1 mode 1 with threshold 2, and argument 2
    // mode 0 with threshold 4, which is all four pixels of a 2x2 block.
    const int32_t mode = state.range(0) == 1 ? 1 : 0;
    const uint32_t threshold = state.range(0) == 2 ? 4 : 2;
    // Passed by address and kept across iterations, so what the first call stores here is handed
    // back to the later ones and freed once after the loop.
    Vek_Image* half = nullptr;
    Vek_Image* half_mask = nullptr;
    for (auto _ : state) {
        halve_size(source, mask, mode, threshold, &half, &half_mask, 2);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
    vek_image_free_va(source, mask, half, half_mask, nullptr);
}

void BM_Pyramid6_RgbaUc(benchmark::State& state) {
    Vek_Image* source = frame(VEK_FORMAT_RGBA, VEK_TYPE_UC);
    for (auto _ : state) {
        // Has to start as null in each iteration, because the pyramid of the previous one has been
        // freed. Building and freeing are both timed; the OpenCV loop likewise allocates its
        // levels anew.
        Vek_ImagePyramid* pyramid = nullptr;
        vek_image_pyramid_build(source, nullptr, 6, 0, 4, nullptr, nullptr, &pyramid);
        vek_image_pyramid_free(pyramid, 6, 0);
    }
    vek_image_free(source);
}

void BM_OpenCv_ResizeLoop6_RgbaUc(benchmark::State& state) {
    cv::setNumThreads(1);
    Vek_Image* source = frame(VEK_FORMAT_RGBA, VEK_TYPE_UC);
    for (auto _ : state) {
        cv::Mat level = as_mat(source);
        // Five resizes make six levels with the source counted: 3840x2160, 1920x1080, 960x540,
        // 480x270, 240x135 and 120x67, where the last height is rounded down.
        for (int i = 1; i < 6; ++i) {
            cv::Mat next;
            cv::resize(level, next, cv::Size(level.cols / 2, level.rows / 2), 0, 0, cv::INTER_AREA);
            // Only the header is replaced. The previous level's buffer is released, and the source
            // pixels that the first header pointed at stay untouched.
            level = next;
        }
        benchmark::DoNotOptimize(level.data);
    }
    vek_image_free(source);
}

void BM_ExtractChannel_RgbaUc(benchmark::State& state) {
    Vek_Image* source = frame(VEK_FORMAT_RGBA, VEK_TYPE_UC);
    // The untimed first call provides the one-channel output for the loop; the window from 0, 0
    // covers the whole frame.
    Vek_Image* green = vek_image_extract_channel_q(source, VEK_CHANNEL_GREEN, 0, 0, kHeight, kWidth, nullptr);
    for (auto _ : state) {
        vek_image_extract_channel_q(source, VEK_CHANNEL_GREEN, 0, 0, kHeight, kWidth, green);
        benchmark::ClobberMemory();
    }
    vek_image_free_va(source, green, nullptr);
}

void BM_OpenCv_ExtractChannel_RgbaUc(benchmark::State& state) {
    cv::setNumThreads(1);
    Vek_Image* source = frame(VEK_FORMAT_RGBA, VEK_TYPE_UC);
    const cv::Mat mat = as_mat(source);
    cv::Mat green;
    for (auto _ : state) {
        cv::extractChannel(mat, green, 1);
        benchmark::ClobberMemory();
    }
    vek_image_free(source);
}

void BM_InsertChannel_RgbaUc(benchmark::State& state) {
    Vek_Image* target = frame(VEK_FORMAT_RGBA, VEK_TYPE_UC);
    Vek_Image* grey = frame(VEK_FORMAT_GL, VEK_TYPE_UC);
    for (auto _ : state) {
        vek_image_insert_channel(grey, VEK_CHANNEL_INTENSITY, target, VEK_CHANNEL_GREEN);
        benchmark::ClobberMemory();
    }
    vek_image_free_va(target, grey, nullptr);
}

void BM_OpenCv_InsertChannel_RgbaUc(benchmark::State& state) {
    cv::setNumThreads(1);
    Vek_Image* target = frame(VEK_FORMAT_RGBA, VEK_TYPE_UC);
    Vek_Image* grey = frame(VEK_FORMAT_GL, VEK_TYPE_UC);
    cv::Mat mat = as_mat(target);
    for (auto _ : state) {
        // mat shares the target's memory, so the channel lands in the image itself. Channel 1 is
        // green, counted from 0 in RGBA order.
        cv::insertChannel(as_mat(grey), mat, 1);
        benchmark::ClobberMemory();
    }
    vek_image_free_va(target, grey, nullptr);
}

void BM_FillChannel_RgbaUc(benchmark::State& state) {
    Vek_Image* target = frame(VEK_FORMAT_RGBA, VEK_TYPE_UC);
    Vek_Pixel value{};
    // Only the first element is set, as a single channel is filled; 255 is the largest 8-bit
    // value, the same constant as in the mixChannels peer.
    value.value.uc[0] = 255;
    for (auto _ : state) {
        vek_image_fill_channel_const(target, VEK_CHANNEL_ALPHA, &value);
        benchmark::ClobberMemory();
    }
    vek_image_free(target);
}

// mixChannels from a one-channel constant image into alpha: OpenCV's way of setting one channel.
void BM_OpenCv_MixChannels_RgbaUc(benchmark::State& state) {
    cv::setNumThreads(1);
    Vek_Image* target = frame(VEK_FORMAT_RGBA, VEK_TYPE_UC);
    cv::Mat mat = as_mat(target);
    const cv::Mat constant(int(kHeight), int(kWidth), CV_8U, cv::Scalar(255));
    // One pair: channel 0 of the constant image goes to channel 3, alpha. The last argument of
    // mixChannels counts pairs, not array elements.
    const int from_to[] = {0, 3};
    for (auto _ : state) {
        cv::mixChannels(&constant, 1, &mat, 1, from_to, 1);
        benchmark::ClobberMemory();
    }
    vek_image_free(target);
}

void BM_AlphaMinMaxMasked_RgbaF(benchmark::State& state) {
    Vek_Image* source = frame(VEK_FORMAT_RGBA, VEK_TYPE_F);
    Vek_Image* mask = stripes_mask();
    Vek_Pixel low{}, high{};
    for (auto _ : state) {
        // Minimum and maximum take a call each, so an iteration includes two searches, whereas the
        // OpenCV peer extracts alpha once and finds both in one call.
        vek_image_get_minimum_channel_value(source, mask, VEK_CHANNEL_ALPHA, &low);
        vek_image_get_maximum_channel_value(source, mask, VEK_CHANNEL_ALPHA, &high);
        benchmark::DoNotOptimize(low);
        benchmark::DoNotOptimize(high);
    }
    vek_image_free_va(source, mask, nullptr);
}

void BM_OpenCv_AlphaMinMaxMasked_RgbaF(benchmark::State& state) {
    cv::setNumThreads(1);
    Vek_Image* source = frame(VEK_FORMAT_RGBA, VEK_TYPE_F);
    const cv::Mat mat = as_mat(source);
    cv::Mat mask(int(kHeight), int(kWidth), CV_8U);
    // The upper bound is exclusive, so the bytes are 0 or 1 and about half the pixels are
    // selected. The pattern differs from stripes_mask, so the extremes found need not agree.
    cv::randu(mask, 0, 2);
    cv::Mat alpha;
    double low = 0, high = 0;
    for (auto _ : state) {
        // minMaxLoc accepts a mask only with one-channel input, so alpha has to be pulled out
        // first, and that step belongs to the measured cost.
        cv::extractChannel(mat, alpha, 3);
        cv::minMaxLoc(alpha, &low, &high, nullptr, nullptr, mask);
        benchmark::DoNotOptimize(low);
    }
    vek_image_free(source);
}

} // namespace

// Each library benchmark is registered just before its OpenCV peer, so the two results print next
// to each other.
BENCHMARK(BM_Halve_RgbaUc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCv_Resize_RgbaUc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Halve_RgbaUs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCv_Resize_RgbaUs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Halve_RgbaF)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCv_Resize_RgbaF)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Halve_GreyUc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCv_Resize_GreyUc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Halve_Masked_RgbaF)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pyramid6_RgbaUc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCv_ResizeLoop6_RgbaUc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractChannel_RgbaUc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCv_ExtractChannel_RgbaUc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertChannel_RgbaUc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCv_InsertChannel_RgbaUc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillChannel_RgbaUc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCv_MixChannels_RgbaUc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlphaMinMaxMasked_RgbaF)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCv_AlphaMinMaxMasked_RgbaF)->Unit(benchmark::kMillisecond);
