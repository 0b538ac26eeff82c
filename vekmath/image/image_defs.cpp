// Table-driven generic image functions: pixel sizes and strides, the record check, release through the
// hooks, and the generic constructors that dispatch on (format, type).
#include "vekmath/image/image_defs.h"

#include <cstdarg>

#include "vekmath/common/vek_err.h"
#include "vekmath/image/image_pair_traits.h"

namespace {

const char* const kModule = "image/image_defs";

#define VEK_PAIR_OPS_ENTRY(fmt, typ, FORMAT, TYPE, bytes, ...)                                            \
    {FORMAT, TYPE, bytes, vek_image_form_gen_##fmt##_##typ, vek_image_set_gen_##fmt##_##typ,           \
     image_realloc_##fmt##_##typ, image_free_##fmt##_##typ, image_fill_const_##fmt##_##typ,             \
     image_copy_##fmt##_##typ},
// The macro expands once for each pair in VEK_IMAGE_PAIRS, so a new pair gets its entry here from
// that list alone.
constexpr Vek_ImagePairOps kPairOps[] = {VEK_IMAGE_PAIRS(VEK_PAIR_OPS_ENTRY)};
#undef VEK_PAIR_OPS_ENTRY
static_assert(sizeof(kPairOps) / sizeof(kPairOps[0]) == VEK_IMAGE_PAIR_COUNT);

// Indexed [format][type]; a null entry marks a combination that has no pair.
constexpr auto kPairTable = vek_detail::make_pair_lookup_table(kPairOps);

// Looks the pair up; on failure registers the dispatch error under `name` and returns null.
const Vek_ImagePairOps* dispatch(const char* name, uint32_t format, uint32_t type, int line) {
    int code = 0;
    const Vek_ImagePairOps* ops = vek_image_pair_ops(format, type, &code);
    // The line comes from the caller, so the registration points at the public function that was
    // asked, not at this helper.
    if (!ops) vek_err_raise(name, code, kModule, line);
    return ops;
}

} // namespace

// Registers nothing itself: the code goes to error_code, which may be null and receives 0 on
// success. The format is tested first, so when both numbers are bad the format is the one
// reported.
const Vek_ImagePairOps* vek_image_pair_ops(uint32_t format, uint32_t type, int* error_code) {
    int code = 0;
    const Vek_ImagePairOps* ops = nullptr;
    if (format >= VEK_FORMAT_COUNT) {
        // The range test must come before the lookup, since type indexes the table.
        code = VEK_ERR_ILLEGAL_IMAGE_FORMAT;
    } else if (type >= VEK_TYPE_COUNT || !(ops = kPairTable[format][type])) {
        code = VEK_ERR_ILLEGAL_IMAGE_TYPE;
    }
    if (error_code) *error_code = code;
    return ops;
}

uint64_t vek_image_pixel_size(uint32_t format, uint32_t type) {
    const Vek_ImagePairOps* ops = dispatch("vek_image_pixel_size", format, type, __LINE__);
    if (!ops) return 0;
    if (ops->pixel_size == 0) { // the one-bit pair has no byte size
        vek_err_raise("vek_image_pixel_size", VEK_ERR_ILLEGAL_IMAGE_TYPE, kModule, __LINE__);
        return 0;
    }
    return ops->pixel_size;
}

uint64_t vek_image_min_stride(uint32_t format, uint32_t type, uint32_t width, uint32_t alignment) {
    const Vek_ImagePairOps* ops = dispatch("vek_image_min_stride", format, type, __LINE__);
    uint64_t bytes;
    if (!ops) {
        // An unknown pair still gives a result: the error is registered and each pixel counts as
        // one byte.
        bytes = width;
    } else if (ops->pixel_size == 0) {
        // One-bit rows take whole 32-bit words: width 33 gives (33 + 31) / 32 = 2 words, 8 bytes.
        bytes = 4 * ((uint64_t(width) + 31) / 32);
    } else {
        bytes = uint64_t(width) * ops->pixel_size;
    }
    if (alignment == 0) return bytes;
    // Rounds up by division, so the alignment need not be a power of two: 15 bytes at alignment 4
    // give 4 * (18 / 4) = 16.
    return alignment * ((bytes + alignment - 1) / alignment);
}

int vek_image_check_record(const Vek_Image* image) {
    if (!image) return 0;
    if (image->format > 12 || image->type > 16) return 0;
    if (image->width == 0 || image->height == 0) return 0;
    if (image->stride < vek_image_min_stride(image->format, image->type, image->width, 0)) return 0;
    // Pixels adopted without a size fail here, although form accepts them.
    if (!image->pix_data || image->pix_data_size == 0) return 0;
    if (image->row_block_owned && !image->row_block) return 0;
    if ((image->row_block != nullptr) != (image->row_block_size != 0)) return 0;
    return 1;
}

// The hook runs only for pixels the image does not own. Forming a record clears it, so set it
// afterwards.
int vek_image_set_data_free_hook(Vek_Image* image, Vek_ImageDataFreeHook hook) {
    image->data_free_hook = hook;
    return 1;
}

void vek_image_free(Vek_Image* image) {
    if (image && image->free_hook) image->free_hook(image);
}

// The list must end with a null Vek_Image pointer; an earlier null stops the walk and leaves the
// later images unreleased.
void vek_image_free_va(Vek_Image* image, ...) {
    va_list args;
    va_start(args, image);
    for (Vek_Image* next = image; next; next = va_arg(args, Vek_Image*)) vek_image_free(next);
    va_end(args);
}

Vek_Image* vek_image_form_gen(Vek_Image* image, uint32_t format, uint32_t type, uint32_t height, uint32_t width,
                              uint32_t stride, int alloc, void* data, uint64_t data_size, unsigned char** rows,
                              uint64_t rows_size) {
    const Vek_ImagePairOps* ops = dispatch("vek_image_form_gen", format, type, __LINE__);
    if (!ops) return nullptr;
    return ops->form(image, height, width, stride, alloc, data, data_size, rows, rows_size);
}

// Unlike form, this needs an already formed record, because its blocks are read and reused or
// replaced. On null the image is unchanged.
Vek_Image* vek_image_set_format_type_dims(Vek_Image* image, uint32_t format, uint32_t type, uint32_t height,
                                          uint32_t width, uint32_t stride, int alloc) {
    const Vek_ImagePairOps* ops = dispatch("vek_image_set_format_type_dims", format, type, __LINE__);
    if (!ops) return nullptr;
    return ops->set(image, height, width, stride, alloc);
}
