// The bits of a sample in an image file: what a file's header records, and what the library's writer puts in a
// file for a given image and settings, asked of the writer itself.
#pragma once

#include <cstdint>

#include "vekmath/image/io/image_io.h"

namespace hostsim {

// The bit size a file's header records where its format has one (DPX, Cineon); 0 for every other format.
uint32_t headerBitSize(const Vek_ImageHeaderInfo& info);

// Puts a bit size into the writer's settings where the format has one (DPX, Cineon); false for a format without.
bool setHeaderBitSize(Vek_ImageWriteControl* control, uint32_t fileFormat, uint32_t bits);

// The bits each sample holds in the file the writer of `fileFormat` writes from an image of this format and type
// with `control`: a one-pixel file is written and the library's reader reads its header back (the bit size it
// records, else its sample type's). 0 when the writer refuses it or no scratch file can be had. The caller keeps
// the library's error register quiet (LibraryCall).
uint32_t sampleBitsWritten(uint32_t fileFormat, uint32_t imageFormat, uint32_t type,
                           const Vek_ImageWriteControl& control);

} // namespace hostsim
