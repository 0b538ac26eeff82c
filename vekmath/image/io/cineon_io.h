// Cineon film-scan files.
#pragma once

#include <cstdint>
#include <cstdio>

#include "vekmath/image/io/image_file_records.h"

// Default settings of the Cineon member for an image format and element type.
void vek_cineon_header_defaults(Vek_CineonHeader* header, uint32_t image_format, uint32_t type);

// Whether the first bytes are those of a Cineon file.
int vek_cineon_magic_test(const unsigned char* bytes, uint32_t length);

Vek_Image* vek_read_cineon_image_stream(FILE* file, Vek_Image* image, const Vek_ImageReadControl* control,
                                        Vek_ImageHeaderInfo* info);
Vek_Image* vek_read_cineon_image(const char* path, Vek_Image* image, const Vek_ImageReadControl* control,
                                 Vek_ImageHeaderInfo* info);
int vek_write_cineon_image_stream(FILE* file, Vek_Image* image, int new_file, const Vek_ImageWriteControl* control);
int vek_write_cineon_image(const char* path, Vek_Image* image, const Vek_ImageWriteControl* control);
// The same into the file of a descriptor the caller keeps (see vek_image_write_fd), `name` standing for it in
// messages.
int vek_write_cineon_image_fd(int fd, const char* name, Vek_Image* image, const Vek_ImageWriteControl* control);

// The bit size a write of the image uses (the control's when it suits the type), or 255.
uint8_t ui8GetCineonBitSize(const Vek_Image* image, const Vek_ImageWriteControl* control);
