// Image convolution along rows (x) and columns (y): the mask shortening and routing of the two dispatchers,
// and the members, written once over the axis and a (input format, result format, kind) table.
#include <algorithm>
#include <limits>

#include "vekmath/common/vek_err.h"
#include "vekmath/image/image_access.h"
#include "vekmath/image/image_channel_detail.h"
#include "vekmath/vision/convolve1D.h"
#include "vekmath/vision/convolve1D_image_detail.h"

namespace {

using namespace vek_conv_image;

const char* const kModule = "vision\\convolve1D";

void* refuse(const char* name, int code, int line) {
    vek_err_raise(name, code, kModule, line);
    return nullptr;
}

void* pass_up(const char* name, int line) {
    vek_err_pass(name, kModule, line);
    return nullptr;
}

// The mask type the array form of the element type reads; 0 for element types no member handles.
uint32_t mask_type_for(uint32_t type) {
    switch (type) {
    case VEK_TYPE_UC:
    case VEK_TYPE_US:
    case VEK_TYPE_UI:
    case VEK_TYPE_F: return VEK_TYPE_F;
    case VEK_TYPE_I: return VEK_TYPE_I;
    case VEK_TYPE_D: return VEK_TYPE_D;
    default: return 0;
    }
}

// Bytes [first, end) that the image's rows reach.
struct Span {
    uintptr_t first, end;
};

Span pixel_span(const Vek_Image* image) {
    Span span{std::numeric_limits<uintptr_t>::max(), 0};
    if (!image->rows) return span;
    const uint64_t row_bytes = vek_image_min_stride(image->format, image->type, image->width, 0);
    for (uint32_t r = 0; r < image->height; ++r) {
        const auto at = reinterpret_cast<uintptr_t>(image->rows[r]);
        if (!at) continue;
        span.first = std::min(span.first, at);
        span.end = std::max<uintptr_t>(span.end, at + row_bytes);
    }
    return span;
}

// The result would write pixels that the input still reads.
bool shares_pixels(const Vek_Image* image, const Vek_Image* result) {
    if (!result) return false;
    if (result == image) return true;
    const Span in = pixel_span(image);
    if (in.first >= in.end) return false;
    Span out = pixel_span(result);
    if (result->pix_data) {
        const auto block = reinterpret_cast<uintptr_t>(result->pix_data);
        out.first = std::min(out.first, block);
        out.end = std::max<uintptr_t>(out.end, block + std::max<uint64_t>(result->pix_data_size,
                                                                          uint64_t(result->height) * result->stride));
    }
    return out.first < in.end && in.first < out.end;
}

struct MemberTable {
#define VEK_MEMBER_FIELD(suffix, ...) Member suffix;
    VEK_IMAGE_CONVOLVE_MEMBERS(VEK_MEMBER_FIELD)
#undef VEK_MEMBER_FIELD
};

#define VEK_MEMBER_X(suffix, ...) image_convolve1Dx_##suffix,
#define VEK_MEMBER_Y(suffix, ...) image_convolve1Dy_##suffix,
const MemberTable kMembers[2] = {{VEK_IMAGE_CONVOLVE_MEMBERS(VEK_MEMBER_X)},
                                 {VEK_IMAGE_CONVOLVE_MEMBERS(VEK_MEMBER_Y)}};
#undef VEK_MEMBER_X
#undef VEK_MEMBER_Y

// The member of (format, selector), or null with the refusal's code.
Member route(Axis axis, uint32_t format, int32_t channel, int* code) {
    *code = 0;
    const bool one_colour = channel >= VEK_CHANNEL_RED && channel <= VEK_CHANNEL_BLUE;
    const bool vector = channel >= VEK_CHANNEL_X && channel <= VEK_CHANNEL_Z;
    const int table = axis == Axis::x ? 0 : 1;
    switch (format) {
    case VEK_FORMAT_GL:
        if (channel == VEK_CHANNEL_INTENSITY || channel == VEK_CHANNEL_ALL) return kMembers[table].gl_gl;
        if (vector) return kMembers[table].gl_v3D;
        break;
    case VEK_FORMAT_RGB:
        if (one_colour) return kMembers[table].rgb_gl;
        if (channel == VEK_CHANNEL_ALL) return kMembers[table].rgb_rgb;
        break;
    case VEK_FORMAT_BGR:
        if (one_colour) return kMembers[table].bgr_gl;
        if (channel == VEK_CHANNEL_ALL) return kMembers[table].bgr_bgr;
        break;
    case VEK_FORMAT_RGBA:
        if (one_colour || channel == VEK_CHANNEL_ALPHA) return kMembers[table].rgba_gl;
        if (channel == VEK_CHANNEL_COLOUR || channel == VEK_CHANNEL_ALL) return kMembers[table].rgba_rgba;
        break;
    case VEK_FORMAT_BGRA:
        if (one_colour || channel == VEK_CHANNEL_ALPHA) return kMembers[table].bgra_gl;
        if (channel == VEK_CHANNEL_COLOUR || channel == VEK_CHANNEL_ALL) return kMembers[table].bgra_bgra;
        break;
    case VEK_FORMAT_VFIELD3D:
        if (vector) return kMembers[table].v3D_gl;
        if (channel == VEK_CHANNEL_ALL) return kMembers[table].v3D_v3D;
        break;
    default: *code = VEK_ERR_ILLEGAL_IMAGE_FORMAT; return nullptr;
    }
    *code = VEK_ERR_ILLEGAL_CHANNEL;
    return nullptr;
}

Vek_Image* convolve_image(Axis axis, const Vek_Image* image, int32_t channel, int32_t edge_mode,
                          const Vek_Mask1D* mask, Vek_Image* result) {
    const char* const name = axis == Axis::x ? "vek_image_convolve1Dx_q" : "vek_image_convolve1Dy_q";
    if (!image || !mask || !mask->data)
        return static_cast<Vek_Image*>(refuse(name, VEK_ERR_ILLEGAL_ARGUMENT, __LINE__));
    // The mask is read as the element type's array form reads it, and must have a centre.
    const uint32_t expected = mask_type_for(image->type);
    if ((expected && mask->type != expected) || mask->size % 2 == 0)
        return static_cast<Vek_Image*>(refuse(name, VEK_ERR_ILLEGAL_TYPE, __LINE__));
    if (shares_pixels(image, result)) return static_cast<Vek_Image*>(refuse(name, VEK_ERR_INCOMPATIBLE, __LINE__));
    // Other element types (one bit among them) go on to the member, which refuses them as along x.
    if (axis == Axis::y && convolved_type(image->type) && !evenly_spaced(image))
        return static_cast<Vek_Image*>(refuse(name, VEK_ERR_INCOMPATIBLE, __LINE__));

    // A mask not shorter than the convolved length is cut to the largest odd size that fits.
    const uint32_t length = axis == Axis::x ? image->width : image->height;
    Vek_Mask1D* shortened = nullptr;
    if (length > 0 && mask->size >= length) {
        if (mask->format != VEK_MASK1D_SYMMETRIC || mask->type != VEK_TYPE_F)
            return static_cast<Vek_Image*>(refuse(name, VEK_ERR_ILLEGAL_CHANNEL, __LINE__));
        shortened = vek_mask1D_form_gen(nullptr, mask->format, mask->type, nullptr, mask->size);
        if (!shortened || !vek_mask1D_copy_q(mask, shortened)) {
            vek_mask1D_free(shortened);
            return static_cast<Vek_Image*>(pass_up(name, __LINE__));
        }
        shortened->size = 2 * ((length - 1) / 2) + 1;
    }
    int code = 0;
    const Member member = route(axis, image->format, channel, &code);
    Vek_Image* out = nullptr;
    if (!member) {
        refuse(name, code, __LINE__);
    } else {
        out = member(image, channel, edge_mode, shortened ? shortened : mask, result);
        if (!out) pass_up(name, __LINE__);
    }
    vek_mask1D_free(shortened);
    return out;
}

} // namespace

Vek_Image* vek_image_convolve1Dx_q(const Vek_Image* image, int32_t channel, int32_t edge_mode, const Vek_Mask1D* mask,
                                   Vek_Image* result) {
    return convolve_image(Axis::x, image, channel, edge_mode, mask, result);
}

Vek_Image* vek_image_convolve1Dy_q(const Vek_Image* image, int32_t channel, int32_t edge_mode, const Vek_Mask1D* mask,
                                   Vek_Image* result) {
    return convolve_image(Axis::y, image, channel, edge_mode, mask, result);
}
