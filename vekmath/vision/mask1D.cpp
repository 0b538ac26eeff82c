// One-dimensional masks: forming, copying, freeing and the Gaussian builder.
#include "vekmath/vision/mask1D.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "vekmath/common/vek_alloc.h"
#include "vekmath/common/vek_err.h"

namespace {

// Builds one-dimensional convolution masks, copies them between records and frees them. A record
// keeps two separate ownership flags, one for its value block and one for itself, and copying and
// freeing act on these flags, so a block adopted from the caller is neither replaced nor released
// here. The Gaussian builder forms a symmetric record first and then fills its centre and one side
// in the requested type. Failures are raised through the error module and returned as null or 0.
const char* const kModule = "vision\\mask1D";
const char* const kForm = "vek_mask1D_form_gen";
const char* const kCopy = "vek_mask1D_copy_q";

// Bytes per value. The 0 for other types doubles as the test for an unsupported type in forming,
// copying and freeing.
uint32_t element_size(uint32_t type) {
    switch (type) {
    case VEK_TYPE_UC: return 1;
    case VEK_TYPE_US: return 2;
    case VEK_TYPE_I:
    case VEK_TYPE_F: return 4;
    case VEK_TYPE_D: return 8;
    default: return 0;
    }
}

// One comparison is enough because the layouts are numbered from 0 up to the general one without
// gaps.
bool known_format(uint32_t format) { return format <= VEK_MASK1D_GENERAL; }

// Odd and within the signed 32-bit counts the convolutions use.
bool usable_size(uint32_t size) { return size % 2 == 1 && size <= uint32_t(std::numeric_limits<int32_t>::max()); }

void* allocate_values(const char* name, uint64_t bytes) {
    // A zero-value block (antisymmetric size 1) still gets an allocation of its own.
    void* block = vek_alloc(bytes ? bytes : 1);
    if (!block)
        vek_err_raise(name, VEK_ERR_NO_MEMORY, kModule, __LINE__, "",
                      int(std::min<uint64_t>(bytes, std::numeric_limits<int>::max())));
    return block;
}

} // namespace

// For size 5, so h = 2, the layouts store 3, 2 and 5 values.
uint32_t vek_mask1D_value_count(uint32_t format, uint32_t size) {
    switch (format) {
    case VEK_MASK1D_SYMMETRIC: return size / 2 + 1;
    case VEK_MASK1D_ANTISYMMETRIC: return size / 2;
    case VEK_MASK1D_GENERAL: return size;
    default: return 0;
    }
}

// Arguments are checked before anything is allocated, so a refused call leaves `mask` untouched.
// An adopted block's length cannot be checked: it must hold the count of values for this layout
// and size.
Vek_Mask1D* vek_mask1D_form_gen(Vek_Mask1D* mask, uint32_t format, uint32_t type, void* data, uint32_t size) {
    if (!known_format(format) || element_size(type) == 0) {
        vek_err_raise(kForm, VEK_ERR_ILLEGAL_TYPE, kModule, __LINE__);
        return nullptr;
    }
    if (!usable_size(size)) {
        vek_err_raise(kForm, VEK_ERR_ILLEGAL_ARGUMENT, kModule, __LINE__, "mask size must be odd");
        return nullptr;
    }
    const uint32_t count = vek_mask1D_value_count(format, size);
    void* block = data;
    if (!block) {
        block = allocate_values(kForm, uint64_t(count) * element_size(type));
        if (!block) return nullptr;
    }
    Vek_Mask1D* record = mask;
    if (!record) {
        record = static_cast<Vek_Mask1D*>(vek_alloc(sizeof(Vek_Mask1D)));
        if (!record) {
            // Only a block made here is released; an adopted one stays with the caller.
            if (!data) vek_release(block);
            vek_err_raise(kForm, VEK_ERR_NO_MEMORY, kModule, __LINE__, "", int(sizeof(Vek_Mask1D)));
            return nullptr;
        }
    }
    record->format = Vek_Mask1DFormat(format);
    record->type = Vek_Type(type);
    record->size = size;
    // Adopted blocks record their count too, so that a copy can tell whether the values fit.
    record->allocated = count;
    record->data = block;
    record->data_owned = data ? 0 : 1;
    record->record_owned = mask ? 0 : 1;
    return record;
}

int vek_mask1D_copy_q(const Vek_Mask1D* source, Vek_Mask1D* destination) {
    if (!source || !destination) {
        vek_err_raise(kCopy, VEK_ERR_ILLEGAL_ARGUMENT, kModule, __LINE__);
        return 0;
    }
    if (!known_format(source->format)) {
        vek_err_raise(kCopy, VEK_ERR_ILLEGAL_TYPE, kModule, __LINE__, "convolution mask format");
        return 0;
    }
    const uint32_t bytes_per_value = element_size(source->type);
    if (bytes_per_value == 0) {
        vek_err_raise(kCopy, VEK_ERR_ILLEGAL_TYPE, kModule, __LINE__, "convolution mask");
        return 0;
    }
    // A self-copy ends here, since memcpy must not be given overlapping ranges.
    if (source == destination) return 1;
    const uint32_t count = vek_mask1D_value_count(source->format, source->size);
    // The type must match exactly, not just in width, because it is only rewritten when the block
    // is replaced. A larger block is kept: 5 values fit a block of 7, whose `allocated` stays 7.
    const bool fits = destination->type == source->type && destination->allocated >= count && destination->data;
    if (!fits) {
        if (!destination->data_owned) {
            vek_err_raise(kCopy, VEK_ERR_INCOMPATIBLE, kModule, __LINE__, "destination mask block does not fit");
            return 0;
        }
        // The new block is obtained before the old one is released, so a failed allocation leaves
        // the destination as it was.
        void* block = allocate_values(kCopy, uint64_t(count) * bytes_per_value);
        if (!block) return 0;
        vek_release(destination->data);
        destination->data = block;
        destination->type = source->type;
        destination->allocated = count;
    }
    std::memcpy(destination->data, source->data, uint64_t(count) * bytes_per_value);
    destination->format = source->format;
    destination->size = source->size;
    return 1;
}

int vek_mask1D_free(Vek_Mask1D* mask) {
    if (!mask) return 1;
    if (mask->data_owned) {
        if (element_size(mask->type) == 0) {
            vek_err_raise("vek_mask1D_free", VEK_ERR_ILLEGAL_TYPE, kModule, __LINE__, "convolution mask type");
            return 0;
        }
        vek_release(mask->data);
    }
    // The record goes last, as its fields are read up to this point.
    if (mask->record_owned) vek_release(mask);
    return 1;
}

namespace {

// Unnormalised weight at offset i, 1 at the centre. A sigma of 0 gives 0 for i >= 1, leaving only
// the centre tap.
double gauss(int32_t i, double sigma) {
    const double x = double(float(i));
    return std::exp(-0.5 * x * x / (sigma * sigma));
}

template <class F>
void floating_gauss(F* v, int32_t h, double sigma, double scale) {
    v[0] = F(1);
    F sum = F(1);
    for (int32_t i = h; i >= 1; --i) {
        v[i] = F(gauss(i, sigma));
        // Each stored side value stands for two taps, hence the factor 2.
        sum = sum + F(2) * v[i];
    }
    // Dividing by sum / scale normalises and scales in one step. With h = 1, sigma 1 and scale 1,
    // the sum is about 2.213, giving 0.452 at the centre and 0.274 on each side.
    sum = sum / F(scale);
    for (int32_t i = h; i >= 0; --i) v[i] = v[i] / sum;
}

// Integer masks keep the low bits of the truncated weight, without clamping.
template <class T>
void integer_gauss(T* v, int32_t h, double sigma, double scale) {
    // The sum is kept in double and the weights are computed again below, since T cannot hold the
    // fractions. With h = 1, sigma 1 and scale 256 the values are 116 and 70, and 116 + 2 x 70 =
    // 256. Each value is rounded by itself, so scale 100 gives 45 and 27, a total of 99.
    double sum = 1.0;
    for (int32_t i = h; i >= 1; --i) sum = sum + 2 * gauss(i, sigma);
    sum = sum / scale;
    auto weight = [](double x) {
        // Converting an out-of-range double to an integer is undefined, so such values and NaN
        // take the int64 minimum, whose low 32 bits are 0.
        const auto truncated = x > -9.2e18 && x < 9.2e18 ? int64_t(x) : std::numeric_limits<int64_t>::min();
        return T(uint64_t(truncated));
    };
    v[0] = weight(1.0 / sum + 0.5);
    for (int32_t i = h; i >= 1; --i) v[i] = weight(gauss(i, sigma) / sum + 0.5);
}

} // namespace

Vek_Mask1D* vek_gauss_mask_new(uint32_t type, double sigma, int32_t size, double scale, void* data) {
    const char* const name = "vek_gauss_mask_new";
    if (size <= 0 || size % 2 == 0) {
        vek_err_raise(name, VEK_ERR_ILLEGAL_ARGUMENT, kModule, __LINE__, "mask size must be odd and positive");
        return nullptr;
    }
    Vek_Mask1D* mask = vek_mask1D_form_gen(nullptr, VEK_MASK1D_SYMMETRIC, type, data, uint32_t(size));
    if (!mask) {
        vek_err_pass(name, kModule, __LINE__);
        return nullptr;
    }
    const int32_t h = size / 2;
    switch (type) {
    case VEK_TYPE_F: floating_gauss(static_cast<float*>(mask->data), h, sigma, scale); break;
    case VEK_TYPE_D: floating_gauss(static_cast<double*>(mask->data), h, sigma, scale); break;
    case VEK_TYPE_I: integer_gauss(static_cast<uint32_t*>(mask->data), h, sigma, scale); break;
    case VEK_TYPE_US: integer_gauss(static_cast<uint16_t*>(mask->data), h, sigma, scale); break;
    // Only the unsigned byte type can arrive here, as forming the mask has already refused
    // unsupported ones.
    default: integer_gauss(static_cast<uint8_t*>(mask->data), h, sigma, scale); break;
    }
    return mask;
}
