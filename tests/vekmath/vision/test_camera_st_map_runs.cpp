// The ST-map camera's runs, four-point and eight-point (AVX2) lanes, against its per-point operations: points
// mostly inside the map, so that whole groups take the lanes' fast reads, with points on and beyond its edges,
// a map pixel that is not finite, positions that are not numbers and depths of zero between them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "camera_test_support.h"
#include "vekmath/image/image_defs.h"
#include "vekmath/vision/camera_model.h"
#include "vekmath/vision/camera_st_map.h"

namespace {

constexpr uint32_t kMapW = 301, kMapH = 67;

// A smooth map of the element type with one pixel far beyond the image (not finite in float).
MapImagePtr make_map(uint32_t type) { return smooth_st_map(type, kMapW, kMapH, 33, 90, 40, 20); }

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0 || (a != a && b != b); }

TEST(CameraStMapRuns, BothLaneWidthsEqualThePerPointOperation) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::mt19937 random(515);
    for (const uint32_t type : {VEK_TYPE_F, VEK_TYPE_US, VEK_TYPE_D}) {
        MapImagePtr map = make_map(type), back = make_map(type);
        Vek_Camera_f c{};
        // The principal point off the map's centre by a fraction: map positions are not pixel centres.
        ASSERT_NE(vek_cameraf_build_ST_map(&c, 1.5f, 400, 300, 140.3f, 35.7f, map.get(), back.get()), 0);
        // Image positions whose map positions lie from a few pixels before the map to a few beyond.
        const float left = c.x0 - kMapW / 2.0f, top = c.y0 - kMapH / 2.0f;
        std::uniform_real_distribution<float> across(-3, kMapW + 3), down(-3, kMapH + 3), inner(1, kMapW - 2);
        // Odd trials walk along a map row, column after column, as the warp's pixel centres do.
        int wide_points = 0;
        for (const bool remove : {true, false}) {
            const Vek_CameraRun_f narrow =
                remove ? vek_cameraf_remove_distortion_run(&c, false) : vek_cameraf_add_distortion_run(&c, false);
            const Vek_CameraRun_f wide =
                remove ? vek_cameraf_remove_distortion_run(&c, true) : vek_cameraf_add_distortion_run(&c, true);
            ASSERT_NE(narrow, nullptr);
            if (__builtin_cpu_supports("avx2")) {
                EXPECT_NE(wide, narrow) << "type " << type;
            }
            for (const Vek_CameraRun_f run : {narrow, wide}) {
                if (run == wide && wide == narrow) continue; // no AVX2 here
                for (int trial = 0; trial < 60; ++trial) {
                    const int n = trial < 20 ? trial : int(random() % 300);
                    std::vector<float> x(n), y(n), z(n);
                    std::vector<uint8_t> active(n);
                    std::vector<int> code(n, -12345);
                    for (int i = 0; i < n; ++i) {
                        // A walk along a map row as the warp makes it, and now and then something else.
                        const uint32_t pick = random() % 40;
                        const float walk = float(1 + (i + trial) % (kMapW - 3)) + 0.25f * float(trial % 4);
                        x[i] = left + (pick < 30 ? (trial % 2 ? walk : inner(random)) : across(random));
                        y[i] = top + (pick < 30 ? float(1 + trial % (kMapH - 2)) + 0.25f : down(random));
                        z[i] = pick == 31 ? 0.0f : pick == 32 ? 0.75f : c.zh;
                        if (pick == 33) x[i] = nan;
                        if (pick == 34) y[i] = -inf;
                        if (pick == 35) x[i] = 3e9f;
                        if (pick == 36) y[i] = top + 20.5f, x[i] = left + 40.5f; // beside the pixel beyond the image
                        active[i] = trial % 3 != 0 || random() % 8 != 0;
                    }
                    const std::vector<float> x_in = x, y_in = y, z_in = z;
                    run(&c, n, x.data(), y.data(), z.data(), active.data(), code.data());
                    for (int i = 0; i < n; ++i) {
                        const std::string where = std::string(run == wide ? "wide " : "narrow ") +
                                                  (remove ? "remove" : "add") + " type " + std::to_string(type) +
                                                  " point " + std::to_string(i);
                        if (!active[i]) {
                            ASSERT_EQ(code[i], -12345) << where;
                            continue;
                        }
                        Vek_Vector3_f p{x_in[i], y_in[i], z_in[i]};
                        int slot = 0;
                        const int ok = remove ? c.point_remove_distortion(&c, &p, &p, nullptr, &slot)
                                              : c.point_add_distortion(&c, &p, &p, nullptr, &slot);
                        if (!ok) p = Vek_Vector3_f{x_in[i], y_in[i], z_in[i]};
                        ASSERT_EQ(code[i], ok ? 0 : slot) << where;
                        ASSERT_TRUE(same_bits(x[i], p.x) && same_bits(y[i], p.y) && same_bits(z[i], p.z))
                            << where << ": run (" << x[i] << ", " << y[i] << ", " << z[i] << "), point (" << p.x
                            << ", " << p.y << ", " << p.z << ")";
                        wide_points += run == wide;
                    }
                }
            }
        }
        if (__builtin_cpu_supports("avx2")) {
            EXPECT_GT(wide_points, 1000) << "type " << type;
        }
    }
}

} // namespace
