// Unreadable plates put in words: the library's trace, the file libraries' printed lines and, where the library
// names no reason, the file's own header.
#include "host/plate_problem.h"

#include <tiffio.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "host/picture_file.h"

namespace hostsim {

namespace {

// Up to `count` bytes from the start of the file.
std::string fileStart(const std::string& path, size_t count) {
    std::string bytes(count, '\0');
    FILE* file = std::fopen(path.c_str(), "rb");
    const size_t got = file ? std::fread(&bytes[0], 1, count, file) : 0;
    if (file) std::fclose(file);
    bytes.resize(got);
    return bytes;
}

// Whether a compressed file lacks the marker its format ends with (PNG's IEND chunk, JPEG's end of image): the
// file was cut short.
bool endMarkerMissing(const PlateInfo& plate) {
    if (plate.fileFormat != VEK_PNG_FORMAT && plate.fileFormat != VEK_JPEG_FORMAT) return false;
    FILE* file = std::fopen(plate.path.c_str(), "rb");
    if (!file) return false;
    unsigned char tail[8] = {};
    const bool got = std::fseek(file, -8, SEEK_END) == 0 && std::fread(tail, 1, 8, file) == 8;
    std::fclose(file);
    if (!got) return true;
    return plate.fileFormat == VEK_PNG_FORMAT ? std::memcmp(tail, "IEND", 4) != 0
                                              : !(tail[6] == 0xFF && tail[7] == 0xD9);
}

std::string photometricName(uint16_t photometric) {
    switch (photometric) {
    case PHOTOMETRIC_PALETTE: return "colour-mapped";
    case PHOTOMETRIC_MASK: return "transparency-mask";
    case PHOTOMETRIC_SEPARATED: return "CMYK";
    case PHOTOMETRIC_YCBCR: return "YCbCr";
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB: return "CIE Lab";
    case PHOTOMETRIC_LOGL:
    case PHOTOMETRIC_LOGLUV: return "LogLuv";
    default: return "photometric " + std::to_string(photometric);
    }
}

// The kind of TIFF file the reader refuses, checked in the reader's order, or "".
std::string tiffRefusal(const std::string& path) {
    const TIFFErrorHandler errors = TIFFSetErrorHandler(nullptr);
    const TIFFErrorHandler warnings = TIFFSetWarningHandler(nullptr);
    std::string why;
    if (TIFF* tiff = TIFFOpen(path.c_str(), "r")) {
        uint16_t bits = 1, samples = 1, photometric = 0;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
        if (bits != 8 && bits != 16 && bits != 32)
            why = "TIFF files of " + std::to_string(bits) + " bits per sample are not supported (8, 16 and 32 are)";
        else if (samples < 1 || samples > 4)
            why = "TIFF files of " + std::to_string(samples) + " samples per pixel are not supported (1 to 4 are)";
        else if (TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) && photometric > PHOTOMETRIC_RGB)
            why = photometricName(photometric) + " TIFF files are not supported (grey and RGB are)";
        else if (TIFFIsTiled(tiff))
            why = "tiled TIFF files are not supported (strips are)";
        TIFFClose(tiff);
    }
    TIFFSetErrorHandler(errors);
    TIFFSetWarningHandler(warnings);
    return why;
}

// The PNG sample depths the reader refuses (grey of 2 and 4 bits, palettes under 8 bits), from the IHDR chunk.
std::string pngRefusal(const std::string& path) {
    const std::string head = fileStart(path, 26);
    if (head.size() < 26) return "";
    const int depth = uint8_t(head[24]), colourType = uint8_t(head[25]);
    const char* kind = colourType == 0 ? "grey" : colourType == 3 ? "palette" : nullptr;
    if (!kind || depth >= 8 || (colourType == 0 && depth == 1)) return "";
    return std::to_string(depth) + "-bit " + kind +
           " PNG files are not supported (grey of 1, 8 and 16 bits, palettes of 8 bits and colour of 8 and 16 "
           "bits are)";
}

// libjpeg's warnings of lost or damaged data, in a JPEG file or a TIFF file's JPEG strips. A damaged colour
// profile, or stray bytes before the end-of-image marker (after the last scanline), leave the pixels whole.
bool jpegDamage(const std::string& line) {
    if (line.find("Premature end of JPEG file") != std::string::npos ||
        line.find("Inconsistent progression sequence") != std::string::npos)
        return true;
    return line.find("Corrupt JPEG data") != std::string::npos && line.find("bad ICC marker") == std::string::npos &&
           line.find("before marker 0xd9") == std::string::npos;
}

// libtiff's reports of lost or damaged data: an error printed during a read that went on (its warnings say
// "Warning,"), PackBits runs that overrun their row, and JPEG strips smaller than the strip they fill.
bool tiffDamage(const std::string& line) {
    return line.find("Warning, ") == std::string::npos || line.find("to avoid buffer overrun") != std::string::npos ||
           line.find("Improper JPEG strip/tile size") != std::string::npos;
}

} // namespace

void describeReadFailure(const PlateInfo& plate, LibraryCall& call, FileProblem* problem) {
    const std::string what = "cannot read " + plate.path;
    const std::string format = vek_image_file_format_string(plate.fileFormat);
    const bool refused = call.hasCode(VEK_ERR_NOT_IMPLEMENTED) || call.hasCode(VEK_ERR_ILLEGAL_TYPE);
    const std::string kind = !refused                                ? ""
                             : plate.fileFormat == VEK_TIFF_FORMAT ? tiffRefusal(plate.path)
                             : plate.fileFormat == VEK_PNG_FORMAT  ? pngRefusal(plate.path)
                                                                   : "";
    if (call.hasCode(VEK_ERR_NO_MEMORY)) {
        problem->outOfMemory = true;
        problem->message = "not enough memory to read " + plate.path + " (" + std::to_string(plate.width) + "x" +
                           std::to_string(plate.height) + ")";
    } else if (!kind.empty()) {
        problem->message = what + ": " + kind;
    } else if (plate.fileFormat == VEK_DPX_FORMAT && plate.bitSize != 0 &&
               (call.hasCode(VEK_ERR_NOT_IMPLEMENTED) || call.mentions("bit size"))) {
        problem->message = what + ": DPX files of " + std::to_string(plate.bitSize) +
                           " bits per sample are not supported (1, 8, 10, 16 and 32-bit float are)";
    } else if (plate.fileFormat == VEK_CINEON_FORMAT && (call.mentions("bit depth") || call.mentions("bit size"))) {
        problem->message = what + ": Cineon files of " + std::to_string(plate.bitSize) +
                           " bits per sample are not supported (8 and 10 bits are)";
    } else if (plate.fileFormat == VEK_JPEG_FORMAT && call.mentions("color conversion")) {
        problem->message = what + ": CMYK and YCCK JPEG files are not supported";
    } else if (call.hasCode(VEK_ERR_TRUNCATED_FILE) || call.hasCode(VEK_ERR_READ) || call.mentions("truncated") ||
               call.mentions("Read Error") || call.mentions("Read error") || call.mentions("Not enough image data") ||
               call.mentions("Premature end") || endMarkerMissing(plate) ||
               // A PBM file whose header was read fails only for want of its pixel rows.
               (plate.fileFormat == VEK_PBM_FORMAT && plate.width > 0 && call.hasCode(VEK_ERR_FILE_DATA))) {
        problem->message = what + ": the file is truncated";
    } else if (call.hasCode(VEK_ERR_NOT_IMPLEMENTED)) {
        problem->message = what + ": this kind of " + format + " file is not supported";
    } else {
        problem->message = what + ": not a readable " + format + " file (damaged or of a kind the reader refuses)";
    }
}

std::string unrecognisedFileReason(const std::string& path, int64_t size) {
    const std::string what = "cannot read " + path + ": ";
    const std::string head = fileStart(path, 18);
    if (head.size() >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '3' &&
        std::isspace(static_cast<unsigned char>(head[2])))
        return what + "plain-text netpbm files (P1, P2, P3) are not supported (binary P4, P5 and P6 are)";
    // Formats with a magic number are recognised from their first bytes; Targa has none, only its 18-byte header.
    if (size < 18)
        return what + "the file is " + std::to_string(size) +
               " bytes long and begins with no known magic number (and a Targa header takes 18 bytes)";
    // Targa has no magic number: the header's image type (grey: 3, or 11 run-length) and pixel size, and the name.
    const std::string extension = extensionOf(path);
    if (head.size() == 18 && uint8_t(head[1]) <= 1 && (head[2] == 3 || head[2] == 11) &&
        (head[16] == 8 || head[16] == 16) && (extension == "tga" || extension == "targa"))
        return what + "grey Targa files are not supported (24 and 32-bit colour are)";
    return what + "not an image file of a known format";
}

bool damagedDataReported(Vek_ImageFileFormat format, const std::vector<std::string>& printed, std::string* why) {
    for (const std::string& line : printed) {
        const bool damaged = (format == VEK_JPEG_FORMAT || format == VEK_TIFF_FORMAT) && jpegDamage(line);
        if (damaged || (format == VEK_TIFF_FORMAT && tiffDamage(line))) {
            *why = line.find("Premature end of JPEG file") != std::string::npos ? "the file is truncated"
                                                                                : "the file is damaged";
            return true;
        }
    }
    return false;
}

} // namespace hostsim
