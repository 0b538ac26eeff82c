// PPM files: raw RGB images of 8-bit samples ("P6").
#pragma once

#include <cstdint>
#include <cstdio>

#include "vekmath/image/io/image_file_records.h"

int vek_ppm_magic_test(const unsigned char* bytes, uint32_t length);
Vek_Image* vek_read_ppm_image_stream(FILE* file, Vek_Image* image, const Vek_ImageReadControl* control,
                                     Vek_ImageHeaderInfo* info);
Vek_Image* vek_read_ppm_image(const char* path, Vek_Image* image, const Vek_ImageReadControl* control,
                              Vek_ImageHeaderInfo* info);
int vek_write_ppm_image_stream(FILE* file, Vek_Image* image, int new_file, const Vek_ImageWriteControl* control);
int vek_write_ppm_image(const char* path, Vek_Image* image, const Vek_ImageWriteControl* control);
// The same into the file of a descriptor the caller keeps (see vek_image_write_fd), `name` standing for it in
// messages.
int vek_write_ppm_image_fd(int fd, const char* name, Vek_Image* image, const Vek_ImageWriteControl* control);
