// How long a field write waits for another process that takes and lets go of a whole-file lock over and over: the
// wait's tail (median, 99th percentile, worst), which a mean hides. Each iteration is one field write (alternate
// fields of a 64x48 PNG) through one descriptor while the other process holds its lock for `hold` microseconds and
// takes it again after `gap` (0: at once), through a classic lock or an open file description lock; the writing
// process's only thread, or beside an idle thread (whose process the write cannot wait in alone).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "vekmath/image/image_defs.h"
#include "vekmath/image/io/image_io.h"

namespace {

using Clock = std::chrono::steady_clock;

void spin_for(long us) {
    const Clock::time_point until = Clock::now() + std::chrono::microseconds(us);
    while (Clock::now() < until) {}
}

Vek_Image* filled(uint32_t height, uint32_t width, unsigned char value) {
    Vek_Image* image =
        vek_image_form_gen(nullptr, VEK_FORMAT_RGB, VEK_TYPE_UC, height, width, width * 3, 1, nullptr, 0, nullptr, 0);
    for (uint32_t r = 0; r < height; ++r) std::memset(image->rows[r], value, size_t(width) * 3);
    return image;
}

// The other process: takes the whole file's write lock, holds it `hold_us` (spinning), lets go, waits `gap_us`.
pid_t relocker(const std::string& path, bool ofd, long hold_us, long gap_us) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t other = fork();
    if (other == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        struct flock lock = {};
        lock.l_whence = SEEK_SET;
        bool told = false;
        for (;;) {
            lock.l_type = F_WRLCK;
            if (fcntl(fd, ofd ? F_OFD_SETLKW : F_SETLKW, &lock) != 0) continue;
            if (!told) told = write(ready[1], "x", 1) == 1;
            spin_for(hold_us);
            lock.l_type = F_UNLCK;
            fcntl(fd, ofd ? F_OFD_SETLK : F_SETLK, &lock);
            if (gap_us) spin_for(gap_us);
        }
    }
    char x;
    const bool held = other > 0 && read(ready[0], &x, 1) == 1;
    close(ready[0]);
    close(ready[1]);
    return held ? other : -1;
}

void BM_FieldWriteBesideRelocker(benchmark::State& state) {
    const bool ofd = state.range(0) != 0;
    const long hold_us = long(state.range(1)), gap_us = long(state.range(2));
    const bool beside_a_thread = state.range(3) != 0;
    char folder[] = "/tmp/bench_field_lock_XXXXXX";
    if (!mkdtemp(folder)) return state.SkipWithError("no scratch folder");
    const std::string path = std::string(folder) + "/frame.png";
    constexpr uint32_t kH = 48, kW = 64;
    Vek_Image* frame = filled(kH, kW, 0);
    Vek_ImageWriteControl control;
    vek_image_write_control_init(&control, VEK_PNG_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_UC);
    vek_image_write(path.c_str(), VEK_PNG_FORMAT, frame, &control);
    Vek_Image* field = filled(kH / 2, kW, 7);
    control.single_field = 1;
    const pid_t other = relocker(path, ofd, hold_us, gap_us);
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    int idle_until[2] = {-1, -1};
    std::thread idle;
    if (beside_a_thread && pipe(idle_until) == 0)
        idle = std::thread([&] {
            char x;
            (void)!read(idle_until[0], &x, 1);
        });
    std::vector<double> took;
    int refused = 0;
    for (auto _ : state) {
        control.upper_field = took.size() % 2 == 0;
        const Clock::time_point start = Clock::now();
        refused += vek_image_write_fd(fd, path.c_str(), VEK_PNG_FORMAT, field, &control) != 1;
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        took.push_back(seconds);
        state.SetIterationTime(seconds);
    }
    if (idle.joinable()) {
        close(idle_until[1]);
        idle.join();
        close(idle_until[0]);
    }
    if (other > 0) {
        kill(other, SIGKILL);
        waitpid(other, nullptr, 0);
    }
    close(fd);
    unlink(path.c_str());
    rmdir(folder);
    vek_image_free(frame);
    vek_image_free(field);
    if (other < 0) return state.SkipWithError("the other process took no lock");
    std::sort(took.begin(), took.end());
    const auto at = [&](double share) { return 1e3 * took[std::min(took.size() - 1, size_t(share * took.size()))]; };
    state.counters["median_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    state.counters["worst_ms"] = 1e3 * took.back();
    state.counters["refused"] = refused;
}

} // namespace

// {open file description lock?, hold us, gap us, beside a thread?}
BENCHMARK(BM_FieldWriteBesideRelocker)
    ->ArgNames({"ofd", "hold_us", "gap_us", "thread"})
    ->ArgsProduct({{0}, {1000}, {0, 10}, {0, 1}})
    ->ArgsProduct({{1}, {1000}, {0}, {0, 1}})
    ->ArgsProduct({{0}, {10000}, {50}, {0, 1}})
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
