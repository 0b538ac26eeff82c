// The tests' own reader of the pictures lenshost writes, independent of the image-file layer that wrote them.
#pragma once

#include <cstdint>
#include <string>

#include "host/picture.h"

namespace checker {

// .png of any colour type or bit depth (to RGBA at 8 or 16 bits), .ppm/.pgm (P6/P5, maxval up to 65535).
bool readPicture(const std::string& path, hostsim::Picture* picture, std::string* error);
// The size and maxval of a binary PPM/PGM file's header, without its pixels; false when it is none.
bool readNetpbmHeader(const std::string& path, int32_t* width, int32_t* height, int32_t* maxval);

} // namespace checker
