// What the camera-model tests share: one point operation of a camera chosen by number, and ST-map images.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

#include "vekmath/image/image_defs.h"

// Operation `op` of `cam` on `in`: 0 project (no Jacobians), 1 back-project, 2 add distortion, 3 remove
// distortion. Returns the operation's result.
template <class Camera, class Vector3>
int call_point_operation(const Camera& cam, int op, const Vector3* in, Vector3* out, int* error) {
    switch (op) {
    case 0: return cam.point_project(&cam, in, out, nullptr, nullptr, nullptr, error);
    case 1: return cam.point_backproject(&cam, in, out, nullptr, error);
    case 2: return cam.point_add_distortion(&cam, in, out, nullptr, error);
    default: return cam.point_remove_distortion(&cam, in, out, nullptr, error);
    }
}

struct MapImageDeleter {
    void operator()(Vek_Image* image) const { vek_image_free(image); }
};
using MapImagePtr = std::unique_ptr<Vek_Image, MapImageDeleter>;

// A three-channel map of w x h pixels whose pixel (i, j) holds value(i, j) = (s, t) as raw elements of `type`
// (us, float or double), the third element 7.
inline MapImagePtr make_st_map(uint32_t format, uint32_t type, uint32_t w, uint32_t h,
                               const std::function<std::pair<double, double>(uint32_t, uint32_t)>& value) {
    const uint64_t stride = vek_image_min_stride(format, type, w, 0);
    Vek_Image* map = vek_image_form_gen(nullptr, format, type, h, w, uint32_t(stride), 1, nullptr, 0, nullptr, 0);
    EXPECT_NE(map, nullptr);
    const size_t element = type == VEK_TYPE_US ? 2 : type == VEK_TYPE_F ? 4 : 8;
    for (uint32_t j = 0; j < h && map; ++j)
        for (uint32_t i = 0; i < w; ++i) {
            const auto v = value(i, j);
            const double e[3] = {v.first, v.second, 7};
            for (int k = 0; k < 3; ++k) {
                unsigned char* at = map->rows[j] + (3 * i + k) * element;
                if (type == VEK_TYPE_US) {
                    const uint16_t u = uint16_t(e[k]);
                    std::memcpy(at, &u, 2);
                } else if (type == VEK_TYPE_F) {
                    const float f = float(e[k]);
                    std::memcpy(at, &f, 4);
                } else {
                    std::memcpy(at, &e[k], 8);
                }
            }
        }
    return MapImagePtr(map);
}

// A smooth RGB map in fractions of the image, rows centred on `row_centre` over `row_span` pixels, with pixel
// (bad_i, bad_j) far beyond the image (not finite in float; the top of the range in us).
inline MapImagePtr smooth_st_map(uint32_t type, uint32_t w, uint32_t h, double row_centre, double row_span,
                                 uint32_t bad_i, uint32_t bad_j) {
    const double scale = type == VEK_TYPE_US ? 65535 : 1;
    return make_st_map(VEK_FORMAT_RGB, type, w, h, [=](uint32_t i, uint32_t j) {
        double s = 0.5 + (double(i) - 150) / 400 + 0.01 * std::sin(j * 0.3);
        double t = 0.5 + (double(j) - row_centre) / row_span + 0.01 * std::cos(i * 0.2);
        if (i == bad_i && j == bad_j) s = type == VEK_TYPE_US ? 1 : 1e300;
        if (type == VEK_TYPE_US) {
            s = std::min(65535.0, std::max(0.0, s * scale));
            t = std::min(65535.0, std::max(0.0, t * scale));
        }
        return std::make_pair(s, t);
    });
}
