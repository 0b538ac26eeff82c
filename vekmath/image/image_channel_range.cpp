// Channel minimum, maximum and threshold: the range of a grey-level image or of the alpha channel of an RGBA or
// BGRA image under an optional one-bit mask, and alpha thresholded into a one-bit image.
#include <cfloat>
#include <cstdint>
#include <limits>
#include <type_traits>

#include <emmintrin.h>

#include "vekmath/image/image_active_window.h"
#include "vekmath/image/image_channel_detail.h"
#include "vekmath/image/image_pairs.h"
#include "vekmath/image/image_window.h"
#include "vekmath/image/pixel_convert.h"

namespace {

using namespace vek_channel;
using vek_detail::load;

constexpr int kAlphaPosition = 3;

// Calls chunk(row, first column, first k, end k, bits) for every run of up to 32 columns of the window that
// share a mask word, row by row and left to right: columns first + first k .. first + end k - 1 lie in the
// window, and bit k of `bits` is set for those the mask selects (every one without a mask).
template <class Chunk>
void scan_chunks(const Vek_Image* mask, const Vek_ImageWindow& window, Chunk&& chunk) {
    const uint32_t row_end = uint32_t(window.r0) + uint32_t(window.height);
    const uint64_t first = uint32_t(window.c0);
    const uint64_t end = first + uint32_t(window.width);
    for (uint32_t r = uint32_t(window.r0); r < row_end; ++r) {
        const auto* words = mask ? reinterpret_cast<const unsigned char*>(mask->bit_rows[r].data) : nullptr;
        for (uint64_t base = first / 32 * 32; base < end; base += 32) {
            const int k0 = base < first ? int(first - base) : 0;
            const int k1 = end - base < 32 ? int(end - base) : 32;
            uint32_t bits = words ? load<uint32_t>(words + base / 8) : ~uint32_t(0);
            if (k0 > 0) bits &= ~uint32_t(0) << k0;
            if (k1 < 32) bits &= (uint32_t(1) << k1) - 1;
            if (bits) chunk(r, base, k0, k1, bits);
        }
    }
}

template <class E>
E alpha_at(const Vek_Image* image, uint32_t row, uint64_t column) {
    return load<E>(image->rows[row] + (4 * column + kAlphaPosition) * sizeof(E));
}

struct Minimum {
    static constexpr const char* name = "vek_image_get_minimum_channel_value";
    template <class E>
    static E start() {
        return std::numeric_limits<E>::max();
    }
    template <class E>
    static bool better(E value, E running) {
        return value < running;
    }
    static __m128 better4(__m128 values, __m128 running) { return _mm_cmplt_ps(values, running); }
    static int grey(const Vek_Image* image, const Vek_Image* mask, Vek_Pixel* result) {
        return vek_image_get_minimum_pixel(image, mask, result);
    }
};

struct Maximum {
    static constexpr const char* name = "vek_image_get_maximum_channel_value";
    // Floats start at the most negative finite value, so that an all-negative alpha reports its maximum.
    template <class E>
    static E start() {
        return std::numeric_limits<E>::lowest();
    }
    template <class E>
    static bool better(E value, E running) {
        return value > running;
    }
    static __m128 better4(__m128 values, __m128 running) { return _mm_cmpgt_ps(values, running); }
    static int grey(const Vek_Image* image, const Vek_Image* mask, Vek_Pixel* result) {
        return vek_image_get_maximum_pixel(image, mask, result);
    }
};

// Float alpha four pixels at a time, each lane keeping its own running value; unselected lanes never win. The lanes'
// winner has the plain scan's value, and so its bits unless it is zero (0.0 and -0.0 compare equal). A zero extreme
// means no value beyond zero was selected, so the plain scan keeps the first selected zero: that one is recorded on the
// way. False only if the bits are still unsure.
template <class Extreme>
bool float_extreme_by_lanes(const Vek_Image* image, const Vek_Image* mask, const Vek_ImageWindow& window,
                            float* extreme) {
    alignas(16) static const uint32_t kLaneMask[16][4] = {
        {0, 0, 0, 0}, {~0u, 0, 0, 0}, {0, ~0u, 0, 0}, {~0u, ~0u, 0, 0},
        {0, 0, ~0u, 0}, {~0u, 0, ~0u, 0}, {0, ~0u, ~0u, 0}, {~0u, ~0u, ~0u, 0},
        {0, 0, 0, ~0u}, {~0u, 0, 0, ~0u}, {0, ~0u, 0, ~0u}, {~0u, ~0u, 0, ~0u},
        {0, 0, ~0u, ~0u}, {~0u, 0, ~0u, ~0u}, {0, ~0u, ~0u, ~0u}, {~0u, ~0u, ~0u, ~0u}};
    const float start = Extreme::template start<float>();
    __m128 running4 = _mm_set1_ps(start);
    float running = start;
    bool zero_seen = false;
    float first_zero = 0;
    const uint64_t width = image->width;
    // Rows may lie at any byte (a caller's stride): pixels are reached through byte addresses and unaligned loads.
    constexpr uint64_t kPixelBytes = 4 * sizeof(float);
    const auto lanes_at = [](const unsigned char* bytes) {
        return _mm_loadu_ps(reinterpret_cast<const float*>(bytes));
    };
    scan_chunks(mask, window, [&](uint32_t r, uint64_t base, int, int, uint32_t bits) {
        const unsigned char* pixels = image->rows[r];
        // The stream runs ahead of the hardware's own fetching: four words of pixels on (never faults).
        const uintptr_t ahead = reinterpret_cast<uintptr_t>(pixels) + base * kPixelBytes + 2048;
        for (uintptr_t line = 0; line < 512; line += 64)
            _mm_prefetch(reinterpret_cast<const char*>(ahead + line), _MM_HINT_T0);
        for (int k = 0; k < 32; k += 4) {
            const uint32_t nibble = (bits >> k) & 0xF;
            if (!nibble) continue;
            const uint64_t column = base + uint64_t(k);
            if (column + 4 > width) {
                // The row's last pixels: one at a time, never reading past the row.
                for (uint32_t b = nibble; b; b &= b - 1) {
                    const float value = alpha_at<float>(image, r, column + uint64_t(__builtin_ctz(b)));
                    if (Extreme::better(value, running)) running = value;
                    if (value == 0 && !zero_seen) zero_seen = true, first_zero = value;
                }
                continue;
            }
            const unsigned char* p = pixels + column * kPixelBytes;
            // (z, w) of pixels 0 and 1, then of 2 and 3; the high halves give the four alphas.
            const __m128 low = _mm_unpackhi_ps(lanes_at(p), lanes_at(p + kPixelBytes));
            const __m128 high = _mm_unpackhi_ps(lanes_at(p + 2 * kPixelBytes), lanes_at(p + 3 * kPixelBytes));
            const __m128 alpha = _mm_movehl_ps(high, low);
            const __m128 selected = _mm_load_ps(reinterpret_cast<const float*>(kLaneMask[nibble]));
            if (!zero_seen) {
                const int zeros = _mm_movemask_ps(_mm_cmpeq_ps(alpha, _mm_setzero_ps())) & int(nibble);
                if (zeros) {
                    zero_seen = true;
                    first_zero = alpha_at<float>(image, r, column + uint64_t(__builtin_ctz(unsigned(zeros))));
                }
            }
            const __m128 wins = _mm_and_ps(selected, Extreme::better4(alpha, running4));
            running4 = _mm_or_ps(_mm_and_ps(wins, alpha), _mm_andnot_ps(wins, running4));
        }
    });
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, running4);
    for (float value : lanes)
        if (Extreme::better(value, running)) running = value;
    if (running == 0) {
        if (!zero_seen) return false;
        running = first_zero;
    }
    *extreme = running;
    return true;
}

template <class Extreme, class E>
void write_extreme(const Vek_Image* image, const Vek_Image* mask, const Vek_ImageWindow& window, Vek_Pixel* result) {
    if constexpr (std::is_same_v<E, float>) {
        float extreme;
        if (float_extreme_by_lanes<Extreme>(image, mask, window, &extreme)) {
            std::memcpy(&result->value, &extreme, sizeof extreme);
            return;
        }
    }
    E running = Extreme::template start<E>();
    // Only the selected pixels, in row order: which of two equal values (0.0 and -0.0) is kept depends on it.
    scan_chunks(mask, window, [&](uint32_t r, uint64_t base, int, int, uint32_t bits) {
        for (; bits; bits &= bits - 1) {
            const E value = alpha_at<E>(image, r, base + uint64_t(__builtin_ctz(bits)));
            if (Extreme::better(value, running)) running = value;
        }
    });
    std::memcpy(&result->value, &running, sizeof running);
}

// A one-bit mask's bits are read at the image's pixels, so it must have the image's size. A mask of another
// kind is left to the active-window search, which refuses it.
bool mask_size_differs(const Vek_Image* image, const Vek_Image* mask) {
    return mask && mask->format == VEK_FORMAT_GL && mask->type == VEK_TYPE_B &&
           (mask->height != image->height || mask->width != image->width);
}

// The mask's active window, or the whole image. 0 after registering a failed search.
int scan_window(const char* name, const Vek_Image* image, const Vek_Image* mask, Vek_ImageWindow* window) {
    if (!mask) {
        *window = Vek_ImageWindow{0, 0, int32_t(image->width), int32_t(image->height)};
        return 1;
    }
    if (!vek_image_get_active_subwindow_gl_b(mask, 2, window)) return pass_up(name, __LINE__);
    return 1;
}

// No pixel to measure: no width or height, or a record formed without a pixel block (as the pixel searches
// find it).
bool is_empty(const Vek_Image* image) { return image->width == 0 || image->height == 0 || !has_pixels(image); }

bool has_alpha_format(const Vek_Image* image) {
    return image->format == VEK_FORMAT_RGBA || image->format == VEK_FORMAT_BGRA;
}

template <class Extreme>
int channel_extreme(const Vek_Image* image, const Vek_Image* mask, int32_t channel, Vek_Pixel* result) {
    const char* const name = Extreme::name;
    if (!image || !result) return refuse(name, VEK_ERR_ILLEGAL_ARGUMENT, __LINE__);
    if (image->format == VEK_FORMAT_GL) {
        if (channel != VEK_CHANNEL_INTENSITY) return refuse(name, VEK_ERR_INCOMPATIBLE, __LINE__);
        if (mask_size_differs(image, mask)) return refuse(name, VEK_ERR_INCOMPATIBLE, __LINE__);
        if (!Extreme::grey(image, mask, result)) return pass_up(name, __LINE__);
        return 1;
    }
    if (is_empty(image)) return refuse(name, VEK_ERR_EMPTY_IMAGE, __LINE__);
    result->format = VEK_FORMAT_GL;
    result->type = image->type;
    if (mask_size_differs(image, mask)) return refuse(name, VEK_ERR_INCOMPATIBLE, __LINE__);
    Vek_ImageWindow window;
    if (!scan_window(name, image, mask, &window)) return 0;
    if (window.width == 0 || window.height == 0) return refuse(name, VEK_ERR_EMPTY_IMAGE, __LINE__);
    if (!has_alpha_format(image)) return refuse(name, VEK_ERR_ILLEGAL_IMAGE_FORMAT, __LINE__);
    if (channel != VEK_CHANNEL_ALPHA) return refuse(name, VEK_ERR_ILLEGAL_CHANNEL, __LINE__);
    switch (image->type) {
    case VEK_TYPE_UC: write_extreme<Extreme, uint8_t>(image, mask, window, result); return 1;
    case VEK_TYPE_US: write_extreme<Extreme, uint16_t>(image, mask, window, result); return 1;
    case VEK_TYPE_UI: write_extreme<Extreme, uint32_t>(image, mask, window, result); return 1;
    case VEK_TYPE_F: write_extreme<Extreme, float>(image, mask, window, result); return 1;
    default: return refuse(name, VEK_ERR_ILLEGAL_IMAGE_TYPE, __LINE__);
    }
}

template <class E>
void clear_below(const Vek_Image* image, const Vek_Image* mask, const Vek_ImageWindow& window, const Vek_Pixel& level,
                 Vek_Image* result) {
    E threshold;
    std::memcpy(&threshold, &level.value, sizeof threshold);
    scan_chunks(mask, window, [&](uint32_t r, uint64_t base, int k0, int k1, uint32_t bits) {
        uint32_t below = 0;
        for (int k = k0; k < k1; ++k) below |= uint32_t(alpha_at<E>(image, r, base + uint64_t(k)) < threshold) << k;
        if (!(below &= bits)) return;
        auto* word = reinterpret_cast<unsigned char*>(result->bit_rows[r].data) + base / 8;
        vek_detail::store<uint32_t>(word, load<uint32_t>(word) & ~below);
    });
}

const char* const kThreshold = "vek_image_threshold_channel_q";

} // namespace

int vek_image_get_minimum_channel_value(const Vek_Image* image, const Vek_Image* mask, int32_t channel,
                                        Vek_Pixel* result) {
    return channel_extreme<Minimum>(image, mask, channel, result);
}

int vek_image_get_maximum_channel_value(const Vek_Image* image, const Vek_Image* mask, int32_t channel,
                                        Vek_Pixel* result) {
    return channel_extreme<Maximum>(image, mask, channel, result);
}

Vek_Image* vek_image_threshold_channel_q(const Vek_Image* image, const Vek_Image* mask, int32_t channel,
                                         float level, Vek_Image* result) {
    if (!image) return refuse(kThreshold, VEK_ERR_ILLEGAL_ARGUMENT, __LINE__), nullptr;
    // Re-forming the image as the one-bit result would destroy the alpha to be read.
    if (result == image) return refuse(kThreshold, VEK_ERR_INCOMPATIBLE, __LINE__), nullptr;
    if (is_empty(image)) return refuse(kThreshold, VEK_ERR_EMPTY_IMAGE, __LINE__), nullptr;
    if (mask_size_differs(image, mask)) return refuse(kThreshold, VEK_ERR_INCOMPATIBLE, __LINE__), nullptr;
    Vek_ImageWindow window;
    if (!scan_window(kThreshold, image, mask, &window)) return nullptr;

    const bool in_place = result && result == mask;
    const bool formed = !result;
    const auto stride = uint32_t(vek_image_min_stride(VEK_FORMAT_GL, VEK_TYPE_B, image->width, 0));
    if (formed)
        result = vek_image_form_gen_gl_b(nullptr, image->height, image->width, stride, 1, nullptr, 0, nullptr, 0);
    else if (!in_place)
        result = vek_image_set_gen_gl_b(result, image->height, image->width, stride, 1);
    if (!result) return pass_up(kThreshold, __LINE__), nullptr;
    auto fail = [&](int code, int line) -> Vek_Image* {
        if (code) refuse(kThreshold, code, line);
        else pass_up(kThreshold, line);
        if (formed) vek_image_free(result);
        return nullptr;
    };
    if (!in_place && !result->fill_hook(result, 1)) return fail(0, __LINE__);
    if (window.width == 0 || window.height == 0) return result;

    Vek_Pixel converted{};
    converted.format = VEK_FORMAT_GL;
    converted.type = VEK_TYPE_F;
    converted.value.f[0] = level;
    if (!vek_image_convert_pixel(&converted, VEK_FORMAT_GL, image->type, &converted, nullptr))
        return fail(0, __LINE__);
    if (!has_alpha_format(image)) return fail(VEK_ERR_ILLEGAL_IMAGE_FORMAT, __LINE__);
    if (channel != VEK_CHANNEL_ALPHA) return fail(VEK_ERR_ILLEGAL_CHANNEL, __LINE__);
    switch (image->type) {
    case VEK_TYPE_UC: clear_below<uint8_t>(image, mask, window, converted, result); break;
    case VEK_TYPE_US: clear_below<uint16_t>(image, mask, window, converted, result); break;
    case VEK_TYPE_F: clear_below<float>(image, mask, window, converted, result); break;
    default: return fail(VEK_ERR_ILLEGAL_IMAGE_TYPE, __LINE__);
    }
    return result;
}
