// Fill and copy of a UHD frame through the image hooks, against memset and memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>

#include "vekmath/image/image_defs.h"

namespace {

constexpr uint32_t kWidth = 3840;
constexpr uint32_t kHeight = 2160;

// The memset writes the whole buffer before a caller starts timing, so first-touch page faults
// stay out of the loops. The caller owns the image and has to free it.
Vek_Image* frame(Vek_Type type) {
    const uint32_t stride = uint32_t(vek_image_min_stride(VEK_FORMAT_RGBA, type, kWidth, 0));
    Vek_Image* image = vek_image_form_gen(nullptr, VEK_FORMAT_RGBA, type, kHeight, kWidth, stride, 1, nullptr, 0,
                                          nullptr, 0);
    std::memset(image->pix_data, 0, image->pix_data_size);
    return image;
}

void fill_hook(benchmark::State& state, Vek_Type type) {
    Vek_Image* image = frame(type);
    // Four doubles are passed for float and 8-bit frames alike, so whatever conversion the hook
    // does is part of its measured time.
    double pixel[4] = {0.25, 0.5, 0.75, 1.0};
    for (auto _ : state) {
        image->fill_hook(image, pixel);
        // Makes the compiler assume the pixels are read here; otherwise it could drop stores that
        // nothing later uses.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image->pix_data_size));
    vek_image_free(image);
}

void fill_memset(benchmark::State& state, Vek_Type type) {
    Vek_Image* image = frame(type);
    for (auto _ : state) {
        // memset can only repeat one byte, not a four-value pixel, so this gives the cost of
        // writing the same number of bytes, not the same picture.
        std::memset(image->pix_data, 0x3F, image->pix_data_size);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image->pix_data_size));
    vek_image_free(image);
}

void copy_hook(benchmark::State& state, Vek_Type type) {
    Vek_Image* source = frame(type);
    Vek_Image* destination = frame(type);
    for (auto _ : state) {
        // Source comes first here, while memcpy in the peer takes the destination first.
        source->copy_hook(source, destination);
        benchmark::ClobberMemory();
    }
    // Counts the bytes of one frame, not read plus written, in both copy benchmarks, so their
    // rates compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source->pix_data_size));
    vek_image_free_va(source, destination, nullptr);
}

void copy_memcpy(benchmark::State& state, Vek_Type type) {
    Vek_Image* source = frame(type);
    Vek_Image* destination = frame(type);
    for (auto _ : state) {
        std::memcpy(destination->pix_data, source->pix_data, source->pix_data_size);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source->pix_data_size));
    vek_image_free_va(source, destination, nullptr);
}

} // namespace

// The second argument becomes part of the reported name, as in fill_hook/rgba_f. Each hook is
// followed by its peer on the same type.
BENCHMARK_CAPTURE(fill_hook, rgba_f, VEK_TYPE_F)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fill_memset, rgba_f, VEK_TYPE_F)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fill_hook, rgba_uc, VEK_TYPE_UC)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fill_memset, rgba_uc, VEK_TYPE_UC)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(copy_hook, rgba_f, VEK_TYPE_F)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(copy_memcpy, rgba_f, VEK_TYPE_F)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(copy_hook, rgba_uc, VEK_TYPE_UC)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(copy_memcpy, rgba_uc, VEK_TYPE_UC)->Unit(benchmark::kMillisecond);
