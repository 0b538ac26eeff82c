// Unreadable plates put in words: the library's trace, the file libraries' read notes and, where neither names a
// reason, the file's own layout.
#include "host/plate_problem.h"

#include <sys/stat.h>
#include <tiffio.h>

// jpeglib.h wants the stdio types declared before it.
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include <cctype>
#include <cstring>

#include "host/picture_file.h"
#include "vekmath/image/io/read_notes.h"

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

// libtiff's reports of a file we only look into are answered here, so nothing is printed.
int quietly(TIFF*, void*, const char*, const char*, va_list) { return 1; }

TIFF* openTiffQuietly(const std::string& path) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, quietly, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, quietly, nullptr);
    TIFF* tiff = TIFFOpenExt(path.c_str(), "r", options);
    TIFFOpenOptionsFree(options);
    return tiff;
}

// Whether a TIFF file's directory lies past its end: the file was cut short, and libtiff cannot open it. (Strips
// past the end are the reader's own truncation.) Writers that put the directory last lose it first.
bool tiffCutShort(const PlateInfo& plate) {
    struct stat st;
    if (plate.fileFormat != VEK_TIFF_FORMAT || stat(plate.path.c_str(), &st) != 0) return false;
    const std::string head = fileStart(plate.path, 8);
    if (head.size() < 8 || head[0] != head[1] || (head[0] != 'I' && head[0] != 'M')) return false;
    uint64_t directory = 0;
    for (int k = 0; k < 4; ++k) directory |= uint64_t(uint8_t(head[4 + (head[0] == 'I' ? k : 3 - k)])) << (8 * k);
    return directory + 2 > uint64_t(st.st_size);
}

// The kind of TIFF sample the reader would take by its size alone and so misread, or "".
std::string tiffSampleMisread(const std::string& path) {
    TIFF* tiff = openTiffQuietly(path);
    if (!tiff) return "";
    uint16_t bits = 0, sampleFormat = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFClose(tiff);
    std::string kind;
    if (sampleFormat == SAMPLEFORMAT_IEEEFP && bits != 32)
        kind = std::to_string(bits) + "-bit float";
    else if (bits == 32 && sampleFormat != SAMPLEFORMAT_IEEEFP)
        kind = "32-bit integer";
    else if (sampleFormat == SAMPLEFORMAT_INT)
        kind = "signed integer";
    else if (sampleFormat == SAMPLEFORMAT_COMPLEXINT || sampleFormat == SAMPLEFORMAT_COMPLEXIEEEFP)
        kind = "complex";
    return kind.empty() ? "" : kind + " TIFF samples are not supported (8 and 16-bit unsigned integer and 32-bit "
                                      "float are)";
}

// Whether the DPX reader takes samples of this many bits: a file of such samples is refused for another reason
// (its packing, descriptor or orientation).
bool dpxBitSizeRead(uint32_t bits) { return bits == 1 || bits == 8 || bits == 10 || bits == 16 || bits == 32; }

// The first damaging note of the read, or null.
const Vek_ReadNote* firstDamage() {
    const Vek_ReadNotes& notes = *vek_read_notes_get();
    return notes.damaging > 0 ? &notes.first_damage : nullptr;
}

} // namespace

void describeReadFailure(const PlateInfo& plate, LibraryCall& call, FileProblem* problem) {
    const std::string what = "cannot read " + plate.path;
    const std::string format = vek_image_file_format_string(plate.fileFormat);
    // The TIFF and PNG readers name the kinds of file they refuse.
    const bool refused = call.hasCode(VEK_ERR_NOT_IMPLEMENTED) || call.hasCode(VEK_ERR_ILLEGAL_TYPE);
    const bool named = refused && (plate.fileFormat == VEK_TIFF_FORMAT || plate.fileFormat == VEK_PNG_FORMAT);
    const std::string kind = named ? call.innermostMessage({VEK_ERR_NOT_IMPLEMENTED, VEK_ERR_ILLEGAL_TYPE}) : "";
    const Vek_ReadNote* noted = firstDamage();
    if (call.hasCode(VEK_ERR_NO_MEMORY)) {
        problem->outOfMemory = true;
        problem->message = "not enough memory to read " + plate.path + " (" + std::to_string(plate.width) + "x" +
                           std::to_string(plate.height) + ")";
    } else if (!kind.empty()) {
        problem->message = what + ": " + kind;
    } else if (plate.fileFormat == VEK_DPX_FORMAT && plate.bitSize != 0 && !dpxBitSizeRead(plate.bitSize) &&
               (call.hasCode(VEK_ERR_NOT_IMPLEMENTED) || call.traceMentions("bit size"))) {
        problem->message = what + ": DPX files of " + std::to_string(plate.bitSize) +
                           " bits per sample are not supported (1, 8, 10, 16 and 32-bit float are)";
    } else if (plate.fileFormat == VEK_CINEON_FORMAT &&
               (call.traceMentions("bit depth") || call.traceMentions("bit size"))) {
        problem->message = what + ": Cineon files of " + std::to_string(plate.bitSize) +
                           " bits per sample are not supported (8 and 10 bits are)";
    } else if (noted && noted->meaning == VEK_NOTE_UNSUPPORTED) {
        // The reader asks libjpeg for grey or RGB: only four-channel files have no conversion to either.
        problem->message = what + ": " +
                           (noted->code == JERR_CONVERSION_NOTIMPL ? "CMYK and YCCK JPEG files are not supported"
                                                                   : "this kind of " + format +
                                                                         " file is not supported (" + noted->text + ")");
    } else if (call.hasCode(VEK_ERR_TRUNCATED_FILE) || call.hasCode(VEK_ERR_READ) || call.traceMentions("truncated") ||
               (noted && noted->meaning == VEK_NOTE_TRUNCATED) || endMarkerMissing(plate) || tiffCutShort(plate) ||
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

bool damageNoted(std::string* why) {
    const Vek_ReadNote* noted = firstDamage();
    if (!noted) return false;
    switch (noted->meaning) {
    case VEK_NOTE_TRUNCATED: *why = "the file is truncated"; break;
    case VEK_NOTE_STRAY_DATA: {
        const int32_t count = noted->parameters[0];
        *why = std::to_string(count) + (count == 1 ? " stray byte" : " stray bytes") +
               " after the picture data: the file is damaged, or was written with padding; re-save it to read it";
        break;
    }
    default: *why = "the file is damaged";
    }
    return true;
}

std::string misreadPlateReason(const PlateInfo& plate) {
    const std::string why = plate.fileFormat == VEK_TIFF_FORMAT ? tiffSampleMisread(plate.path) : "";
    return why.empty() ? "" : "cannot read " + plate.path + ": " + why;
}

} // namespace hostsim
