// Helpers shared by the image tests: trace capture, pair iteration, padded images, window comparison and
// calling a fill hook with a stored pixel.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "support/vek_trace.h"
#include "vekmath/common/vek_err.h"
#include "vekmath/image/image_pairs.h"

// Window equality and printing for the assertions; global, where argument-dependent lookup finds them.
inline bool operator==(const Vek_ImageWindow& a, const Vek_ImageWindow& b) {
    return a.c0 == b.c0 && a.r0 == b.r0 && a.width == b.width && a.height == b.height;
}

inline std::ostream& operator<<(std::ostream& out, const Vek_ImageWindow& w) {
    return out << "(" << w.c0 << ", " << w.r0 << ", " << w.width << ", " << w.height << ")";
}

namespace image_test {

using vek_test::TraceEntry;
using vek_test::TraceOn;
using vek_test::trace;

inline std::vector<const Vek_ImagePairOps*> all_pairs() {
    std::vector<const Vek_ImagePairOps*> pairs;
    for (uint32_t f = 0; f < VEK_FORMAT_COUNT; ++f)
        for (uint32_t t = 0; t < VEK_TYPE_COUNT; ++t)
            if (const Vek_ImagePairOps* ops = vek_image_pair_ops(f, t, nullptr)) pairs.push_back(ops);
    return pairs;
}

inline std::string pair_name(const Vek_ImagePairOps* ops) {
    return std::to_string(ops->format) + "/" + std::to_string(ops->type);
}

// An image of the pair with `padding` extra bytes on each row, all of it zeroed.
inline Vek_Image* form_padded(uint32_t format, uint32_t type, uint32_t height, uint32_t width, uint32_t padding) {
    const Vek_ImagePairOps* ops = vek_image_pair_ops(format, type, nullptr);
    const uint64_t stride = vek_image_min_stride(format, type, width, 0) + padding;
    Vek_Image* image = ops->form(nullptr, height, width, uint32_t(stride), 1, nullptr, 0, nullptr, 0);
    if (image && image->pix_data) std::memset(image->pix_data, 0, image->pix_data_size);
    return image;
}

inline bool is_grey_family(const Vek_Image* image) {
    return image->format == VEK_FORMAT_GL && image->type != VEK_TYPE_UI10 && image->type != VEK_TYPE_UI12;
}

// Calls the image's fill hook with `pixel` (the stored bytes of one pixel) in the form its family expects.
inline int fill_with(Vek_Image* image, const unsigned char* pixel) {
    if (!is_grey_family(image)) return image->fill_hook(image, pixel);
    auto as = [&](auto value) {
        std::memcpy(&value, pixel, sizeof value);
        return image->fill_hook(image, value);
    };
    switch (image->type) {
    case VEK_TYPE_UC: return as((unsigned char)0);
    case VEK_TYPE_S: return as((short)0);
    case VEK_TYPE_US: return as((unsigned short)0);
    case VEK_TYPE_I: return as(int(0));
    case VEK_TYPE_UI: return as(0u);
    case VEK_TYPE_F: return as(0.0f);
    case VEK_TYPE_D: return as(0.0);
    case VEK_TYPE_P: return as((void*)nullptr);
    case VEK_TYPE_B: return as(int(0));
    default: ADD_FAILURE() << "not a grey-family type"; return 0;
    }
}

} // namespace image_test
