// TIFF files through libtiff, by path or by an open descriptor.
#pragma once

#include <cstdint>

#include "vekmath/image/io/image_file_records.h"

// The format takes no settings from the header record: sets nothing.
void vek_tiff_header_defaults(Vek_ImageFileHeader* header, uint32_t image_format, uint32_t type);

// Whether the first bytes are those of a TIFF file.
int vek_tiff_magic_test(const unsigned char* bytes, uint32_t length);

Vek_Image* vek_read_tiff_image(const char* path, Vek_Image* image, const Vek_ImageReadControl* control,
                               Vek_ImageHeaderInfo* info);
int vek_write_tiff_image(const char* path, Vek_Image* image, const Vek_ImageWriteControl* control);
// The same through a descriptor the caller keeps open (libtiff works on a copy of it), `name` standing for the
// path in messages. The reader reads the whole file whatever the descriptor's offset; the writer empties a
// regular file first, as opening a path for writing does, and merges a single field into the frame the file
// holds when it holds one.
Vek_Image* vek_read_tiff_image_fd(int fd, const char* name, Vek_Image* image, const Vek_ImageReadControl* control,
                                  Vek_ImageHeaderInfo* info);
int vek_write_tiff_image_fd(int fd, const char* name, Vek_Image* image, const Vek_ImageWriteControl* control);

// Copies one sample plane of a separate-planes scanline into image row `row` of a grey, grey-alpha, RGB or
// RGBA image of uc, us or f elements.
int fill_row_samples(Vek_Image* image, uint32_t row, uint32_t sample, const void* scanline);
