// The stand-in host's own picture files: PNG at 8 or 16 bits (libpng) and binary PPM/PGM, written for
// --save-input through the library's file streams, which keep why a write failed; and the samples of the netpbm
// plates the host scales itself, whose header the library reads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/picture.h"

namespace hostsim {

// A file name's extension in lower case, "" when its last part has none (a dot in a folder's name is no extension).
std::string extensionOf(const std::string& path);

// The formats of the host's own writer: PNG (float pictures are saved as 16-bit), PPM (alpha dropped) and PGM
// (Rec. 601 luminance).
enum class PictureFormat { Png, Ppm, Pgm };

// Whether writePicture takes a picture of this size under this name, asked before the picture is made, and in
// which format: the one the name's extension names (.png, .ppm, .pgm, in any case). False with the reason in words.
bool pictureWritable(const std::string& name, int32_t width, int32_t height, PictureFormat* format,
                     std::string* error);
// Writes the picture to `path` in the format its name says.
bool writePicture(const std::string& path, const Picture& picture, std::string* error);
// The same into the open file `fd` (kept open; a new, empty file) in `format`, `path` naming it in messages: the
// format comes from the name the user gave, never from the file's (a temporary file, a link's target).
bool writePicture(int fd, const std::string& path, PictureFormat format, const Picture& picture, std::string* error);
// The samples of a binary PGM (`grey`) or PPM file from the stream's position, its header read: big-endian two-byte
// samples above maxval 255, scaled to the full range. False with the reason ("the file is truncated").
bool readNetpbmSamples(FILE* file, bool grey, int32_t width, int32_t height, int32_t maxval, Picture* picture,
                       std::string* error);

} // namespace hostsim
