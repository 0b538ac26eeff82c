// Targa true-colour files.
#pragma once

#include <cstdint>
#include <cstdio>

#include "vekmath/image/io/image_file_records.h"

// The format takes no settings from the header record: sets nothing.
void vek_targa_header_defaults(Vek_ImageFileHeader* header, uint32_t image_format, uint32_t type);

// Whether the first bytes are those of a TARGA file.
int vek_targa_magic_test(const unsigned char* bytes, uint32_t length);

namespace vek_targa {
// Whether the first bytes are a whole Targa header of a kind the magic test leaves out and the reader refuses in
// words: colour-mapped, grey, or colour of 15 or 16 bits, its colour-map fields consistent with its type.
bool other_kind_header(const unsigned char* bytes, uint32_t length);
// Records the read's verdict on such a header in the reader's words.
void refuse_other_kind(const unsigned char* bytes, uint32_t length);
} // namespace vek_targa

Vek_Image* vek_read_targa_image_stream(FILE* file, Vek_Image* image, const Vek_ImageReadControl* control,
                                       Vek_ImageHeaderInfo* info);
Vek_Image* vek_read_targa_image(const char* path, Vek_Image* image, const Vek_ImageReadControl* control,
                                Vek_ImageHeaderInfo* info);
int vek_write_targa_image_stream(FILE* file, Vek_Image* image, int new_file, const Vek_ImageWriteControl* control);
int vek_write_targa_image(const char* path, Vek_Image* image, const Vek_ImageWriteControl* control);
// The same into the file of a descriptor the caller keeps (see vek_image_write_fd), `name` standing for it in
// messages.
int vek_write_targa_image_fd(int fd, const char* name, Vek_Image* image, const Vek_ImageWriteControl* control);

// Exchange the first and third byte of each of `count` pixels of 3 or 4 bytes, in place.
void swap_bgr_rgb(unsigned char* pixels, uint64_t count);
void swap_bgra_rgba(unsigned char* pixels, uint64_t count);
