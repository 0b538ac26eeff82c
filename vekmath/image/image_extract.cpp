// Window extraction: forms or re-shapes the destination, clips the window to the source in 64-bit arithmetic,
// clears what lies outside and hands the inside part to the routine of (destination format, source format).
#include "vekmath/image/image_extract.h"

#include <algorithm>
#include <limits>

#include "vekmath/common/vek_alloc.h"
#include "vekmath/common/vek_err.h"
#include "vekmath/image/extract_routines.h"
#include "vekmath/image/image_access.h"
#include "vekmath/image/image_pairs.h"

namespace {

const char* const kName = "vek_image_extract_q";
const char* const kModule = "image_extract";

// The window after clipping: its part inside the source (r0, c0, height, width) and where that part lands in
// the destination (dr0, dc0). `inside` is false when nothing of the window overlaps the source.
struct ClippedWindow {
    uint32_t r0 = 0, c0 = 0, height = 0, width = 0;
    uint32_t dr0 = 0, dc0 = 0;
    bool clipped = false;
    bool inside = false;
};

// One axis: start may be negative, every sum is formed in 64 bits so that no window can wrap.
bool clip_axis(int64_t start, uint64_t length, uint64_t extent, uint32_t* first, uint32_t* count,
               uint32_t* landing, bool* clipped) {
    uint64_t skipped = 0;
    if (start < 0) {
        skipped = uint64_t(-start);
        if (length <= skipped) return false;
        length -= skipped;
        start = 0;
        *clipped = true;
    }
    if (uint64_t(start) >= extent) return false;
    if (uint64_t(start) + length > extent) {
        length = extent - uint64_t(start);
        *clipped = true;
    }
    *first = uint32_t(start);
    *count = uint32_t(length);
    *landing = uint32_t(skipped);
    return length > 0;
}

ClippedWindow clip_window(const Vek_Image* source, int32_t r0, int32_t c0, uint32_t height, uint32_t width) {
    ClippedWindow w;
    w.inside = clip_axis(c0, width, source->width, &w.c0, &w.width, &w.dc0, &w.clipped) &&
               clip_axis(r0, height, source->height, &w.r0, &w.height, &w.dr0, &w.clipped);
    return w;
}

int32_t saturate_offset(int64_t value) {
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

// Rows r0 .. r0 + height - 1 of the image carry pixels (one-bit images: bit arrays over words).
bool rows_present(const Vek_Image* image, uint64_t r0, uint64_t height) {
    if (height == 0) return true;
    if (!image->rows || r0 + height > image->height) return false;
    const bool bits = image->type == VEK_TYPE_B;
    if (bits && !image->bit_rows) return false;
    for (uint64_t r = r0; r < r0 + height; ++r) {
        if (!image->rows[r]) return false;
        if (bits && !image->bit_rows[r].data) return false;
    }
    return true;
}

// The destination may release or move a pixel block that the source's window rows lie in (the source is a
// view of it): re-shaping it would leave those rows dangling while they are read.
bool releases_window(const Vek_Image* destination, const Vek_Image* source, const ClippedWindow& w) {
    if (!destination->pix_data || !(destination->pix_data_owned || destination->data_free_hook)) return false;
    const auto block = reinterpret_cast<uintptr_t>(destination->pix_data);
    const uint64_t extent = destination->pix_data_size != 0 ? destination->pix_data_size
                                                             : uint64_t(destination->height) * destination->stride;
    const bool bits = source->type == VEK_TYPE_B && source->bit_rows;
    for (uint64_t r = w.r0; r < uint64_t(w.r0) + w.height; ++r) {
        const auto row = bits ? reinterpret_cast<uintptr_t>(source->bit_rows[r].data)
                              : reinterpret_cast<uintptr_t>(source->rows[r]);
        if (row >= block && row - block < extent) return true;
    }
    return false;
}

// The pixels of a destination about to become a view: taken off the record before it is re-shaped, put back
// if the re-shape is refused, and released as releasing the image would once it has succeeded.
void detach_pixels(Vek_Image* image) {
    image->pix_data = nullptr;
    image->pix_data_size = 0;
    image->pix_data_owned = 0;
    image->data_free_hook = nullptr;
}

void reattach_pixels(Vek_Image* image, const Vek_Image& held) {
    image->pix_data = held.pix_data;
    image->pix_data_size = held.pix_data_size;
    image->pix_data_owned = held.pix_data_owned;
    image->data_free_hook = held.data_free_hook;
}

void release_pixels(const Vek_Image& held) {
    if (held.pix_data_owned) {
        if (held.pix_data) vek_release(held.pix_data);
    } else if (held.data_free_hook && held.pix_data) {
        held.data_free_hook(held.pix_data);
    }
}

// The routine of (destination format, source format); false when the table has none.
bool run_routine(uint32_t format, const Vek_Image* source, const ClippedWindow& w, int copy, Vek_Image* destination,
                 Vek_Image** result) {
    using namespace vek_extract;
#define VEK_EXTRACT_CALL_plain(name) name(source, w.r0, w.c0, w.height, w.width, destination, w.dr0, w.dc0)
#define VEK_EXTRACT_CALL_copy(name) name(source, w.r0, w.c0, w.height, w.width, copy, destination, w.dr0, w.dc0)
#define VEK_EXTRACT_CASE(dst_format, src_format, name, kind)          \
    if (format == dst_format && source->format == src_format) {       \
        *result = VEK_EXTRACT_CALL_##kind(name);                      \
        return true;                                                  \
    }
    VEK_EXTRACT_ROUTINES(VEK_EXTRACT_CASE)
#undef VEK_EXTRACT_CASE
#undef VEK_EXTRACT_CALL_copy
#undef VEK_EXTRACT_CALL_plain
    return false;
}

} // namespace

Vek_Image* vek_image_extract_q(const Vek_Image* source, int32_t r0, int32_t c0, uint32_t height, uint32_t width,
                               uint32_t format, uint32_t type, int copy, Vek_Image* destination) {
    if (!source) {
        vek_err_raise(kName, VEK_ERR_ILLEGAL_ARGUMENT, kModule, __LINE__, "NULL image pointer");
        return nullptr;
    }
    // Extracting into the source itself would re-shape it while it is read.
    if (destination == source) {
        vek_err_raise(kName, VEK_ERR_ILLEGAL_ARGUMENT, kModule, __LINE__, "destination is the source");
        return nullptr;
    }
    const bool given = destination != nullptr;
    // A view is possible only where nothing changes; any other request is served as a copy.
    const bool view = !copy && format == source->format && type == source->type;
    const ClippedWindow w = clip_window(source, r0, c0, height, width);
    if (w.inside && !rows_present(source, w.r0, w.height)) {
        vek_err_raise(kName, VEK_ERR_ILLEGAL_ARGUMENT, kModule, __LINE__, "source without pixels");
        return nullptr;
    }

    if (!view && given && !destination->pix_data_owned) {
        // Written in place, as the caller laid it out: it must fit the request.
        const bool fits = destination->format == format && destination->type == type &&
                          (!w.inside || (uint64_t(w.dr0) + w.height <= destination->height &&
                                         uint64_t(w.dc0) + w.width <= destination->width &&
                                         rows_present(destination, w.dr0, w.height)));
        if (!fits) {
            vek_err_raise(kName, VEK_ERR_INCOMPATIBLE, kModule, __LINE__, "destination does not fit the window");
            return nullptr;
        }
    } else {
        // A view covers the part inside the source only, with the source's rows; a copy gets rows of its own.
        const uint32_t rows = view ? (w.inside ? w.height : 0) : height;
        const uint32_t columns = view ? (w.inside ? w.width : 0) : width;
        uint64_t stride = source->stride;
        if (!view) {
            const Vek_ImagePairOps* ops = vek_image_pair_ops(format, type, nullptr);
            stride = ops ? vek_image_min_stride(format, type, width, 0) : 0; // a refused pair fails below
            if (stride > std::numeric_limits<uint32_t>::max()) {
                vek_err_raise(kName, VEK_ERR_INCOMPATIBLE, kModule, __LINE__, "row of the window too large");
                vek_err_pass(kName, kModule, __LINE__);
                return nullptr;
            }
        }
        if (given) {
            if (w.inside && releases_window(destination, source, w)) {
                vek_err_raise(kName, VEK_ERR_ILLEGAL_ARGUMENT, kModule, __LINE__, "destination holds the source");
                return nullptr;
            }
            // A view is shaped without the destination's pixels, which go only once the re-shape has
            // succeeded: a refused one leaves the destination as it was.
            const Vek_Image held = *destination;
            if (view) detach_pixels(destination);
            if (!vek_image_set_format_type_dims(destination, format, type, rows, columns, uint32_t(stride),
                                                view ? 0 : 1)) {
                if (view) reattach_pixels(destination, held);
                vek_err_pass(kName, kModule, __LINE__);
                return nullptr;
            }
            if (view) release_pixels(held);
        } else {
            destination = vek_image_form_gen(nullptr, format, type, rows, columns, uint32_t(stride), view ? 0 : 1,
                                             nullptr, 0, nullptr, 0);
            if (!destination) {
                vek_err_pass(kName, kModule, __LINE__);
                return nullptr;
            }
        }
    }

    // Offsets place the destination's first pixel in the frame of the source's own parent.
    destination->col_offset = saturate_offset(int64_t(source->col_offset) + (view ? int64_t(w.c0) : c0));
    destination->row_offset = saturate_offset(int64_t(source->row_offset) + (view ? int64_t(w.r0) : r0));

    if (!w.inside) {
        // A given destination keeps its pixels when the window misses a source that has some; a source of no
        // width or height has no pixel of any window, which then reads zero as a clipped part would.
        const bool empty_source = source->width == 0 || source->height == 0;
        if (!view && (!given || empty_source)) vek_image_fill_zero(destination);
        return destination;
    }
    if (w.clipped && !view) vek_image_fill_zero(destination);

    Vek_Image* result = nullptr;
    if (!run_routine(format, source, w, view ? 0 : 1, destination, &result)) {
        vek_err_raise(kName, VEK_ERR_NOT_IMPLEMENTED, kModule, __LINE__, "image conversion");
        if (!given) vek_image_free(destination);
        return nullptr;
    }
    if (!result) {
        vek_err_pass(kName, kModule, __LINE__);
        if (!given) vek_image_free(destination);
        return nullptr;
    }
    return destination;
}
