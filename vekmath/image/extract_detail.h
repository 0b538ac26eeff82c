// Machinery shared by the window-extraction routines: element storage per type, unaligned element access,
// the one-per-call choice of the (source type, destination type) pair, the typed row walk over a clipped
// window, the refusal of a type pair, and block copies and views within one layout.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "vekmath/common/vek_err.h"
#include "vekmath/image/extract_routines.h"
#include "vekmath/image/image_pair_traits.h"
#include "vekmath/image/pixel_rules.h"

namespace vek_extract {

constexpr const char* kModule = "image_extract";

// Element storage per type (the one-bit type as the 32-bit word of 32 pixels; ten- and twelve-bit grey levels
// as 16-bit words) is that of the element-type rules.
using vek_detail::Element;
using vek_detail::ElementOf;

// Rows may lie at any byte (a caller's stride need not suit the element type), so elements are moved with
// memcpy, which compiles to plain loads and stores.
template <class T>
inline T load(const unsigned char* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

template <class T>
inline void store(unsigned char* bytes, T value) {
    std::memcpy(bytes, &value, sizeof value);
}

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

// One-bit rows: pixel c is bit c mod 32 of 32-bit word c / 32.
inline bool load_bit(const unsigned char* words, uint64_t column) {
    return (load<uint32_t>(words + 4 * (column / 32)) >> (column % 32)) & 1u;
}

inline void store_bit(unsigned char* words, uint64_t column, bool set) {
    unsigned char* at = words + 4 * (column / 32);
    const uint32_t bit = uint32_t(1) << (column % 32);
    const uint32_t word = load<uint32_t>(at);
    store<uint32_t>(at, set ? word | bit : word & ~bit);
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
//   static constexpr const char* name;                       the name it registers under
//   static constexpr Vek_ImageFormat source_format, destination_format;
//   static constexpr Refusal refusal;
//   static constexpr bool accepts(uint32_t source_type, uint32_t destination_type);  (usable at compile time)
//   template <Vek_Type S, Vek_Type D> static void row(SourceRow in, DestinationRow out, uint32_t width);
//       converts `width` pixels of one window row; instantiated only for accepted pairs.
template <class R>
constexpr bool accepts_source(uint32_t source_type) {
    for (Vek_Type d : kExtractTypes)
        if (R::accepts(source_type, d)) return true;
    return false;
}

// Clears the trace and registers the refusal of the pair under the routine's name. Returns null.
template <class R>
Vek_Image* refuse(uint32_t source_type, uint32_t destination_type, int line) {
    (void)destination_type;
    int code = VEK_ERR_NOT_IMPLEMENTED;
    if constexpr (R::refusal == Refusal::source_then_destination)
        code = accepts_source<R>(source_type) ? VEK_ERR_ILLEGAL_IMAGE_TYPE : VEK_ERR_ILLEGAL_IMAGE_FORMAT;
    vek_err_raise(R::name, code, kModule, line);
    return nullptr;
}

// Decides the type pair once, then converts the window row by row through R::row<S, D>; refuses (writing
// nothing) a pair that R does not accept.
template <class R>
Vek_Image* run_rows(const Vek_Image* source, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width,
                    Vek_Image* destination, uint32_t dr0, uint32_t dc0) {
    const uint32_t source_type = source->type;
    const uint32_t destination_type = destination->type;
    if (!R::accepts(source_type, destination_type)) return refuse<R>(source_type, destination_type, __LINE__);
    visit_type(source_type, [&](auto s) {
        visit_type(destination_type, [&](auto d) {
            constexpr Vek_Type S = decltype(s)::value;
            constexpr Vek_Type D = decltype(d)::value;
            if constexpr (R::accepts(S, D)) {
                for (uint32_t i = 0; i < height; ++i)
                    R::template row<S, D>(source_row<R::source_format, S>(source, r0 + i, c0),
                                          destination_row<R::destination_format, D>(destination, dr0 + i, dc0),
                                          width);
            }
        });
    });
    return destination;
}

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

} // namespace vek_extract
