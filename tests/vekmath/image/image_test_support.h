// Helpers shared by the image tests: trace capture, pair iteration and calling a fill hook with a stored pixel.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vekmath/common/vek_err.h"
#include "vekmath/image/image_pairs.h"

namespace image_test {

// Keeps registrations on the trace instead of printing them, for the life of the object.
struct TraceOn {
    TraceOn() {
        vek_err_flush_trace();
        vek_err_set_trace(1);
    }
    ~TraceOn() { vek_err_set_trace(0); }
};

struct TraceEntry {
    std::string name;
    int code;
    std::string message;
    int number;
};

// The trace, newest first.
inline std::vector<TraceEntry> trace() {
    std::vector<TraceEntry> entries;
    for (int n = 1; n <= vek_err_get_error_count(); ++n) {
        const char* name = nullptr;
        const char* message = nullptr;
        int code = 0;
        int number = 0;
        vek_err_get_error(n, &name, &code, nullptr, nullptr, &message, &number);
        entries.push_back({name ? name : "", code, message ? message : "", number});
    }
    return entries;
}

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
