// Anamorphic Apply through the stand-in host at 1920x1080, float and 8-bit: a mild lens, whose every pixel
// Newton's method solves, a strong crossed one, whose folds leave pixels to the ray from the centre and the
// search of the lens's own sheet beyond it, and one barrel in both axes, whose search follows both branches of
// a column. Run on one core (taskset) to compare commits.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_host.h"

namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;
const int32_t kDepths[] = {8, 32};

struct Lens {
    const char* name;
    const char* focal;
    double cxx, cxy, cyx, cyy;
};
const Lens kLenses[] = {{"mild", "28.125", -0.08, -0.1, -0.1, -0.12},
                        {"strong crossed", "25", 2, -3, 3, -2},
                        {"barrel both crossed", "30", -3.2, 0.7, -2.2, -2.6}};

// args: depth index, lens index
void BM_AnamorphicApply(benchmark::State& state) {
    const int32_t depth = kDepths[state.range(0)];
    const Lens& l = kLenses[state.range(1)];
    hostsim::Host& h = bench_host::host();
    std::string error;
    const std::pair<const char*, std::string> settings[] = {
        {"Type", "Anamorphic"},        {"FilmBackWidth", "36"},      {"FilmBackHeight", "20.25"},
        {"FocalDistance", l.focal},    {"Size mode", "Comp size"},   {"Operation", "Apply distortion"},
        {"CXX", std::to_string(l.cxx)}, {"CXY", std::to_string(l.cxy)}, {"CYX", std::to_string(l.cyx)},
        {"CYY", std::to_string(l.cyy)}};
    for (const auto& s : settings) h.setParam(s.first, s.second, &error);
    hostsim::FrameSetup setup;
    setup.layerWidth = kWidth, setup.layerHeight = kHeight;
    setup.scribbleOutput = false; // the host's own fill is not the effect's cost
    auto frame = h.prepareFrame(setup, bench_host::smooth_chart(kWidth, kHeight, depth), &error);
    if (!frame || !h.render(*frame)) {
        state.SkipWithError(frame ? frame->message.c_str() : error.c_str());
        return;
    }
    for (auto _ : state) {
        h.render(*frame);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
    state.SetLabel(std::string(l.name) + " rgba" + std::to_string(depth));
}

} // namespace

BENCHMARK(BM_AnamorphicApply)->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMillisecond)->MinTime(0.5);
