// One-bit image operations, worked through the images' row bit arrays and limited to the rows of the
// active window where the operation allows it.
#include "vekmath/image/image_bit_ops.h"

#include <algorithm>

#include "vekmath/common/array_utils.h"
#include "vekmath/common/bit_array.h"
#include "vekmath/common/vek_alloc.h"
#include "vekmath/common/vek_err.h"
#include "vekmath/image/image_active_window.h"

namespace {

const char* const kModule = "image/image_bit";
constexpr uint32_t kCountFailed = 0xFFFFFFFFu;

bool is_bit_image(const Vek_Image* image) {
    return image && image->format == VEK_FORMAT_GL && image->type == VEK_TYPE_B;
}

// Every row of a one-bit image has its bit array over `width` bits. An image formed without pixels has
// empty arrays instead; an image of no rows or columns has pixels trivially.
bool has_pixels(const Vek_Image* image) {
    if (image->height == 0 || image->width == 0) return true;
    if (!image->bit_rows) return false;
    for (uint32_t r = 0; r < image->height; ++r)
        if (!image->bit_rows[r].data || image->bit_rows[r].no_bits != image->width) return false;
    return true;
}

bool is_empty(const Vek_Image* image) { return image->height == 0 || image->width == 0; }

// Bits lo .. hi - 1 of a word (0 <= lo < hi <= 32).
uint32_t bits_between(uint32_t lo, uint32_t hi) {
    const uint32_t upper = hi == 32 ? ~0u : (uint32_t(1) << hi) - 1;
    return upper & (~0u << lo);
}

// Rows [r0, r1) and columns [c0, c1) of a window, clipped to the image; empty when r0 >= r1 or c0 >= c1.
struct Clipped {
    uint32_t r0, r1, c0, c1;
    bool empty() const { return r0 >= r1 || c0 >= c1; }
};

Clipped clip_window(const Vek_ImageWindow& window, const Vek_Image* image) {
    const int64_t r0 = std::clamp<int64_t>(window.r0, 0, image->height);
    const int64_t c0 = std::clamp<int64_t>(window.c0, 0, image->width);
    const int64_t r1 = std::clamp<int64_t>(int64_t(window.r0) + window.height, 0, image->height);
    const int64_t c1 = std::clamp<int64_t>(int64_t(window.c0) + window.width, 0, image->width);
    return {uint32_t(r0), uint32_t(r1), uint32_t(c0), uint32_t(c1)};
}

// Checks the two images of a logical operation; on failure registers the mismatch and the failure on top.
bool check_operands(const char* name, const Vek_Image* first, const Vek_Image* second) {
    bool fits = is_bit_image(first) && has_pixels(first) && first->copy_hook;
    if (fits && second)
        fits = is_bit_image(second) && has_pixels(second) && second->height == first->height &&
               second->width == first->width;
    if (!fits) {
        vek_err_raise(name, VEK_ERR_INCOMPATIBLE, kModule, __LINE__);
        vek_err_pass(name, kModule, __LINE__);
    }
    return fits;
}

// Applies `op` (destination row, second row or null) to every row of `destination`, bottom row first.
template <class RowOp>
bool combine_rows(Vek_Image* destination, const Vek_Image* second, RowOp op) {
    for (uint32_t r = destination->height; r-- > 0;)
        if (!op(&destination->bit_rows[r], second ? &second->bit_rows[r] : nullptr)) return false;
    return true;
}

// The shared course of inversion and the logical operations: the destination receives a copy of the first
// image, then is combined row by row with the second. A destination that is the second image (and not the
// first) would lose its rows to that copy, so the result is built in a temporary and copied over.
template <class RowOp>
Vek_Image* logical_q(const char* name, const Vek_Image* first, const Vek_Image* second, Vek_Image* destination,
                     RowOp op) {
    if (!check_operands(name, first, second)) return nullptr;

    if (second && destination == second && destination != first) {
        Vek_Image* result = first->copy_hook(first, nullptr);
        const bool done = result && combine_rows(result, second, op) && result->copy_hook(result, destination);
        vek_image_free(result);
        if (!done) {
            vek_err_pass(name, kModule, __LINE__);
            return nullptr;
        }
        return destination;
    }

    Vek_Image* result = destination;
    if (destination != first) {
        result = first->copy_hook(first, destination);
        if (!result) {
            vek_err_pass(name, kModule, __LINE__);
            return nullptr;
        }
    }
    if (!combine_rows(result, second, op)) {
        if (!destination) vek_image_free(result);
        vek_err_pass(name, kModule, __LINE__);
        return nullptr;
    }
    return result;
}

// The rows of a run of pixels, checked: null when the image or the row does not hold one.
Vek_BitArray* run_row(Vek_Image* image, int32_t row, const char* name, int line) {
    if (!is_bit_image(image) || uint32_t(row) >= image->height || !image->bit_rows) {
        vek_err_raise(name, VEK_ERR_ILLEGAL_ARGUMENT, kModule, line);
        return nullptr;
    }
    return &image->bit_rows[uint32_t(row)];
}

// The run column .. column + count - 1 (read unsigned) inside the row's pixels, as (offset, count).
bool clip_run(const Vek_Image* image, const Vek_BitArray* row, int32_t column, int32_t count, uint32_t* offset,
              uint32_t* length) {
    const uint64_t limit = std::min<uint64_t>(image->width, row->no_bits);
    const uint64_t begin = uint32_t(column);
    const uint64_t end = std::min<uint64_t>(begin + uint32_t(count), limit);
    if (begin >= end) return false;
    *offset = uint32_t(begin);
    *length = uint32_t(end - begin);
    return true;
}

// Checks a dilation mask: one bit, with pixels, the image's size.
bool check_mask(const char* name, const Vek_Image* image, const Vek_Image* mask) {
    if (!mask) return true;
    if (is_bit_image(mask) && has_pixels(mask) && mask->height == image->height && mask->width == image->width)
        return true;
    vek_err_raise(name, VEK_ERR_INCOMPATIBLE, kModule, __LINE__);
    vek_err_pass(name, kModule, __LINE__);
    return false;
}

// The rows of the image's active window at single-pixel precision, clipped to the image; false after a
// failed search (registered). An image without pixels has none.
bool active_rows(const char* name, const Vek_Image* image, uint32_t* r0, uint32_t* r1) {
    *r0 = *r1 = 0;
    if (is_bit_image(image) && !has_pixels(image)) return true;
    Vek_ImageWindow window{};
    if (!vek_image_get_active_subwindow_gl_b(image, 2, &window)) {
        vek_err_pass(name, kModule, __LINE__);
        return false;
    }
    if (window.width <= 0 || window.height <= 0) return true;
    const Clipped rows = clip_window({0, window.r0, 1, window.height}, image);
    *r0 = rows.r0;
    *r1 = rows.r1;
    return true;
}

} // namespace

uint32_t vek_image_get_pixel_count(const Vek_Image* image, int value, const Vek_ImageWindow* window) {
    static const char* const kName = "vek_image_get_pixel_count";
    if (!image) {
        vek_err_raise(kName, VEK_ERR_ILLEGAL_ARGUMENT, kModule, __LINE__, "NULL image pointer");
        return kCountFailed;
    }
    Vek_ImageWindow area{};
    if (window) {
        // Rows are read as bit arrays, so only one-bit images can be counted.
        if (!is_bit_image(image)) {
            vek_err_raise(kName, VEK_ERR_INCOMPATIBLE, kModule, __LINE__);
            return kCountFailed;
        }
        area = *window;
    } else if (!(is_bit_image(image) && !has_pixels(image)) &&
               !vek_image_get_active_subwindow_gl_b(image, 1, &area)) {
        vek_err_raise(kName, VEK_ERR_EMPTY_IMAGE, kModule, __LINE__, "Unable to determine active subimage");
        return kCountFailed;
    }

    uint32_t count = 0;
    const Clipped c = clip_window(area, image);
    if (!c.empty() && has_pixels(image)) {
        for (uint32_t r = c.r0; r < c.r1; ++r) {
            const uint32_t* words = image->bit_rows[r].data;
            for (uint32_t k = c.c0 / 32; k <= (c.c1 - 1) / 32; ++k) {
                const uint32_t first = k * 32;
                const uint32_t lo = c.c0 > first ? c.c0 - first : 0;
                const uint32_t hi = std::min<uint32_t>(c.c1 - first, 32);
                count += uint32_t(__builtin_popcount(words[k] & bits_between(lo, hi)));
            }
        }
    }
    return value ? count : image->height * image->width - count;
}

Vek_Image* vek_image_bit_invert_q(const Vek_Image* source, Vek_Image* destination) {
    return logical_q("vek_image_bit_invert_q", source, nullptr, destination,
                     [](Vek_BitArray* row, const Vek_BitArray*) { return vek_bit_array_invert_i(row) != 0; });
}

#define VEK_IMAGE_BIT_LOGICAL(op)                                                                              \
    Vek_Image* vek_image_bit_##op##_q(const Vek_Image* first, const Vek_Image* second, Vek_Image* destination) { \
        if (!second) {                                                                                          \
            vek_err_raise("vek_image_bit_" #op "_q", VEK_ERR_ILLEGAL_ARGUMENT, kModule, __LINE__);              \
            return nullptr;                                                                                     \
        }                                                                                                       \
        return logical_q("vek_image_bit_" #op "_q", first, second, destination,                                \
                         [](Vek_BitArray* row, const Vek_BitArray* other) {                                     \
                             return vek_bit_array_##op##_i(row, other) != 0;                                    \
                         });                                                                                    \
    }
VEK_IMAGE_BIT_LOGICAL(and)
VEK_IMAGE_BIT_LOGICAL(nand)
VEK_IMAGE_BIT_LOGICAL(or)
VEK_IMAGE_BIT_LOGICAL(eor)
VEK_IMAGE_BIT_LOGICAL(andnot)
#undef VEK_IMAGE_BIT_LOGICAL

int vek_image_bit_fill_row(Vek_Image* image, int32_t row, int32_t column, int32_t count, int value) {
    Vek_BitArray* bits = run_row(image, row, "vek_image_bit_fill_row", __LINE__);
    if (!bits) return 0;
    uint32_t offset = 0;
    uint32_t length = 0;
    if (clip_run(image, bits, column, count, &offset, &length)) vek_bit_array_fill_range(bits, offset, length, value);
    return 1;
}

int vek_image_bit_invert_row(Vek_Image* image, int32_t row, int32_t column, int32_t count) {
    Vek_BitArray* bits = run_row(image, row, "vek_image_bit_invert_row", __LINE__);
    if (!bits) return 0;
    uint32_t offset = 0;
    uint32_t length = 0;
    if (clip_run(image, bits, column, count, &offset, &length)) vek_bit_array_invert_range(bits, offset, length);
    return 1;
}

int vek_image_bit_dilate_horiz(Vek_Image* image, int count, const Vek_Image* mask) {
    static const char* const kName = "vek_image_bit_dilate_horiz";
    if (count == 0) return 1;
    uint32_t r0 = 0;
    uint32_t r1 = 0;
    if (!active_rows(kName, image, &r0, &r1)) return 0;
    if (count < 0 || r0 >= r1) return 1;
    if (!check_mask(kName, image, mask)) return 0;

    if (!mask) {
        for (uint32_t r = r0; r < r1; ++r) vek_bit_array_dilate_q(&image->bit_rows[r], count, &image->bit_rows[r]);
        return 1;
    }
    Vek_BitArray* work = vek_bit_array_form_data(nullptr, nullptr, 0, image->width);
    bool done = work != nullptr;
    for (uint32_t r = r0; done && r < r1; ++r) {
        Vek_BitArray* row = &image->bit_rows[r];
        done = vek_bit_array_dilate_q(row, count, work) && vek_bit_array_and_i(work, &mask->bit_rows[r]) &&
               vek_bit_array_or_i(row, work);
    }
    vek_bit_array_free(work);
    if (!done) vek_err_pass(kName, kModule, __LINE__);
    return done ? 1 : 0;
}

int vek_image_bit_dilate_vert(Vek_Image* image, int count, const Vek_Image* mask) {
    static const char* const kName = "vek_image_bit_dilate_vert";
    if (count == 0) return 1;
    uint32_t r0 = 0;
    uint32_t r1 = 0;
    if (!active_rows(kName, image, &r0, &r1)) return 0;
    if (count < 0 || r0 >= r1) return 1;
    if (!check_mask(kName, image, mask)) return 0;

    // Rows further apart than the image is high never meet, so a larger count changes nothing more.
    const uint32_t height = image->height;
    const uint32_t n = std::min<uint32_t>(uint32_t(count), height);
    const uint64_t history_bytes = (uint64_t(n) + 1) * sizeof(void*);
    void** history = static_cast<void**>(vek_alloc(history_bytes));
    if (!history) {
        vek_err_raise(kName, VEK_ERR_NO_MEMORY, kModule, __LINE__, "", int(history_bytes));
        return 0;
    }
    vek_fill_array_p(history, int(n) + 1, 1, nullptr);
    auto slot = [history](uint32_t k) { return static_cast<Vek_BitArray*>(history[k]); };

    Vek_BitArray* work = nullptr;
    bool done = true;
    if (mask) done = (work = vek_bit_array_form_data(nullptr, nullptr, 0, image->width)) != nullptr;

    // Slot k holds the unchanged copy of row i - n + k once that row has been visited; rows below i are
    // still unchanged in the image.
    const uint32_t first = r0 > n ? r0 - n : 0;
    const uint32_t end = uint32_t(std::min<uint64_t>(uint64_t(r1) + n, height));
    for (uint32_t i = first; done && i < end; ++i) {
        void* oldest = history[0];
        std::copy(history + 1, history + n + 1, history);
        history[n] = oldest ? oldest : vek_bit_array_form_data(nullptr, nullptr, 0, image->width);
        Vek_BitArray* row = &image->bit_rows[i];
        done = history[n] && vek_bit_array_copy_q(row, slot(n)) && (!work || vek_bit_array_copy_q(row, work));
        Vek_BitArray* target = work ? work : row;
        for (uint32_t k = n; done && k-- > 0;) {
            if (slot(k)) done = vek_bit_array_or_i(target, slot(k));
            if (done && uint64_t(i) + k + 1 < height) done = vek_bit_array_or_i(target, &image->bit_rows[i + k + 1]);
        }
        if (done && work) done = vek_bit_array_and_i(work, &mask->bit_rows[i]) && vek_bit_array_or_i(row, work);
    }

    for (uint32_t k = 0; k <= n; ++k) vek_bit_array_free(slot(k));
    vek_release(history);
    vek_bit_array_free(work);
    if (!done) vek_err_pass(kName, kModule, __LINE__);
    return done ? 1 : 0;
}

int vek_image_bit_shift(const Vek_Image* source, int row_shift, int column_shift, Vek_Image* destination) {
    static const char* const kName = "vek_image_bit_shift";
    // Into itself, the rows would be cleared before they are read.
    if (!is_bit_image(source) || !is_bit_image(destination) || source == destination ||
        source->width != destination->width || !destination->fill_hook) {
        vek_err_raise(kName, VEK_ERR_INCOMPATIBLE, kModule, __LINE__);
        return 0;
    }

    destination->fill_hook(destination, 0);
    if (!has_pixels(source) || !has_pixels(destination) || is_empty(source) || is_empty(destination)) return 1;
    Vek_ImageWindow window{};
    if (!vek_image_get_active_subwindow_gl_b(source, 0, &window)) {
        vek_err_pass(kName, kModule, __LINE__);
        return 0;
    }
    if (window.width <= 0 || window.height <= 0) return 1;
    const Clipped rows = clip_window({0, window.r0, 1, window.height}, source);
    for (uint32_t i = rows.r0; i < rows.r1; ++i) {
        const int64_t t = int64_t(i) + row_shift;
        if (t < 0 || t >= int64_t(destination->height)) continue;
        if (!vek_bit_array_shift_q(&source->bit_rows[i], column_shift, &destination->bit_rows[t])) {
            vek_err_pass(kName, kModule, __LINE__);
            return 0;
        }
    }
    return 1;
}
