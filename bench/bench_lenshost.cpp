// lenshost as a user runs it, against OpenCV doing the same job in one thread: a UHD float RGBA TIFF plate read,
// its lens removed (initUndistortRectifyMap with fixed-point maps + remap, the peer of "Remove distortion") and
// written uncompressed; and the cost of one more frame of --frames against map + remap into a reused output.
// The peer's radial model is not the effect's lens to the digit: it is the same amount of work, not the same
// picture.
// lenshost runs as a child process, as users run it, so its times include starting, loading the module and
// first touches of its worlds; its peak memory is reported for 1 and 6 frames.
#include <benchmark/benchmark.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kWidth = 3840, kHeight = 2160;
// Film back 36 x 20.25 and focal distance 28.125 give fx = fy = 3000 at UHD, the peer's camera.
constexpr double kFocal = 3000, kX0 = 1920, kY0 = 1080, kK1 = -0.1;
const char* const kPlate = "/tmp/tervo_bench_plate_f32.tif";

const std::vector<int> kUncompressed = {cv::IMWRITE_TIFF_COMPRESSION, 1};

void makePlate() {
    static bool made = false;
    if (made) return;
    cv::Mat plate(kHeight, kWidth, CV_32FC4);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            plate.at<cv::Vec4f>(y, x) = cv::Vec4f(0.5f + 0.4f * std::sin(x * 0.01f), 0.5f + 0.4f * std::cos(y * 0.013f),
                                                  float((x ^ y) & 255) / 255.0f, 1.0f);
    cv::imwrite(kPlate, plate, kUncompressed);
    made = true;
}

// Runs lenshost and answers its wall time in seconds and peak resident memory in KiB; false when it failed.
bool runLenshost(const std::vector<std::string>& extra, double* seconds, long* peakKiB) {
    std::vector<std::string> args = {LENSHOST,
                                     "--module",
                                     TERVO_LENS_MODULE,
                                     "--input",
                                     kPlate,
                                     "--quiet",
                                     "--set",
                                     "Type=1-Parameter",
                                     "--set",
                                     "RadialK1=-0.1",
                                     "--set",
                                     "FilmBackWidth=36",
                                     "--set",
                                     "FilmBackHeight=20.25",
                                     "--set",
                                     "FocalDistance=28.125",
                                     "--set",
                                     "Size mode=Comp size",
                                     "--set",
                                     "Operation=Remove distortion"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, LENSHOST, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid) return false;
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    *peakKiB = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_PlateJob_OpenCV(benchmark::State& state) {
    cv::setNumThreads(1);
    makePlate();
    const cv::Matx33d k(kFocal, 0, kX0 - 0.5, 0, kFocal, kY0 - 0.5, 0, 0, 1);
    const cv::Vec4d dist(kK1, 0, 0, 0);
    for (auto _ : state) {
        cv::Mat plate = cv::imread(kPlate, cv::IMREAD_UNCHANGED), map1, map2, out;
        cv::initUndistortRectifyMap(k, dist, cv::Mat(), k, plate.size(), CV_16SC2, map1, map2);
        cv::remap(plate, out, map1, map2, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        cv::imwrite("/tmp/tervo_bench_opencv_out.tif", out, kUncompressed);
    }
}

void BM_PlateJob_Lenshost(benchmark::State& state) {
    makePlate();
    for (auto _ : state) {
        double seconds = 0;
        long peak = 0;
        if (!runLenshost({"--output", "/tmp/tervo_bench_lenshost_out.tif"}, &seconds, &peak)) {
            state.SkipWithError("lenshost failed");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["peak_MiB"] = double(peak) / 1024;
    }
}

void BM_Frame_OpenCV(benchmark::State& state) {
    cv::setNumThreads(1);
    makePlate();
    const cv::Mat plate = cv::imread(kPlate, cv::IMREAD_UNCHANGED);
    const cv::Matx33d k(kFocal, 0, kX0 - 0.5, 0, kFocal, kY0 - 0.5, 0, 0, 1);
    const cv::Vec4d dist(kK1, 0, 0, 0);
    cv::Mat map1, map2, out;
    auto run = [&] {
        cv::initUndistortRectifyMap(k, dist, cv::Mat(), k, plate.size(), CV_16SC2, map1, map2);
        cv::remap(plate, out, map1, map2, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    };
    run();
    for (auto _ : state) {
        run();
        benchmark::ClobberMemory();
    }
}

// One more frame of --frames: (6 frames - 1 frame) / 5, each run to the end, nothing written.
void BM_Frame_Lenshost(benchmark::State& state) {
    makePlate();
    for (auto _ : state) {
        double one = 0, six = 0;
        long peakOne = 0, peakSix = 0;
        if (!runLenshost({"--frames", "1"}, &one, &peakOne) || !runLenshost({"--frames", "6"}, &six, &peakSix)) {
            state.SkipWithError("lenshost failed");
            return;
        }
        state.SetIterationTime((six - one) / 5);
        state.counters["peak_MiB_1_frame"] = double(peakOne) / 1024;
        state.counters["peak_MiB_6_frames"] = double(peakSix) / 1024;
    }
}

} // namespace

BENCHMARK(BM_PlateJob_OpenCV)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_PlateJob_Lenshost)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2);
BENCHMARK(BM_Frame_OpenCV)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_Frame_Lenshost)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2);
