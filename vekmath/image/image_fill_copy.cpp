// The fill and copy hooks of every pair, one template each: the colour family lays down a stored pixel's
// bytes, the grey family fills typed elements, the one-bit pair works on its row bit arrays.
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <type_traits>

#include "vekmath/common/array_utils.h"
#include "vekmath/common/vek_err.h"
#include "vekmath/image/image_pair_traits.h"

namespace {

using namespace vek_detail;

// No pixel block (or no rows): the image is filled and copied as one of no pixels.
bool has_no_pixels(const Vek_Image* image) {
    return image->height == 0 || image->width == 0 || !image->rows || !image->rows[0];
}

template <class Pair>
bool is_contiguous(const Vek_Image* image) {
    return uint64_t(image->stride) == uint64_t(image->width) * Pair::pixel_size;
}

// Stores a pattern of Period bytes (a whole number of pixels, a multiple of 16 bytes) repeatedly; the constant
// size lets the compiler turn each copy into plain vector stores.
template <size_t Period>
void store_period(unsigned char* out, uint64_t total, const unsigned char* pattern) {
    uint64_t k = 0;
    for (; k + Period <= total; k += Period) std::memcpy(out + k, pattern, Period);
    std::memcpy(out + k, pattern, size_t(total - k));
}

// Repeats one pixel of `size` bytes over `count` pixels, through a pattern of whole pixels whose length is
// the least common multiple of the pixel size and 16 bytes (16, 32 or 48 for every pair).
void fill_pattern(unsigned char* out, uint64_t count, const unsigned char* pixel, size_t size) {
    const uint64_t total = count * size;
    if (total == 0) return;
    size_t period = 16;
    while (period % size != 0) period += 16;
    alignas(16) unsigned char pattern[48];
    for (size_t k = 0; k < period; k += size) std::memcpy(pattern + k, pixel, size);
    switch (period) {
    case 16: return store_period<16>(out, total, pattern);
    case 32: return store_period<32>(out, total, pattern);
    default: return store_period<48>(out, total, pattern);
    }
}

// The element value as it arrives through `...` (after the default argument promotions).
template <class T>
T read_fill_value(va_list args) {
    if constexpr (std::is_pointer_v<T>)
        return va_arg(args, T);
    else if constexpr (std::is_floating_point_v<T>)
        return T(va_arg(args, double));
    else if constexpr (sizeof(T) < sizeof(int))
        return T(va_arg(args, int));
    else
        return va_arg(args, T);
}

// The strided fill of the element type, called once per run of at most INT_MAX elements.
#define VEK_GREY_FILL(tag, T) \
    inline void fill_elements(T* first, int n, T value) { vek_fill_array_##tag(first, n, 1, value); }
VEK_GREY_FILL(uc, unsigned char)
VEK_GREY_FILL(s, short)
VEK_GREY_FILL(us, unsigned short)
VEK_GREY_FILL(i, int)
VEK_GREY_FILL(ui, unsigned int)
VEK_GREY_FILL(f, float)
VEK_GREY_FILL(d, double)
VEK_GREY_FILL(p, void*)
#undef VEK_GREY_FILL

template <class T>
void fill_run(void* first, uint64_t count, T value) {
    // Rows that a stride leaves misaligned for the element type are filled bytewise with the same result.
    if (reinterpret_cast<uintptr_t>(first) % alignof(T) != 0) {
        unsigned char pixel[sizeof(T)];
        std::memcpy(pixel, &value, sizeof(T));
        return fill_pattern(static_cast<unsigned char*>(first), count, pixel, sizeof(T));
    }
    T* out = static_cast<T*>(first);
    while (count > 0) {
        const int n = int(std::min<uint64_t>(count, uint64_t(std::numeric_limits<int>::max())));
        fill_elements(out, n, value);
        out += n;
        count -= uint64_t(n);
    }
}

template <class Pair>
int fill_pair(Vek_Image* image, va_list args) {
    if constexpr (Pair::family == PairFamily::bit) {
        const int value = va_arg(args, int);
        if (!image->bit_rows) return 1;
        for (uint32_t i = 0; i < image->height; ++i) vek_bit_array_fill(&image->bit_rows[i], value);
        return 1;
    } else if constexpr (Pair::family == PairFamily::grey) {
        const auto value = read_fill_value<typename Pair::value_type>(args);
        if (has_no_pixels(image)) return 1;
        if (is_contiguous<Pair>(image)) {
            fill_run(image->rows[0], uint64_t(image->height) * image->width, value);
        } else {
            for (uint32_t i = 0; i < image->height; ++i) fill_run(image->rows[i], image->width, value);
        }
        return 1;
    } else {
        const auto* pixel = va_arg(args, const unsigned char*);
        if (has_no_pixels(image)) return 1;
        if (is_contiguous<Pair>(image)) {
            fill_pattern(image->rows[0], uint64_t(image->height) * image->width, pixel, Pair::pixel_size);
        } else {
            for (uint32_t i = 0; i < image->height; ++i)
                fill_pattern(image->rows[i], image->width, pixel, Pair::pixel_size);
        }
        return 1;
    }
}

template <class Pair>
Vek_Image* copy_pair(const Vek_Image* source, Vek_Image* destination) {
    if (destination == source) return destination;

    const uint64_t min_stride = pair_min_stride<Pair>(source->width);
    bool shaped = false;
    if (min_stride <= std::numeric_limits<uint32_t>::max()) {
        const auto stride = uint32_t(min_stride);
        if (!destination) {
            destination = Pair::form(nullptr, source->height, source->width, stride, 1, nullptr, 0, nullptr, 0);
            shaped = destination != nullptr;
        } else if (destination->format == Pair::format && destination->type == Pair::type) {
            shaped = Pair::realloc(destination, source->height, source->width, stride, 1) != 0;
        } else {
            shaped = Pair::set(destination, source->height, source->width, stride, 1) != nullptr;
        }
    } else {
        vek_err_raise("image_copy", VEK_ERR_INCOMPATIBLE, family_module<Pair>(), __LINE__);
    }
    if (!shaped) {
        vek_err_pass("image_copy", family_module<Pair>(), __LINE__);
        return nullptr;
    }

    if (has_no_pixels(source)) return destination;
    if constexpr (Pair::family == PairFamily::bit) {
        if (!source->bit_rows || !destination->bit_rows) return destination;
        for (uint32_t i = 0; i < source->height; ++i)
            vek_bit_array_copy_q(&source->bit_rows[i], &destination->bit_rows[i]);
    } else {
        const uint64_t row_bytes = uint64_t(source->width) * Pair::pixel_size;
        if (is_contiguous<Pair>(source) && is_contiguous<Pair>(destination)) {
            std::memcpy(destination->rows[0], source->rows[0], row_bytes * source->height);
        } else {
            for (uint32_t i = 0; i < source->height; ++i) std::memcpy(destination->rows[i], source->rows[i], row_bytes);
        }
    }
    destination->col_offset = source->col_offset;
    destination->row_offset = source->row_offset;
    return destination;
}

} // namespace

#define VEK_DEFINE_PAIR_FILL_COPY(fmt, typ, FORMAT, TYPE, ...)                                        \
    int image_fill_const_##fmt##_##typ(Vek_Image* image, ...) {                                      \
        va_list args;                                                                                 \
        va_start(args, image);                                                                        \
        const int result = fill_pair<PairTraits<FORMAT, TYPE>>(image, args);                          \
        va_end(args);                                                                                 \
        return result;                                                                                \
    }                                                                                                 \
    Vek_Image* image_copy_##fmt##_##typ(const Vek_Image* source, Vek_Image* destination) {            \
        return copy_pair<PairTraits<FORMAT, TYPE>>(source, destination);                              \
    }
VEK_IMAGE_PAIRS(VEK_DEFINE_PAIR_FILL_COPY)
#undef VEK_DEFINE_PAIR_FILL_COPY
