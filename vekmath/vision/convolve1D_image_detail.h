// Shared by the image convolution's dispatchers and members: the axis, the member signature and the row
// spacing the column convolution relies on.
#pragma once

#include <cstdint>

#include "vekmath/image/image_defs.h"
#include "vekmath/vision/mask1D.h"

namespace vek_conv_image {

enum class Axis { x, y };

typedef Vek_Image* (*Member)(const Vek_Image*, int32_t, int32_t, const Vek_Mask1D*, Vek_Image*);

// Element types that some member convolves, whole bytes each; the members refuse every other type.
inline bool convolved_type(uint32_t type) {
    return type == VEK_TYPE_UC || type == VEK_TYPE_US || type == VEK_TYPE_I || type == VEK_TYPE_UI ||
           type == VEK_TYPE_F || type == VEK_TYPE_D;
}

// Rows at the first row's address plus i times the stride, the stride a whole number of elements: the
// column convolution steps through the pixels by the stride. Only asked of convolved element types.
inline bool evenly_spaced(const Vek_Image* image) {
    if (image->height == 0) return true;
    if (!image->rows) return false;
    const uint64_t element = vek_image_pixel_size(VEK_FORMAT_GL, image->type);
    if (element == 0 || image->stride % element != 0) return false;
    for (uint32_t r = 1; r < image->height; ++r)
        if (image->rows[r] != image->rows[0] + uint64_t(r) * image->stride) return false;
    return true;
}

} // namespace vek_conv_image
