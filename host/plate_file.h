// lenshost's plates: --input and --output go through the library's image-file layer, so every format it
// detects or writes serves as a plate. The host's own PNG/PPM code (picture_file.h) stays for the charts and
// for checking the library from outside.
#pragma once

#include <string>

#include "host/picture.h"

namespace hostsim {

// Reads any file the library detects by content, as an RGBA picture of the given depth (8, 16 or 32).
bool readPlate(const std::string& path, int32_t depth, Picture* picture, std::string* error);

// The library's file format for an output name, from its extension; false with a message when there is none.
bool plateFormatFromName(const std::string& path, uint32_t* fileFormat, std::string* error);

// The (image format, type) the file format's writer takes nearest to an RGBA picture of this depth:
// RGBA before RGB, then float to 16 to 8 bits. False with a message when it takes none of them.
bool plateLayoutFor(uint32_t fileFormat, int32_t depth, uint32_t* imageFormat, uint32_t* type, std::string* error);

// Writes the picture in the layout plateLayoutFor chooses.
bool writePlate(const std::string& path, uint32_t fileFormat, const Picture& picture, std::string* error);

} // namespace hostsim
