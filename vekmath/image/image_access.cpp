// Generic fills, field merging and single-pixel access. Each pair's typed code is generated once from the pair
// table; a call looks its pair up once and then runs only that pair's code.
#include "vekmath/image/image_access.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "vekmath/common/unaligned_access.h"
#include "vekmath/common/vek_err.h"
#include "vekmath/image/image_active_window.h"
#include "vekmath/image/image_pair_traits.h"

namespace {

using namespace vek_detail;

// The public functions here fill images, merge interlaced fields and read or write single pixels
// for any supported (format, type) pair. A call checks its arguments, finds the pair's function
// pointers through find_code (single-pixel calls go through locate, which also resolves the row),
// and runs the typed code with no further dispatch. Whole-image fills end in the image's own fill
// hook, while masked fills write pixel by pixel. Failures are registered as errors under the
// public function's name and returned as 0 or null.
const char* const kModule = "image/image_defs";

// The typed single-pixel code of one pair. `row` is the row's first byte (one-bit: its first word).
template <class Pair>
struct PixelCode {
    static constexpr bool kBit = Pair::family == PairFamily::bit;

    static void get(const unsigned char* row, uint32_t column, Vek_PixelValue* out) {
        // A pixel may be smaller than the value union, so clearing first leaves the bytes after it
        // zero instead of stale.
        std::memset(out, 0, sizeof *out);
        if constexpr (kBit)
            out->i[0] = load_bit(row, column) ? 1 : 0;
        else
            std::memcpy(out, row + uint64_t(column) * Pair::pixel_size, Pair::pixel_size);
    }

    // For one bit the value is read as an int, and anything but 0 sets the bit: 2 and -1 both
    // store 1, which get then returns as 1.
    static void set(unsigned char* row, uint32_t column, const Vek_PixelValue* value) {
        if constexpr (kBit)
            store_bit(row, column, load<int32_t>(value->uc) != 0);
        else
            std::memcpy(row + uint64_t(column) * Pair::pixel_size, value, Pair::pixel_size);
    }

    // Clears every byte of the pixel, including the filler and alpha bits that is_zero ignores.
    static void set_zero(unsigned char* row, uint32_t column) {
        if constexpr (kBit)
            store_bit(row, column, false);
        else
            std::memset(row + uint64_t(column) * Pair::pixel_size, 0, Pair::pixel_size);
    }

    // Only the fields that carry a value count: filler bits, the alpha bits of rgbas and the fourth element
    // of the 4-4-4 YUV formats are not looked at. Floating elements compare with 0.0 (-0.0 is zero, NaN not).
    static bool is_zero(const unsigned char* row, uint32_t column) {
        constexpr Vek_ImageFormat F = Pair::format;
        constexpr Vek_Type T = Pair::type;
        if constexpr (kBit) {
            return !load_bit(row, column);
        } else {
            // The column is widened to 64 bits before the multiplication, so the byte offset of a
            // far column cannot wrap at 32 bits.
            const unsigned char* p = row + uint64_t(column) * Pair::pixel_size;
            if constexpr (F == VEK_FORMAT_GL && T == VEK_TYPE_UI10) {
                // Only the upper ten bits are tested: 0x003F counts as zero, 0x0040 does not.
                return (load<uint16_t>(p) & 0xFFC0u) == 0;
            } else if constexpr (F == VEK_FORMAT_GL && T == VEK_TYPE_UI12) {
                return (load<uint16_t>(p) & 0xFFF0u) == 0;
            } else if constexpr (F == VEK_FORMAT_RGBA && T == VEK_TYPE_UI12) {
                // The top byte of each 32-bit half is ignored, so 0xFF000000FF000000 counts as
                // zero.
                return (load<uint64_t>(p) & 0x00FFFFFF00FFFFFFull) == 0;
            } else if constexpr (F == VEK_FORMAT_RGBX && T == VEK_TYPE_UC) {
                // This case must stay ahead of the general rgbx test below: here the whole low
                // byte is ignored (0x000000FF is zero), there only the lowest two bits are.
                return (load<uint32_t>(p) & 0xFFFFFF00u) == 0;
            } else if constexpr (F == VEK_FORMAT_RGBX || F == VEK_FORMAT_RGBAS) {
                return (load<uint32_t>(p) & 0xFFFFFFFCu) == 0;
            } else {
                using E = typename Pair::value_type;
                constexpr uint32_t kElements = Pair::pixel_size / sizeof(E);
                constexpr uint32_t kTested =
                    (F == VEK_FORMAT_YUVX444 || F == VEK_FORMAT_YUVA444) ? 3 : kElements;
                // The comparison is made per element and not on raw bytes, because -0.0 has a
                // non-zero byte pattern yet must count as zero.
                for (uint32_t k = 0; k < kTested; ++k)
                    if (!(load<E>(p + k * sizeof(E)) == E{})) return false;
                return true;
            }
        }
    }

    // The fill hook takes the element value for the grey family (an int flag for one bit) and the address
    // of a stored pixel for the colour family.
    static int fill(Vek_Image* image, const Vek_PixelValue* value) {
        // The hook's result is passed back unchanged. For the colour family the hook receives a
        // pointer into the caller's value, not a copy.
        if constexpr (Pair::family == PairFamily::colour)
            return image->fill_hook(image, static_cast<const unsigned char*>(value->uc));
        else
            return image->fill_hook(image, load<typename Pair::value_type>(value->uc));
    }

    // Writes `value` (zero when null) under every set mask bit of rows r0..r1-1, columns c0..c1-1.
    static void fill_under_mask(Vek_Image* image, const Vek_Image* mask, uint32_t r0, uint32_t r1, uint32_t c0,
                                uint32_t c1, const Vek_PixelValue* value) {
        // Requires c0 < c1 and a range inside both images: with c1 = 0 the expression c1 - 1 below
        // would wrap, and rows and words are indexed without further checks.
        // vek_image_fill_const_mask clips the range before calling.
        for (uint32_t r = r0; r < r1; ++r) {
            unsigned char* row = image->rows[r];
            const unsigned char* bits = mask->rows[r];
            if (!row || !bits) continue;
            // Visits the mask words that overlap the column range: columns 30 to 69 (c0 = 30, c1 =
            // 70) touch words 0, 1 and 2.
            for (uint32_t k = c0 / 32; k <= (c1 - 1) / 32; ++k) {
                uint32_t word = load<uint32_t>(bits + 4 * k);
                const uint32_t first = k * 32;
                // Drops the bits left of c0. With c0 = 30, word 0 keeps bits 30 and 31. Only the
                // first word can start before c0, so the shift stays between 1 and 31.
                if (first < c0) word &= ~0u << (c0 - first);
                // Drops the bits from c1 on. With c1 = 70, word 2 starts at column 64 and keeps
                // its low 6 bits, columns 64 to 69. The test also avoids a shift by 32, which is
                // undefined.
                if (c1 - first < 32) word &= (uint32_t(1) << (c1 - first)) - 1;
                // Each step clears the lowest set bit, so the loop runs once per selected pixel: a
                // word of binary 10100 gives first + 2, then first + 4. The word != 0 condition
                // also protects __builtin_ctz, which is undefined for 0.
                for (; word != 0; word &= word - 1) {
                    const uint32_t column = first + uint32_t(__builtin_ctz(word));
                    if (value)
                        set(row, column, value);
                    else
                        set_zero(row, column);
                }
            }
        }
    }
};

// One table row per pair, with the typed functions reduced to common signatures. The table macro
// fills it by position, so a change in member order must be made in both places.
struct PairCode {
    Vek_ImageFormat format;
    Vek_Type type;
    uint32_t pixel_size; // 0 for one bit
    void (*get)(const unsigned char*, uint32_t, Vek_PixelValue*);
    void (*set)(unsigned char*, uint32_t, const Vek_PixelValue*);
    void (*set_zero)(unsigned char*, uint32_t);
    bool (*is_zero)(const unsigned char*, uint32_t);
    int (*fill)(Vek_Image*, const Vek_PixelValue*);
    void (*fill_under_mask)(Vek_Image*, const Vek_Image*, uint32_t, uint32_t, uint32_t, uint32_t,
                            const Vek_PixelValue*);
};

#define VEK_PAIR_CODE_ENTRY(fmt, typ, FORMAT, TYPE, bytes, ...)                                           \
    {FORMAT,                                                                                          \
     TYPE,                                                                                            \
     bytes,                                                                                           \
     PixelCode<PairTraits<FORMAT, TYPE>>::get,                                                        \
     PixelCode<PairTraits<FORMAT, TYPE>>::set,                                                        \
     PixelCode<PairTraits<FORMAT, TYPE>>::set_zero,                                                   \
     PixelCode<PairTraits<FORMAT, TYPE>>::is_zero,                                                    \
     PixelCode<PairTraits<FORMAT, TYPE>>::fill,                                                       \
     PixelCode<PairTraits<FORMAT, TYPE>>::fill_under_mask},
constexpr PairCode kPairCode[] = {VEK_IMAGE_PAIRS(VEK_PAIR_CODE_ENTRY)};
#undef VEK_PAIR_CODE_ENTRY
// Stops the build when the pair list and its declared count drift apart.
static_assert(sizeof(kPairCode) / sizeof(kPairCode[0]) == VEK_IMAGE_PAIR_COUNT);

// Indexed as [format][type]; find_code treats a null entry as an unsupported pair.
constexpr auto kCodeTable = make_pair_lookup_table(kPairCode);

// The pair's code, or null with the dispatch error registered under `name` (trace cleared first).
const PairCode* find_code(uint32_t format, uint32_t type, const char* name, int line) {
    // The format is ranged before it is used as an index. A known format with an out-of-range
    // type, or one it does not support, ends in the type error instead.
    if (format >= VEK_FORMAT_COUNT) {
        vek_err_raise(name, VEK_ERR_ILLEGAL_IMAGE_FORMAT, kModule, line);
        return nullptr;
    }
    const PairCode* code = type < VEK_TYPE_COUNT ? kCodeTable[format][type] : nullptr;
    if (!code) vek_err_raise(name, VEK_ERR_ILLEGAL_IMAGE_TYPE, kModule, line);
    return code;
}

// The image's pair code and the row of a pixel inside it, or null with the failure registered.
struct PixelAt {
    // Null marks failure, and callers test only this member; when it is set, `row` is set too.
    const PairCode* code;
    unsigned char* row;
};

// The order of checks matters: the pair is resolved first, and `row` is compared with the height
// before rows[row] is read. The image is const, but the row pointer it holds is not, which lets
// the setters and vek_image_get_pixptr share this function.
PixelAt locate(const Vek_Image* image, uint32_t row, uint32_t column, const char* name, int line) {
    if (!image) {
        vek_err_raise(name, VEK_ERR_ILLEGAL_ARGUMENT, kModule, line, "NULL image pointer");
        return {nullptr, nullptr};
    }
    const PairCode* code = find_code(image->format, image->type, name, line);
    if (!code) return {nullptr, nullptr};
    // Indices are checked, never trusted: a pixel outside the image, or in an image without pixels, is refused.
    if (row >= image->height || column >= image->width || !image->rows || !image->rows[row]) {
        vek_err_raise(name, VEK_ERR_ILLEGAL_ARGUMENT, kModule, line, "pixel outside the image");
        return {nullptr, nullptr};
    }
    return {code, image->rows[row]};
}

// Looks at the first row pointer only. Later rows may still be null, so code that walks the rows
// tests each one itself.
bool has_pixel_rows(const Vek_Image* image) {
    return image->height > 0 && image->width > 0 && image->rows && image->rows[0];
}

// Both pointers must be non-null; the callers see to that. Whether the image has any pixels is not
// examined here but left to the hook.
int fill_whole(Vek_Image* image, const Vek_PixelValue* value, const char* name, int line) {
    const PairCode* code = find_code(image->format, image->type, name, line);
    if (!code) return 0;
    if (!image->fill_hook) {
        vek_err_raise(name, VEK_ERR_ILLEGAL_ARGUMENT, kModule, line, "image without fill hook");
        return 0;
    }
    return code->fill(image, value);
}

} // namespace

int vek_image_fill_const(Vek_Image* image, const Vek_Pixel* pixel) {
    static const char* const kName = "vek_image_fill_const";
    if (!image || !pixel) {
        vek_err_raise(kName, VEK_ERR_ILLEGAL_ARGUMENT, kModule, __LINE__, image ? "NULL pixel pointer"
                                                                                : "NULL image pointer");
        return 0;
    }
    return fill_whole(image, &pixel->value, kName, __LINE__);
}

// Unlike vek_image_fill_const, a null image returns 0 without registering an error.
int vek_image_fill_zero(Vek_Image* image) {
    if (!image) return 0;
    const Vek_PixelValue zero{};
    return fill_whole(image, &zero, "vek_image_fill_zero", __LINE__);
}

int vek_image_fill_const_mask(Vek_Image* image, const Vek_Image* mask, const Vek_Pixel* pixel) {
    static const char* const kName = "vek_image_fill_const_mask";
    if (!image) {
        vek_err_raise(kName, VEK_ERR_ILLEGAL_ARGUMENT, kModule, __LINE__, "NULL image pointer");
        return 0;
    }
    if (!mask) {
        // Without a mask the work goes to the image's fill hook, so the hook is needed only on
        // this path.
        const int filled = pixel ? vek_image_fill_const(image, pixel) : vek_image_fill_zero(image);
        if (!filled) vek_err_register(kName, VEK_ERR_INCOMPATIBLE, kModule, __LINE__, "", 0);
        // Reduces whatever non-zero value the hook returned to 1.
        return filled ? 1 : 0;
    }
    // A mask of another format or type is not rejected here; it falls through to the window
    // search, which refuses it. An empty one-bit mask succeeds before the image's own pair is even
    // looked up.
    const bool mask_is_bits = mask->format == VEK_FORMAT_GL && mask->type == VEK_TYPE_B;
    if (mask_is_bits && !has_pixel_rows(mask)) return 1; // a mask without pixels selects nothing
    Vek_ImageWindow window{};
    // Precision 2 asks for bit-exact column bounds; 0 would give whole words and 1 whole bytes. An
    // all-zero mask yields an empty window, which the range test below turns into success.
    if (!vek_image_get_active_subwindow_gl_b(mask, 2, &window)) {
        vek_err_register(kName, VEK_ERR_INCOMPATIBLE, kModule, __LINE__, "", 0);
        return 0;
    }
    // Only the part of the mask's active window that lies inside both the mask and the image is visited.
    const int64_t r0 = std::max<int64_t>(window.r0, 0);
    const int64_t c0 = std::max<int64_t>(window.c0, 0);
    // The sum is formed in 64 bits so that start plus height cannot overflow. A window of 80 rows
    // from row 10 on a 50-row image ends at 50, not 90.
    const int64_t r1 = std::min<int64_t>({int64_t(window.r0) + window.height, image->height, mask->height});
    const int64_t c1 = std::min<int64_t>({int64_t(window.c0) + window.width, image->width, mask->width});
    // Nothing left to write is a success. This includes a mask whose only set bits lie beyond its
    // width: for width 40 and only bit 45 set, the search returns c0 = 40 with no columns.
    if (r0 >= r1 || c0 >= c1 || !has_pixel_rows(image)) return 1;

    // A failed lookup is registered under the single-pixel setter's name, followed by an entry for
    // this function.
    const PairCode* code = find_code(image->format, image->type, "vek_image_set_pix", __LINE__);
    if (!code) {
        vek_err_register(kName, VEK_ERR_INCOMPATIBLE, kModule, __LINE__, "", 0);
        return 0;
    }
    code->fill_under_mask(image, mask, uint32_t(r0), uint32_t(r1), uint32_t(c0), uint32_t(c1),
                          pixel ? &pixel->value : nullptr);
    return 1;
}

// Writes every second frame row, working upwards from the last row, or from the one above it when
// `upper` is set. The other rows keep their content, except as the source of nothing but plain
// copies.
int vek_merge_field_into_image(const Vek_Image* field, int flip, int upper, int whole, Vek_Image* frame) {
    static const char* const kName = "vek_merge_field_into_image";
    if (!field || !frame) {
        vek_err_raise(kName, VEK_ERR_ILLEGAL_ARGUMENT, kModule, __LINE__, "NULL image pointer");
        return 0;
    }
    const uint64_t H = frame->height;
    const uint64_t h = field->height;
    // A half-height field needs a frame of exactly twice its height: 240 rows fit 480, not 481.
    // Odd frame heights are therefore possible only with `whole`.
    if (field->format != frame->format || field->type != frame->type || field->width != frame->width ||
        (whole ? h != H : 2 * h != H)) {
        vek_err_raise(kName, VEK_ERR_INCOMPATIBLE, kModule, __LINE__);
        return 0;
    }
    const PairCode* code = find_code(frame->format, frame->type, kName, __LINE__);
    if (!code) return 0;
    // One-bit rows are copied in whole 32-bit words, so a width of 33 takes 8 bytes and the unused
    // tail bits travel along.
    const uint64_t row_bytes =
        code->pixel_size == 0 ? 4 * ((uint64_t(frame->width) + 31) / 32) : uint64_t(frame->width) * code->pixel_size;
    if (row_bytes == 0 || H < 1) return 1;

    // Frame rows n = start, start - 2, ... down to 0 or 1, and the field row each one comes from.
    const int64_t start = upper ? int64_t(H) - 2 : int64_t(H) - 1;
    // With H = 6, h = 3 and `upper` set, n runs 4, 2, 0 and takes field rows 2, 1, 0, or 0, 1, 2
    // when flipped. With `whole`, the same n takes rows 4, 2, 0, or 1, 3, 5 when flipped.
    auto source_row = [&](int64_t n) -> uint64_t {
        if (whole) return flip ? H - 1 - uint64_t(n) : uint64_t(n);
        return flip ? h - 1 - uint64_t(n) / 2 : uint64_t(n) / 2;
    };
    // Everything is checked before the first row is written, so a refused merge leaves the frame as it was.
    const bool field_has_rows = has_pixel_rows(field);
    const bool frame_has_rows = has_pixel_rows(frame);
    if (!field_has_rows && !frame_has_rows) return 1; // two images without pixels: nothing to merge
    // Walks exactly the rows the copy loop will use, so null pointers in rows that are not
    // involved do not matter.
    for (int64_t n = start; n >= 0; n -= 2) {
        if (!frame_has_rows || !field_has_rows || !frame->rows[n] || !field->rows[source_row(n)]) {
            vek_err_raise(kName, VEK_ERR_INCOMPATIBLE, kModule, __LINE__, "image without pixels");
            return 0;
        }
    }
    // Flipping a frame into itself pairs written rows with each other when the height is odd: swapping
    // each pair once reverses them without reading a row that was already overwritten.
    const bool swap_pairs = field->rows == frame->rows && whole && flip && H % 2 == 1;
    for (int64_t n = start; n >= 0; n -= 2) {
        unsigned char* to = frame->rows[n];
        unsigned char* from = field->rows[source_row(n)];
        if (swap_pairs) {
            // Each pair is met twice, and the comparison lets only the lower row of the image act.
            // With H = 5 and start 4, n = 4 swaps with row 0, n = 2 is the middle row and stays,
            // and n = 0 is skipped because it was already swapped.
            if (uint64_t(n) > H - 1 - uint64_t(n)) std::swap_ranges(to, to + row_bytes, from);
        } else {
            // memmove is required because source and target can be the same row, as when a whole
            // frame is merged into itself without a flip.
            std::memmove(to, from, row_bytes);
        }
    }
    return 1;
}

Vek_Pixel* vek_image_get_pix_q(Vek_Pixel* out, const Vek_Image* image, uint32_t row, uint32_t column) {
    static const char* const kName = "vek_image_get_pix";
    if (!out) {
        vek_err_raise(kName, VEK_ERR_ILLEGAL_ARGUMENT, kModule, __LINE__, "NULL pixel pointer");
        return nullptr;
    }
    const PixelAt at = locate(image, row, column, kName, __LINE__);
    // Format and type are filled in even when the pixel is refused; with a null image they keep
    // what the caller had there.
    if (image) {
        out->format = image->format;
        out->type = image->type;
    }
    if (!at.code) {
        std::memset(&out->value, 0, sizeof out->value);
        return nullptr;
    }
    at.code->get(at.row, column, &out->value);
    return out;
}

// The result pointer is dropped, so a failed read shows only in the registered error. The pixel
// starts zeroed to give a defined result for a null image as well.
Vek_Pixel vek_image_get_pix(const Vek_Image* image, uint32_t row, uint32_t column) {
    Vek_Pixel pixel{};
    vek_image_get_pix_q(&pixel, image, row, column);
    return pixel;
}

// The pixel's bytes are stored as they are, with no conversion to the image's pair, so the caller
// must supply a value in the image's layout.
int vek_image_set_pix(Vek_Image* image, uint32_t row, uint32_t column, const Vek_Pixel* pixel) {
    static const char* const kName = "vek_image_set_pix";
    if (!pixel) {
        vek_err_raise(kName, VEK_ERR_ILLEGAL_ARGUMENT, kModule, __LINE__, "NULL pixel pointer");
        return 0;
    }
    const PixelAt at = locate(image, row, column, kName, __LINE__);
    if (!at.code) return 0;
    at.code->set(at.row, column, &pixel->value);
    return 1;
}

// Returns 0 both for a non-zero pixel and for a refused access; only the registered error tells
// them apart.
int vek_image_get_pix_zero(const Vek_Image* image, uint32_t row, uint32_t column) {
    const PixelAt at = locate(image, row, column, "vek_image_get_pix_zero", __LINE__);
    if (!at.code) return 0;
    return at.code->is_zero(at.row, column) ? 1 : 0;
}

int vek_image_set_pix_zero(Vek_Image* image, uint32_t row, uint32_t column) {
    const PixelAt at = locate(image, row, column, "vek_image_set_pix_zero", __LINE__);
    if (!at.code) return 0;
    at.code->set_zero(at.row, column);
    return 1;
}

void* vek_image_get_pixptr(const Vek_Image* image, uint32_t row, uint32_t column) {
    static const char* const kName = "vek_image_get_pixptr";
    // A single bit has no address of its own, so other columns are refused. This runs before
    // locate, so a column beyond the width of a one-bit image gets this error too.
    if (image && image->format == VEK_FORMAT_GL && image->type == VEK_TYPE_B && column != 0) {
        vek_err_raise(kName, VEK_ERR_INCOMPATIBLE, kModule, __LINE__);
        vek_err_pass(kName, kModule, __LINE__);
        return nullptr;
    }
    const PixelAt at = locate(image, row, column, kName, __LINE__);
    if (!at.code) {
        vek_err_pass(kName, kModule, __LINE__);
        return nullptr;
    }
    // Points into the image's own row, not at a copy. For one bit the pixel size is 0 and the
    // column is 0, which leaves the row's first word.
    return at.row + uint64_t(column) * at.code->pixel_size;
}
