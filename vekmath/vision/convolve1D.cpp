// The array convolution forms: the checks before any output is written, then the shared kernel.
#include "vekmath/vision/convolve1D.h"

#include "vekmath/common/vek_err.h"
#include "vekmath/vision/convolve1D_detail.h"

namespace {

using namespace vek_conv;

const char* const kModule = "vision\\convolve1D";

// Always returns 0, so a check can register its error and leave in one statement. The line comes
// from the caller, which makes the record point at the test that failed.
int refuse(const char* name, int code, int line) {
    vek_err_raise(name, code, kModule, line);
    return 0;
}

// Everything the form refuses, before any output is written. 1 when the call may go on.
template <class F>
int check(const char* name, int32_t mode, const Vek_Mask1D* mask, int32_t count) {
    // Comes first because the later tests read the mask's fields.
    if (!mask || !mask->data) return refuse(name, VEK_ERR_ILLEGAL_ARGUMENT, __LINE__);
    if (mask->format > VEK_MASK1D_GENERAL) return refuse(name, VEK_ERR_ILLEGAL_TYPE, __LINE__);
    // The values are read as the form's mask type; an even size would read one tap too few.
    if (mask->type != F::kMaskType || mask->size % 2 == 0) return refuse(name, VEK_ERR_ILLEGAL_TYPE, __LINE__);
    // Mode 3, expand, needs both a form that offers it and a symmetric mask; modes 0 to 2 do not
    // depend on this flag.
    const bool expand_allowed = F::kExpand && mask->format == VEK_MASK1D_SYMMETRIC;
    if (mode < 0 || mode > 3 || (mode == 3 && !expand_allowed) || (F::kShrinkOnly && mode != 0))
        return refuse(name, VEK_ERR_ILLEGAL_TYPE, __LINE__);
    // Expand mode reads n - 2h samples: at least one.
    if (mode == 3 && count > 0 && int64_t(count) < int64_t(mask->size))
        return refuse(name, VEK_ERR_INCOMPATIBLE, __LINE__);
    // A count of 0 or less is not refused here; the callers treat it as nothing to do.
    return 1;
}

// The check runs before the test for an empty count, so a bad mask or mode is reported even when
// there is nothing to convolve. Returns 1 on success and 0 after registering an error.
template <class F>
int convolve_array(const char* name, const typename F::Sample* source, int32_t source_stride, int32_t mode,
                   int32_t outside_zero, typename F::Sample* destination, int32_t destination_stride,
                   const Vek_Mask1D* mask, int32_t count) {
    if (!check<F>(name, mode, mask, count)) return 0;
    if (count <= 0) return 1;
    convolve<F>(source, source_stride, mode, outside_zero != 0, destination, destination_stride, mask, count);
    return 1;
}

// Filters three interleaved channels in three passes, with one check for all of them. Mode is
// fixed at 0, which forms limited to shrinking also accept.
template <class F>
int convolve_three(const char* name, const typename F::Sample* source, int32_t source_stride,
                   typename F::Sample* destination, int32_t destination_stride, const Vek_Mask1D* mask,
                   int32_t count) {
    if (!check<F>(name, 0, mask, count)) return 0;
    // Pass q starts q samples in: for R0 G0 B0 R1, pass 1 starts at G0. The strides go on
    // unchanged, so the caller's strides must already step over the other two channels.
    for (int q = 0; q < 3 && count > 0; ++q)
        convolve<F>(source + q, source_stride, 0, false, destination + q, destination_stride, mask, count);
    return 1;
}

using FormUC = FormRoundedUnsigned<unsigned char>;
using FormUS = FormRoundedUnsigned<unsigned short>;

} // namespace

// Defines one public function per sample type. The tag forms both the function's name and the name
// used in error records, so the two cannot drift apart; the form sets the sample type of both
// pointers.
#define VEK_DEFINE_CONVOLVE1D(tag, Form)                                                                         \
    int vek_convolve1D_##tag(const Form::Sample* source, int32_t source_stride, int32_t edge_mode,             \
                             int32_t outside_zero, Form::Sample* destination, int32_t destination_stride,       \
                             const Vek_Mask1D* mask, int32_t count) {                                           \
        return convolve_array<Form>("vek_convolve1D_" #tag, source, source_stride, edge_mode, outside_zero,    \
                                    destination, destination_stride, mask, count);                             \
    }
VEK_DEFINE_CONVOLVE1D(f, FormF)
VEK_DEFINE_CONVOLVE1D(d, FormD)
VEK_DEFINE_CONVOLVE1D(i, FormI)
VEK_DEFINE_CONVOLVE1D(uc, FormUC)
VEK_DEFINE_CONVOLVE1D(us, FormUS)
VEK_DEFINE_CONVOLVE1D(ui, FormUI)
#undef VEK_DEFINE_CONVOLVE1D

int vek_convolve1D_rgb_f(const float* source, int32_t source_stride, float* destination, int32_t destination_stride,
                         const Vek_Mask1D* mask, int32_t count) {
    return convolve_three<FormF>("vek_convolve1D_rgb_f", source, source_stride, destination, destination_stride,
                                 mask, count);
}

// The same work as the RGB form, since each channel is filtered on its own with the same mask and
// the channel order has no effect. Only the name in error records differs.
int vek_convolve1D_bgr_f(const float* source, int32_t source_stride, float* destination, int32_t destination_stride,
                         const Vek_Mask1D* mask, int32_t count) {
    return convolve_three<FormF>("vek_convolve1D_bgr_f", source, source_stride, destination, destination_stride,
                                 mask, count);
}

// Both three-channel unsigned-char forms register under the single-channel form's name.
int vek_convolve1D_rgb_uc(const unsigned char* source, int32_t source_stride, unsigned char* destination,
                          int32_t destination_stride, const Vek_Mask1D* mask, int32_t count) {
    // Uses FormTruncatedUC, not the FormUC of the single-channel function, so three calls of that
    // one are not a drop-in replacement for this.
    return convolve_three<FormTruncatedUC>("vek_convolve1D_uc", source, source_stride, destination,
                                           destination_stride, mask, count);
}

// Channel order does not matter to the filter, so the RGB form does the work, and errors carry the
// name it registers.
int vek_convolve1D_bgr_uc(const unsigned char* source, int32_t source_stride, unsigned char* destination,
                          int32_t destination_stride, const Vek_Mask1D* mask, int32_t count) {
    return vek_convolve1D_rgb_uc(source, source_stride, destination, destination_stride, mask, count);
}
