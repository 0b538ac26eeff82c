// One-dimensional convolution masks: the record and its three layouts, forming over a new or adopted value
// block, copying, freeing, and the normalised Gaussian.
#pragma once

#include <cstdint>

#include "vekmath/common/vek_types.h"

enum Vek_Mask1DFormat : uint32_t {
    VEK_MASK1D_SYMMETRIC = 0,     // h + 1 values: v[0] the centre, v[k] both offsets +k and -k
    VEK_MASK1D_ANTISYMMETRIC = 1, // h values: v[k - 1] weighs +k, its negative -k; the centre weighs 0
    VEK_MASK1D_GENERAL = 2        // size values, applied reversed: v[h + l] meets the sample at offset -l
};

struct Vek_Mask1D {
    Vek_Mask1DFormat format;
    Vek_Type type;       // uc, us, i, f or d
    uint32_t size;       // 2h + 1 taps
    uint32_t allocated;  // values the block holds
    void* data;
    uint32_t data_owned;
    uint32_t record_owned;
};

// Forms `mask` (or a new record) of the layout and type with `size` taps (odd, below 2^31) over `data`
// (adopted) or a new block. Null on failure.
Vek_Mask1D* vek_mask1D_form_gen(Vek_Mask1D* mask, uint32_t format, uint32_t type, void* data, uint32_t size);
// Copies the source's values, layout and size into `destination`. An owned destination block is re-made for
// the source's type and count when it differs or is too small; an adopted one must already fit. 1 or 0.
int vek_mask1D_copy_q(const Vek_Mask1D* source, Vek_Mask1D* destination);
// Releases the owned value block and the owned record. 1, or 0 for a corrupted type (nothing released).
int vek_mask1D_free(Vek_Mask1D* mask);
// A symmetric Gaussian of `size` taps (odd, positive) whose full weights sum to `scale`. Null on failure.
Vek_Mask1D* vek_gauss_mask_new(uint32_t type, double sigma, int32_t size, double scale, void* data);

// Number of values the layout stores for `size` taps; 0 for an unknown layout.
uint32_t vek_mask1D_value_count(uint32_t format, uint32_t size);
