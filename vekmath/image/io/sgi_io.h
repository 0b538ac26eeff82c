// SGI image files, verbatim and run-length encoded.
#pragma once

#include <cstdint>
#include <cstdio>

#include "vekmath/image/io/image_file_records.h"

// The format takes no settings from the header record: sets nothing.
void vek_sgi_header_defaults(Vek_ImageFileHeader* header, uint32_t image_format, uint32_t type);

// Whether the first bytes are those of a SGI file.
int vek_sgi_magic_test(const unsigned char* bytes, uint32_t length);

Vek_Image* vek_read_sgi_image_stream(FILE* file, Vek_Image* image, const Vek_ImageReadControl* control,
                                     Vek_ImageHeaderInfo* info);
Vek_Image* vek_read_sgi_image(const char* path, Vek_Image* image, const Vek_ImageReadControl* control,
                              Vek_ImageHeaderInfo* info);
int vek_write_sgi_image_stream(FILE* file, Vek_Image* image, int new_file, const Vek_ImageWriteControl* control);
int vek_write_sgi_image(const char* path, Vek_Image* image, const Vek_ImageWriteControl* control);
// The same into the file of a descriptor the caller keeps (see vek_image_write_fd), `name` standing for it in
// messages.
int vek_write_sgi_image_fd(int fd, const char* name, Vek_Image* image, const Vek_ImageWriteControl* control);

// One channel of one image row from or into a scanline of `width` samples (uc or us, us byte-swapped when
// `swap` is set).
int convert_scanline(const void* scanline, Vek_Image* image, int32_t channel, uint32_t row, int swap);
int convert_to_scanline(const Vek_Image* image, uint32_t row, int32_t channel, void* scanline, int swap);

// Decode one compressed row of `length` bytes into one channel of the image row that stored row `stored_row`
// goes to (nothing for a row of the other field). The 16-bit member takes 16-bit counts and samples in the
// machine's order. Counts that run past the width or past the row's bytes: VEK_ERR_FILE_DATA.
int bExpandRLEData8Bit(const void* data, uint32_t length, uint32_t stored_row, int32_t channel, Vek_Image* image,
                       int flip, int single_field, int upper_field, int whole_image);
int bExpandRLEData16Bit(const void* data, uint32_t length, uint32_t stored_row, int32_t channel, Vek_Image* image,
                        int flip, int single_field, int upper_field, int whole_image);
