// Compile-time description of each supported (format, type) pair, for the templates that the per-pair
// operations are generated from.
#pragma once

#include <array>
#include <cstddef>

#include "vekmath/image/image_pairs.h"

namespace vek_detail {

// grey: the element value is passed to the fill hook; colour: the address of a stored pixel;
// bit: the one-bit grey-level pair, filled and copied through its row bit arrays.
enum class PairFamily { grey, colour, bit };

template <Vek_ImageFormat F, Vek_Type T>
struct PairTraits;

#define VEK_DEFINE_PAIR_TRAITS(fmt, typ, FORMAT, TYPE, bytes, fam, value_t, minmax, search) \
    template <>                                                                            \
    struct PairTraits<FORMAT, TYPE> {                                                      \
        static constexpr Vek_ImageFormat format = FORMAT;                                  \
        static constexpr Vek_Type type = TYPE;                                             \
        static constexpr uint32_t pixel_size = bytes;                                      \
        static constexpr PairFamily family = PairFamily::fam;                              \
        using value_type = value_t;                                                        \
        static constexpr Vek_ImageFreeHook free_hook = image_free_##fmt##_##typ;           \
        static constexpr Vek_ImageFillHook fill_hook = image_fill_const_##fmt##_##typ;     \
        static constexpr Vek_ImageCopyHook copy_hook = image_copy_##fmt##_##typ;           \
        static constexpr auto form = vek_image_form_gen_##fmt##_##typ;                     \
        static constexpr auto set = vek_image_set_gen_##fmt##_##typ;                       \
        static constexpr auto realloc = image_realloc_##fmt##_##typ;                       \
    };
VEK_IMAGE_PAIRS(VEK_DEFINE_PAIR_TRAITS)
#undef VEK_DEFINE_PAIR_TRAITS

// A (format, type) lookup table over per-pair entries that carry their `format` and `type`; unsupported
// pairs are null.
template <class Entry>
using PairLookupTable = std::array<std::array<const Entry*, VEK_TYPE_COUNT>, VEK_FORMAT_COUNT>;

template <class Entry, size_t N>
constexpr PairLookupTable<Entry> make_pair_lookup_table(const Entry (&entries)[N]) {
    PairLookupTable<Entry> table{};
    for (const Entry& entry : entries) table[entry.format][entry.type] = &entry;
    return table;
}

// The source module under which a pair's family code (fill, copy, search, masking, minimum and maximum)
// registers its failures.
template <class Pair>
constexpr const char* family_module() {
    return Pair::family == PairFamily::colour ? "image/image_colour_noc" : "image/image_grey_noc";
}

// Smallest row stride for width pixels, in 64 bits so that it cannot wrap.
template <class Pair>
constexpr uint64_t pair_min_stride(uint32_t width) {
    if constexpr (Pair::family == PairFamily::bit)
        return 4 * ((uint64_t(width) + 31) / 32);
    else
        return uint64_t(width) * Pair::pixel_size;
}

// Bytes that height rows of a stride need, the last row only up to its last pixel.
template <class Pair>
constexpr uint64_t pair_rows_extent(uint32_t height, uint32_t width, uint32_t stride) {
    return height == 0 ? 0 : uint64_t(height - 1) * stride + pair_min_stride<Pair>(width);
}

} // namespace vek_detail
