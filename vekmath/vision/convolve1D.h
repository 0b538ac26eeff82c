// One-dimensional convolution of strided arrays with a mask, and of images along their rows (x) or columns
// (y), one channel into a grey-level image or all channels into an image of the input's format.
#pragma once

#include <cstdint>

#include "vekmath/image/image_defs.h"
#include "vekmath/vision/mask1D.h"

// What a convolution reads beyond the ends of its source.
enum Vek_ConvolutionEdgeMode : int32_t {
    VEK_EDGE_MODE_SHRINK = 0, // n outputs from n + size - 1 samples
    VEK_EDGE_MODE_REPEAT = 1, // n outputs from n samples; the end samples repeat
    VEK_EDGE_MODE_WRAP = 2,   // n outputs from n samples; the array is periodic
    VEK_EDGE_MODE_EXPAND = 3  // n outputs from n - size + 1 samples; ends repeat, or count as zero
};

// Array forms: (source, source stride, edge mode, outside-as-zero flag, destination, destination stride, mask,
// count n). Strides count elements. The mask must be of the element type the form reads (float for f, uc, us
// and ui; double for d; int for i) and of odd size. 1 on success; 0 with nothing written.
#define VEK_CONVOLVE1D_FORMS(X)                                                                                \
    X(f, float) X(d, double) X(i, int32_t) X(uc, unsigned char) X(us, unsigned short) X(ui, uint32_t)

#define VEK_DECLARE_CONVOLVE1D(tag, Sample)                                                                    \
    int vek_convolve1D_##tag(const Sample* source, int32_t source_stride, int32_t edge_mode, int32_t outside_zero, \
                             Sample* destination, int32_t destination_stride, const Vek_Mask1D* mask, int32_t count);
VEK_CONVOLVE1D_FORMS(VEK_DECLARE_CONVOLVE1D)
#undef VEK_DECLARE_CONVOLVE1D

// Three-channel forms over interleaved pixels (stride counts elements between pixels), shrink mode only. The
// RGB and BGR names are one operation: every channel is convolved by itself.
int vek_convolve1D_rgb_f(const float* source, int32_t source_stride, float* destination, int32_t destination_stride,
                         const Vek_Mask1D* mask, int32_t count);
int vek_convolve1D_bgr_f(const float* source, int32_t source_stride, float* destination, int32_t destination_stride,
                         const Vek_Mask1D* mask, int32_t count);
int vek_convolve1D_rgb_uc(const unsigned char* source, int32_t source_stride, unsigned char* destination,
                          int32_t destination_stride, const Vek_Mask1D* mask, int32_t count);
int vek_convolve1D_bgr_uc(const unsigned char* source, int32_t source_stride, unsigned char* destination,
                          int32_t destination_stride, const Vek_Mask1D* mask, int32_t count);

// Image convolution along rows (x) or columns (y). `channel` is a Vek_ImageChannel, 8 for every colour
// channel of RGBA and BGRA, 9 for every channel. A mask not narrower (shorter) than the image is cut to the
// largest odd size that fits, when it is a symmetric float mask. The result (formed when null) must not share
// pixels with the image. Null on failure; a result formed by the call is then released.
Vek_Image* vek_image_convolve1Dx_q(const Vek_Image* image, int32_t channel, int32_t edge_mode, const Vek_Mask1D* mask,
                                   Vek_Image* result);
Vek_Image* vek_image_convolve1Dy_q(const Vek_Image* image, int32_t channel, int32_t edge_mode, const Vek_Mask1D* mask,
                                   Vek_Image* result);

// The members, one per (input layout, result layout), from one table:
// X(name suffix, input format, result format, kind) with kind: whole (every channel), colour_or_all (8 or 9),
// from_channel (selected channel into grey), into_channel (grey into the selected vector component).
#define VEK_IMAGE_CONVOLVE_MEMBERS(X)                                                                          \
    X(gl_gl, VEK_FORMAT_GL, VEK_FORMAT_GL, whole)                                                            \
    X(gl_v3D, VEK_FORMAT_GL, VEK_FORMAT_VFIELD3D, into_channel)                                              \
    X(v3D_gl, VEK_FORMAT_VFIELD3D, VEK_FORMAT_GL, from_channel)                                              \
    X(v3D_v3D, VEK_FORMAT_VFIELD3D, VEK_FORMAT_VFIELD3D, whole)                                              \
    X(rgb_gl, VEK_FORMAT_RGB, VEK_FORMAT_GL, from_channel)                                                   \
    X(rgb_rgb, VEK_FORMAT_RGB, VEK_FORMAT_RGB, whole)                                                        \
    X(rgba_gl, VEK_FORMAT_RGBA, VEK_FORMAT_GL, from_channel)                                                 \
    X(rgba_rgba, VEK_FORMAT_RGBA, VEK_FORMAT_RGBA, colour_or_all)                                            \
    X(bgr_gl, VEK_FORMAT_BGR, VEK_FORMAT_GL, from_channel)                                                   \
    X(bgr_bgr, VEK_FORMAT_BGR, VEK_FORMAT_BGR, whole)                                                        \
    X(bgra_gl, VEK_FORMAT_BGRA, VEK_FORMAT_GL, from_channel)                                                 \
    X(bgra_bgra, VEK_FORMAT_BGRA, VEK_FORMAT_BGRA, colour_or_all)

// Every member takes (image, channel, edge mode, mask, result); the whole-image members ignore the channel.
#define VEK_DECLARE_IMAGE_CONVOLVE(suffix, ...)                                                                \
    Vek_Image* image_convolve1Dx_##suffix(const Vek_Image* image, int32_t channel, int32_t edge_mode,        \
                                          const Vek_Mask1D* mask, Vek_Image* result);                        \
    Vek_Image* image_convolve1Dy_##suffix(const Vek_Image* image, int32_t channel, int32_t edge_mode,        \
                                          const Vek_Mask1D* mask, Vek_Image* result);
VEK_IMAGE_CONVOLVE_MEMBERS(VEK_DECLARE_IMAGE_CONVOLVE)
#undef VEK_DECLARE_IMAGE_CONVOLVE
