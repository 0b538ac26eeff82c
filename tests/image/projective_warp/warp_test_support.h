// Helpers shared by the warp tests: owned images with offsets, typed row access, bits, and cameras.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "support/vek_trace.h"
#include "vekmath/image/image_defs.h"
#include "vekmath/vision/camera_linear.h"

namespace warp_test {

struct ImageDeleter {
    void operator()(Vek_Image* image) const { vek_image_free(image); }
};
using ImagePtr = std::unique_ptr<Vek_Image, ImageDeleter>;

// A zeroed image of the pair, placed at (col_offset, row_offset) in the parent grid.
inline ImagePtr make_image(uint32_t format, uint32_t type, uint32_t height, uint32_t width, int32_t col_offset = 0,
                           int32_t row_offset = 0) {
    const uint64_t stride = vek_image_min_stride(format, type, width, 0);
    Vek_Image* image =
        vek_image_form_gen(nullptr, format, type, height, width, uint32_t(stride), 1, nullptr, 0, nullptr, 0);
    EXPECT_NE(image, nullptr);
    if (!image) return ImagePtr();
    if (image->pix_data) std::memset(image->pix_data, 0, image->pix_data_size);
    image->col_offset = col_offset;
    image->row_offset = row_offset;
    return ImagePtr(image);
}

template <class T> T* row(const Vek_Image* image, uint32_t r) { return reinterpret_cast<T*>(image->rows[r]); }

inline bool bit(const Vek_Image* image, uint32_t r, uint32_t c) {
    return (image->bit_rows[r].data[c >> 5] >> (c & 31)) & 1u;
}
inline void set_bit(Vek_Image* image, uint32_t r, uint32_t c, bool on) {
    uint32_t& word = image->bit_rows[r].data[c >> 5];
    word = on ? (word | (1u << (c & 31))) : (word & ~(1u << (c & 31)));
}
inline void fill_bits(Vek_Image* image, bool on) {
    for (uint32_t r = 0; r < image->height; ++r)
        for (uint32_t c = 0; c < image->width; ++c) set_bit(image, r, c, on);
}

inline Vek_Camera linear_camera(double zh, double fx, double fy, double x0, double y0) {
    Vek_Camera camera{};
    EXPECT_TRUE(vek_camera_build_linear(&camera, zh, fx, fy, x0, y0));
    return camera;
}

// The bytes of an image's pixels, row by row without padding.
inline std::string pixel_bytes(const Vek_Image* image) {
    const uint64_t row_bytes = vek_image_min_stride(image->format, image->type, image->width, 1);
    std::string bytes;
    for (uint32_t r = 0; r < image->height; ++r)
        bytes.append(reinterpret_cast<const char*>(image->rows[r]), row_bytes);
    return bytes;
}

// The first byte at which two byte strings differ, or -1 when they are equal (a readable failure for large images).
inline long first_difference(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return long(std::min(a.size(), b.size()));
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return long(i);
    return -1;
}

} // namespace warp_test
