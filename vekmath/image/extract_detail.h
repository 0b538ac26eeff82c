// Machinery shared by the window-extraction routines: element storage per type, unaligned element, bit and
// little-endian word access, packed fields, the one-per-call choice of the (source type, destination type)
// pair, the typed row walk over a clipped window, channel maps, the refusal of a type pair, block copies and
// views within one layout, and the definition of a routine from its description.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "vekmath/common/unaligned_access.h"
#include "vekmath/common/vek_err.h"
#include "vekmath/image/extract_routines.h"
#include "vekmath/image/image_pair_traits.h"
#include "vekmath/image/pixel_rules.h"

namespace vek_extract {

constexpr const char* kModule = "image_extract";

// Element storage per type (the one-bit type as the 32-bit word of 32 pixels; ten- and twelve-bit grey levels
// as 16-bit words) is that of the element-type rules.
using vek_detail::ChannelMap;
using vek_detail::convert_element;
using vek_detail::Element;
using vek_detail::ElementOf;
using vek_detail::full_scale;
using vek_detail::is_scaled;
using vek_detail::kOpaque;

// uc and us: the only types that packed fields, ten- and twelve-bit words and YUV components meet.
constexpr bool is_8_or_16(uint32_t t) { return t == VEK_TYPE_UC || t == VEK_TYPE_US; }

using vek_detail::load;
using vek_detail::load_bit;
using vek_detail::store;
using vek_detail::store_bit;

// Element k of a run of elements of type T.
template <Vek_Type T>
inline Element<T> load_element(const unsigned char* first, uint64_t k) {
    return load<Element<T>>(first + k * sizeof(Element<T>));
}

template <Vek_Type T>
inline void store_element(unsigned char* first, uint64_t k, Element<T> value) {
    store<Element<T>>(first + k * sizeof(Element<T>), value);
}

// Bytes of one pixel of a supported (format, type) pair.
template <Vek_ImageFormat F, Vek_Type T>
constexpr uint64_t pixel_bytes() {
    return vek_detail::PairTraits<F, T>::pixel_size;
}

// Packed pixels are little-endian 32-bit words whatever the machine; on a little-endian one a word moves as
// one access.
constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

inline uint32_t load_le32(const unsigned char* p) {
    if constexpr (kLittleEndian) return load<uint32_t>(p);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void store_le32(unsigned char* p, uint32_t word) {
    if constexpr (kLittleEndian) {
        store<uint32_t>(p, word);
    } else {
        p[0] = uint8_t(word);
        p[1] = uint8_t(word >> 8);
        p[2] = uint8_t(word >> 16);
        p[3] = uint8_t(word >> 24);
    }
}

// Packed fields of `Bits` bits (the ten- and twelve-bit colour fields, the two-bit alpha) and 8- or 16-bit
// channels meet at the top: a field takes the channel's top bits, and a channel takes the field as its top bits
// with the rest zero (so 1023 gives 65472 and a two-bit 3 gives 192, not the full scale).
template <int Bits, Vek_Type S>
inline uint32_t field_of(Element<S> x) {
    constexpr int width = 8 * sizeof(Element<S>);
    if constexpr (Bits >= width)
        return uint32_t(x) << (Bits - width);
    else
        return uint32_t(x) >> (width - Bits);
}

template <int Bits, Vek_Type D>
inline Element<D> channel_of(uint32_t field) {
    constexpr int width = 8 * sizeof(Element<D>);
    if constexpr (Bits >= width)
        return Element<D>(field >> (Bits - width));
    else
        return Element<D>(field << (width - Bits));
}

// One row of the window as a routine sees it. `pixels` is the address of the window's first pixel in that row;
// for a one-bit image it is the row's first word and the window begins at bit `column`.
struct SourceRow {
    const unsigned char* pixels;
    uint32_t column;
};

struct DestinationRow {
    unsigned char* pixels;
    uint32_t column;
};

// The first byte of a one-bit row: its bit array's words (a view points them into the source).
inline unsigned char* bit_row_words(const Vek_Image* image, uint32_t row) {
    if (image->bit_rows) return reinterpret_cast<unsigned char*>(image->bit_rows[row].data);
    return image->rows[row];
}

template <Vek_ImageFormat F, Vek_Type T>
inline SourceRow source_row(const Vek_Image* image, uint32_t row, uint32_t column) {
    if constexpr (T == VEK_TYPE_B)
        return {bit_row_words(image, row), column};
    else
        return {image->rows[row] + uint64_t(column) * pixel_bytes<F, T>(), column};
}

template <Vek_ImageFormat F, Vek_Type T>
inline DestinationRow destination_row(Vek_Image* image, uint32_t row, uint32_t column) {
    if constexpr (T == VEK_TYPE_B)
        return {bit_row_words(image, row), column};
    else
        return {image->rows[row] + uint64_t(column) * pixel_bytes<F, T>(), column};
}

// Channel k of a window row (pixel k of a one-bit row, read as 1 or 0 and written set when non-zero).
template <Vek_Type T>
inline Element<T> load_channel(SourceRow in, uint64_t k) {
    if constexpr (T == VEK_TYPE_B)
        return load_bit(in.pixels, in.column + k) ? 1u : 0u;
    else
        return load_element<T>(in.pixels, k);
}

template <Vek_Type T>
inline void store_channel(DestinationRow out, uint64_t k, Element<T> value) {
    if constexpr (T == VEK_TYPE_B)
        store_bit(out.pixels, out.column + k, value != 0);
    else
        store_element<T>(out.pixels, k, value);
}

// Converts `count` consecutive channel values, one by one.
template <Vek_Type S, Vek_Type D>
inline void convert_run(const unsigned char* in, unsigned char* out, uint64_t count) {
    for (uint64_t k = 0; k < count; ++k) store_element<D>(out, k, convert_element<D, S>(load_element<S>(in, k)));
}

template <Vek_Type T>
struct TypeTag {
    static constexpr Vek_Type value = T;
};

// Calls f(TypeTag<t>{}) for every element type that extraction can meet; false for any other value
// (the pointer type among them).
template <class F>
inline bool visit_type(uint32_t type, F&& f) {
    switch (type) {
    case VEK_TYPE_UC: f(TypeTag<VEK_TYPE_UC>{}); return true;
    case VEK_TYPE_S: f(TypeTag<VEK_TYPE_S>{}); return true;
    case VEK_TYPE_US: f(TypeTag<VEK_TYPE_US>{}); return true;
    case VEK_TYPE_I: f(TypeTag<VEK_TYPE_I>{}); return true;
    case VEK_TYPE_UI: f(TypeTag<VEK_TYPE_UI>{}); return true;
    case VEK_TYPE_F: f(TypeTag<VEK_TYPE_F>{}); return true;
    case VEK_TYPE_D: f(TypeTag<VEK_TYPE_D>{}); return true;
    case VEK_TYPE_B: f(TypeTag<VEK_TYPE_B>{}); return true;
    case VEK_TYPE_UI10: f(TypeTag<VEK_TYPE_UI10>{}); return true;
    case VEK_TYPE_UI12: f(TypeTag<VEK_TYPE_UI12>{}); return true;
    default: return false;
    }
}

// How a routine reports a type pair it refuses: always VEK_ERR_NOT_IMPLEMENTED, or first the source type
// (VEK_ERR_ILLEGAL_IMAGE_FORMAT when it takes no destination type from it) and then the destination type
// (VEK_ERR_ILLEGAL_IMAGE_TYPE).
enum class Refusal { not_implemented, source_then_destination };

constexpr Vek_Type kExtractTypes[] = {VEK_TYPE_UC, VEK_TYPE_S,  VEK_TYPE_US, VEK_TYPE_I,    VEK_TYPE_UI,
                                      VEK_TYPE_F,  VEK_TYPE_D,  VEK_TYPE_B,  VEK_TYPE_UI10, VEK_TYPE_UI12};

// A routine description R, as run_rows and refuse read it:
//   static constexpr Vek_ImageFormat source_format, destination_format;
//   static constexpr Refusal refusal;
//   static constexpr bool accepts(uint32_t source_type, uint32_t destination_type);  (usable at compile time)
//   template <Vek_Type S, Vek_Type D> static void row(SourceRow in, DestinationRow out, uint32_t width);
//       converts `width` pixels of one window row; instantiated only for accepted pairs.
// Route supplies the first three, CarryRoute a row that maps channels.
template <class R>
constexpr bool accepts_source(uint32_t source_type) {
    for (Vek_Type d : kExtractTypes)
        if (R::accepts(source_type, d)) return true;
    return false;
}

// Clears the trace and registers the refusal of the pair under the routine's name. Returns null.
template <class R>
Vek_Image* refuse(const char* name, uint32_t source_type, int line) {
    int code = VEK_ERR_NOT_IMPLEMENTED;
    if constexpr (R::refusal == Refusal::source_then_destination)
        code = accepts_source<R>(source_type) ? VEK_ERR_ILLEGAL_IMAGE_TYPE : VEK_ERR_ILLEGAL_IMAGE_FORMAT;
    vek_err_raise(name, code, kModule, line);
    return nullptr;
}

// The window row by row through R::row<S, D>: one function per type pair, so that each pair's loop is
// compiled on its own.
template <class R, Vek_Type S, Vek_Type D>
[[gnu::noinline]] void convert_rows(const Vek_Image* source, uint32_t r0, uint32_t c0, uint32_t height,
                                    uint32_t width, Vek_Image* destination, uint32_t dr0, uint32_t dc0) {
    for (uint32_t i = 0; i < height; ++i)
        R::template row<S, D>(source_row<R::source_format, S>(source, r0 + i, c0),
                              destination_row<R::destination_format, D>(destination, dr0 + i, dc0), width);
}

// Decides the type pair once, then converts the window; refuses (writing nothing) a pair that R does not
// accept.
template <class R>
Vek_Image* run_rows(const char* name, const Vek_Image* source, uint32_t r0, uint32_t c0, uint32_t height,
                    uint32_t width, Vek_Image* destination, uint32_t dr0, uint32_t dc0) {
    const uint32_t source_type = source->type;
    const uint32_t destination_type = destination->type;
    if (!R::accepts(source_type, destination_type)) return refuse<R>(name, source_type, __LINE__);
    visit_type(source_type, [&](auto s) {
        visit_type(destination_type, [&](auto d) {
            constexpr Vek_Type S = decltype(s)::value;
            constexpr Vek_Type D = decltype(d)::value;
            if constexpr (R::accepts(S, D))
                convert_rows<R, S, D>(source, r0, c0, height, width, destination, dr0, dc0);
        });
    });
    return destination;
}

template <Vek_ImageFormat From, Vek_ImageFormat To, Refusal How>
struct Route {
    static constexpr Vek_ImageFormat source_format = From;
    static constexpr Vek_ImageFormat destination_format = To;
    static constexpr Refusal refusal = How;
};

// f(0), f(1), ..., f(N - 1) with compile-time indices, so that the few channels of a pixel move without a
// loop.
template <class F, int... K>
inline void for_each_index(F&& f, std::integer_sequence<int, K...>) {
    (f(std::integral_constant<int, K>{}), ...);
}

template <int N, class F>
inline void for_each_index(F&& f) {
    for_each_index(f, std::make_integer_sequence<int, N>{});
}

// Channels per pixel of the layouts whose channels are single elements.
constexpr int channel_count(Vek_ImageFormat format) {
    switch (format) {
    case VEK_FORMAT_GL: return 1;
    case VEK_FORMAT_GLA: return 2;
    case VEK_FORMAT_RGB: return 3;
    case VEK_FORMAT_RGBA: return 4;
    default: return 0; // not such a layout: a description built on it does not compile
    }
}

// A route whose pixels carry channels by a channel map (destination channel k from source channel Map[k] by
// the element-type rules, or opaque); it accepts uc, us, ui, f and d on both sides unless a description says
// otherwise. A map that keeps every channel in place converts the row as one run of elements.
template <Vek_ImageFormat From, Vek_ImageFormat To, Refusal How, int... Map>
struct CarryRoute : Route<From, To, How> {
    using Channels = ChannelMap<Map...>;
    static constexpr int kIn = channel_count(From), kOut = sizeof...(Map);

    static constexpr bool accepts(uint32_t s, uint32_t d) { return is_scaled(s) && is_scaled(d); }

    template <Vek_Type S, Vek_Type D>
    static void row(SourceRow in, DestinationRow out, uint32_t width) {
        if constexpr (Channels::is_identity() && kIn == kOut && S != VEK_TYPE_B && D != VEK_TYPE_B) {
            convert_run<S, D>(in.pixels, out.pixels, uint64_t(kIn) * width);
        } else {
            for (uint64_t j = 0; j < width; ++j) {
                Element<S> pixel[kIn];
                for_each_index<kIn>([&](auto c) { pixel[c] = load_channel<S>(in, kIn * j + c); });
                Element<D> result[kOut];
                Channels::template apply<D, S>(pixel, result);
                for_each_index<kOut>([&](auto k) { store_channel<D>(out, kOut * j + k, result[k]); });
            }
        }
    }
};

// A layout that only copies or views within its own types: every other pair is refused.
template <Vek_ImageFormat F, Vek_Type... Types>
struct WithinLayout : Route<F, F, Refusal::not_implemented> {
    static constexpr bool accepts(uint32_t s, uint32_t d) { return s == d && ((s == Types) || ...); }
    template <Vek_Type S, Vek_Type D>
    static void row(SourceRow, DestinationRow, uint32_t) {} // never reached: equal types copy or view
};

// Within one layout and type, with the copy flag set: each window row moves as one block of width pixels.
inline void copy_rows(const Vek_Image* source, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width,
                      Vek_Image* destination, uint32_t dr0, uint32_t dc0, uint64_t pixel_size) {
    const uint64_t bytes = uint64_t(width) * pixel_size;
    for (uint32_t i = 0; i < height; ++i)
        std::memmove(destination->rows[dr0 + i] + uint64_t(dc0) * pixel_size,
                     source->rows[r0 + i] + uint64_t(c0) * pixel_size, bytes);
}

// Within one layout and type, without the copy flag: the destination's rows and pixel-data pointer point at
// the window in the source, which keeps its pixels. The destination was formed for this by the caller: its
// row block holds height pointers and it owns no pixels.
inline void view_rows(const Vek_Image* source, uint32_t r0, uint32_t c0, uint32_t height, Vek_Image* destination,
                      uint64_t pixel_size) {
    for (uint32_t i = 0; i < height; ++i) {
        unsigned char* row = source->rows[r0 + i];
        destination->rows[i] = row ? row + uint64_t(c0) * pixel_size : nullptr;
    }
    destination->pix_data = height > 0 ? destination->rows[0] : nullptr;
}

// The same-layout step shared by the routines that take the copy flag: a copy or a view of equal types.
// Only for a pair that the layout supports (its pixel size is then known).
inline Vek_Image* copy_or_view(const Vek_Image* source, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width,
                               int copy, Vek_Image* destination, uint32_t dr0, uint32_t dc0) {
    const Vek_ImagePairOps* ops = vek_image_pair_ops(source->format, source->type, nullptr);
    const uint64_t pixel_size = ops ? ops->pixel_size : 0;
    if (copy)
        copy_rows(source, r0, c0, height, width, destination, dr0, dc0, pixel_size);
    else
        view_rows(source, r0, c0, height, destination, pixel_size);
    return destination;
}

// The same-layout routines: equal accepted types are a block copy or a view, anything else converts or is
// refused.
template <class R>
Vek_Image* copy_view_or_convert(const char* name, const Vek_Image* source, uint32_t r0, uint32_t c0,
                                uint32_t height, uint32_t width, int copy, Vek_Image* destination, uint32_t dr0,
                                uint32_t dc0) {
    if (source->type == destination->type && R::accepts(source->type, destination->type))
        return copy_or_view(source, r0, c0, height, width, copy, destination, dr0, dc0);
    return run_rows<R>(name, source, r0, c0, height, width, destination, dr0, dc0);
}

} // namespace vek_extract

// Defines routine `name` of the table (kind plain or copy) as the run of its description over the window;
// the routine registers a refusal under its own name.
#define VEK_EXTRACT_RUN_plain(name, ...) \
    run_rows<__VA_ARGS__>(#name, source, r0, c0, height, width, destination, dr0, dc0)
#define VEK_EXTRACT_RUN_copy(name, ...) \
    copy_view_or_convert<__VA_ARGS__>(#name, source, r0, c0, height, width, copy, destination, dr0, dc0)
#define VEK_EXTRACT_DEFINE(name, kind, ...) \
    Vek_Image* name(VEK_EXTRACT_PARAMS_##kind) { return VEK_EXTRACT_RUN_##kind(name, __VA_ARGS__); }

