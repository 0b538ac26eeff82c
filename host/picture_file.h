// The stand-in host's own picture files: PNG at 8 or 16 bits (libpng) and binary PPM/PGM, written for
// --save-input; and the samples of the netpbm plates the host scales itself, whose header the library reads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/picture.h"

namespace hostsim {

// A file name's extension in lower case, "" when its last part has none (a dot in a folder's name is no extension).
std::string extensionOf(const std::string& path);
// By extension: .png (float pictures are saved as 16-bit), .ppm (alpha dropped), .pgm (Rec. 601 luminance).
bool writePicture(const std::string& path, const Picture& picture, std::string* error);
// The same into the open file `fd` (kept open; a new, empty file), `path` naming it and its format.
bool writePicture(int fd, const std::string& path, const Picture& picture, std::string* error);
// Whether writePicture takes a picture of this size under this name, asked before the picture is made; false
// with the reason in words.
bool pictureWritable(const std::string& path, int32_t width, int32_t height, std::string* error);
// The samples of a binary PGM (`grey`) or PPM file from the stream's position, its header read: big-endian two-byte
// samples above maxval 255, scaled to the full range. False with the reason ("the file is truncated").
bool readNetpbmSamples(FILE* file, bool grey, int32_t width, int32_t height, int32_t maxval, Picture* picture,
                       std::string* error);

} // namespace hostsim
