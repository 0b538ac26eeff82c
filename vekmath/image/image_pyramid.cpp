// Halving: the member table, the checks, the forming of the result and result mask and the dispatch; and
// image pyramids, which halve level after level and keep count masks within 16 bits.
#include "vekmath/image/image_pyramid.h"

#include <algorithm>
#include <limits>

#include "vekmath/common/vek_alloc.h"
#include "vekmath/common/vek_err.h"
#include "vekmath/image/image_access.h"
#include "vekmath/image/image_extract.h"
#include "vekmath/image/image_pyramid_detail.h"

namespace {

using namespace vek_halve;

// Halves images by turning each block of two by two pixels into one, and builds pyramids by
// repeating this. halve_size tests its arguments, shapes the result and, with a mask, the result
// mask, and then runs the member that kMembers lists for the format and type.
// vek_image_pyramid_build feeds each level's image and mask to the next halving. In mask mode 1
// with a threshold below 4 the masks between levels hold 16-bit counts, which become one-bit masks
// only after the last level. Helpers report failure by their return value, and the public
// functions add their own name through vek_err_pass.
const char* const kModule = "image_pyramid";

using Rounded8 = RoundedUnsigned<uint8_t, uint16_t>;
using Rounded16 = RoundedUnsigned<uint16_t, uint32_t>;

// X(format tag, type tag, format, type, elements per pixel, arithmetic)
#define VEK_HALVING_MEMBERS(X)                                           \
    X(gl, uc, VEK_FORMAT_GL, VEK_TYPE_UC, 1, Rounded8)                   \
    X(gl, us, VEK_FORMAT_GL, VEK_TYPE_US, 1, Rounded16)                  \
    X(gl, ui, VEK_FORMAT_GL, VEK_TYPE_UI, 1, Quarters)                   \
    X(gl, f, VEK_FORMAT_GL, VEK_TYPE_F, 1, Floating<float>)              \
    X(gl, d, VEK_FORMAT_GL, VEK_TYPE_D, 1, Floating<double>)             \
    X(rgb, uc, VEK_FORMAT_RGB, VEK_TYPE_UC, 3, Rounded8)                 \
    X(rgb, us, VEK_FORMAT_RGB, VEK_TYPE_US, 3, Rounded16)                \
    X(rgb, ui, VEK_FORMAT_RGB, VEK_TYPE_UI, 3, Quarters)                 \
    X(rgb, f, VEK_FORMAT_RGB, VEK_TYPE_F, 3, Floating<float>)            \
    X(rgb, d, VEK_FORMAT_RGB, VEK_TYPE_D, 3, Floating<double>)           \
    X(rgba, uc, VEK_FORMAT_RGBA, VEK_TYPE_UC, 4, Rounded8)               \
    X(rgba, us, VEK_FORMAT_RGBA, VEK_TYPE_US, 4, Rounded16)              \
    X(rgba, ui, VEK_FORMAT_RGBA, VEK_TYPE_UI, 4, Quarters)               \
    X(rgba, f, VEK_FORMAT_RGBA, VEK_TYPE_F, 4, Floating<float>)          \
    X(rgba, d, VEK_FORMAT_RGBA, VEK_TYPE_D, 4, Floating<double>)         \
    X(bgr, uc, VEK_FORMAT_BGR, VEK_TYPE_UC, 3, Rounded8)                 \
    X(bgr, us, VEK_FORMAT_BGR, VEK_TYPE_US, 3, Rounded16)                \
    X(bgr, ui, VEK_FORMAT_BGR, VEK_TYPE_UI, 3, Quarters)                 \
    X(bgr, f, VEK_FORMAT_BGR, VEK_TYPE_F, 3, Floating<float>)            \
    X(bgr, d, VEK_FORMAT_BGR, VEK_TYPE_D, 3, Floating<double>)           \
    X(bgra, uc, VEK_FORMAT_BGRA, VEK_TYPE_UC, 4, Rounded8)               \
    X(bgra, us, VEK_FORMAT_BGRA, VEK_TYPE_US, 4, Rounded16)              \
    X(bgra, ui, VEK_FORMAT_BGRA, VEK_TYPE_UI, 4, Quarters)               \
    X(bgra, f, VEK_FORMAT_BGRA, VEK_TYPE_F, 4, Floating<float>)          \
    X(bgra, d, VEK_FORMAT_BGRA, VEK_TYPE_D, 4, Floating<double>)         \
    X(vfield2D, s, VEK_FORMAT_VFIELD2D, VEK_TYPE_S, 2, SignedRounded)    \
    X(vfield2D, f, VEK_FORMAT_VFIELD2D, VEK_TYPE_F, 2, Floating<float>)  \
    X(vfield2D, d, VEK_FORMAT_VFIELD2D, VEK_TYPE_D, 2, Floating<double>) \
    X(vfield3D, s, VEK_FORMAT_VFIELD3D, VEK_TYPE_S, 3, SignedRounded)    \
    X(vfield3D, f, VEK_FORMAT_VFIELD3D, VEK_TYPE_F, 3, Floating<float>)  \
    X(vfield3D, d, VEK_FORMAT_VFIELD3D, VEK_TYPE_D, 3, Floating<double>)

} // namespace

// The row (rgb, uc) becomes halve_size_rgb_uc, which calls halve<Rounded8, 3>. The arithmetic is
// the variadic tail, so a type containing commas of its own would still arrive whole.
#define VEK_DEFINE_HALVING_MEMBER(fmt, typ, FORMAT, TYPE, elements, ...)                                      \
    int halve_size_##fmt##_##typ(const Vek_Image* image, const Vek_Image* mask, int32_t mask_mode,            \
                                 uint32_t count_threshold, Vek_Image* result, Vek_Image* result_mask,         \
                                 uint32_t weight_threshold) {                                                 \
        return halve<__VA_ARGS__, elements>(image, mask, mask_mode, count_threshold, result, result_mask,     \
                                            weight_threshold);                                                \
    }
VEK_HALVING_MEMBERS(VEK_DEFINE_HALVING_MEMBER)
#undef VEK_DEFINE_HALVING_MEMBER

int halve_size_gl_b(const Vek_Image* image, const Vek_Image*, int32_t, uint32_t count_threshold, Vek_Image* result,
                    Vek_Image*) {
    // Thresholds above 4 ask for all four bits.
    const uint32_t height = image->height / 2;
    // Integer division drops an odd last row or column: a 5 x 7 image gives 2 x 3. It also keeps
    // row 2 * i + 1 below the image height.
    const uint32_t width = image->width / 2;
    for (uint32_t i = 0; i < height; ++i) {
        const uint32_t* top = image->bit_rows[2 * i].data;
        const uint32_t* bottom = image->bit_rows[2 * i + 1].data;
        for (uint64_t j = 0; j < width; ++j) {
            // Joins the upper pair in bits 0 and 1 with the lower pair in bits 2 and 3; the shift
            // binds tighter than the or. Pairs 3 and 1 give 3 | 4 = 7, so three bits are set,
            // enough for a threshold of 3 but not for 4.
            const auto set = uint32_t(__builtin_popcount(bit_pair(top, j) | bit_pair(bottom, j) << 2));
            // Bits are set but never cleared, so the result must be zero-filled beforehand;
            // halve_size sees to that for one-bit images even without a mask. A threshold of 0
            // sets every pixel.
            if (set >= std::min(count_threshold, 4u)) set_result_bit(result, i, j);
        }
    }
    return 1;
}

namespace {

typedef int (*HalvingMember)(const Vek_Image*, const Vek_Image*, int32_t, uint32_t, Vek_Image*, Vek_Image*,
                             uint32_t);

// Gives the one-bit member the signature of HalvingMember by dropping the weight threshold, which
// halve_size_gl_b does not take.
int halve_one_bit(const Vek_Image* image, const Vek_Image* mask, int32_t mask_mode, uint32_t count_threshold,
                  Vek_Image* result, Vek_Image* result_mask, uint32_t) {
    return halve_size_gl_b(image, mask, mask_mode, count_threshold, result, result_mask);
}

// Ties one format and type to the function that halves it. The table of these entries decides what
// halve_size accepts, which is fewer pairs than VEK_IMAGE_PAIRS lists.
struct HalvingEntry {
    Vek_ImageFormat format;
    Vek_Type type;
    HalvingMember member;
};

#define VEK_HALVING_ENTRY(fmt, typ, FORMAT, TYPE, ...) {FORMAT, TYPE, halve_size_##fmt##_##typ},
constexpr HalvingEntry kMembers[] = {{VEK_FORMAT_GL, VEK_TYPE_B, halve_one_bit},
                                     VEK_HALVING_MEMBERS(VEK_HALVING_ENTRY)};
#undef VEK_HALVING_ENTRY

// The member of (format, type), or null with the code of the refusal.
HalvingMember find_member(uint32_t format, uint32_t type, int* code) {
    // Separates the two refusals: gl with short elements is a wrong type because gl has other
    // entries, while any gla image is a wrong format because gla has none. The code is written
    // only on refusal.
    bool format_known = false;
    for (const HalvingEntry& entry : kMembers) {
        if (entry.format != format) continue;
        format_known = true;
        if (entry.type == type) return entry.member;
    }
    *code = format_known ? VEK_ERR_ILLEGAL_IMAGE_TYPE : VEK_ERR_ILLEGAL_IMAGE_FORMAT;
    return nullptr;
}

// The first `count` rows carry pixels (one-bit images: bit arrays over words).
bool rows_present(const Vek_Image* image, uint64_t count) {
    // Comes before the row table is looked at, so an image one pixel high, which has no complete
    // block, passes even without rows.
    if (count == 0) return true;
    if (!image->rows || count > image->height) return false;
    // A one-bit image needs both its row table and its bit arrays, and each of the rows asked for
    // must be present in both.
    const bool bits = image->type == VEK_TYPE_B;
    if (bits && !image->bit_rows) return false;
    for (uint64_t r = 0; r < count; ++r) {
        if (!image->rows[r]) return false;
        if (bits && !image->bit_rows[r].data) return false;
    }
    return true;
}

// Always returns 0, so a check can refuse in a single return statement. The line is passed in by
// the caller, so the registered error points at the check that failed and not at this helper.
int refuse(const char* name, int code, int line) {
    vek_err_raise(name, code, kModule, line);
    return 0;
}

// Everything halve_size refuses, tested before anything is formed. 0 after registering the refusal.
int check_halving(const char* name, const Vek_Image* image, const Vek_Image* mask, int32_t mask_mode,
                  uint32_t count_threshold, Vek_Image** result, Vek_Image** result_mask, HalvingMember* member) {
    // Only the holder must exist; the pointer in it may be null, which asks halve_size to form the
    // result.
    if (!image || !result) return refuse(name, VEK_ERR_ILLEGAL_ARGUMENT, __LINE__);
    int code = 0;
    *member = find_member(image->format, image->type, &code);
    if (!*member) return refuse(name, code, __LINE__);
    // Rounds down to whole blocks, so for a height of 5 only four rows must be present. An image
    // less than two pixels wide yields no result pixels, and its rows are then not tested at all.
    const uint64_t block_rows = 2 * uint64_t(image->height / 2);
    const uint64_t block_columns = 2 * uint64_t(image->width / 2);
    if (block_columns > 0 && !rows_present(image, block_rows)) return refuse(name, VEK_ERR_ILLEGAL_ARGUMENT, __LINE__);
    // Shaping the result would otherwise overwrite an image that is still to be read. Testing
    // *result first keeps a null result from matching a null mask.
    if (*result && (*result == image || *result == mask)) return refuse(name, VEK_ERR_INCOMPATIBLE, __LINE__);
    if (!mask) return 1;

    // With a mask, the result mask needs a holder of its own; sharing the result's holder would
    // reshape the fresh result into a mask.
    if (!result_mask || result_mask == result) return refuse(name, VEK_ERR_INCOMPATIBLE, __LINE__);
    if (mask->format != VEK_FORMAT_GL || (mask->type != VEK_TYPE_B && mask->type != VEK_TYPE_US))
        return refuse(name, VEK_ERR_INCOMPATIBLE, __LINE__);
    // The mask may be larger than the image; the rows and columns beyond the image's blocks are
    // not required.
    if (mask->height < image->height || mask->width < image->width)
        return refuse(name, VEK_ERR_INCOMPATIBLE, __LINE__);
    if (block_columns > 0 && !rows_present(mask, block_rows)) return refuse(name, VEK_ERR_ILLEGAL_ARGUMENT, __LINE__);
    // This condition must agree with the choice of mask type in halve_size and with count_mode in
    // vek_image_pyramid_build, which both expect 16-bit counts in exactly this case.
    const bool weighted_result = mask_mode == 1 && count_threshold < 4;
    // Every rule but the weight rule reads the mask's bits; and weighted mode writes counts that a one-bit
    // result mask (threshold above 4) cannot hold.
    if (mask->type == VEK_TYPE_US && !weighted_result) return refuse(name, VEK_ERR_INCOMPATIBLE, __LINE__);
    if (mask_mode == 1 && count_threshold > 4) return refuse(name, VEK_ERR_INCOMPATIBLE, __LINE__);
    if (*result_mask && (*result_mask == image || *result_mask == mask || *result_mask == *result))
        return refuse(name, VEK_ERR_INCOMPATIBLE, __LINE__);
    return 1;
}

// Forms or reshapes *holder as a (format, type) image, zero-filled unless every pixel is about to be written;
// `formed` tells whether this call made it. On failure an image formed here is released and the holder set to
// null; a caller's record stays.
bool shape_zeroed(Vek_Image** holder, uint32_t format, uint32_t type, uint32_t height, uint32_t width,
                  bool* formed, bool zero = true) {
    *formed = false;
    const uint64_t stride = vek_image_min_stride(format, type, width, 0);
    // The stride is computed in 64 bits but images store 32. A row of 200,000,000 pixels of 32
    // bytes needs 6,400,000,000 bytes, above the limit of 4,294,967,295, and the cast below would
    // cut it short.
    if (stride > std::numeric_limits<uint32_t>::max()) {
        vek_err_raise("halve_size", VEK_ERR_INCOMPATIBLE, kModule, __LINE__, "row of the result too large");
        return false;
    }
    Vek_Image* image = *holder;
    if (!image) {
        image = vek_image_form_gen(nullptr, format, type, height, width, uint32_t(stride), 1, nullptr, 0, nullptr, 0);
        if (!image) return false;
        *holder = image;
        *formed = true;
    } else if (!vek_image_set_format_type_dims(image, format, type, height, width, uint32_t(stride), 1)) {
        return false;
    }
    if (zero && !vek_image_fill_zero(image)) {
        if (*formed) {
            // Only an image formed by this call is released; a caller's record may already have
            // its new shape but stays in its holder.
            vek_image_free(image);
            *holder = nullptr;
            *formed = false;
        }
        return false;
    }
    return true;
}

} // namespace

// Returns 1 on success and 0 after registering a failure. Nothing is formed or reshaped until all
// checks have passed. The result is shaped before the result mask, so when the mask cannot be
// shaped the result holder may already contain a new image, which the caller must release.
int halve_size(const Vek_Image* image, const Vek_Image* mask, int32_t mask_mode, uint32_t count_threshold,
               Vek_Image** result, Vek_Image** result_mask, uint32_t weight_threshold) {
    const char* const name = "halve_size";
    HalvingMember member = nullptr;
    if (!check_halving(name, image, mask, mask_mode, count_threshold, result, result_mask, &member)) return 0;

    const uint32_t height = image->height / 2;
    const uint32_t width = image->width / 2;
    bool result_formed = false;
    // Without a mask the members write every result pixel (but the one-bit member, which only sets bits):
    // zeros first would only be overwritten.
    const bool zero_first = mask != nullptr || image->type == VEK_TYPE_B;
    if (!shape_zeroed(result, image->format, image->type, height, width, &result_formed, zero_first))
        return vek_err_pass(name, kModule, __LINE__), 0;
    if (mask) {
        const uint32_t mask_type = mask_mode == 1 && count_threshold < 4 ? VEK_TYPE_US : VEK_TYPE_B;
        bool mask_formed = false;
        // The result stays in its holder, formed and zero-filled: the caller owns it from here on.
        if (!shape_zeroed(result_mask, VEK_FORMAT_GL, mask_type, height, width, &mask_formed))
            return vek_err_pass(name, kModule, __LINE__), 0;
    }
    // The member's return value is not used: everything that can be refused has been refused by
    // now. Without a mask the result mask is passed as null.
    member(image, mask, mask_mode, count_threshold, *result, mask ? *result_mask : nullptr, weight_threshold);
    return 1;
}

// Halves without a mask. The local holder lets halve_size form a new image when result is null,
// and that image then belongs to the caller; otherwise the supplied record is reshaped and
// returned. The threshold of 4 matters for one-bit images, where a pixel is set only if its whole
// block is. Returns null on failure.
Vek_Image* vek_image_halve_size(const Vek_Image* image, Vek_Image* result) {
    Vek_Image* holder = result;
    if (!halve_size(image, nullptr, 0, 4, &holder, nullptr, 4)) {
        vek_err_pass("vek_image_halve_size", kModule, __LINE__);
        return nullptr;
    }
    return holder;
}

// ---------------------------------------------------------------------------------------------------------
// Pyramids

namespace {

const char* const kBuild = "vek_image_pyramid_build";

// Counts are quartered after the halving of this level and every later one, so that four of them still fit
// in 16 bits.
constexpr uint32_t kFirstQuarteredLevel = 7;

// Walks from the last level down to level 1, or to level 0 if level0 is set. With three levels and
// level0 false it visits 2 and 1. The comparison happens before the decrement, so the unsigned
// index is never used after wrapping. Levels that were never reached hold null pointers and are
// skipped, even though they are marked as owned.
void release_levels(Vek_ImagePyramid* pyramid, uint32_t levels, bool level0) {
    for (uint32_t i = levels; i-- > (level0 ? 0u : 1u);) {
        Vek_ImagePyramid& level = pyramid[i];
        if (level.mask && level.mask_owned) {
            vek_image_free(level.mask);
            level.mask = nullptr;
        }
        if (level.image && level.image_owned) vek_image_free(level.image);
        level.image = nullptr;
    }
}

// Supplied level records must be distinct from each other and from level 0. 1 when they are, 0 when not,
// -1 after registering a failed allocation of the list.
int records_distinct(const Vek_Image* image, const Vek_Image* mask, uint32_t levels, Vek_Image** level_images,
                     Vek_Image** level_masks) {
    // Room for the image, the mask and two records per further level: four levels need 2 + 2 * 3 =
    // 8 pointers. Levels must be at least 1, which the caller has checked, or the subtraction
    // would wrap.
    const uint64_t capacity = 2 + 2 * (uint64_t(levels) - 1);
    const uint64_t bytes = capacity * sizeof(const Vek_Image*);
    auto** records = static_cast<const Vek_Image**>(vek_alloc(bytes));
    if (!records) {
        vek_err_raise(kBuild, VEK_ERR_NO_MEMORY, kModule, __LINE__, "",
                      int(std::min<uint64_t>(bytes, std::numeric_limits<int>::max())));
        return -1;
    }
    uint64_t count = 0;
    records[count++] = image;
    if (mask) records[count++] = mask;
    for (uint32_t i = 0; i + 1 < levels; ++i) {
        // Null entries stand for levels still to be formed. They are left out because two of them
        // would look like a duplicate.
        if (level_images && level_images[i]) records[count++] = level_images[i];
        if (mask && level_masks && level_masks[i]) records[count++] = level_masks[i];
    }
    // Sorting brings equal pointers next to each other, so comparing neighbours finds any
    // duplicate.
    std::sort(records, records + count);
    const bool distinct = std::adjacent_find(records, records + count) == records + count;
    vek_release(records);
    return distinct ? 1 : 0;
}

// Turns the count masks of levels 1 .. levels - 1 into one-bit images in their own records.
bool counts_to_bits(Vek_ImagePyramid* pyramid, uint32_t levels) {
    // Needs at least two levels, which the caller tests. Level 1 is the largest mask to convert,
    // so the scratch image starts at that size.
    const Vek_Image* first = pyramid[1].mask;
    Vek_Image* scratch = vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_B, first->height, first->width,
                                            uint32_t(vek_image_min_stride(VEK_FORMAT_GL, VEK_TYPE_B, first->width, 0)),
                                            1, nullptr, 0, nullptr, 0);
    if (!scratch) return false;
    bool ok = true;
    for (uint32_t i = 1; ok && i < levels; ++i) {
        Vek_Image* counts = pyramid[i].mask;
        // Extracts into the scratch image and then copies back, with the scratch as source and the
        // count mask as destination. The level thus keeps its record, whether it was formed here
        // or supplied by the caller. The copy runs only if the extraction succeeded.
        ok = vek_image_extract_q(counts, 0, 0, counts->height, counts->width, VEK_FORMAT_GL, VEK_TYPE_B, 1,
                                 scratch) != nullptr &&
             scratch->copy_hook(scratch, counts) != nullptr;
    }
    vek_image_free(scratch);
    return ok;
}

} // namespace

// On success *pyramid receives a block of levels entries, to be released with
// vek_image_pyramid_free and the same number of levels. Level 0 borrows the caller's image and
// mask. On failure *pyramid is null and the levels formed here are released, while supplied
// records stay with the caller but may already have been reshaped.
int vek_image_pyramid_build(Vek_Image* image, Vek_Image* mask, uint32_t levels, int32_t mask_mode,
                            uint32_t threshold, Vek_Image** level_images, Vek_Image** level_masks,
                            Vek_ImagePyramid** pyramid) {
    if (!pyramid) return refuse(kBuild, VEK_ERR_ILLEGAL_ARGUMENT, __LINE__);
    *pyramid = nullptr;
    if (!image) return refuse(kBuild, VEK_ERR_ILLEGAL_ARGUMENT, __LINE__);
    if (levels == 0) return refuse(kBuild, VEK_ERR_INCOMPATIBLE, __LINE__);
    // Threshold 0 would divide by a count of 0; above 4, counts would go into one-bit masks.
    if (mask_mode == 1 && (threshold == 0 || threshold > 4)) return refuse(kBuild, VEK_ERR_INCOMPATIBLE, __LINE__);
    const int distinct = records_distinct(image, mask, levels, level_images, level_masks);
    // The failed allocation is already registered, so nothing is added here.
    if (distinct < 0) return 0;
    if (distinct == 0) return refuse(kBuild, VEK_ERR_INCOMPATIBLE, __LINE__);

    const uint64_t bytes = uint64_t(levels) * sizeof(Vek_ImagePyramid);
    auto* block = static_cast<Vek_ImagePyramid*>(vek_alloc(bytes));
    if (!block) {
        vek_err_raise(kBuild, VEK_ERR_NO_MEMORY, kModule, __LINE__, "",
                      int(std::min<uint64_t>(bytes, std::numeric_limits<int>::max())));
        return 0;
    }
    block[0] = Vek_ImagePyramid{image, mask, 0, 0};
    // The supplied arrays start at level 1, so entry i - 1 belongs to level i. Ownership is
    // settled before any halving: a missing record is marked as owned and stays null until
    // halve_size forms it through the pointer to this field.
    for (uint32_t i = 1; i < levels; ++i) {
        Vek_Image* supplied_image = level_images ? level_images[i - 1] : nullptr;
        Vek_Image* supplied_mask = mask && level_masks ? level_masks[i - 1] : nullptr;
        block[i] = Vek_ImagePyramid{supplied_image, supplied_mask, supplied_image ? 0 : 1,
                                    mask && !supplied_mask ? 1 : 0};
    }

    const bool count_mode = mask && mask_mode == 1 && threshold < 4;
    uint32_t minimum_count = threshold;
    bool ok = true;
    for (uint32_t i = 1; ok && i < levels; ++i) {
        ok = halve_size(block[i - 1].image, block[i - 1].mask, mask_mode, threshold, &block[i].image,
                        mask ? &block[i].mask : nullptr, minimum_count) != 0;
        if (!ok || !count_mode) continue;
        // The weight threshold grows with the counts: a threshold of 3 becomes 12, 48 and so on up
        // to 12288 for level 7. From a one-bit mask a full pixel of level 7 counts 16384, and four
        // of those make 65536, one too many for 16 bits. Quartering brings it to 4096, so level 8
        // is again on the scale of 16384 and the threshold stays as it is.
        if (i < kFirstQuarteredLevel)
            minimum_count *= 4;
        else
            quarter_counts(block[i].mask);
    }
    // Waits until all levels are built, because each halving reads the counts of the level before
    // it.
    if (ok && count_mode && levels > 1) ok = counts_to_bits(block, levels);
    if (!ok) {
        vek_err_pass(kBuild, kModule, __LINE__);
        // Level 0 is left out, since its image and mask belong to the caller.
        release_levels(block, levels, false);
        vek_release(block);
        return 0;
    }
    *pyramid = block;
    return 1;
}

// Levels must be the number the pyramid was built with, as the block does not record it. Supplied
// records are not freed. Level 0 goes only if free_level0 is nonzero and its owned flags are set,
// and vek_image_pyramid_build leaves those at 0. A null pyramid is ignored.
void vek_image_pyramid_free(Vek_ImagePyramid* pyramid, uint32_t levels, int free_level0) {
    if (!pyramid) return;
    release_levels(pyramid, levels, free_level0 != 0);
    vek_release(pyramid);
}

// Divides each count by four in place, rounding down: 7 becomes 1 and 3 becomes 0. The mask must
// hold 16-bit elements, which is not tested here. A null mask, a missing row table and null rows
// are skipped, and the return value is always 1.
int quarter_counts(Vek_Image* count_mask) {
    if (!count_mask || !count_mask->rows) return 1;
    for (uint32_t r = 0; r < count_mask->height; ++r) {
        unsigned char* row = count_mask->rows[r];
        if (!row) continue;
        // The 64-bit column keeps the byte offset 2 * c from wrapping for very wide masks.
        for (uint64_t c = 0; c < count_mask->width; ++c)
            vek_detail::store<uint16_t>(row + 2 * c, uint16_t(vek_detail::load<uint16_t>(row + 2 * c) >> 2));
    }
    return 1;
}
