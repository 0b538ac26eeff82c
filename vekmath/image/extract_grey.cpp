// Extraction among grey-level layouts: grey into grey, grey-alpha, RGB and RGBA, and grey-alpha into
// grey-alpha; one-bit images included, by copy or by view where the type does not change.
#include <cstdint>

#include "vekmath/image/extract_detail.h"

namespace vek_extract {
namespace {

struct Grey : CarryRoute<VEK_FORMAT_GL, VEK_FORMAT_GL, Refusal::not_implemented, 0> {
    static constexpr bool accepts(uint32_t s, uint32_t d) {
        return vek_detail::element_rule_in_table(Vek_Type(d), Vek_Type(s));
    }
};

using GreyToGla = CarryRoute<VEK_FORMAT_GL, VEK_FORMAT_GLA, Refusal::not_implemented, 0, kOpaque>;
using Gla = CarryRoute<VEK_FORMAT_GLA, VEK_FORMAT_GLA, Refusal::not_implemented, 0, 1>;

struct GreyToRgb : CarryRoute<VEK_FORMAT_GL, VEK_FORMAT_RGB, Refusal::not_implemented, 0, 0, 0> {
    static constexpr bool accepts(uint32_t s, uint32_t d) {
        if (d == VEK_TYPE_I) return s == VEK_TYPE_I || vek_detail::is_floating(s);
        return is_scaled(s) && is_scaled(d);
    }
};

struct GreyToRgba : CarryRoute<VEK_FORMAT_GL, VEK_FORMAT_RGBA, Refusal::not_implemented, 0, 0, 0, kOpaque> {
    static constexpr bool accepts(uint32_t s, uint32_t d) {
        if (d == VEK_TYPE_I) return s == VEK_TYPE_I || vek_detail::is_floating(s);
        if (d == VEK_TYPE_US) return is_scaled(s) || s == VEK_TYPE_B; // one bit spreads only into 16-bit RGBA
        return is_scaled(s) && is_scaled(d);
    }
};

// A one-bit record over a row's words, for the run copy.
Vek_BitArray bits_over(unsigned char* words) {
    Vek_BitArray bits{};
    bits.data = reinterpret_cast<uint32_t*>(words);
    return bits;
}

// One-bit copy: the window's bits land at destination column dc0; the other bits of the words stay.
void copy_bit_rows(const Vek_Image* source, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width,
                   Vek_Image* destination, uint32_t dr0, uint32_t dc0) {
    for (uint32_t i = 0; i < height; ++i) {
        const Vek_BitArray from = bits_over(bit_row_words(source, r0 + i));
        Vek_BitArray to = bits_over(bit_row_words(destination, dr0 + i));
        vek_bit_array_copy_range(&from, c0, &to, dc0, width);
    }
}

// One-bit view: each bit array lies over the source row from the word that holds column c0, which must be
// the word's first bit. The caller formed the destination with one bit-array record per row.
Vek_Image* view_bit_rows(const char* name, const Vek_Image* source, uint32_t r0, uint32_t c0, uint32_t height,
                         uint32_t width, Vek_Image* destination) {
    if (c0 % 32 != 0) {
        // Such a view would show the word's earlier bits at its column 0 while its offsets say c0.
        vek_err_raise(name, VEK_ERR_INCOMPATIBLE, kModule, __LINE__, "one-bit view not at a word");
        return nullptr;
    }
    const uint32_t words = uint32_t((uint64_t(width) + 31) / 32);
    for (uint32_t i = 0; i < height; ++i) {
        unsigned char* first = bit_row_words(source, r0 + i) + 4 * uint64_t(c0 / 32);
        Vek_BitArray& bits = destination->bit_rows[i];
        bits.data = reinterpret_cast<uint32_t*>(first);
        bits.no_bits = width;
        bits.no_words = words;
        bits.words_alloc = words;
        bits.data_owned = 0;
        bits.memory_stack = nullptr;
        bits.record_owned = 0;
        destination->rows[i] = first;
    }
    destination->pix_data = height > 0 ? destination->rows[0] : nullptr;
    return destination;
}

} // namespace

// Equal types copy or view; one-bit rows through their bit arrays.
Vek_Image* extract_grey(VEK_EXTRACT_PARAMS_copy) {
    const char* const name = "extract_grey";
    const uint32_t type = source->type;
    if (type == VEK_TYPE_B && destination->type == VEK_TYPE_B) {
        if (!copy) return view_bit_rows(name, source, r0, c0, height, width, destination);
        copy_bit_rows(source, r0, c0, height, width, destination, dr0, dc0);
        return destination;
    }
    return copy_view_or_convert<Grey>(name, source, r0, c0, height, width, copy, destination, dr0, dc0);
}

VEK_EXTRACT_DEFINE(extract_grey_to_gla, plain, GreyToGla)
VEK_EXTRACT_DEFINE(extract_gla, copy, Gla)
VEK_EXTRACT_DEFINE(extract_grey_to_rgb, plain, GreyToRgb)
VEK_EXTRACT_DEFINE(extract_grey_to_rgba, plain, GreyToRgba)

} // namespace vek_extract
