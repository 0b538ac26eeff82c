// lenshost's plates: --input and --output go through the library's image-file layer, so every format it
// detects or writes serves as a plate. Pixels are read straight into the input world's memory and written from
// the output world's memory wherever the file's layout is the world's. The host's own PNG/PPM code
// (picture_file.h) stays for the charts and for checking the library from outside.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/file_problem.h"
#include "host/link_walk.h"
#include "host/picture.h"
#include "vekmath/image/io/image_io.h"

namespace hostsim {

// A world's pixels as lenshost fills or writes them: RGBA rows `rowBytes` apart at 8, 16 or 32 (float) bits.
struct WorldPixels {
    uint8_t* data = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 8;
    uint64_t rowBytes = 0;
};

// What a plate's header says.
struct PlateInfo {
    std::string path;
    Vek_ImageFileFormat fileFormat = VEK_UNKNOWN_FORMAT;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t imageFormat = 0;
    uint32_t type = 0;
    int32_t depth = 8;     // the world depth its samples call for: 8, 16 or 32 (10- and 12-bit samples as 16)
    uint32_t bitSize = 0;  // bits per sample where the format records them (DPX, Cineon), else 0
    // A DPX plate's transfer and colorimetric codes (bytes 801 and 802), else the DPX writer's "not set" (13, 11):
    // what its samples mean, which a DPX output keeps.
    uint32_t transfer = 13;
    uint32_t colorimetric = 11;
    bool hostReader = false; // a PPM or PGM file whose samples the library's reader refuses (two bytes, a PGM
                             // maxval other than 255 and 1), read by the host's own reader
    std::shared_ptr<const ReadableFile> file; // the file the header was read from, which the pixels come from too
};

// Opens the plate (a regular file, never through a link open() would refuse to follow) and reads its header.
// False with the reason in words.
bool probePlate(const std::string& path, PlateInfo* plate, FileProblem* problem);

// Reads the plate's pixels into the world, converted by the library's rules; a world of another size takes the
// nearest plate pixel (a downsampled layer).
bool readPlate(const PlateInfo& plate, const WorldPixels& world, FileProblem* problem);

// How an output file is written: the file format its extension names, the (image format, type) its writer is
// given and the writer's settings.
struct OutputLayout {
    Vek_ImageFileFormat fileFormat = VEK_UNKNOWN_FORMAT;
    uint32_t imageFormat = 0;
    uint32_t type = 0;
    Vek_ImageWriteControl control{};
};

// The output extensions lenshost takes: those whose writer takes a picture a render gives (not PBM's bits).
std::vector<std::string> outputExtensions();

// The file format for an output name, from its extension in any case; false with a message when there is none.
bool plateFormatFromName(const std::string& path, Vek_ImageFileFormat* fileFormat, std::string* error);

// The layout for writing a world of this depth: RGBA before RGB, the depth itself first, then the nearest the
// writer takes (fewer bits first). With `input` (the plate, if any) of the same file format and no depth given,
// its image format and bit size where the writer takes them, so that a 10-bit DPX gives a 10-bit DPX; a grey
// plate also gives grey to a writer that takes no colour (PGM). Cineon is written big-endian, RGB (with --bits
// too), 10-bit unless 8 bits were given (`depthGiven`) or come from an 8-bit Cineon plate. `bits` (0: none) asks
// for a file whose samples hold that many bits, as the writer says it writes them; the plate's channels, RGB or
// RGBA, come first then, whatever its format and the depth. A DPX plate's transfer and colorimetric
// codes go to a DPX output at any depth and bits. False with the reason when the writer takes none.
bool outputLayoutFor(const std::string& path, int32_t depth, bool depthGiven, int32_t bits, const PlateInfo* input,
                     OutputLayout* layout, std::string* error);

// The bits of a sample each output format's writer writes from some picture a render gives (RGBA, RGB or grey of 8 or
// 16 bits or floats), in words: "PNG 8 or 16; ...; DPX 8, 10, 16 or 32; ...".
std::string sampleBitSizesText();

// Whether the file keeps a float world's values as they are (TIFF and DPX of floats).
bool layoutStoresFloats(const OutputLayout& layout);

// Written to a file of integer samples, a float world's values outside 0 to 1 (the coords chart's coordinates,
// a float plate's highlights) are clamped: the warning that says how many pixels are, or "" when none is.
std::string clampWarning(const WorldPixels& world);

// Writes the world into the open file `fd` named `path` (a temporary file, as a rule) in the layout; `finalPath`
// names it in messages.
bool writePlate(int fd, const std::string& path, const std::string& finalPath, const OutputLayout& layout,
                const WorldPixels& world, FileProblem* problem);

} // namespace hostsim
