// Window masking and clearing: one template for all 64 pairs, zeroing whole rows and row segments; the one-bit
// pair clears runs of its row bit arrays.
#include "vekmath/image/image_mask.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "vekmath/common/vek_err.h"
#include "vekmath/image/image_bit_ops.h"
#include "vekmath/image/image_pair_traits.h"

namespace {

using namespace vek_detail;

// The part [begin, end) of the span first .. first + size - 1 (signed 32-bit values) inside [0, limit).
struct Span {
    uint32_t begin;
    uint32_t end;
    bool empty() const { return begin >= end; }
};

// Origin and size are cast through int32_t, so a row passed as 4294967293 counts as -3. The end is
// summed in 64 bits, where it cannot overflow. With first = -3, size = 10 and limit = 5, lo is -3
// and hi is 7, which gives [0, 5).
Span clip(uint32_t first, uint32_t size, uint32_t limit) {
    const int64_t lo = int64_t(int32_t(first));
    const int64_t hi = lo + int64_t(int32_t(size));
    const int64_t begin = std::clamp<int64_t>(lo, 0, limit);
    const int64_t end = std::clamp<int64_t>(hi, 0, limit);
    // A span that misses the image ends up with equal bounds: 8 .. 11 against a limit of 5 clamps
    // to 5 and 5. A negative size puts hi below lo. Both become {0, 0}, which no row index can
    // fall into.
    return begin < end ? Span{uint32_t(begin), uint32_t(end)} : Span{0, 0};
}

// Zeroes pixels begin .. end - 1 of one row; false only when a one-bit run fill fails.
template <class Pair>
bool zero_run(Vek_Image* image, uint32_t row, uint32_t begin, uint32_t end) {
    // Masking asks for an empty run whenever the window touches the left or right edge of the
    // image, so this case is ordinary and counts as success.
    if (begin >= end) return true;
    if constexpr (Pair::family == PairFamily::bit) {
        return vek_image_bit_fill_row(image, int32_t(row), int32_t(begin), int32_t(end - begin), 0) != 0;
    } else {
        unsigned char* start = image->rows[row];
        // A null row is skipped and still counts as zeroed. Offset and length are multiplied in 64
        // bits, because a column times the pixel size may exceed 32 bits, and they cover whole
        // pixels only, so the padding after the row stays as it is.
        if (start) std::memset(start + uint64_t(begin) * Pair::pixel_size, 0, uint64_t(end - begin) * Pair::pixel_size);
        return true;
    }
}

// An image without pixels (no rows, or rows that point nowhere) has nothing to zero.
bool has_rows(const Vek_Image* image) { return image->rows != nullptr || image->height == 0; }

// Visits the whole image, since rows above and below the window must be zeroed too. Rows within it
// lose the two side runs: with width 10 and columns [3, 7), pixels 0 .. 2 and 7 .. 9 are zeroed.
template <class Pair>
int mask_pair(Vek_Image* image, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width) {
    if (!has_rows(image)) return 1;
    const uint32_t W = image->width;
    const Span rows = clip(r0, height, image->height);
    const Span cols = clip(c0, width, W);
    for (uint32_t r = 0; r < image->height; ++r) {
        bool zeroed;
        // An empty column span sends even the window's rows to the whole-row branch, so a window
        // that misses the image zeroes all of it.
        if (r >= rows.begin && r < rows.end && !cols.empty())
            zeroed = zero_run<Pair>(image, r, 0, cols.begin) && zero_run<Pair>(image, r, cols.end, W);
        else
            zeroed = zero_run<Pair>(image, r, 0, W);
        // The first failure ends the walk. Rows already zeroed stay zeroed, so a return of 0 can
        // leave the image partly masked.
        if (!zeroed) {
            vek_err_pass("VEK_IMAGE_MASK_WINDOW", family_module<Pair>(), __LINE__);
            return 0;
        }
    }
    return 1;
}

// The counterpart of mask_pair: it touches only the window's rows, and an empty row span means the
// loop never runs. As there, a failure part way leaves the earlier rows zeroed.
template <class Pair>
int clear_pair(Vek_Image* image, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width) {
    if (!has_rows(image)) return 1;
    const Span rows = clip(r0, height, image->height);
    const Span cols = clip(c0, width, image->width);
    if (cols.empty()) return 1;
    for (uint32_t r = rows.begin; r < rows.end; ++r) {
        if (!zero_run<Pair>(image, r, cols.begin, cols.end)) {
            vek_err_pass("VEK_IMAGE_CLEAR_WINDOW", family_module<Pair>(), __LINE__);
            return 0;
        }
    }
    return 1;
}

using WindowOp = int (*)(Vek_Image*, uint32_t, uint32_t, uint32_t, uint32_t);

// Format and type are the key under which the lookup table files the two functions of a pair.
struct PairWindowOps {
    Vek_ImageFormat format;
    Vek_Type type;
    WindowOp mask;
    WindowOp clear;
};

} // namespace

#define VEK_DEFINE_PAIR_MASKING(fmt, typ, FORMAT, TYPE, ...)                                                   \
    int vek_image_mask_window_##fmt##_##typ(Vek_Image* image, uint32_t r0, uint32_t c0, uint32_t height,      \
                                            uint32_t width) {                                               \
        return mask_pair<PairTraits<FORMAT, TYPE>>(image, r0, c0, height, width);                            \
    }                                                                                                        \
    int vek_image_clear_window_##fmt##_##typ(Vek_Image* image, uint32_t r0, uint32_t c0, uint32_t height,     \
                                             uint32_t width) {                                              \
        return clear_pair<PairTraits<FORMAT, TYPE>>(image, r0, c0, height, width);                           \
    }
VEK_IMAGE_PAIRS(VEK_DEFINE_PAIR_MASKING)
#undef VEK_DEFINE_PAIR_MASKING

namespace {

#define VEK_PAIR_WINDOW_ENTRY(fmt, typ, FORMAT, TYPE, ...) \
    {FORMAT, TYPE, vek_image_mask_window_##fmt##_##typ, vek_image_clear_window_##fmt##_##typ},
constexpr PairWindowOps kPairWindowOps[] = {VEK_IMAGE_PAIRS(VEK_PAIR_WINDOW_ENTRY)};
#undef VEK_PAIR_WINDOW_ENTRY

// Indexed by format and then type, and yields a pointer into kPairWindowOps, so that array has to
// outlive the table's use; both have static storage.
constexpr auto kWindowTable = make_pair_lookup_table(kPairWindowOps);

// Checks the image and finds its functions, or raises an error and returns null. The caller passes
// its own name and line so that the error points to the public entry.
const PairWindowOps* find_window_ops(const Vek_Image* image, const char* name, int line) {
    const char* const module = "image/image_defs";
    if (!image) {
        vek_err_raise(name, VEK_ERR_ILLEGAL_ARGUMENT, module, line, "NULL image pointer");
        return nullptr;
    }
    // Format is tested before type, so an image with both out of range reports the format. Both
    // tests must come before the table is indexed.
    if (image->format >= VEK_FORMAT_COUNT) {
        vek_err_raise(name, VEK_ERR_ILLEGAL_IMAGE_FORMAT, module, line);
        return nullptr;
    }
    // A type out of range and a pair without a table entry both end as null and raise the same
    // error.
    const PairWindowOps* ops = image->type < VEK_TYPE_COUNT ? kWindowTable[image->format][image->type] : nullptr;
    if (!ops) vek_err_raise(name, VEK_ERR_ILLEGAL_IMAGE_TYPE, module, line);
    return ops;
}

} // namespace

// A null result has already raised its error in find_window_ops, so the entry only has to return
// 0.
int vek_image_mask_window(Vek_Image* image, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width) {
    const PairWindowOps* ops = find_window_ops(image, "vek_image_mask_window", __LINE__);
    return ops ? ops->mask(image, r0, c0, height, width) : 0;
}

int vek_image_clear_window(Vek_Image* image, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width) {
    const PairWindowOps* ops = find_window_ops(image, "vek_image_clear_window", __LINE__);
    return ops ? ops->clear(image, r0, c0, height, width) : 0;
}
