// Minimum and maximum pixel of the 33 pairs that have them: one scan template, and per format the channels
// that a pixel contributes, folded in memory order.
#include "vekmath/image/image_minmax.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

#include "vekmath/common/unaligned_access.h"
#include "vekmath/common/vek_err.h"
#include "vekmath/image/image_active_window.h"
#include "vekmath/image/image_pair_traits.h"

namespace {

using namespace vek_detail;

// The type in which channels are compared and returned. It depends on the element type alone, so
// packed 10-bit and 12-bit fields are widened to 16 bits.
template <class Pair>
using Result = typename MinMaxResult<Pair::type>::type;

template <bool Max>
constexpr const char* minmax_name() {
    return Max ? "VEK_IMAGE_GET_MAXIMUM_PIXEL" : "VEK_IMAGE_GET_MINIMUM_PIXEL";
}

// Floating-point extremes start at 1.0 (minimum) and 0.0 (maximum), not at the type's limits: callers
// rely on these results for images that lie entirely above 1.0 or below 0.0.
template <class R, bool Max>
constexpr R start_value() {
    // Integer scans start at the far end of the range, 255 for an unsigned char minimum and 0 for
    // its maximum, so no pixel value can be missed. A float image filled with 3.5 has the minimum
    // 1.0, since 3.5 never falls below the start.
    if constexpr (std::is_floating_point_v<R>)
        return Max ? R(0) : R(1);
    else
        return Max ? std::numeric_limits<R>::lowest() : std::numeric_limits<R>::max();
}

// MIN(a, b) is a when a < b, else b (MAX likewise): a NaN in b wins, a NaN in a loses.
template <bool Max, class R>
inline R pick(R a, R b) {
    // The operand order matters when picks are nested. For a maximum over 5, NaN, 2 the inner pick
    // gives NaN and the outer one then gives 2, so reordering the channels can change the result.
    if constexpr (Max)
        return a > b ? a : b;
    else
        return a < b ? a : b;
}

// Depends on the template argument, so the static_assert that uses it fires only when an unhandled
// pair is instantiated, not when the template is parsed.
template <class>
constexpr bool kUnhandledPair = false;

// The pixel's compared channels, combined into one value in the result type.
template <class Pair, bool Max>
inline Result<Pair> pixel_value(const unsigned char* px) {
    using R = Result<Pair>;
    constexpr Vek_ImageFormat F = Pair::format;
    constexpr Vek_Type T = Pair::type;
    constexpr size_t n = sizeof(R);
    // Cuts an unsigned field out of a packed word: a 10-bit field at shift 12 is (word >> 12) &
    // 1023.
    auto field = [](auto word, int shift, unsigned bits) { return R((word >> shift) & ((1u << bits) - 1)); };
    if constexpr (F == VEK_FORMAT_GL && T == VEK_TYPE_UI10) {
        // The value sits in the upper ten bits, so 0xFFC0 gives 1023 and the low six bits have no
        // influence.
        return R(load<uint16_t>(px) >> 6);
    } else if constexpr (F == VEK_FORMAT_GL && T == VEK_TYPE_UI12) {
        return R(load<uint16_t>(px) >> 4);
    } else if constexpr (F == VEK_FORMAT_GL) {
        return load<R>(px);
    } else if constexpr (F == VEK_FORMAT_RGB || F == VEK_FORMAT_BGR || F == VEK_FORMAT_YUVX444) {
        // rgb and bgr alike: the channels are taken in memory order; the yuvx444 filler is not compared.
        return pick<Max>(pick<Max>(load<R>(px), load<R>(px + n)), load<R>(px + 2 * n));
    } else if constexpr (F == VEK_FORMAT_YUVA444) {
        // Unlike the yuvx444 case, the fourth channel is compared with the other three.
        return pick<Max>(pick<Max>(pick<Max>(load<R>(px), load<R>(px + n)), load<R>(px + 2 * n)),
                         load<R>(px + 3 * n));
    } else if constexpr (F == VEK_FORMAT_YUV422) {
        return pick<Max>(load<R>(px), load<R>(px + n));
    } else if constexpr (F == VEK_FORMAT_RGBX && T == VEK_TYPE_UC) {
        const uint32_t w = load<uint32_t>(px); // the filler byte, bits 0-7, is not compared
        return pick<Max>(pick<Max>(field(w, 24, 8), field(w, 16, 8)), field(w, 8, 8));
    } else if constexpr (F == VEK_FORMAT_RGBX && T == VEK_TYPE_UI10) {
        const uint32_t w = load<uint32_t>(px);
        // The fields occupy bits 22-31, 12-21 and 2-11. Bits 0 and 1 are left out.
        return pick<Max>(pick<Max>(field(w, 22, 10), field(w, 12, 10)), field(w, 2, 10));
    } else if constexpr (F == VEK_FORMAT_RGBAS && T == VEK_TYPE_UI10) {
        const uint32_t w = load<uint32_t>(px);
        // The two-bit field is compared as a plain number without scaling to ten bits, so the
        // minimum of this pair can never exceed 3.
        return pick<Max>(pick<Max>(pick<Max>(field(w, 22, 10), field(w, 12, 10)), field(w, 2, 10)),
                         field(w, 0, 2));
    } else if constexpr (F == VEK_FORMAT_RGBA && T == VEK_TYPE_UI12) {
        // Each 32-bit half of the word holds two 12-bit fields in its low 24 bits; bits 24-31 and
        // 56-63 are ignored.
        const uint64_t w = load<uint64_t>(px);
        return pick<Max>(pick<Max>(pick<Max>(field(w, 0, 12), field(w, 12, 12)), field(w, 32, 12)),
                         field(w, 44, 12));
    } else {
        static_assert(kUnhandledPair<Pair>, "pair without minimum and maximum");
        return R();
    }
}

bool has_no_pixels(const Vek_Image* image) {
    return image->width == 0 || image->height == 0 || !image->rows || !image->rows[0];
}

// Reduces each pixel to one value with pixel_value and keeps the extreme of those values. The
// result is written only at the very end, so every failure leaves the caller's variable untouched.
template <class Pair, bool Max>
int extreme_pixel(const Vek_Image* image, const Vek_Image* mask, Result<Pair>* result) {
    using R = Result<Pair>;
    constexpr const char* kName = minmax_name<Max>();
    constexpr const char* kModule = family_module<Pair>();
    if (!image || !result) return vek_err_raise(kName, VEK_ERR_ILLEGAL_ARGUMENT, kModule, __LINE__), 0;
    if (has_no_pixels(image)) return vek_err_raise(kName, VEK_ERR_EMPTY_IMAGE, kModule, __LINE__), 0;

    constexpr int64_t size = Pair::pixel_size;
    const int64_t width = image->width;
    const int64_t height = image->height;
    R extreme = start_value<R, Max>();
    auto consider = [&extreme](const unsigned char* px) {
        const R value = pixel_value<Pair, Max>(px);
        // A comparison with NaN is false, so a pixel whose combined value is NaN leaves the
        // extreme unchanged.
        if (Max ? value > extreme : value < extreme) extreme = value;
    };

    if (!mask) {
        // Counting down to zero needs the signed index; with an unsigned one the condition r >= 0
        // would always hold.
        for (int64_t r = height - 1; r >= 0; --r) {
            const unsigned char* row = image->rows[r];
            if (!row) continue;
            for (int64_t c = 0; c < width; ++c) consider(row + c * size);
        }
    } else {
        Vek_ImageWindow window;
        // The active window of the mask limits the scan to the part of the mask that matters, so
        // large unset areas are not walked.
        if (!vek_image_get_active_subwindow_gl_b(mask, 2, &window)) {
            vek_err_pass(kName, kModule, __LINE__);
            return 0;
        }
        // Only the overlap of the mask's window with the image is read.
        const int64_t c0 = std::max<int64_t>(window.c0, 0);
        const int64_t r0 = std::max<int64_t>(window.r0, 0);
        // The mask may be larger than the image, so the ends are cut to the image's size, after a
        // sum in 64 bits that cannot overflow.
        const int64_t c1 = std::min<int64_t>(int64_t(window.c0) + window.width, width);
        const int64_t r1 = std::min<int64_t>(int64_t(window.r0) + window.height, height);
        // A separate flag is needed because the extreme alone cannot tell: a maximum of 0 may be a
        // real pixel value or just the start value.
        bool selected = false;
        if (c0 < c1 && r0 < r1 && mask->bit_rows) {
            // Column c is bit c % 32 of word c / 32, lowest bit first. For columns [5, 40) the
            // words are 0 and 1, first_bits is 0xFFFFFFE0 and last_bits is 0xFF, which leaves
            // columns 5 .. 31 and 32 .. 39. Using c1 - 1 keeps the shift within 0 .. 31, as a
            // shift by 32 would be undefined.
            const int64_t first_word = c0 / 32;
            const int64_t last_word = (c1 - 1) / 32;
            const uint32_t first_bits = ~uint32_t(0) << (c0 % 32);
            const uint32_t last_bits = ~uint32_t(0) >> (31 - (c1 - 1) % 32);
            for (int64_t r = r1 - 1; r >= r0; --r) {
                const uint32_t* words = mask->bit_rows[r].data;
                const unsigned char* row = image->rows[r];
                if (!words || !row) continue;
                for (int64_t w = first_word; w <= last_word; ++w) {
                    uint32_t bits = words[w];
                    // Both masks apply when the window lies in a single word: columns [5, 9) leave
                    // 0xFFFFFFE0 & 0x1FF = 0x1E0.
                    if (w == first_word) bits &= first_bits;
                    if (w == last_word) bits &= last_bits;
                    if (bits != 0) selected = true;
                    // Visits set bits only: bits & (bits - 1) drops the lowest one, so 0x1E0
                    // yields columns 5, 6, 7 and 8 of its word. The loop condition also keeps zero
                    // away from __builtin_ctz, whose result is undefined for it.
                    for (; bits != 0; bits &= bits - 1) consider(row + (32 * w + __builtin_ctz(bits)) * size);
                }
            }
        }
        // No set bit, or none over the image's pixels: nothing was selected.
        if (!selected) return vek_err_raise(kName, VEK_ERR_EMPTY_IMAGE, kModule, __LINE__), 0;
    }
    *result = extreme;
    return 1;
}

} // namespace

#define VEK_DEFINE_MINMAX_dispatched(fmt, typ, FORMAT, TYPE)                                                 \
    int vek_image_get_minimum_pixel_##fmt##_##typ(const Vek_Image* image, const Vek_Image* mask,             \
                                                  MinMaxResult<TYPE>::type* result) {                        \
        return extreme_pixel<PairTraits<FORMAT, TYPE>, false>(image, mask, result);                          \
    }                                                                                                        \
    int vek_image_get_maximum_pixel_##fmt##_##typ(const Vek_Image* image, const Vek_Image* mask,             \
                                                  MinMaxResult<TYPE>::type* result) {                        \
        return extreme_pixel<PairTraits<FORMAT, TYPE>, true>(image, mask, result);                           \
    }
// Pairs marked this way get the same two functions as dispatched ones.
#define VEK_DEFINE_MINMAX_not_dispatched(fmt, typ, FORMAT, TYPE) VEK_DEFINE_MINMAX_dispatched(fmt, typ, FORMAT, TYPE)
// Expands to nothing, so extreme_pixel is never instantiated for a pair without extremes and the
// static_assert in pixel_value stays silent.
#define VEK_DEFINE_MINMAX_none(fmt, typ, FORMAT, TYPE)
// The minmax column of the pair list is pasted onto the macro name and so selects one of the three
// variants above. A new marker in that column needs a variant of its own here.
#define VEK_DEFINE_MINMAX(fmt, typ, FORMAT, TYPE, bytes, fam, value_t, minmax, ...) \
    VEK_DEFINE_MINMAX_##minmax(fmt, typ, FORMAT, TYPE)
VEK_IMAGE_PAIRS(VEK_DEFINE_MINMAX)
#undef VEK_DEFINE_MINMAX
#undef VEK_DEFINE_MINMAX_none
#undef VEK_DEFINE_MINMAX_not_dispatched
#undef VEK_DEFINE_MINMAX_dispatched
