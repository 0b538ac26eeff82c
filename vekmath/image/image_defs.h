// The image record, its pixel value and window types, and the generic image functions that pick a
// (format, type) pair's own code at run time.
#pragma once

#include <cstdint>

#include "vekmath/common/bit_array.h"
#include "vekmath/common/vek_types.h"

struct Vek_Image;

typedef void (*Vek_ImageFreeHook)(Vek_Image* image);
// Grey-level images of types uc, s, us, i, ui, f, d, b and p take the element value itself (b: an int flag);
// every other pair takes the address of one pixel laid out as the image stores it.
typedef int (*Vek_ImageFillHook)(Vek_Image* image, ...);
typedef Vek_Image* (*Vek_ImageCopyHook)(const Vek_Image* source, Vek_Image* destination);
typedef void (*Vek_ImageDataFreeHook)(void* pix_data);

struct Vek_Image {
    Vek_ImageFormat format;
    Vek_Type type;
    uint32_t height;
    uint32_t width;
    uint32_t stride;               // bytes from one row to the next
    void* pix_data;                // pixel block, or null when the image has no pixels
    uint64_t pix_data_size;        // 0 when there is none or when it was adopted without a size
    uint32_t pix_data_owned;
    unsigned char** rows;          // height row pointers into pix_data (all null without pixels)
    void* row_block;               // the row-pointer block as allocated or adopted
    uint64_t row_block_size;
    Vek_BitArray* bit_rows;        // one-bit images: one bit array per row over the row's words
    uint32_t bit_rows_owned;       // bit-array records in a block of their own
    int32_t col_offset;            // position of column 0 and row 0 inside a parent image or frame
    int32_t row_offset;
    uint32_t row_block_owned;
    uint32_t record_owned;
    Vek_ImageDataFreeHook data_free_hook; // releases adopted pixels when the image is released
    Vek_ImageFreeHook free_hook;
    Vek_ImageFillHook fill_hook;
    Vek_ImageCopyHook copy_hook;
};

// One pixel value, laid out exactly as one pixel of its pair is stored in an image row.
union Vek_PixelValue {
    unsigned char uc[32];
    short s[16];
    unsigned short us[16];
    int32_t i[8];
    uint32_t ui[8];
    float f[8];
    double d[4];
    void* p;
    uint64_t word64;
};

struct Vek_Pixel {
    Vek_ImageFormat format;
    Vek_Type type;
    Vek_PixelValue value;
};

struct Vek_ImageWindow {
    int32_t c0;
    int32_t r0;
    int32_t width;
    int32_t height;
};

uint64_t vek_image_pixel_size(uint32_t format, uint32_t type);
uint64_t vek_image_min_stride(uint32_t format, uint32_t type, uint32_t width, uint32_t alignment);
int vek_image_check_record(const Vek_Image* image);
int vek_image_set_data_free_hook(Vek_Image* image, Vek_ImageDataFreeHook hook);
void vek_image_free(Vek_Image* image);
void vek_image_free_va(Vek_Image* image, ...);

Vek_Image* vek_image_form_gen(Vek_Image* image, uint32_t format, uint32_t type, uint32_t height, uint32_t width,
                              uint32_t stride, int alloc, void* data, uint64_t data_size, unsigned char** rows,
                              uint64_t rows_size);
Vek_Image* vek_image_set_format_type_dims(Vek_Image* image, uint32_t format, uint32_t type, uint32_t height,
                                          uint32_t width, uint32_t stride, int alloc);
