// Extraction among grey-level layouts: grey into grey, grey-alpha, RGB and RGBA, and grey-alpha into
// grey-alpha; one-bit images included, by copy or by view where the type does not change.
#include <cstdint>

#include "vekmath/image/extract_detail.h"

namespace vek_extract {
namespace {

using vek_detail::convert_element;
using vek_detail::full_scale;

constexpr bool is_scaled(uint32_t t) {
    return t == VEK_TYPE_UC || t == VEK_TYPE_US || t == VEK_TYPE_UI || t == VEK_TYPE_F || t == VEK_TYPE_D;
}

// Grey value x of column j of a window row, as an element of its type (a one-bit pixel as 1 or 0).
template <Vek_Type S>
inline Element<S> grey_at(SourceRow in, uint32_t j) {
    if constexpr (S == VEK_TYPE_B)
        return load_bit(in.pixels, uint64_t(in.column) + j) ? 1u : 0u;
    else
        return load_element<S>(in.pixels, j);
}

struct Grey {
    static constexpr const char* name = "extract_grey";
    static constexpr Vek_ImageFormat source_format = VEK_FORMAT_GL;
    static constexpr Vek_ImageFormat destination_format = VEK_FORMAT_GL;
    static constexpr Refusal refusal = Refusal::not_implemented;
    static constexpr bool accepts(uint32_t s, uint32_t d) {
        return vek_detail::element_rule_in_table(Vek_Type(d), Vek_Type(s));
    }
    template <Vek_Type S, Vek_Type D>
    static void row(SourceRow in, DestinationRow out, uint32_t width) {
        for (uint32_t j = 0; j < width; ++j) {
            const Element<D> value = convert_element<D, S>(grey_at<S>(in, j));
            if constexpr (D == VEK_TYPE_B)
                store_bit(out.pixels, uint64_t(out.column) + j, value != 0);
            else
                store_element<D>(out.pixels, j, value);
        }
    }
};

struct GreyToGla {
    static constexpr const char* name = "extract_grey_to_gla";
    static constexpr Vek_ImageFormat source_format = VEK_FORMAT_GL;
    static constexpr Vek_ImageFormat destination_format = VEK_FORMAT_GLA;
    static constexpr Refusal refusal = Refusal::not_implemented;
    static constexpr bool accepts(uint32_t s, uint32_t d) { return is_scaled(s) && is_scaled(d); }
    template <Vek_Type S, Vek_Type D>
    static void row(SourceRow in, DestinationRow out, uint32_t width) {
        for (uint32_t j = 0; j < width; ++j) {
            store_element<D>(out.pixels, 2 * uint64_t(j), convert_element<D, S>(load_element<S>(in.pixels, j)));
            store_element<D>(out.pixels, 2 * uint64_t(j) + 1, full_scale<D>());
        }
    }
};

struct Gla {
    static constexpr const char* name = "extract_gla";
    static constexpr Vek_ImageFormat source_format = VEK_FORMAT_GLA;
    static constexpr Vek_ImageFormat destination_format = VEK_FORMAT_GLA;
    static constexpr Refusal refusal = Refusal::not_implemented;
    static constexpr bool accepts(uint32_t s, uint32_t d) { return is_scaled(s) && is_scaled(d); }
    template <Vek_Type S, Vek_Type D>
    static void row(SourceRow in, DestinationRow out, uint32_t width) {
        for (uint64_t k = 0; k < 2 * uint64_t(width); ++k)
            store_element<D>(out.pixels, k, convert_element<D, S>(load_element<S>(in.pixels, k)));
    }
};

// Grey into a colour layout of N channels; with an alpha channel the fourth is opaque.
template <Vek_ImageFormat F, int N>
struct GreyToColour {
    static constexpr Vek_ImageFormat source_format = VEK_FORMAT_GL;
    static constexpr Vek_ImageFormat destination_format = F;
    static constexpr Refusal refusal = Refusal::not_implemented;
    template <Vek_Type S, Vek_Type D>
    static void row(SourceRow in, DestinationRow out, uint32_t width) {
        for (uint32_t j = 0; j < width; ++j) {
            const Element<D> value = convert_element<D, S>(grey_at<S>(in, j));
            const uint64_t k = uint64_t(N) * j;
            store_element<D>(out.pixels, k, value);
            store_element<D>(out.pixels, k + 1, value);
            store_element<D>(out.pixels, k + 2, value);
            if constexpr (N == 4) store_element<D>(out.pixels, k + 3, full_scale<D>());
        }
    }
};

struct GreyToRgb : GreyToColour<VEK_FORMAT_RGB, 3> {
    static constexpr const char* name = "extract_grey_to_rgb";
    static constexpr bool accepts(uint32_t s, uint32_t d) {
        if (d == VEK_TYPE_I) return s == VEK_TYPE_I || s == VEK_TYPE_F || s == VEK_TYPE_D;
        return is_scaled(s) && is_scaled(d);
    }
};

struct GreyToRgba : GreyToColour<VEK_FORMAT_RGBA, 4> {
    static constexpr const char* name = "extract_grey_to_rgba";
    static constexpr bool accepts(uint32_t s, uint32_t d) {
        if (d == VEK_TYPE_I) return s == VEK_TYPE_I || s == VEK_TYPE_F || s == VEK_TYPE_D;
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
Vek_Image* view_bit_rows(const Vek_Image* source, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width,
                         Vek_Image* destination) {
    if (c0 % 32 != 0) {
        // Such a view would show the word's earlier bits at its column 0 while its offsets say c0.
        vek_err_raise(Grey::name, VEK_ERR_INCOMPATIBLE, kModule, __LINE__, "one-bit view not at a word");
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

Vek_Image* extract_grey(const Vek_Image* source, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width,
                        int copy, Vek_Image* destination, uint32_t dr0, uint32_t dc0) {
    const uint32_t type = source->type;
    if (type == destination->type && Grey::accepts(type, type)) {
        if (type != VEK_TYPE_B) return copy_or_view(source, r0, c0, height, width, copy, destination, dr0, dc0);
        if (!copy) return view_bit_rows(source, r0, c0, height, width, destination);
        copy_bit_rows(source, r0, c0, height, width, destination, dr0, dc0);
        return destination;
    }
    return run_rows<Grey>(source, r0, c0, height, width, destination, dr0, dc0);
}

Vek_Image* extract_grey_to_gla(const Vek_Image* source, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width,
                               Vek_Image* destination, uint32_t dr0, uint32_t dc0) {
    return run_rows<GreyToGla>(source, r0, c0, height, width, destination, dr0, dc0);
}

Vek_Image* extract_gla(const Vek_Image* source, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width, int copy,
                       Vek_Image* destination, uint32_t dr0, uint32_t dc0) {
    if (source->type == destination->type && Gla::accepts(source->type, destination->type))
        return copy_or_view(source, r0, c0, height, width, copy, destination, dr0, dc0);
    return run_rows<Gla>(source, r0, c0, height, width, destination, dr0, dc0);
}

Vek_Image* extract_grey_to_rgb(const Vek_Image* source, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width,
                               Vek_Image* destination, uint32_t dr0, uint32_t dc0) {
    return run_rows<GreyToRgb>(source, r0, c0, height, width, destination, dr0, dc0);
}

Vek_Image* extract_grey_to_rgba(const Vek_Image* source, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width,
                                Vek_Image* destination, uint32_t dr0, uint32_t dc0) {
    return run_rows<GreyToRgba>(source, r0, c0, height, width, destination, dr0, dc0);
}

} // namespace vek_extract
