// Window intersection, union and clipping, and the generic entries of the active-window search and of the
// minimum and maximum pixel, generated from the pair table; the alpha and colour-channel queries.
#include "vekmath/image/image_window.h"

#include <algorithm>

#include "vekmath/common/vek_err.h"
#include "vekmath/image/image_active_window.h"
#include "vekmath/image/image_minmax.h"

namespace {

using namespace vek_detail;

const char* const kModule = "image/image_defs";

// Window sums are formed in 64 bits so that windows near the 32-bit limits cannot overflow mid-way.
struct Edges {
    // The range is half-open, so c1 - c0 is the width and an empty window has c1 == c0.
    int64_t c0, r0, c1, r1; // c1 and r1: first column and row after the window
};

// Widening c0 before the addition matters: c0 = 2147483000 with width 1000 ends at 2147484000,
// past the 32-bit maximum of 2147483647.
Edges edges_of(const Vek_ImageWindow* w) {
    return {w->c0, w->r0, int64_t(w->c0) + w->width, int64_t(w->r0) + w->height};
}

// Inverse of edges_of. The differences are taken in 64 bits and only then narrowed, so the caller
// must pass edges whose size fits in 32 bits.
Vek_ImageWindow window_of(const Edges& e) {
    return {int32_t(e.c0), int32_t(e.r0), int32_t(e.c1 - e.c0), int32_t(e.r1 - e.r0)};
}

// Windows with a gap between them give the all-zero window, so the position of either input is
// lost in that case.
Vek_ImageWindow intersect(const Vek_ImageWindow* a, const Vek_ImageWindow* b) {
    const Edges ea = edges_of(a);
    const Edges eb = edges_of(b);
    // Windows that only touch meet, in a window of width or height 0 at the shared edge.
    if (ea.c1 < eb.c0 || eb.c1 < ea.c0 || ea.r1 < eb.r0 || eb.r1 < ea.r0) return Vek_ImageWindow{};
    // The later start and the earlier end bound the overlap: columns 2 to 8 and 5 to 15 give c0 =
    // 5, c1 = 8 and width 3.
    return window_of({std::max(ea.c0, eb.c0), std::max(ea.r0, eb.r0), std::min(ea.c1, eb.c1),
                      std::min(ea.r1, eb.r1)});
}

// Gives the smallest window enclosing both, including any gap between them. Empty windows get no
// special treatment: {0, 0, 0, 0} united with {10, 10, 5, 5} gives {0, 0, 15, 15}, so the all-zero
// result of a failed intersection pulls a union to the origin.
Vek_ImageWindow unite(const Vek_ImageWindow* a, const Vek_ImageWindow* b) {
    const Edges ea = edges_of(a);
    const Edges eb = edges_of(b);
    return window_of({std::min(ea.c0, eb.c0), std::min(ea.r0, eb.r0), std::max(ea.c1, eb.c1),
                      std::max(ea.r1, eb.r1)});
}

// The two overloads let the generated cases in vek_image_get_active_subwindow use one call form;
// the signature of the instance selects the overload.
int search(int (*instance)(const Vek_Image*, Vek_ImageWindow*), const Vek_Image* image, Vek_ImageWindow* window) {
    return instance(image, window);
}

// One-bit images are searched to the single pixel.
int search(int (*instance)(const Vek_Image*, int, Vek_ImageWindow*), const Vek_Image* image,
           Vek_ImageWindow* window) {
    return instance(image, 2, window);
}

// Calls a minimum or maximum instance with the pixel's value. The 10-bit and 12-bit instances give a plain
// number, which goes into the high bits of the stored word; the word's filler bits keep what they held.
template <Vek_Type T>
int call_extreme(int (*instance)(const Vek_Image*, const Vek_Image*, typename MinMaxResult<T>::type*),
                 const Vek_Image* image, const Vek_Image* mask, Vek_Pixel* result) {
    using R = typename MinMaxResult<T>::type;
    if constexpr (T == VEK_TYPE_UI10 || T == VEK_TYPE_UI12) {
        // The number plus its filler fill 16 bits: 10 + 6 or 12 + 4.
        constexpr unsigned shift = T == VEK_TYPE_UI10 ? 6 : 4;
        uint16_t number = 0;
        // The instance writes to a local, so on failure the stored word is still untouched.
        if (!instance(image, mask, &number)) return 0;
        const unsigned filler = result->value.us[0] & ((1u << shift) - 1);
        // With 10-bit elements, a word holding 5 and an extreme of 3 become 5 | (3 << 6) = 197.
        result->value.us[0] = static_cast<unsigned short>(filler | (unsigned(number) << shift));
        return 1;
    } else {
        return instance(image, mask, reinterpret_cast<R*>(&result->value));
    }
}

// Keys are unique only while type is below VEK_TYPE_COUNT; a larger type would run into the keys
// of the next format. It is constexpr so that it can form case labels.
constexpr uint32_t pair_key(uint32_t format, uint32_t type) { return format * VEK_TYPE_COUNT + type; }

template <bool Max>
int generic_extreme(const Vek_Image* image, const Vek_Image* mask, Vek_Pixel* result) {
    const char* const name = Max ? "vek_image_get_maximum_pixel" : "vek_image_get_minimum_pixel";
    if (!image || !result) return vek_err_raise(name, VEK_ERR_ILLEGAL_ARGUMENT, kModule, __LINE__), 0;
    // The result is labelled grey whatever the image's format, and the label is set before the
    // dispatch, so it stays changed even when the call fails afterwards.
    result->format = VEK_FORMAT_GL;
    result->type = image->type;

    const uint32_t format = image->format;
    const uint32_t type = image->type;
    // Both codes are range-checked before they are combined, since an out-of-range type could
    // otherwise alias a valid pair. ~0u sends such images to the default branch.
    const uint32_t key = format < VEK_FORMAT_COUNT && type < VEK_TYPE_COUNT ? pair_key(format, type) : ~0u;
    int ok = 0;
    switch (key) {
#define VEK_EXTREME_CASE_dispatched(fmt, typ, FORMAT, TYPE)                                            \
    case pair_key(FORMAT, TYPE):                                                                      \
        ok = call_extreme<TYPE>(Max ? vek_image_get_maximum_pixel_##fmt##_##typ                        \
                                    : vek_image_get_minimum_pixel_##fmt##_##typ,                       \
                                image, mask, result);                                                 \
        break;
#define VEK_EXTREME_CASE_not_dispatched(fmt, typ, FORMAT, TYPE)
#define VEK_EXTREME_CASE_none(fmt, typ, FORMAT, TYPE)
// The minmax column of the pair table is pasted into a macro name. Only "dispatched" emits a case;
// the other two expand to nothing, so their pairs end in the default branch as errors.
#define VEK_EXTREME_CASE(fmt, typ, FORMAT, TYPE, bytes, fam, value_t, minmax, ...) \
    VEK_EXTREME_CASE_##minmax(fmt, typ, FORMAT, TYPE)
        VEK_IMAGE_PAIRS(VEK_EXTREME_CASE)
#undef VEK_EXTREME_CASE
#undef VEK_EXTREME_CASE_none
#undef VEK_EXTREME_CASE_not_dispatched
#undef VEK_EXTREME_CASE_dispatched
    default: {
        // For these three formats the type is blamed; for any other format the format itself is.
        const bool handled_format = format == VEK_FORMAT_GL || format == VEK_FORMAT_RGB || format == VEK_FORMAT_BGR;
        vek_err_raise(name, handled_format ? VEK_ERR_ILLEGAL_IMAGE_TYPE : VEK_ERR_ILLEGAL_IMAGE_FORMAT, kModule,
                      __LINE__);
        return 0;
    }
    }
    // Reached with ok == 0 only when an instance returned failure, hence pass instead of raise.
    if (!ok) return vek_err_pass(name, kModule, __LINE__), 0;
    return 1;
}

// Alpha and red-green-blue channels by format code.
constexpr int kHasAlpha[VEK_FORMAT_COUNT] = {0, 1, 0, 1, 0, 1, 0, 0, 0, 1, 0, 1, 0};
// Both tables are indexed by format code, so their order must follow the codes. Codes 3, 5 and 9
// have both kinds of channel. Entries left out of the initializer would read as 0.
constexpr int kHasRgb[VEK_FORMAT_COUNT] = {0, 0, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0, 0};

// A return of 0 means either "no such channels" or a refused argument; only the registered error
// tells them apart.
int format_query(const char* name, const int (&table)[VEK_FORMAT_COUNT], const Vek_Image* image) {
    if (!image) return vek_err_raise(name, VEK_ERR_ILLEGAL_ARGUMENT, kModule, __LINE__), 0;
    if (image->format >= VEK_FORMAT_COUNT)
        return vek_err_raise(name, VEK_ERR_ILLEGAL_IMAGE_FORMAT, kModule, __LINE__), 0;
    return table[image->format];
}

} // namespace

Vek_ImageWindow vek_image_window_intersect_s(const Vek_ImageWindow* a, const Vek_ImageWindow* b) {
    return intersect(a, b);
}

// The intersection is complete before the assignment, so result may be the same window as a or b.
void vek_image_window_intersect_q(const Vek_ImageWindow* a, const Vek_ImageWindow* b, Vek_ImageWindow* result) {
    *result = intersect(a, b);
}

void vek_image_window_intersect_i(Vek_ImageWindow* a, const Vek_ImageWindow* b) { *a = intersect(a, b); }

Vek_ImageWindow vek_image_window_union_s(const Vek_ImageWindow* a, const Vek_ImageWindow* b) { return unite(a, b); }

void vek_image_window_union_q(const Vek_ImageWindow* a, const Vek_ImageWindow* b, Vek_ImageWindow* result) {
    *result = unite(a, b);
}

void vek_image_window_union_i(Vek_ImageWindow* a, const Vek_ImageWindow* b) { *a = unite(a, b); }

// Trims the window in place to the image. Columns -3 to 7 on an image 5 wide: the right edge cuts
// width from 10 to 8, then the left edge cuts it to 5 with c0 = 0. Once a step leaves nothing, the
// remaining steps are skipped and the window becomes all zero.
void vek_image_window_clip(Vek_ImageWindow* window, const Vek_Image* image) {
    const int64_t image_width = image->width;
    const int64_t image_height = image->height;
    int64_t c0 = window->c0, r0 = window->r0, width = window->width, height = window->height;
    // A window of negative size holds no pixel; left as it is it would reach callers that write through it.
    bool empty = width < 0 || height < 0;
    // A zero-width window at c0 from 0 to image_width passes these tests and keeps its position.
    if (!empty && c0 + width > image_width) {
        width = image_width - c0;
        empty = width <= 0;
    }
    if (!empty && r0 + height > image_height) {
        height = image_height - r0;
        empty = height <= 0;
    }
    if (!empty && c0 < 0) {
        // c0 is negative here, so adding it removes the columns left of the image; this must
        // precede the reset of c0.
        width += c0;
        c0 = 0;
        empty = width <= 0;
    }
    if (!empty && r0 < 0) {
        height += r0;
        r0 = 0;
        empty = height <= 0;
    }
    *window = empty ? Vek_ImageWindow{} : Vek_ImageWindow{int32_t(c0), int32_t(r0), int32_t(width), int32_t(height)};
}

int vek_image_get_active_subwindow(const Vek_Image* image, Vek_ImageWindow* window) {
    if (!image || !window)
        return vek_err_raise("vek_image_get_active_subwindow", VEK_ERR_ILLEGAL_ARGUMENT, kModule, __LINE__), 0;
    if (image->format != VEK_FORMAT_GL)
        return vek_err_raise("vek_image_get_active_subwindow", VEK_ERR_ILLEGAL_IMAGE_FORMAT, kModule, __LINE__), 0;
    // The format is already known to be grey, so type alone selects the instance. The macro drops
    // FORMAT, so at most one pair per type may be marked "searches"; a second would duplicate a
    // case label. Types without such a pair reach the default branch.
    switch (image->type) {
#define VEK_SEARCH_CASE_searches(fmt, typ, TYPE) \
    case TYPE:                                  \
        return search(vek_image_get_active_subwindow_##fmt##_##typ, image, window);
#define VEK_SEARCH_CASE_fails(fmt, typ, TYPE)
#define VEK_SEARCH_CASE(fmt, typ, FORMAT, TYPE, bytes, fam, value_t, minmax, searching) \
    VEK_SEARCH_CASE_##searching(fmt, typ, TYPE)
        VEK_IMAGE_PAIRS(VEK_SEARCH_CASE)
#undef VEK_SEARCH_CASE
#undef VEK_SEARCH_CASE_fails
#undef VEK_SEARCH_CASE_searches
    default:
        return vek_err_raise("vek_image_get_active_subregion", VEK_ERR_ILLEGAL_IMAGE_TYPE, kModule, __LINE__), 0;
    }
}

int vek_image_get_minimum_pixel(const Vek_Image* image, const Vek_Image* mask, Vek_Pixel* result) {
    return generic_extreme<false>(image, mask, result);
}

int vek_image_get_maximum_pixel(const Vek_Image* image, const Vek_Image* mask, Vek_Pixel* result) {
    return generic_extreme<true>(image, mask, result);
}

// Yields 1 for format codes 1, 3, 5, 9 and 11.
int vek_image_has_alpha_channel(const Vek_Image* image) {
    return format_query("vek_image_has_alpha_channel", kHasAlpha, image);
}

int vek_image_has_rgb_channels(const Vek_Image* image) {
    return format_query("vek_image_has_rgb_channels", kHasRgb, image);
}
