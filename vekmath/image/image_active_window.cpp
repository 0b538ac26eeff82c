// Active-window search of every pair: one template for the typed grey-level pairs (and the refusing
// instances of the other formats), and the word-then-bit search of the one-bit pair.
#include "vekmath/image/image_active_window.h"

#include <cstring>
#include <type_traits>

#include "vekmath/common/unaligned_access.h"
#include "vekmath/common/vek_err.h"
#include "vekmath/image/image_pair_traits.h"

namespace {

using namespace vek_detail;

constexpr const char* kName = "VEK_IMAGE_GET_ACTIVE_SUBWINDOW";

template <class Pair>
int refuse(int line) {
    vek_err_raise(kName, VEK_ERR_ILLEGAL_ARGUMENT, family_module<Pair>(), line);
    return 0;
}

// Grey-level ui10 and ui12 words keep their value in the high bits; the low filler bits do not count.
template <class Pair>
using GreyElement = std::conditional_t<Pair::type == VEK_TYPE_UI10 || Pair::type == VEK_TYPE_UI12, uint16_t,
                                       typename Pair::value_type>;

template <class Pair>
inline bool pixel_is_set(const unsigned char* row, int64_t column) {
    using T = GreyElement<Pair>;
    const T value = load<T>(row + column * int64_t(sizeof(T)));
    if constexpr (Pair::type == VEK_TYPE_UI10)
        return (value & 0xFFC0u) != 0;
    else if constexpr (Pair::type == VEK_TYPE_UI12)
        return (value & 0xFFF0u) != 0;
    else if constexpr (std::is_pointer_v<T>)
        return value != nullptr;
    else
        return value != T(0); // floating point: NaN counts, -0.0 does not
}

bool has_no_pixels(const Vek_Image* image) {
    return image->width == 0 || image->height == 0 || !image->rows || !image->rows[0];
}

Vek_ImageWindow make_window(int64_t c0, int64_t r0, int64_t width, int64_t height) {
    return {int32_t(c0), int32_t(r0), int32_t(width), int32_t(height)};
}

// Bottom-up, edges first: each row is read outside the column span found so far until its first set
// pixel on each side, and inside the span only when both edges hold nothing.
template <class Pair>
int search_grey(const Vek_Image* image, Vek_ImageWindow* window) {
    if constexpr (Pair::format != VEK_FORMAT_GL) {
        (void)image;
        (void)window;
        return refuse<Pair>(__LINE__); // no image of the pair is grey level
    } else {
        if (!image || !window || image->format != VEK_FORMAT_GL) return refuse<Pair>(__LINE__);
        if (has_no_pixels(image)) {
            *window = Vek_ImageWindow{};
            return 1;
        }
        const int64_t width = image->width;
        const int64_t height = image->height;
        int64_t left = width, right = -1, top = height, bottom = -1;
        for (int64_t r = height - 1; r >= 0; --r) {
            const unsigned char* row = image->rows[r];
            if (!row) continue;
            bool found = false;
            for (int64_t c = 0; c < left; ++c) {
                if (pixel_is_set<Pair>(row, c)) {
                    left = c;
                    found = true;
                    break;
                }
            }
            // Until the first set pixel, the left scan has already read the whole row.
            if (found || right >= 0) {
                for (int64_t c = width - 1; c > right; --c) {
                    if (pixel_is_set<Pair>(row, c)) {
                        right = c;
                        found = true;
                        break;
                    }
                }
            }
            for (int64_t c = left; !found && c <= right; ++c) found = pixel_is_set<Pair>(row, c);
            if (found) {
                top = r;
                if (bottom < 0) bottom = r;
            }
        }
        *window = right < 0 ? Vek_ImageWindow{} : make_window(left, top, right - left + 1, bottom - top + 1);
        return 1;
    }
}

// Whole words first over every row; then only the two boundary words of the rows found are looked into
// for the first and last set bit. Tail bits beyond the width count like pixels.
int search_bits(const Vek_Image* image, int precision, Vek_ImageWindow* window) {
    using Pair = PairTraits<VEK_FORMAT_GL, VEK_TYPE_B>;
    if (!image || !window || image->format != VEK_FORMAT_GL || image->type != VEK_TYPE_B)
        return refuse<Pair>(__LINE__);
    if (has_no_pixels(image)) {
        *window = Vek_ImageWindow{};
        return 1;
    }
    const int64_t width = image->width;
    const int64_t height = image->height;
    const int64_t words = (width + 31) / 32;
    auto word_at = [&](int64_t r, int64_t w) { return load<uint32_t>(image->rows[r] + 4 * w); };

    int64_t low = words, high = -1, top = height, bottom = -1;
    for (int64_t r = height - 1; r >= 0; --r) {
        if (!image->rows[r]) continue;
        int64_t last = words - 1;
        while (last >= 0 && word_at(r, last) == 0) --last;
        if (last < 0) continue;
        int64_t first = 0;
        while (word_at(r, first) == 0) ++first;
        if (first < low) low = first;
        if (last > high) high = last;
        top = r;
        if (bottom < 0) bottom = r;
    }
    if (high < 0) {
        *window = Vek_ImageWindow{};
        return 1;
    }

    int64_t c0 = 32 * low;
    int64_t end = 32 * (high + 1); // first column after the window
    if (precision != 0) {
        int first_bit = 31;
        int last_bit = 0;
        for (int64_t r = top; r <= bottom && first_bit > 0; ++r) {
            const uint32_t word = image->rows[r] ? word_at(r, low) : 0;
            if (word != 0 && __builtin_ctz(word) < first_bit) first_bit = __builtin_ctz(word);
        }
        for (int64_t r = top; r <= bottom && last_bit < 31; ++r) {
            const uint32_t word = image->rows[r] ? word_at(r, high) : 0;
            if (word != 0 && 31 - __builtin_clz(word) > last_bit) last_bit = 31 - __builtin_clz(word);
        }
        if (precision == 1) { // to whole bytes
            first_bit &= ~7;
            last_bit |= 7;
        }
        c0 += first_bit;
        end = 32 * high + last_bit + 1;
    }
    if (end > width) end = width;
    // Only tail bits set beyond the width: a window of no columns at the right edge.
    if (end < c0) c0 = end = width;
    *window = make_window(c0, top, end - c0, bottom - top + 1);
    return 1;
}

} // namespace

int vek_image_get_active_subwindow_gl_b(const Vek_Image* image, int precision, Vek_ImageWindow* window) {
    return search_bits(image, precision, window);
}

#define VEK_DEFINE_ACTIVE_SUBWINDOW_grey(fmt, typ, FORMAT, TYPE)                                  \
    int vek_image_get_active_subwindow_##fmt##_##typ(const Vek_Image* image, Vek_ImageWindow* window) { \
        return search_grey<PairTraits<FORMAT, TYPE>>(image, window);                                \
    }
#define VEK_DEFINE_ACTIVE_SUBWINDOW_colour(fmt, typ, FORMAT, TYPE) \
    VEK_DEFINE_ACTIVE_SUBWINDOW_grey(fmt, typ, FORMAT, TYPE)
#define VEK_DEFINE_ACTIVE_SUBWINDOW_bit(fmt, typ, FORMAT, TYPE)
#define VEK_DEFINE_ACTIVE_SUBWINDOW(fmt, typ, FORMAT, TYPE, bytes, fam, ...) \
    VEK_DEFINE_ACTIVE_SUBWINDOW_##fam(fmt, typ, FORMAT, TYPE)
VEK_IMAGE_PAIRS(VEK_DEFINE_ACTIVE_SUBWINDOW)
#undef VEK_DEFINE_ACTIVE_SUBWINDOW
#undef VEK_DEFINE_ACTIVE_SUBWINDOW_bit
#undef VEK_DEFINE_ACTIVE_SUBWINDOW_colour
#undef VEK_DEFINE_ACTIVE_SUBWINDOW_grey
