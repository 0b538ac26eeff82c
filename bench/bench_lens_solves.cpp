// 2-Parameter "Apply distortion" frames through the bare warp: each output pixel's undistorted point solved per
// frame, for strong lenses (a strong K2, the moustache lens with its fold inside the frame) and an ordinary one,
// at HD and 4K DCI, 8-bit and float RGBA. The film back is 36 wide, of the frame's aspect.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/projective_warp/projective_warp.h"
#include "vekmath/image/image_defs.h"
#include "vekmath/vision/camera.h"
#include "vekmath/vision/camera_linear.h"
#include "vekmath/vision/camera_radial.h"

namespace {

struct Lens {
    const char* name;
    double focal_distance, K1, K2;
};
const Lens kLenses[] = {
    {"strong K2 (K1 0.3 K2 30 F 12)", 12, 0.3, 30},
    {"moustache (K1 0.3 K2 -0.15 F 12)", 12, 0.3, -0.15},
    {"ordinary (K1 -0.1 K2 0.02 F 25)", 25, -0.1, 0.02},
};
struct Size {
    uint32_t width, height;
};
const Size kSizes[] = {{1920, 1080}, {4096, 2160}};

// args: lens index, size index, float samples (0 8-bit, 1 float)
void BM_RadialApply(benchmark::State& state) {
    const Lens& lens = kLenses[state.range(0)];
    const Size size = kSizes[state.range(1)];
    const bool real = state.range(2) == 1;
    const double f = lens.focal_distance * size.width / 36.0; // square pixels: fx = fy
    const double x0 = size.width / 2.0, y0 = size.height / 2.0, zh = size.width / 2.0;
    Vek_Camera distorted{}, pinhole{};
    if (!vek_camera_build_radial_distortion_2(&distorted, zh, f, f, x0, y0, lens.K1, lens.K2) ||
        !vek_camera_build_linear(&pinhole, zh, f, f, x0, y0)) {
        state.SkipWithError("no camera");
        return;
    }
    const uint32_t sample_bytes = real ? 4 : 1, row_bytes = size.width * 4 * sample_bytes;
    const uint64_t bytes = uint64_t(row_bytes) * size.height;
    std::vector<uint8_t> in(bytes), out(bytes);
    for (uint64_t i = 0; i < bytes; ++i) in[i] = uint8_t(i * 2654435761u >> 24); // any picture: the solve costs
    const Vek_Type type = real ? VEK_TYPE_F : VEK_TYPE_UC;
    Vek_Image source{}, result{}, frame{};
    vek_image_form_gen(&source, VEK_FORMAT_RGBA, type, size.height, size.width, row_bytes, 0, in.data(), bytes,
                       nullptr, 0);
    vek_image_form_gen(&result, VEK_FORMAT_RGBA, type, size.height, size.width, row_bytes, 0, out.data(), bytes,
                       nullptr, 0);
    frame.format = VEK_FORMAT_RGBA, frame.type = type, frame.width = size.width, frame.height = size.height;
    const Vek_Matrix33 identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (auto _ : state) {
        bImageProjectiveWarp(&frame, nullptr, &distorted, &source, nullptr, &pinhole, &identity, nullptr, &result,
                             nullptr, nullptr, nullptr, 0);
        benchmark::ClobberMemory();
    }
    vek_image_free(&source);
    vek_image_free(&result);
    state.SetItemsProcessed(int64_t(state.iterations()) * size.width * size.height);
    state.SetLabel(std::string(lens.name) + " " + std::to_string(size.width) + "x" + std::to_string(size.height) +
                   (real ? " float" : " 8-bit"));
}

BENCHMARK(BM_RadialApply)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

} // namespace
