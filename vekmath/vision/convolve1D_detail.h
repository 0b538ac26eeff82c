// The array convolution written once over a form's arithmetic (sample, mask value, accumulator, store rule)
// and an index rule for the ends; every output keeps the documented order of operations.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "vekmath/vision/mask1D.h"

namespace vek_conv {

// T: toward zero to a signed 64-bit integer; values beyond its range (and NaN) give its most negative value,
// whose low bits are zero.
inline int64_t truncate64(double x) {
    return x > -9.2e18 && x < 9.2e18 ? int64_t(x) : std::numeric_limits<int64_t>::min();
}

struct FormF {
    using Sample = float;
    using Value = float;
    using Acc = float;
    static constexpr uint32_t kMaskType = VEK_TYPE_F;
    static constexpr bool kExpand = true;
    static constexpr bool kShrinkOnly = false;
    static Acc in(Sample s) { return s; }
    static Acc weight(Value v) { return v; }
    static Sample out(Acc a) { return a; }
};

struct FormD {
    using Sample = double;
    using Value = double;
    using Acc = double;
    static constexpr uint32_t kMaskType = VEK_TYPE_D;
    static constexpr bool kExpand = false;
    static constexpr bool kShrinkOnly = false;
    static Acc in(Sample s) { return s; }
    static Acc weight(Value v) { return v; }
    static Sample out(Acc a) { return a; }
};

// 32-bit int arithmetic that wraps on overflow: carried out on the unsigned bit pattern.
struct FormI {
    using Sample = int32_t;
    using Value = int32_t;
    using Acc = uint32_t;
    static constexpr uint32_t kMaskType = VEK_TYPE_I;
    static constexpr bool kExpand = false;
    static constexpr bool kShrinkOnly = false;
    static Acc in(Sample s) { return uint32_t(s); }
    static Acc weight(Value v) { return uint32_t(v); }
    static Sample out(Acc a) {
        int32_t s;
        std::memcpy(&s, &a, sizeof s);
        return s;
    }
};

// Unsigned 8- and 16-bit samples: float sums, stored as the low bits of T(sum + 0.5), not clamped.
template <class S>
struct FormRoundedUnsigned {
    using Sample = S;
    using Value = float;
    using Acc = float;
    static constexpr uint32_t kMaskType = VEK_TYPE_F;
    static constexpr bool kExpand = true;
    static constexpr bool kShrinkOnly = false;
    static Acc in(Sample s) { return Acc(s); }
    static Acc weight(Value v) { return v; }
    static Sample out(Acc a) { return Sample(uint64_t(truncate64(double(a) + 0.5))); }
};

// Unsigned int samples: double sums of float weights, shrink mode only.
struct FormUI {
    using Sample = uint32_t;
    using Value = float;
    using Acc = double;
    static constexpr uint32_t kMaskType = VEK_TYPE_F;
    static constexpr bool kExpand = false;
    static constexpr bool kShrinkOnly = true;
    static Acc in(Sample s) { return Acc(s); }
    static Acc weight(Value v) { return Acc(v); }
    static Sample out(Acc a) { return Sample(uint64_t(truncate64(a + 0.5))); }
};

// The three-channel unsigned-char form stores T(sum) with no rounding term.
struct FormTruncatedUC : FormRoundedUnsigned<unsigned char> {
    static Sample out(Acc a) { return Sample(uint64_t(truncate64(double(a)))); }
};

// Index rules for a source of m samples.
struct Direct {
    int64_t operator()(int64_t t) const { return t; }
};
struct Clamp {
    int64_t m;
    int64_t operator()(int64_t t) const { return t < 0 ? 0 : t >= m ? m - 1 : t; }
};
struct Wrap {
    int64_t m;
    int64_t operator()(int64_t t) const {
        const int64_t r = t % m;
        return r < 0 ? r + m : r;
    }
};

template <class F>
struct Source {
    const typename F::Sample* base;
    int64_t stride;
    typename F::Acc operator()(int64_t t) const { return F::in(base[t * stride]); }
};

// Symmetric: v[0] s(c), then for k from h down to 1 the pair s(c + k) + s(c - k) times v[k].
template <class F, class Index>
typename F::Acc symmetric(const Source<F>& s, const typename F::Value* v, int64_t h, int64_t c, Index index) {
    typename F::Acc acc = F::weight(v[0]) * s(index(c));
    for (int64_t k = h; k >= 1; --k) acc = acc + F::weight(v[k]) * (s(index(c + k)) + s(index(c - k)));
    return acc;
}

// Antisymmetric: from 0, for k from h down to 1 the difference s(c + k) - s(c - k) times v[k - 1].
template <class F, class Index>
typename F::Acc antisymmetric(const Source<F>& s, const typename F::Value* v, int64_t h, int64_t c, Index index) {
    typename F::Acc acc = 0;
    for (int64_t k = h; k >= 1; --k) acc = acc + F::weight(v[k - 1]) * (s(index(c + k)) - s(index(c - k)));
    return acc;
}

// General, repeat and wrap: from 0, for l from -h up to h, v[h + l] s(c - l).
template <class F, class Index>
typename F::Acc general(const Source<F>& s, const typename F::Value* v, int64_t h, int64_t c, Index index) {
    typename F::Acc acc = 0;
    for (int64_t l = -h; l <= h; ++l) acc = acc + F::weight(v[h + l]) * s(index(c - l));
    return acc;
}

// General, shrink: the window of 2h + 1 samples from j, first sample first.
template <class F>
typename F::Acc general_window(const Source<F>& s, const typename F::Value* v, int64_t size, int64_t j) {
    typename F::Acc acc = 0;
    for (int64_t k = size - 1; k >= 0; --k) acc = acc + F::weight(v[k]) * s(j + size - 1 - k);
    return acc;
}

// Symmetric, expand mode, near the ends: one tap at a time. Near the start the right taps and the centre
// come first (k from h down to 0), then the left ones (1 up to h); near the end the centre and right taps
// (0 up to h), then the left ones (h down to 1). Taps outside repeat the end sample or, with `outside_zero`,
// are left out.
template <class F>
typename F::Acc symmetric_end(const Source<F>& s, const typename F::Value* v, int64_t h, int64_t c, int64_t m,
                              bool outside_zero, bool near_start) {
    typename F::Acc acc = 0;
    auto tap = [&](int64_t offset, int64_t k) {
        int64_t t = c + offset;
        if (t < 0 || t >= m) {
            if (outside_zero) return;
            t = t < 0 ? 0 : m - 1;
        }
        acc = acc + F::weight(v[k]) * s(t);
    };
    if (near_start) {
        for (int64_t k = h; k >= 0; --k) tap(k, k);
        for (int64_t k = 1; k <= h; ++k) tap(-k, k);
    } else {
        for (int64_t k = 0; k <= h; ++k) tap(k, k);
        for (int64_t k = h; k >= 1; --k) tap(-k, k);
    }
    return acc;
}

// Outputs [begin, end) with the centre c = j + shift and one per-output formula.
template <class F, class Compute>
void outputs(typename F::Sample* destination, int64_t destination_stride, int64_t begin, int64_t end,
             Compute compute) {
    for (int64_t j = begin; j < end; ++j) destination[j * destination_stride] = F::out(compute(j));
}

// One output of the layout around centre c.
template <class F, uint32_t Layout, class Index>
typename F::Acc around(const Source<F>& s, const typename F::Value* v, int64_t h, int64_t c, Index index) {
    if constexpr (Layout == VEK_MASK1D_SYMMETRIC) return symmetric<F>(s, v, h, c, index);
    else if constexpr (Layout == VEK_MASK1D_ANTISYMMETRIC) return antisymmetric<F>(s, v, h, c, index);
    else return general<F>(s, v, h, c, index);
}

// The whole convolution for one layout; the mode and layout have been checked. The middle stretch needs no
// index rule; the stretches at the ends give the same values as the rule applied everywhere.
template <class F, uint32_t Layout>
void convolve_layout(const typename F::Sample* source, int64_t source_stride, int32_t mode, bool outside_zero,
                     typename F::Sample* destination, int64_t destination_stride, const Vek_Mask1D* mask, int64_t n) {
    const Source<F> s{source, source_stride};
    const auto* v = static_cast<const typename F::Value*>(mask->data);
    const int64_t size = mask->size;
    const int64_t h = size / 2;
    auto centred = [&](auto index, int64_t shift) {
        return [&, index, shift](int64_t j) { return around<F, Layout>(s, v, h, j + shift, index); };
    };
    if (mode == 0) {
        if constexpr (Layout == VEK_MASK1D_GENERAL)
            outputs<F>(destination, destination_stride, 0, n,
                       [&](int64_t j) { return general_window<F>(s, v, size, j); });
        else
            outputs<F>(destination, destination_stride, 0, n, centred(Direct{}, h));
        return;
    }
    if (mode == 3) {
        const int64_t m = n - 2 * h;
        const int64_t first_end = std::min(2 * h, n);
        const int64_t last_begin = std::max(first_end, n - 2 * h);
        outputs<F>(destination, destination_stride, 0, first_end,
                   [&](int64_t j) { return symmetric_end<F>(s, v, h, j - h, m, outside_zero, true); });
        outputs<F>(destination, destination_stride, first_end, last_begin, centred(Direct{}, -h));
        outputs<F>(destination, destination_stride, last_begin, n,
                   [&](int64_t j) { return symmetric_end<F>(s, v, h, j - h, m, outside_zero, false); });
        return;
    }
    const int64_t first_end = std::min(h, n);
    const int64_t last_begin = std::max(first_end, n - h);
    auto with_ends = [&](auto index) {
        outputs<F>(destination, destination_stride, 0, first_end, centred(index, 0));
        outputs<F>(destination, destination_stride, first_end, last_begin, centred(Direct{}, 0));
        outputs<F>(destination, destination_stride, last_begin, n, centred(index, 0));
    };
    if (mode == 1)
        with_ends(Clamp{n});
    else
        with_ends(Wrap{n});
}

template <class F>
void convolve(const typename F::Sample* source, int64_t source_stride, int32_t mode, bool outside_zero,
              typename F::Sample* destination, int64_t destination_stride, const Vek_Mask1D* mask, int64_t n) {
    switch (mask->format) {
    case VEK_MASK1D_SYMMETRIC:
        convolve_layout<F, VEK_MASK1D_SYMMETRIC>(source, source_stride, mode, outside_zero, destination,
                                                 destination_stride, mask, n);
        break;
    case VEK_MASK1D_ANTISYMMETRIC:
        convolve_layout<F, VEK_MASK1D_ANTISYMMETRIC>(source, source_stride, mode, outside_zero, destination,
                                                     destination_stride, mask, n);
        break;
    default:
        convolve_layout<F, VEK_MASK1D_GENERAL>(source, source_stride, mode, outside_zero, destination,
                                               destination_stride, mask, n);
        break;
    }
}

} // namespace vek_conv
