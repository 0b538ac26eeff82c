// The image convolution members: form or reshape the result, then one array convolution per row (x) or column
// (y) and per convolved channel, written once over the axis and the (input, result, kind) table.
#include <algorithm>
#include <limits>
#include <type_traits>

#include "vekmath/common/vek_err.h"
#include "vekmath/image/image_access.h"
#include "vekmath/image/image_channel_detail.h"
#include "vekmath/vision/convolve1D.h"
#include "vekmath/vision/convolve1D_fast.h"
#include "vekmath/vision/convolve1D_image_detail.h"

namespace {

using namespace vek_conv_image;

// Each member instance fixes axis, input and result format and lane rule at compile time, and
// leaves element type, edge mode and mask to run time. It works out the result's size, forms or
// reshapes the result, shifts its offsets, and only then checks the element type and picks the
// matching sample type for the row or column loop. That loop goes through a short list of lanes,
// start positions inside a pixel, and hands every lane to the array convolution as a strided run.
// Float images with symmetric masks in shrink mode bypass the lanes and are filtered as flat float
// rows.
const char* const kModule = "vision\\convolve1D";

// The enumerators must keep the spelling of the kind column in VEK_IMAGE_CONVOLVE_MEMBERS, because
// the defining macro pastes that word after Kind::.
enum class Kind { whole, colour_or_all, from_channel, into_channel };

// One convolved channel: its element in the input and in the result pixel, and whether samples beyond the
// ends count as zero (alpha, in expand mode).
struct Lane {
    int source;
    int destination;
    bool outside_zero;
};

struct Lanes {
    // Only the first `count` entries are set; the rest stay uninitialised. Four is enough because
    // a lane stands for one element of a pixel.
    Lane lane[4];
    int count = 0;
};

// Turns the selector into lanes. The channel must be one the dispatcher routes to this kind, since
// it is used here without a check; the whole kind never looks at it.
template <uint32_t In, Kind K>
Lanes lanes_of(int32_t channel) {
    Lanes lanes;
    constexpr int kElements = vek_channel::elements_per_pixel(In);
    if constexpr (K == Kind::whole) {
        for (int e = 0; e < kElements; ++e) lanes.lane[lanes.count++] = Lane{e, e, false};
    } else if constexpr (K == Kind::colour_or_all) {
        // With the colour selector the list stops at element 2, so the fourth element is neither
        // read nor written. With the all-channels selector, element 3 is added as the one lane
        // whose outside samples count as zero.
        const int count = channel == VEK_CHANNEL_ALL ? 4 : 3;
        for (int e = 0; e < count; ++e) lanes.lane[lanes.count++] = Lane{e, e, e == 3};
    } else if constexpr (K == Kind::from_channel) {
        lanes.lane[lanes.count++] =
            Lane{vek_channel::channel_position(In, channel), 0, channel == VEK_CHANNEL_ALPHA};
    } else {
        // A grey input has one element, hence source 0; the subtraction needs a channel from
        // VEK_CHANNEL_X to VEK_CHANNEL_Z, giving destinations 0 to 2.
        lanes.lane[lanes.count++] = Lane{0, channel - VEK_CHANNEL_X, false};
    }
    return lanes;
}

// Overloads on the sample type, so that the templated loop in `run` reaches the array form of its
// type by an ordinary call. Source and destination share one type, as no conversion takes place
// between input and result.
inline int array_convolve(const float* s, int32_t ss, int32_t m, int32_t z, float* d, int32_t ds,
                          const Vek_Mask1D* k, int32_t n) {
    return vek_convolve1D_f(s, ss, m, z, d, ds, k, n);
}
inline int array_convolve(const double* s, int32_t ss, int32_t m, int32_t z, double* d, int32_t ds,
                          const Vek_Mask1D* k, int32_t n) {
    return vek_convolve1D_d(s, ss, m, z, d, ds, k, n);
}
inline int array_convolve(const int32_t* s, int32_t ss, int32_t m, int32_t z, int32_t* d, int32_t ds,
                          const Vek_Mask1D* k, int32_t n) {
    return vek_convolve1D_i(s, ss, m, z, d, ds, k, n);
}
inline int array_convolve(const unsigned char* s, int32_t ss, int32_t m, int32_t z, unsigned char* d, int32_t ds,
                          const Vek_Mask1D* k, int32_t n) {
    return vek_convolve1D_uc(s, ss, m, z, d, ds, k, n);
}
inline int array_convolve(const unsigned short* s, int32_t ss, int32_t m, int32_t z, unsigned short* d, int32_t ds,
                          const Vek_Mask1D* k, int32_t n) {
    return vek_convolve1D_us(s, ss, m, z, d, ds, k, n);
}
inline int array_convolve(const uint32_t* s, int32_t ss, int32_t m, int32_t z, uint32_t* d, int32_t ds,
                          const Vek_Mask1D* k, int32_t n) {
    return vek_convolve1D_ui(s, ss, m, z, d, ds, k, n);
}

// Every lane of every pixel, read and written in place: the fast path applies.
bool whole_pixels(const Lanes& lanes, int n_in, int n_out) {
    // A colour-only selection on a four-element pixel has three lanes and fails here. Treating its
    // rows as flat arrays would overwrite the fourth element.
    if (n_in != n_out || lanes.count != n_in) return false;
    for (int l = 0; l < lanes.count; ++l)
        if (lanes.lane[l].source != l || lanes.lane[l].destination != l) return false;
    return true;
}

// Float images, symmetric masks, shrinking mode, every element convolved: rows (x) or output rows (y) at a
// time, several outputs side by side; the same bits as the array calls.
template <Axis A, int N, int NOut>
bool fast_symmetric_float(const Vek_Image* image, const Lanes& lanes, int32_t mode, const Vek_Mask1D* mask,
                          Vek_Image* result, uint32_t count) {
    // False means nothing has been written and the caller must go on to the array calls.
    if (mode != VEK_EDGE_MODE_SHRINK || mask->format != VEK_MASK1D_SYMMETRIC || mask->type != VEK_TYPE_F ||
        mask->size % 2 == 0 || !whole_pixels(lanes, N, NOut))
        return false;
    const auto* v = static_cast<const float*>(mask->data);
    const int64_t h = mask->size / 2;
    if constexpr (A == Axis::x) {
        // A row counts as one flat array of count * N floats, with taps N floats apart so that
        // channels never mix. With 10 pixels and a mask of 3, h is 1 and count is 8: output pixel
        // 0 is centred on pixel 1 and reads pixels 0 to 2, output pixel 7 reads 7 to 9.
        for (uint32_t r = image->height; r-- > 0;) {
            const auto* in = reinterpret_cast<const float*>(image->rows[r]);
            vek_conv_fast::symmetric_outputs(vek_conv_fast::RowTaps{in + h * N, N}, v, h,
                                             reinterpret_cast<float*>(result->rows[r]), int64_t(count) * N);
        }
    } else {
        // Output row j is centred on input row j + h and reaches rows j to j + 2h by stepping the
        // stride from that centre, so the input rows must be evenly spaced. The result is
        // addressed through its own row pointers.
        for (uint32_t j = count; j-- > 0;)
            vek_conv_fast::symmetric_outputs(vek_conv_fast::ColumnTaps{image->rows[j + h], int64_t(image->stride)},
                                             v, h, reinterpret_cast<float*>(result->rows[j]),
                                             int64_t(image->width) * N);
    }
    return true;
}

// Every row (x) or column (y), last first, and in each the lanes in element order. 0 when an array call fails.
template <Axis A, class S, int NIn, int NOut>
int run(const Vek_Image* image, const Lanes& lanes, int32_t mode, const Vek_Mask1D* mask, Vek_Image* result,
        uint32_t count) {
    // An empty result is a success, for example when shrink mode meets an image shorter than the
    // mask. Returning here also keeps the code below from touching row pointers that may not
    // exist.
    if (count == 0 || image->width == 0 || image->height == 0) return 1;
    if constexpr (std::is_same_v<S, float>)
        if (fast_symmetric_float<A, NIn, NOut>(image, lanes, mode, mask, result, count)) return 1;
    if constexpr (A == Axis::x) {
        for (uint32_t r = image->height; r-- > 0;) {
            const S* in = reinterpret_cast<const S*>(image->rows[r]);
            S* out = reinterpret_cast<S*>(result->rows[r]);
            for (int l = 0; l < lanes.count; ++l) {
                const Lane& lane = lanes.lane[l];
                // The stride is the pixel's element count, so a lane at element 1 of a
                // three-element pixel reads elements 1, 4, 7 and so on. Input and result strides
                // differ when a channel moves between a grey and a multi-channel image.
                if (!array_convolve(in + lane.source, NIn, mode, lane.outside_zero, out + lane.destination, NOut,
                                    mask, int32_t(count)))
                    return 0;
            }
        }
    } else {
        // Array strides count elements, not bytes. The division is exact only for strides that are
        // whole multiples of the element size, and the narrowing relies on the range check made in
        // `member`.
        const auto in_step = int32_t(image->stride / sizeof(S));
        const auto out_step = int32_t(result->stride / sizeof(S));
        const S* in = reinterpret_cast<const S*>(image->height ? image->rows[0] : nullptr);
        S* out = reinterpret_cast<S*>(count ? result->rows[0] : nullptr);
        // The 64-bit column index keeps c * NIn and c * NOut from wrapping at 32 bits for very
        // wide images.
        for (uint64_t c = image->width; c-- > 0;) {
            for (int l = 0; l < lanes.count; ++l) {
                const Lane& lane = lanes.lane[l];
                if (!array_convolve(in + c * NIn + lane.source, in_step, mode, lane.outside_zero,
                                    out + c * NOut + lane.destination, out_step, mask, int32_t(count)))
                    return 0;
            }
        }
    }
    return 1;
}

// A vector field on either side narrows the accepted element types in `member`.
bool vector_field_member(uint32_t in, uint32_t out) { return in == VEK_FORMAT_VFIELD3D || out == VEK_FORMAT_VFIELD3D; }

// The convolved length of the result: shrink loses size - 1 samples, expand gains them; an empty input gives
// an empty result.
int64_t result_length(uint64_t length, int32_t mode, int64_t size) {
    // For 10 samples and a mask of 5, shrink gives 6, expand 14 and the other modes 10. For 3
    // samples shrink would give -1, which is raised to 0. The test for zero comes first because
    // expand would otherwise make 4 outputs out of nothing.
    if (length == 0) return 0;
    if (mode == VEK_EDGE_MODE_SHRINK) return std::max<int64_t>(0, int64_t(length) - size + 1);
    if (mode == VEK_EDGE_MODE_EXPAND) return int64_t(length) + size - 1;
    return int64_t(length);
}

template <Axis A, uint32_t In, uint32_t Out, Kind K>
Vek_Image* member(const char* name, const Vek_Image* image, int32_t channel, int32_t mode, const Vek_Mask1D* mask,
                  Vek_Image* result) {
    constexpr int kIn = vek_channel::elements_per_pixel(In);
    constexpr int kOut = vek_channel::elements_per_pixel(Out);
    const int64_t size = mask->size;
    const int64_t length = result_length(A == Axis::x ? image->width : image->height, mode, size);
    const uint64_t height = A == Axis::x ? image->height : uint64_t(length);
    const uint64_t width = A == Axis::x ? uint64_t(length) : image->width;
    // The width is capped before narrowing so that an oversized value cannot wrap to a small one;
    // the next test then rejects it by its uncapped value.
    const uint64_t stride = vek_image_min_stride(Out, image->type, uint32_t(std::min<uint64_t>(width, UINT32_MAX)), 0);
    if (height > UINT32_MAX || width > UINT32_MAX || stride > UINT32_MAX) {
        vek_err_raise(name, VEK_ERR_INCOMPATIBLE, kModule, __LINE__, "result too large");
        return nullptr;
    }

    // Records ownership: a result formed here is released on failure, while one passed in stays
    // with the caller.
    const bool formed = !result;
    if (formed) {
        result = vek_image_form_gen(nullptr, Out, image->type, uint32_t(height), uint32_t(width), uint32_t(stride), 1,
                                    nullptr, 0, nullptr, 0);
    } else if (result->format != Out || result->type != image->type || result->width != width ||
               result->height != height) {
        result = vek_image_set_format_type_dims(result, Out, image->type, uint32_t(height), uint32_t(width),
                                                uint32_t(stride), 1);
    } else if (A == Axis::y && convolved_type(image->type) && !evenly_spaced(result)) {
        vek_err_raise(name, VEK_ERR_INCOMPATIBLE, kModule, __LINE__, "result rows not evenly spaced");
        return nullptr;
    }
    if (!result) {
        vek_err_pass(name, kModule, __LINE__);
        return nullptr;
    }
    // A nonzero code raises a new error; code 0 means that a callee has failed and its error is
    // only passed on.
    auto fail = [&](int code, int line) -> Vek_Image* {
        if (code) vek_err_raise(name, code, kModule, line);
        else vek_err_pass(name, kModule, line);
        if (formed) vek_image_free(result);
        return nullptr;
    };
    const int32_t shift = int32_t(size / 2);
    // Keeps pixels at their place in the input's coordinates. With a mask of 5, shrink output 0 is
    // centred on input sample 2, so the offset grows by 2; expand output 0 is centred on sample
    // -2, so it drops by 2.
    const int32_t moved = mode == VEK_EDGE_MODE_SHRINK ? shift : mode == VEK_EDGE_MODE_EXPAND ? -shift : 0;
    result->col_offset = image->col_offset + (A == Axis::x ? moved : 0);
    result->row_offset = image->row_offset + (A == Axis::y ? moved : 0);

    const uint32_t type = image->type;
    const bool handled = vector_field_member(In, Out)
                             ? type == VEK_TYPE_I || type == VEK_TYPE_F || type == VEK_TYPE_D
                             : convolved_type(type);
    // This refusal comes after the result has been set up, so a caller's result may already have a
    // new shape and new offsets. It must precede the stride test, which divides by the element
    // size, and the switch, whose default case takes the type to be double.
    if (!handled) return fail(VEK_ERR_ILLEGAL_IMAGE_TYPE, __LINE__);
    if (A == Axis::y && (image->stride / vek_image_pixel_size(VEK_FORMAT_GL, type) > uint64_t(INT32_MAX) ||
                         result->stride / vek_image_pixel_size(VEK_FORMAT_GL, type) > uint64_t(INT32_MAX)))
        return fail(VEK_ERR_INCOMPATIBLE, __LINE__);
    // Elements no lane writes are zero in a new result.
    const bool partial = K == Kind::into_channel || (K == Kind::colour_or_all && channel == VEK_CHANNEL_COLOUR);
    // A result passed in is not cleared here, so calls for x, y and z can fill one matching vector
    // field in turn.
    if (formed && partial && !vek_image_fill_zero(result)) return fail(0, __LINE__);

    const Lanes lanes = lanes_of<In, K>(channel);
    const auto count = uint32_t(length);
    int ok = 0;
    switch (type) {
    case VEK_TYPE_UC: ok = run<A, unsigned char, kIn, kOut>(image, lanes, mode, mask, result, count); break;
    case VEK_TYPE_US: ok = run<A, unsigned short, kIn, kOut>(image, lanes, mode, mask, result, count); break;
    case VEK_TYPE_I: ok = run<A, int32_t, kIn, kOut>(image, lanes, mode, mask, result, count); break;
    case VEK_TYPE_UI: ok = run<A, uint32_t, kIn, kOut>(image, lanes, mode, mask, result, count); break;
    case VEK_TYPE_F: ok = run<A, float, kIn, kOut>(image, lanes, mode, mask, result, count); break;
    default: ok = run<A, double, kIn, kOut>(image, lanes, mode, mask, result, count); break;
    }
    // Rows or columns finished before the failing call remain written in a caller's result.
    if (!ok) return fail(0, __LINE__);
    return result;
}

} // namespace

// The stringised suffix joins the literal before it, so errors carry the member's full name.
#define VEK_DEFINE_IMAGE_CONVOLVE(suffix, IN, OUT, kind)                                                        \
    Vek_Image* image_convolve1Dx_##suffix(const Vek_Image* image, int32_t channel, int32_t edge_mode,         \
                                          const Vek_Mask1D* mask, Vek_Image* result) {                        \
        return member<Axis::x, IN, OUT, Kind::kind>("image_convolve1Dx_" #suffix, image, channel, edge_mode,  \
                                                    mask, result);                                            \
    }                                                                                                         \
    Vek_Image* image_convolve1Dy_##suffix(const Vek_Image* image, int32_t channel, int32_t edge_mode,         \
                                          const Vek_Mask1D* mask, Vek_Image* result) {                        \
        return member<Axis::y, IN, OUT, Kind::kind>("image_convolve1Dy_" #suffix, image, channel, edge_mode,  \
                                                    mask, result);                                            \
    }
// Twelve table rows expand to 24 functions. They lie outside the unnamed namespace because the
// dispatcher's member table refers to them by name from another source file.
VEK_IMAGE_CONVOLVE_MEMBERS(VEK_DEFINE_IMAGE_CONVOLVE)
#undef VEK_DEFINE_IMAGE_CONVOLVE
