// Construction, set-up, reallocation and release of images, one template each, generated for all 64 pairs.
#include <cstring>
#include <limits>

#include "vekmath/common/vek_alloc.h"
#include "vekmath/common/vek_err.h"
#include "vekmath/image/image_pair_traits.h"

namespace {

using namespace vek_detail;

const char* const kModule = "image/image_common_noc";

constexpr uint64_t kRowPointerSize = sizeof(unsigned char*);

// The number field of a registration is 32 bits wide.
int byte_count_for_report(uint64_t bytes) {
    return bytes > uint64_t(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(bytes);
}

// A one-bit row's bit array lies over the row's own words and owns neither them nor itself. Only the
// tail bits beyond the width are cleared, so wrapping existing one-bit pixels loses none of them.
void form_bit_row(Vek_BitArray* array, unsigned char* row, uint32_t words_available, uint32_t width) {
    array->data = reinterpret_cast<uint32_t*>(row);
    array->no_bits = row ? width : 0;
    array->no_words = uint32_t((uint64_t(array->no_bits) + 31) / 32);
    array->words_alloc = row ? words_available : 0;
    array->data_owned = 0;
    array->memory_stack = nullptr;
    array->record_owned = 0;
    if (array->no_words > 0 && array->no_bits % 32 != 0)
        array->data[array->no_words - 1] &= (uint32_t(1) << (array->no_bits % 32)) - 1;
}

// The bit arrays' own refusal of a row with fewer words than the width needs, registered as forming the
// first row's array would register it (nothing is formed).
void refuse_bit_rows(uint32_t stride, uint32_t width) {
    Vek_BitArray scratch;
    uint32_t word = 0;
    vek_bit_array_form_data(&scratch, &word, stride / 4, width);
}

// The records go behind the row pointers of a caller's row block that has room for them.
bool bit_rows_inside_row_block(const Vek_Image* image, uint32_t height) {
    return !image->row_block_owned &&
           image->row_block_size >= uint64_t(height) * (kRowPointerSize + sizeof(Vek_BitArray));
}

// Places and forms the bit-array records of a one-bit image whose rows have just been laid out, in
// `own_block` (height records, taken beforehand) unless they go inside the caller's row block.
void lay_bit_rows(Vek_Image* image, Vek_BitArray* own_block) {
    if (image->bit_rows_owned && image->bit_rows) vek_release(image->bit_rows);
    const uint32_t height = image->height;
    if (height == 0) {
        image->bit_rows = nullptr;
        return;
    }
    if (own_block) {
        image->bit_rows = own_block;
        image->bit_rows_owned = 1;
    } else {
        image->bit_rows = reinterpret_cast<Vek_BitArray*>(image->rows + height);
        image->bit_rows_owned = 0;
    }
    for (uint32_t i = 0; i < height; ++i)
        form_bit_row(&image->bit_rows[i], image->rows[i], image->stride / 4, image->width);
}

void* allocate(uint64_t bytes) {
    return bytes <= std::numeric_limits<size_t>::max() ? vek_alloc(size_t(bytes)) : nullptr;
}

// Grows an owned block to `bytes`. On refusal the block and its size stay as they were.
bool grow_block(void** block, uint64_t* size, uint64_t bytes) {
    if (bytes > std::numeric_limits<size_t>::max()) return false;
    void* grown = vek_realloc(*block, size_t(bytes));
    if (!grown) return false;
    *block = grown;
    *size = bytes;
    return true;
}

// Gives the image the size of a `Pair` image. Every test and every allocation comes before the record is
// written, so a refused call leaves the image exactly as it was, whatever pair it had.
template <class Pair>
int reshape(Vek_Image* image, uint32_t height, uint32_t width, uint32_t stride, int alloc) {
    constexpr const char* kName = "image_realloc";
    constexpr bool kBit = Pair::family == PairFamily::bit;
    const uint64_t data_bytes = uint64_t(height) * stride;
    const bool grow_data = alloc && image->pix_data_size < data_bytes;
    const bool lays_rows = (image->pix_data != nullptr || alloc) && height > 0;
    if (lays_rows && stride < pair_min_stride<Pair>(width)) {
        if constexpr (kBit) {
            refuse_bit_rows(stride, width);
            return vek_err_pass(kName, kModule, __LINE__), 0;
        }
        return vek_err_raise(kName, VEK_ERR_INCOMPATIBLE, kModule, __LINE__, "cannot reallocate image data"), 0;
    }
    // One-bit rows are worked on as whole 32-bit words, which must lie on their own boundaries.
    if (kBit && lays_rows && (stride % 4 != 0 || reinterpret_cast<uintptr_t>(image->pix_data) % 4 != 0))
        return vek_err_raise(kName, VEK_ERR_INCOMPATIBLE, kModule, __LINE__, "one-bit rows not on 32-bit words"),
               0;
    if (grow_data && !image->pix_data_owned)
        return vek_err_raise(kName, VEK_ERR_INCOMPATIBLE, kModule, __LINE__, "cannot reallocate image data"), 0;
    // A block of known size that the rows would run past is refused: later fills would write beyond it.
    if (!grow_data && image->pix_data && image->pix_data_size != 0 &&
        image->pix_data_size < pair_rows_extent<Pair>(height, width, stride))
        return vek_err_raise(kName, VEK_ERR_INCOMPATIBLE, kModule, __LINE__, "cannot reallocate image data"), 0;
    const uint64_t row_bytes = uint64_t(height) * kRowPointerSize;
    const bool grow_rows = image->row_block_size < row_bytes;
    if (grow_rows && !image->row_block_owned)
        return vek_err_raise(kName, VEK_ERR_INCOMPATIBLE, kModule, __LINE__, "cannot reallocate row data"), 0;

    // New blocks are taken whole and handed back on a later refusal; the pixel block grows last, since a
    // moved block cannot be moved back.
    void* new_rows = nullptr;
    if (grow_rows && !(new_rows = allocate(row_bytes)))
        return vek_err_raise(kName, VEK_ERR_NO_MEMORY, kModule, __LINE__, "", byte_count_for_report(row_bytes)), 0;
    Vek_BitArray* new_bit_rows = nullptr;
    if constexpr (kBit) {
        if (height > 0 && !bit_rows_inside_row_block(image, height)) {
            const uint64_t records_bytes = uint64_t(height) * sizeof(Vek_BitArray);
            new_bit_rows = static_cast<Vek_BitArray*>(allocate(records_bytes));
            if (!new_bit_rows) {
                vek_release(new_rows);
                return vek_err_raise(kName, VEK_ERR_NO_MEMORY, kModule, __LINE__, "",
                                     byte_count_for_report(records_bytes)),
                       0;
            }
        }
    }
    if (grow_data && !grow_block(&image->pix_data, &image->pix_data_size, data_bytes)) {
        vek_release(new_rows);
        vek_release(new_bit_rows);
        return vek_err_raise(kName, VEK_ERR_NO_MEMORY, kModule, __LINE__, "", byte_count_for_report(data_bytes)), 0;
    }

    image->height = height;
    image->width = width;
    image->stride = stride;
    if (new_rows) {
        vek_release(image->row_block);
        image->row_block = new_rows;
        image->row_block_size = row_bytes;
    }
    image->rows = static_cast<unsigned char**>(image->row_block);
    auto* base = static_cast<unsigned char*>(image->pix_data);
    for (uint32_t i = 0; i < height; ++i) image->rows[i] = base ? base + uint64_t(i) * stride : nullptr;
    if constexpr (kBit) lay_bit_rows(image, new_bit_rows);
    image->col_offset = 0;
    image->row_offset = 0;
    return 1;
}

template <class Pair>
int realloc_pair(Vek_Image* image, uint32_t height, uint32_t width, uint32_t stride, int alloc) {
    if (image->format != Pair::format || image->type != Pair::type)
        return vek_err_raise("image_realloc", VEK_ERR_INCOMPATIBLE, kModule, __LINE__), 0;
    return reshape<Pair>(image, height, width, stride, alloc);
}

template <class Pair>
void free_pair(Vek_Image* image) {
    if constexpr (Pair::family == PairFamily::bit) {
        if (image->bit_rows_owned && image->bit_rows) vek_release(image->bit_rows);
    }
    if (image->row_block_owned && image->row_block) vek_release(image->row_block);
    if (image->pix_data_owned) {
        if (image->pix_data) vek_release(image->pix_data);
    } else if (image->data_free_hook && image->pix_data) {
        image->data_free_hook(image->pix_data);
    }
    if (image->record_owned) vek_release(image);
}

template <class Pair>
Vek_Image* set_pair(Vek_Image* image, uint32_t height, uint32_t width, uint32_t stride, int alloc) {
    // The image takes the new pair only once the re-shape has succeeded: a refused one leaves it whole.
    if (!reshape<Pair>(image, height, width, stride, alloc)) {
        vek_err_pass("vek_image_set_gen_?", kModule, __LINE__);
        return nullptr;
    }
    if constexpr (Pair::family != PairFamily::bit) {
        // Leaving the one-bit pair: its records go, unless they lie in the caller's row block.
        if (image->type == VEK_TYPE_B && image->bit_rows) {
            if (image->bit_rows_owned) vek_release(image->bit_rows);
            image->bit_rows = nullptr;
        }
    }
    image->format = Pair::format;
    image->type = Pair::type;
    image->free_hook = Pair::free_hook;
    image->fill_hook = Pair::fill_hook;
    image->copy_hook = Pair::copy_hook;
    return image;
}

template <class Pair>
Vek_Image* form_pair(Vek_Image* image, uint32_t height, uint32_t width, uint32_t stride, int alloc, void* data,
                     uint64_t data_size, unsigned char** rows, uint64_t rows_size) {
    constexpr const char* kName = "vek_image_form_gen_?";
    const bool new_record = image == nullptr;
    if (new_record) {
        image = static_cast<Vek_Image*>(vek_alloc(sizeof(Vek_Image)));
        if (!image) return vek_err_raise(kName, VEK_ERR_NO_MEMORY, kModule, __LINE__, "", int(sizeof(Vek_Image))),
                      nullptr;
    }
    // A given record is raw storage: nothing it held is read or released.
    std::memset(image, 0, sizeof(Vek_Image));
    image->record_owned = new_record ? 1 : 0;

    // Whatever form allocated itself is released again when a later step fails.
    auto give_up = [&]() -> Vek_Image* {
        if (image->row_block_owned && image->row_block) vek_release(image->row_block);
        if (image->pix_data_owned && image->pix_data) vek_release(image->pix_data);
        if (image->bit_rows_owned && image->bit_rows) vek_release(image->bit_rows);
        if (new_record) {
            vek_release(image);
        } else {
            std::memset(image, 0, sizeof(Vek_Image));
        }
        return nullptr;
    };

    if (alloc) {
        const uint64_t bytes = data_size != 0 ? data_size : uint64_t(height) * stride;
        image->pix_data_owned = 1;
        if (bytes != 0) {
            image->pix_data = bytes <= std::numeric_limits<size_t>::max() ? vek_alloc(size_t(bytes)) : nullptr;
            if (!image->pix_data) {
                vek_err_raise(kName, VEK_ERR_NO_MEMORY, kModule, __LINE__, "", byte_count_for_report(bytes));
                return give_up();
            }
            image->pix_data_size = bytes;
        }
    } else if (data) {
        image->pix_data = data;
        image->pix_data_size = data_size;
    }

    if (!rows) {
        const uint64_t bytes = rows_size != 0 ? rows_size : uint64_t(height) * kRowPointerSize;
        image->row_block_owned = 1;
        if (bytes != 0) {
            image->row_block = bytes <= std::numeric_limits<size_t>::max() ? vek_alloc(size_t(bytes)) : nullptr;
            if (!image->row_block) {
                vek_err_raise(kName, VEK_ERR_NO_MEMORY, kModule, __LINE__, "", byte_count_for_report(bytes));
                return give_up();
            }
            image->row_block_size = bytes;
        }
    } else {
        image->row_block = rows;
        image->row_block_size = rows_size;
    }
    image->rows = static_cast<unsigned char**>(image->row_block);
    image->format = Pair::format;
    image->type = Pair::type;

    if (!set_pair<Pair>(image, height, width, stride, alloc)) {
        vek_err_pass(kName, kModule, __LINE__);
        return give_up();
    }
    image->data_free_hook = nullptr;
    return image;
}

} // namespace

#define VEK_DEFINE_PAIR_CONSTRUCTION(fmt, typ, FORMAT, TYPE, ...)                                              \
    Vek_Image* vek_image_form_gen_##fmt##_##typ(Vek_Image* image, uint32_t height, uint32_t width,            \
                                                uint32_t stride, int alloc, void* data, uint64_t data_size,    \
                                                unsigned char** rows, uint64_t rows_size) {                    \
        return form_pair<PairTraits<FORMAT, TYPE>>(image, height, width, stride, alloc, data, data_size, rows, \
                                                   rows_size);                                                 \
    }                                                                                                          \
    Vek_Image* vek_image_set_gen_##fmt##_##typ(Vek_Image* image, uint32_t height, uint32_t width,             \
                                               uint32_t stride, int alloc) {                                   \
        return set_pair<PairTraits<FORMAT, TYPE>>(image, height, width, stride, alloc);                       \
    }                                                                                                          \
    int image_realloc_##fmt##_##typ(Vek_Image* image, uint32_t height, uint32_t width, uint32_t stride,        \
                                    int alloc) {                                                               \
        return realloc_pair<PairTraits<FORMAT, TYPE>>(image, height, width, stride, alloc);                   \
    }                                                                                                          \
    void image_free_##fmt##_##typ(Vek_Image* image) { free_pair<PairTraits<FORMAT, TYPE>>(image); }
VEK_IMAGE_PAIRS(VEK_DEFINE_PAIR_CONSTRUCTION)
#undef VEK_DEFINE_PAIR_CONSTRUCTION
