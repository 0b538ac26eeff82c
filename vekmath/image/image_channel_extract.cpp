// Channel extraction: one channel of a window of an image copied, as stored, into a grey-level image.
#include <algorithm>
#include <limits>

#include "vekmath/image/image_access.h"
#include "vekmath/image/image_channel_detail.h"
#include "vekmath/image/image_extract.h"

namespace {

using namespace vek_channel;
using vek_detail::load;
using vek_detail::store;

// Copies one channel of a rectangular window into a grey-level image of the source's element type.
// vek_image_extract_channel_q shapes or forms the result first, then hands a grey-level source to
// the general window extraction and looks up the other channel formats in a table keyed by format
// and channel. Each table member fixes both keys at compile time through extract_member, and
// copy_channel moves the elements as plain words, writing zeros where the window leaves the
// source. The result's offsets are set last, once the copy has succeeded.
const char* const kExtract = "vek_image_extract_channel_q";

bool is_vector_field(uint32_t format) { return format == VEK_FORMAT_VFIELD2D || format == VEK_FORMAT_VFIELD3D; }

// Colour and grey-alpha members copy uc, s, us, i, ui and f; vector-field members s, i, f and d.
bool member_copies(uint32_t format, uint32_t type) {
    if (is_vector_field(format))
        return type == VEK_TYPE_S || type == VEK_TYPE_I || type == VEK_TYPE_F || type == VEK_TYPE_D;
    return type == VEK_TYPE_UC || type == VEK_TYPE_S || type == VEK_TYPE_US || type == VEK_TYPE_I ||
           type == VEK_TYPE_UI || type == VEK_TYPE_F;
}

// Element `position` of every pixel of the window into the adjacent elements of the result's rows; the part
// of the window outside the source is written as zero.
template <class W, int N>
void copy_channel(const Vek_Image* source, int position, int32_t row, int32_t column, uint32_t height,
                  uint32_t width, Vek_Image* result) {
    if (width == 0) return; // rows of no pixels, which need not point anywhere
    constexpr int64_t kBytes = sizeof(W);
    // Result columns first_inside .. end_inside - 1 have a source pixel. With column -3, width 10
    // and a source 5 wide they are 3 to 7, so 0 to 2 and 8 to 9 become zero. The lower bound of
    // the second clamp keeps the range from going negative when the window lies wholly to one
    // side.
    const int64_t first_inside = std::clamp<int64_t>(-int64_t(column), 0, width);
    const int64_t end_inside = std::clamp<int64_t>(int64_t(source->width) - column, first_inside, width);
    for (uint32_t r = 0; r < height; ++r) {
        unsigned char* out = result->rows[r];
        const int64_t source_row = int64_t(row) + r;
        // Cleared before source->rows is touched: the index may be out of range here, and a row
        // that the window does not read may be null.
        if (source_row < 0 || source_row >= int64_t(source->height) || first_inside == end_inside) {
            std::memset(out, 0, width * kBytes);
            continue;
        }
        const unsigned char* in = source->rows[source_row] + ((column + first_inside) * N + position) * kBytes;
        std::memset(out, 0, uint64_t(first_inside * kBytes));
        for (int64_t c = first_inside; c < end_inside; ++c, in += N * kBytes) store<W>(out + c * kBytes, load<W>(in));
        std::memset(out + end_inside * kBytes, 0, uint64_t((int64_t(width) - end_inside) * kBytes));
    }
}

// Expects a result already shaped to height by width with the source's element type; it checks
// neither that nor the source's rows.
template <uint32_t Format, int32_t Channel>
Vek_Image* extract_member(const char* name, const Vek_Image* source, int32_t row, int32_t column, uint32_t height,
                          uint32_t width, Vek_Image* result) {
    constexpr int kElements = elements_per_pixel(Format);
    constexpr int kPosition = channel_position(Format, Channel);
    static_assert(kPosition >= 0, "the format has the channel");
    // Must precede the copy: with_element_width does nothing for a width it does not know, and the
    // result would be returned unwritten.
    if (!member_copies(Format, source->type)) {
        vek_err_raise(name, VEK_ERR_NOT_IMPLEMENTED, kModule, __LINE__, "image conversion");
        return nullptr;
    }
    // The argument is only a type tag that selects the word type; its value is not used.
    with_element_width(element_bytes(source->type), [&](auto word) {
        copy_channel<typename decltype(word)::type, kElements>(source, kPosition, row, column, height, width,
                                                                result);
    });
    return result;
}

// The source rows first .. end - 1 that the window reads; none when it shares no pixel with the source.
struct RowsRead {
    int64_t first, end;
};

// Sums are 64-bit because row + height can exceed int32_t. Row -2 with height 5 on a source of 10
// rows gives 0 .. 3, and a miss in either direction gives 0 .. 0, which rows_present accepts as
// nothing to read.
RowsRead rows_read(const Vek_Image* source, int32_t row, int32_t column, uint32_t height, uint32_t width) {
    const int64_t first = std::max<int64_t>(row, 0);
    const int64_t end = std::min<int64_t>(int64_t(row) + height, source->height);
    const bool columns_meet = std::max<int64_t>(column, 0) < std::min<int64_t>(int64_t(column) + width, source->width);
    return columns_meet && first < end ? RowsRead{first, end} : RowsRead{0, 0};
}

// The grey-level case: the window extraction, and zero where it wrote nothing (a given result whose window
// misses a source of some width and height).
Vek_Image* extract_grey(const Vek_Image* source, int32_t row, int32_t column, uint32_t height, uint32_t width,
                        Vek_Image* result) {
    if (!vek_image_extract_q(source, row, column, height, width, VEK_FORMAT_GL, source->type, 1, result))
        return nullptr;
    const RowsRead read = rows_read(source, row, column, height, width);
    // Equal ends occur only for the 0 .. 0 pair, since otherwise first < end.
    const bool left_unwritten = read.first == read.end && source->width > 0 && source->height > 0;
    if (left_unwritten && !vek_image_fill_zero(result)) return nullptr;
    return result;
}

typedef Vek_Image* (*ExtractMember)(const Vek_Image*, int32_t, int32_t, uint32_t, uint32_t, Vek_Image*);

struct ExtractEntry {
    uint32_t format;
    int32_t channel;
    ExtractMember member;
};

#define VEK_EXTRACT_ENTRY(name, FORMAT, CHANNEL) {FORMAT, CHANNEL, name},
// The same list generates this table and the definitions below, so an entry added to it gets both.
// The names are used here ahead of their definitions and need an earlier declaration.
constexpr ExtractEntry kExtractMembers[] = {VEK_CHANNEL_EXTRACT_MEMBERS(VEK_EXTRACT_ENTRY)};
#undef VEK_EXTRACT_ENTRY

ExtractMember find_extract_member(uint32_t format, int32_t channel) {
    for (const ExtractEntry& entry : kExtractMembers)
        if (entry.format == format && entry.channel == channel) return entry.member;
    return nullptr;
}

} // namespace

// #name passes the member's own name on, so a refused type is registered under the member and then
// again under the entry function.
#define VEK_DEFINE_EXTRACT_MEMBER(name, FORMAT, CHANNEL)                                                        \
    Vek_Image* name(const Vek_Image* source, int32_t row, int32_t column, uint32_t height, uint32_t width,    \
                    Vek_Image* result) {                                                                      \
        return extract_member<FORMAT, CHANNEL>(#name, source, row, column, height, width, result);            \
    }
VEK_CHANNEL_EXTRACT_MEMBERS(VEK_DEFINE_EXTRACT_MEMBER)
#undef VEK_DEFINE_EXTRACT_MEMBER

Vek_Image* vek_image_extract_channel_q(const Vek_Image* source, int32_t channel, int32_t row, int32_t column,
                                       uint32_t height, uint32_t width, Vek_Image* result) {
    // refuse returns an int, so the comma expression discards it and yields the null pointer.
    if (!source) return refuse(kExtract, VEK_ERR_ILLEGAL_ARGUMENT, __LINE__), nullptr;
    // Reshaping the source into the result would destroy the pixels to be read.
    if (result == source) return refuse(kExtract, VEK_ERR_INCOMPATIBLE, __LINE__), nullptr;
    const uint64_t stride = vek_image_min_stride(VEK_FORMAT_GL, source->type, width, 0);
    // Checked while still 64-bit, as the calls below narrow the stride to uint32_t.
    if (stride > std::numeric_limits<uint32_t>::max())
        return refuse(kExtract, VEK_ERR_INCOMPATIBLE, __LINE__), nullptr;

    // Remembers whether the caller owns the result, because the variable is reassigned on the next
    // line.
    Vek_Image* const given = result;
    result = given ? vek_image_set_format_type_dims(given, VEK_FORMAT_GL, source->type, height, width,
                                                    uint32_t(stride), 1)
                   : vek_image_form_gen(nullptr, VEK_FORMAT_GL, source->type, height, width, uint32_t(stride), 1,
                                        nullptr, 0, nullptr, 0);
    if (!result) return pass_up(kExtract, __LINE__), nullptr;
    // Code 0 means that a callee has already registered the error, which is then only passed up.
    // An image formed here is freed, while a given one stays with the caller in its new shape.
    auto fail = [&](int code, int line) -> Vek_Image* {
        if (code) refuse(kExtract, code, line);
        else pass_up(kExtract, line);
        if (!given) vek_image_free(result);
        return nullptr;
    };

    Vek_Image* copied = nullptr;
    if (source->format == VEK_FORMAT_GL) {
        if (channel != VEK_CHANNEL_INTENSITY) return fail(VEK_ERR_ILLEGAL_CHANNEL, __LINE__);
        copied = extract_grey(source, row, column, height, width, result);
    } else if (elements_per_pixel(source->format) > 0) {
        const ExtractMember member = find_extract_member(source->format, channel);
        if (!member) return fail(VEK_ERR_ILLEGAL_CHANNEL, __LINE__);
        // Refused as the grey-level case's window extraction refuses it.
        const RowsRead read = rows_read(source, row, column, height, width);
        // Only the rows that the window reads are checked, so a null row elsewhere in the source
        // is no obstacle.
        if (!rows_present(source, uint64_t(read.first), uint64_t(read.end - read.first)))
            return fail(VEK_ERR_ILLEGAL_ARGUMENT, __LINE__);
        copied = member(source, row, column, height, width, result);
    } else {
        return fail(VEK_ERR_ILLEGAL_IMAGE_TYPE, __LINE__);
    }
    if (!copied) return fail(0, __LINE__);
    // The result keeps its place in the source's coordinates: a source offset of 100 and column -3
    // give 97. The sum is taken in 64 bits so that it cannot overflow before it is narrowed.
    result->col_offset = int32_t(int64_t(source->col_offset) + column);
    result->row_offset = int32_t(int64_t(source->row_offset) + row);
    return result;
}
