// Element-type conversion rules: how one channel value of one element type becomes a value of another,
// shared by single-pixel conversion and every window-extraction routine.
//
// How to use it in a typed inner loop:
//   using namespace vek_detail;
//   // once per call: switch on the runtime (destination, source) types to reach a template instantiated
//   // for the pair; refuse the pairs your routine does not accept before any pixel is written
//   template <Vek_Type Dst, Vek_Type Src>
//   void convert_row(const Element<Src>* in, Element<Dst>* out, uint32_t n) {
//       for (uint32_t k = 0; k < n; ++k) out[k] = convert_element<Dst, Src>(in[k]);
//   }
// convert_element<Dst, Src> compiles only for pairs that have a rule (has_element_rule<Dst, Src>); equal
// types give the value unchanged. element_rule_in_table(dst, src) tells at run time whether a pair is one
// that grey-level extraction accepts. A one-bit value is passed as an Element<VEK_TYPE_B> (uint32_t):
// non-zero reads as set, and the rules into it give exactly 1 or 0 (the caller stores the bit).
// Ten- and twelve-bit values are the 16-bit grey-level words (value in the top bits), not packed fields.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

#include "vekmath/common/vek_types.h"

namespace vek_detail {

// Storage of one channel value of each element type.
template <Vek_Type T> struct ElementOf;
template <> struct ElementOf<VEK_TYPE_UC> { using type = uint8_t; };
template <> struct ElementOf<VEK_TYPE_S> { using type = int16_t; };
template <> struct ElementOf<VEK_TYPE_US> { using type = uint16_t; };
template <> struct ElementOf<VEK_TYPE_I> { using type = int32_t; };
template <> struct ElementOf<VEK_TYPE_UI> { using type = uint32_t; };
template <> struct ElementOf<VEK_TYPE_F> { using type = float; };
template <> struct ElementOf<VEK_TYPE_D> { using type = double; };
template <> struct ElementOf<VEK_TYPE_B> { using type = uint32_t; };
template <> struct ElementOf<VEK_TYPE_UI10> { using type = uint16_t; };
template <> struct ElementOf<VEK_TYPE_UI12> { using type = uint16_t; };

template <Vek_Type T>
using Element = typename ElementOf<T>::type;

// 8-bit value to single precision: entry i is i/255 rounded, except entry 3, one unit in the last place above
// (bit pattern 3C40C0C2), as values computed by accumulating 1/255 came out; results depend on that entry.
struct UcToFloatTable {
    float entry[256];
};

constexpr UcToFloatTable make_uc_to_float_table() {
    UcToFloatTable table{};
    for (int i = 0; i < 256; ++i) table.entry[i] = float(i) / 255.0f;
    table.entry[3] = 0x1.818184p-7f;
    return table;
}

inline constexpr UcToFloatTable kUcToFloatTable = make_uc_to_float_table();

} // namespace vek_detail

// The one table through which 8-bit channels become single-precision floats, under both its names.
inline constexpr const float (&vek_uc_to_float_table)[256] = vek_detail::kUcToFloatTable.entry;
inline constexpr const float (&uc_to_f_table)[256] = vek_detail::kUcToFloatTable.entry;

namespace vek_detail {

// Floating point to an unsigned integer of B bits, in the precision of the source: x < 0 gives 0, x < 1 gives
// x * 2^B (a power of two, not the maximum) truncated, anything else the maximum. The comparisons are strict,
// so a NaN fails both and gives the maximum. Every step truncates.
template <class U, class F>
constexpr U to_unsigned(F x) {
    static_assert(std::is_floating_point_v<F> && std::is_unsigned_v<U>);
    constexpr F two_to_the_bits = F(double(std::numeric_limits<U>::max()) + 1.0);
    if (x < F(0)) return 0;
    if (x < F(1)) return U(x * two_to_the_bits);
    return std::numeric_limits<U>::max();
}

template <class F>
constexpr uint8_t ToU8(F x) { return to_unsigned<uint8_t>(x); }
template <class F>
constexpr uint16_t ToU16(F x) { return to_unsigned<uint16_t>(x); }
template <class F>
constexpr uint32_t ToU32(F x) { return to_unsigned<uint32_t>(x); }

// [-1, 1) onto the signed 32-bit range; -1.0 gives the minimum.
template <class F>
constexpr int32_t ToI32(F x) {
    static_assert(std::is_floating_point_v<F>);
    if (x < F(-1)) return INT32_MIN;
    if (x < F(1)) return int32_t(x * F(2147483648.0));
    return INT32_MAX;
}

// The largest value of a type, as a set one-bit value and a created alpha channel take it.
template <Vek_Type T>
constexpr Element<T> full_scale() {
    if constexpr (T == VEK_TYPE_F || T == VEK_TYPE_D) return Element<T>(1);
    else if constexpr (T == VEK_TYPE_B) return 1u;
    else return std::numeric_limits<Element<T>>::max();
}

constexpr bool is_scaled_unsigned(uint32_t t) { return t == VEK_TYPE_UC || t == VEK_TYPE_US || t == VEK_TYPE_UI; }
constexpr bool is_floating(uint32_t t) { return t == VEK_TYPE_F || t == VEK_TYPE_D; }
// uc, us, ui, f and d: the types whose values scale between nominal ranges.
constexpr bool is_scaled(uint32_t t) { return is_scaled_unsigned(t) || is_floating(t); }

// Every pair with a rule; besides the extraction table, i carries into i unchanged and i into bool sets the
// bit when non-zero, as the grey-to-colour routines and single-pixel conversion need.
template <Vek_Type Dst, Vek_Type Src>
constexpr bool has_element_rule() {
    if constexpr (Dst == Src) return Dst != VEK_TYPE_P;
    else if constexpr (Src == VEK_TYPE_S || Dst == VEK_TYPE_S || Src == VEK_TYPE_P || Dst == VEK_TYPE_P) return false;
    else if constexpr (Src == VEK_TYPE_UI10) return false;
    else if constexpr (Src == VEK_TYPE_UI12) return Dst == VEK_TYPE_UC;
    else if constexpr (Dst == VEK_TYPE_UI10 || Dst == VEK_TYPE_UI12) return Src == VEK_TYPE_UC || Src == VEK_TYPE_US;
    else if constexpr (Dst == VEK_TYPE_I) return is_floating(Src);
    else if constexpr (Src == VEK_TYPE_I) return is_floating(Dst) || Dst == VEK_TYPE_B;
    else if constexpr (Src == VEK_TYPE_B) return is_scaled(Dst);
    else if constexpr (Dst == VEK_TYPE_B) return is_scaled(Src);
    else return is_scaled(Src) && is_scaled(Dst);
}

template <Vek_Type Dst, Vek_Type Src>
inline constexpr bool has_element_rule_v = has_element_rule<Dst, Src>();

// One channel value of type Src as a value of type Dst.
template <Vek_Type Dst, Vek_Type Src>
constexpr Element<Dst> convert_element(Element<Src> x) {
    static_assert(has_element_rule_v<Dst, Src>, "no conversion rule for this pair of element types");
    if constexpr (Dst == Src) {
        return x;
    } else if constexpr (Src == VEK_TYPE_B) {
        return x != 0 ? full_scale<Dst>() : Element<Dst>(0);
    } else if constexpr (Dst == VEK_TYPE_B) {
        return x != 0 ? 1u : 0u; // NaN sets the bit, -0.0 clears it
    } else if constexpr (Dst == VEK_TYPE_UI10) {
        if constexpr (Src == VEK_TYPE_UC) return uint16_t(x << 8);
        else return uint16_t(x & 0xFFC0u);
    } else if constexpr (Dst == VEK_TYPE_UI12) {
        if constexpr (Src == VEK_TYPE_UC) return uint16_t(x << 8);
        else return uint16_t(x & 0xFFF0u);
    } else if constexpr (Src == VEK_TYPE_UI12) {
        return uint8_t(x >> 8);
    } else if constexpr (Dst == VEK_TYPE_UC) {
        if constexpr (Src == VEK_TYPE_US) return uint8_t(x / 257u);
        else if constexpr (Src == VEK_TYPE_UI) return uint8_t(x / 16843009u);
        else return ToU8(x);
    } else if constexpr (Dst == VEK_TYPE_US) {
        if constexpr (Src == VEK_TYPE_UC) return uint16_t(x * 257u);
        else if constexpr (Src == VEK_TYPE_UI) return uint16_t(x / 65537u);
        else return ToU16(x);
    } else if constexpr (Dst == VEK_TYPE_UI) {
        if constexpr (Src == VEK_TYPE_UC) return uint32_t(x) * 16843009u;
        else if constexpr (Src == VEK_TYPE_US) return uint32_t(x) * 65537u;
        else return ToU32(x);
    } else if constexpr (Dst == VEK_TYPE_I) {
        return ToI32(x);
    } else if constexpr (Dst == VEK_TYPE_F) {
        if constexpr (Src == VEK_TYPE_UC) return vek_uc_to_float_table[x];
        else if constexpr (Src == VEK_TYPE_US) return float(x) / 65535.0f;
        else if constexpr (Src == VEK_TYPE_UI) return float(x) / 4294967296.0f;
        else if constexpr (Src == VEK_TYPE_I) return float(x) / 2147483648.0f;
        else return float(x); // d: nearest
    } else { // Dst == VEK_TYPE_D
        if constexpr (Src == VEK_TYPE_UC) return double(x) / 255.0;
        else if constexpr (Src == VEK_TYPE_US) return double(x) / 65535.0;
        else if constexpr (Src == VEK_TYPE_UI) return double(x) / 4294967295.0;
        else if constexpr (Src == VEK_TYPE_I) return double(x) / 2147483647.0;
        else return double(x); // f: exact
    }
}

// The pairs that grey-level extraction accepts: the rule table without i into i and i into bool.
constexpr bool element_rule_in_table(Vek_Type dst, Vek_Type src) {
    const bool scaled_src = is_scaled(src);
    switch (dst) {
    case VEK_TYPE_UC:
        return scaled_src || src == VEK_TYPE_B || src == VEK_TYPE_UI12;
    case VEK_TYPE_US:
    case VEK_TYPE_UI:
        return scaled_src || src == VEK_TYPE_B;
    case VEK_TYPE_I:
        return is_floating(src);
    case VEK_TYPE_F:
    case VEK_TYPE_D:
        return scaled_src || src == VEK_TYPE_I || src == VEK_TYPE_B;
    case VEK_TYPE_B:
        return scaled_src || src == VEK_TYPE_B;
    case VEK_TYPE_UI10:
        return src == VEK_TYPE_UC || src == VEK_TYPE_US || src == VEK_TYPE_UI10;
    case VEK_TYPE_UI12:
        return src == VEK_TYPE_UC || src == VEK_TYPE_US || src == VEK_TYPE_UI12;
    default:
        return false;
    }
}

// Channels of one pixel into another layout: destination channel k receives source channel Map[k] by the
// element-type rule, or kOpaque, the largest value of the destination type (a created alpha). A channel
// written several times (grey spread to red, green and blue) is converted once.
constexpr int kOpaque = -1;

template <int... Map>
struct ChannelMap {
    static constexpr int inputs = std::max({1, (Map + 1)...}); // source channels read
    static constexpr int outputs = sizeof...(Map);

    static constexpr bool is_identity() {
        int k = 0;
        return ((Map == k++) && ...);
    }

    template <Vek_Type Dst, Vek_Type Src>
    static constexpr void apply(const Element<Src>* in, Element<Dst>* out) {
        Element<Dst> shared[inputs]; // the channels written more than once, converted up front
        convert_shared<Dst, Src>(in, shared, std::make_index_sequence<inputs>{});
        int k = 0;
        ((out[k++] = take<Map, Dst, Src>(in, shared)), ...);
    }

private:
    static constexpr int writes(int channel) { return ((Map == channel ? 1 : 0) + ...); }

    template <Vek_Type Dst, Vek_Type Src, std::size_t... C>
    static constexpr void convert_shared(const Element<Src>* in, Element<Dst>* shared, std::index_sequence<C...>) {
        ((writes(int(C)) > 1 ? void(shared[C] = convert_element<Dst, Src>(in[C])) : void()), ...);
    }

    template <int From, Vek_Type Dst, Vek_Type Src>
    static constexpr Element<Dst> take(const Element<Src>* in, const Element<Dst>* shared) {
        if constexpr (From == kOpaque)
            return full_scale<Dst>();
        else if constexpr (writes(From) > 1)
            return shared[From];
        else
            return convert_element<Dst, Src>(in[From]);
    }
};

} // namespace vek_detail
