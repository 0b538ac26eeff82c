// DPX files: the five header sections and the read and write entry points.
#pragma once

#include <cstdint>
#include <cstdio>

#include "vekmath/image/io/image_file_records.h"

// Default settings of the DPX member for an image format and element type.
void vek_dpx_header_defaults(Vek_DPXHeader* header, uint32_t image_format, uint32_t type);

// Whether the first bytes are those of a DPX file.
int vek_dpx_magic_test(const unsigned char* bytes, uint32_t length);

Vek_Image* vek_read_dpx_image_stream(FILE* file, Vek_Image* image, const Vek_ImageReadControl* control,
                                     Vek_ImageHeaderInfo* info);
Vek_Image* vek_read_dpx_image(const char* path, Vek_Image* image, const Vek_ImageReadControl* control,
                              Vek_ImageHeaderInfo* info);
int vek_write_dpx_image_stream(FILE* file, Vek_Image* image, int new_file, const Vek_ImageWriteControl* control);
int vek_write_dpx_image(const char* path, Vek_Image* image, const Vek_ImageWriteControl* control);
// The same into the file of a descriptor the caller keeps (see vek_image_write_fd), `name` standing for it in
// messages.
int vek_write_dpx_image_fd(int fd, const char* name, Vek_Image* image, const Vek_ImageWriteControl* control);

// The bit size a write of the image uses (the control's when it suits the type), or 255.
uint8_t ui8GetDPXBitSize(const Vek_Image* image, const Vek_ImageWriteControl* control);

// What the image information header says about the pixels.
struct Vek_DPXImageLayout {
    uint32_t orientation;
    uint32_t width, height;
    uint32_t image_format, type;
    uint32_t bit_size, packing; // packing 1: packed
    uint32_t eol_padding, eoi_padding;
};

// The five header sections, read or written at the current position. `swap` is 1 when the file's numbers
// are in the other byte order than the machine's.
int vek_read_dpx_generic_header(FILE* file, Vek_ImageHeaderInfo* info, int* swap, uint32_t* data_offset);
int vek_read_dpx_image_information_header(FILE* file, int swap, uint32_t data_offset, Vek_ImageHeaderInfo* info,
                                          Vek_DPXImageLayout* layout);
int vek_read_dpx_orientation_header(FILE* file, int swap, Vek_ImageHeaderInfo* info);
int vek_read_dpx_film_information_header(FILE* file, int swap, Vek_ImageHeaderInfo* info);
int vek_read_dpx_tv_information_header(FILE* file, int swap, Vek_ImageHeaderInfo* info);
int vek_write_dpx_generic_header(FILE* file, int reverse, uint32_t file_size, const Vek_ImageWriteControl* control);
int vek_write_dpx_image_information_header(FILE* file, int reverse, uint32_t bit_size, uint32_t packing,
                                           uint32_t row_padding, const Vek_Image* image, uint32_t file_rows,
                                           const Vek_ImageWriteControl* control);
int vek_write_dpx_orientation_header(FILE* file, int reverse, const Vek_ImageWriteControl* control);
int vek_write_dpx_film_header(FILE* file, int reverse, const Vek_ImageWriteControl* control);
int vek_write_dpx_tv_header(FILE* file, int reverse, const Vek_ImageWriteControl* control);
