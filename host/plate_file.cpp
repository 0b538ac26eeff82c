// Plates through the library's image-file layer: read into the input world and written from the output world,
// converted by the library's own rules, with failures put in words.
#include "host/plate_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "host/picture_file.h"
#include "host/plate_problem.h"
#include "host/quoted_name.h"
#include "host/sample_bits.h"
#include "host/write_failure.h"
#include "vekmath/common/vek_err.h"
#include "vekmath/image/image_access.h"
#include "vekmath/image/image_extract.h"
#include "vekmath/image/io/file_from_start.h"
#include "vekmath/image/io/pnm_header.h"
#include "vekmath/image/io/read_verdict.h"
#include "vekmath/image/io/write_verdict.h"
#include "vekmath/image/pixel_convert.h"

namespace hostsim {

namespace {

uint32_t typeOfDepth(int32_t depth) {
    return depth == 8 ? VEK_TYPE_UC : depth == 16 ? VEK_TYPE_US : VEK_TYPE_F;
}

// The world depth that keeps a plate's samples: 8 bits stay 8, up to 16 bits go to 16, the rest to float.
int32_t depthOfType(uint32_t type) {
    switch (type) {
    case VEK_TYPE_UC:
    case VEK_TYPE_B: return 8;
    case VEK_TYPE_S:
    case VEK_TYPE_US:
    case VEK_TYPE_UI10:
    case VEK_TYPE_UI12: return 16;
    default: return 32;
    }
}

// The bits of a DPX or Cineon plate's samples where the library reads them as 16-bit codes with fewer bits (10,
// 12), else 0.
uint32_t narrowCodeBits(const PlateInfo& plate) {
    return plate.type == VEK_TYPE_US && (plate.bitSize == 10 || plate.bitSize == 12) ? plate.bitSize : 0;
}

// Rows of 16-bit samples (`samples` a row) whose codes of `bits` bits the library put in the top bits (1023 as
// 65472), each brought to its place in the 16-bit range as the peers read such a file: code * 65535 / (2^bits - 1),
// rounded, so that the plate's white is 65535 (255 at 8 bits, 1.0 in float). The top bits stay the code.
template <uint32_t Bits>
void widenCodesOf(unsigned char* const* rows, uint64_t samples, uint32_t height) {
    constexpr uint32_t largest = (1u << Bits) - 1;
    for (uint32_t y = 0; y < height; ++y) {
        uint16_t* row = reinterpret_cast<uint16_t*>(rows[y]);
        for (uint64_t k = 0; k < samples; ++k) {
            const uint32_t code = row[k] >> (16 - Bits);
            row[k] = uint16_t((code * 131070u + largest) / (2 * largest)); // a constant divisor: no division
        }
    }
}

// A 10- or 12-bit plate's image, as the library read it, widened in place.
void widenCodes(Vek_Image* image, uint32_t bits) {
    if (image->type != VEK_TYPE_US || !image->rows) return;
    const uint64_t samples = vek_image_min_stride(image->format, VEK_TYPE_US, image->width, 0) / sizeof(uint16_t);
    if (bits == 10)
        widenCodesOf<10>(image->rows, samples, image->height);
    else
        widenCodesOf<12>(image->rows, samples, image->height);
}

struct ImageFree {
    void operator()(Vek_Image* image) const { vek_image_free(image); }
};
using ImageHolder = std::unique_ptr<Vek_Image, ImageFree>;

// An image record over a world's pixels: the library reads into it and writes from it in place.
struct WorldView {
    explicit WorldView(const WorldPixels& world) {
        formed = vek_image_form_gen(&record, VEK_FORMAT_RGBA, typeOfDepth(world.depth), uint32_t(world.height),
                                    uint32_t(world.width), uint32_t(world.rowBytes), 0, world.data,
                                    world.rowBytes * uint64_t(world.height), nullptr, 0) != nullptr;
    }
    ~WorldView() {
        if (formed) vek_image_free(&record);
    }
    Vek_Image record{};
    bool formed = false;
};

// One-bit plates have no conversion of their own: a set bit is full grey, except in PBM, which stores ink.
bool readBitPlate(const PlateInfo& plate, const Vek_Image& image, const WorldPixels& world) {
    const uint32_t type = typeOfDepth(world.depth);
    const uint64_t pixelBytes = uint64_t(world.depth / 8) * 4;
    for (int32_t y = 0; y < world.height; ++y) {
        uint8_t* row = world.data + uint64_t(y) * world.rowBytes;
        const uint32_t sy = uint32_t(int64_t(y) * plate.height / world.height);
        for (int32_t x = 0; x < world.width; ++x) {
            const uint32_t sx = uint32_t(int64_t(x) * plate.width / world.width);
            Vek_Pixel source, converted;
            int code = 0;
            if (!vek_image_get_pix_q(&source, &image, sy, sx)) return false;
            const bool full = (source.value.ui[0] != 0) != (plate.fileFormat == VEK_PBM_FORMAT);
            source.format = VEK_FORMAT_GL, source.type = VEK_TYPE_UC;
            source.value.uc[0] = full ? 255 : 0;
            if (!vek_image_convert_pixel(&source, VEK_FORMAT_RGBA, type, &converted, &code)) return false;
            std::memcpy(row + uint64_t(x) * pixelBytes, &converted.value, pixelBytes);
        }
    }
    return true;
}

// Nearest-neighbour copy of full-size RGBA rows of the world's type (rows `stride` apart) into a smaller or
// larger world.
void resampleInto(const uint8_t* pixels, uint64_t stride, int32_t width, int32_t height, const WorldPixels& world) {
    const uint64_t pixelBytes = uint64_t(world.depth / 8) * 4;
    for (int32_t y = 0; y < world.height; ++y) {
        const uint8_t* source = pixels + uint64_t(int64_t(y) * height / world.height) * stride;
        uint8_t* row = world.data + uint64_t(y) * world.rowBytes;
        for (int32_t x = 0; x < world.width; ++x)
            std::memcpy(row + uint64_t(x) * pixelBytes,
                        source + uint64_t(int64_t(x) * width / world.width) * pixelBytes, pixelBytes);
    }
}

// A binary PGM or PPM header, by the library's grammar: the stream is left at the first sample.
bool netpbmPlateHeader(FILE* file, Vek_PNMHeader* header) {
    return file && vek_read_pnm_header_stream(file, header) && (header->kind == '5' || header->kind == '6');
}

// The host's own reader, for the netpbm files the library refuses or does not scale: the library reads the header,
// the host the samples.
bool readOwnPlate(const PlateInfo& plate, const WorldPixels& world, FileProblem* problem) {
    Picture picture;
    std::string error;
    FILE* file = vek_io::stream_from_start(plate.file ? plate.file->descriptor() : -1);
    const int openError = errno;
    Vek_PNMHeader header{};
    bool read = netpbmPlateHeader(file, &header);
    if (!file) {
        error = cannotRead(plate.path, std::strerror(openError));
    } else if (!read) {
        error = cannotRead(plate.path, std::string("the file is ") +
                                           (vek_read_verdict_get()->kind == VEK_VERDICT_TRUNCATED ? "truncated"
                                                                                                   : "damaged"));
    } else {
        read = readNetpbmSamples(file, header.kind == '5', int32_t(header.width), int32_t(header.height),
                                 int32_t(header.maxval), &picture, &error);
        if (!read) error = cannotRead(plate.path, error);
    }
    if (file) std::fclose(file);
    if (!read) {
        problem->message = error;
        return false;
    }
    if (picture.depth != world.depth) picture = convertDepth(picture, world.depth);
    resampleInto(picture.bytes.data(), picture.rowBytes(), picture.width, picture.height, world);
    return true;
}

// A PPM or PGM file whose samples the library's reader does not take (two-byte samples, a PGM maxval other than
// 255 and 1), as its verdict said: the host's reader takes every maxval and scales it to the full range. The header
// is read again by the library's grammar, for the host's reader to start from.
bool takeWithOwnReader(int fd, PlateInfo* plate) {
    FILE* file = vek_io::stream_from_start(fd);
    Vek_PNMHeader header{};
    const bool read = netpbmPlateHeader(file, &header);
    if (file) std::fclose(file);
    if (!read) return false;
    plate->hostReader = true;
    plate->width = int32_t(std::min<uint32_t>(header.width, INT32_MAX));
    plate->height = int32_t(std::min<uint32_t>(header.height, INT32_MAX));
    plate->imageFormat = plate->fileFormat == VEK_PPM_FORMAT ? VEK_FORMAT_RGB : VEK_FORMAT_GL;
    plate->type = header.maxval > 255 ? VEK_TYPE_US : VEK_TYPE_UC;
    plate->depth = header.maxval > 255 ? 16 : 8;
    return true;
}

std::string pictureOfSize(const std::string& path, int64_t width, int64_t height) {
    return cannotRead(path, "the picture is " + std::to_string(width) + "x" + std::to_string(height) + " pixels");
}

// The bounds the library's reader would have checked, for a plate the host's reader takes: a cut file claiming
// a huge frame is truncated, before any world is sized from its header.
bool ownReaderTakes(const PlateInfo& plate, const struct stat& st, FileProblem* problem) {
    if (plate.width <= 0 || plate.height <= 0) {
        problem->message = pictureOfSize(plate.path, plate.width, plate.height);
        return false;
    }
    const uint64_t samples = uint64_t(plate.width) * uint64_t(plate.height) *
                             (plate.imageFormat == VEK_FORMAT_RGB ? 3 : 1);
    if (samples * uint64_t(plate.depth / 8) > uint64_t(st.st_size)) {
        problem->message = cannotRead(plate.path, "the file is truncated");
        return false;
    }
    if (uint64_t(plate.width) * uint64_t(plate.height) > kLargestPicturePixels) {
        problem->message = pictureOfSize(plate.path, plate.width, plate.height) +
                           ", and lenshost's own netpbm reader takes up to " + std::to_string(kLargestPicturePixels) +
                           " pixels";
        return false;
    }
    return true;
}

// Whole extensions only: the library's name rules look for substrings ("xpng" would pass). The hint for an
// unknown extension and lenshost --help name these, so that they list what is taken.
constexpr const char* kExtensions[] = {"png", "jpg", "jpeg", "tif",  "tiff",  "pbm",   "pgm", "ppm",
                                       "dpx", "cin", "sgi",  "iris", "rgba", "rgb", "bw",  "tga", "targa"};

// The extensions whose writer takes some picture a render gives: RGBA, RGB or (from a grey plate) grey, at 8 or 16
// bits or in floats.
std::vector<std::string> extensionsTakingRenders() {
    LibraryCall call;
    std::vector<std::string> taken;
    for (const char* known : kExtensions) {
        const Vek_ImageFileFormat format = vek_image_file_format_from_name(known);
        bool takes = false;
        for (uint32_t f : {VEK_FORMAT_RGBA, VEK_FORMAT_RGB, VEK_FORMAT_GL})
            for (uint32_t t : {VEK_TYPE_UC, VEK_TYPE_US, VEK_TYPE_F})
                takes = takes || vek_image_format_type_supported(format, f, t, nullptr);
        if (takes) taken.push_back(known);
    }
    return taken;
}

// Pixels of a float world with a channel outside 0 to 1 (NaN included): those an integer file cannot hold.
uint64_t pixelsOutsideUnitRange(const WorldPixels& world) {
    if (world.depth != 32 || !world.data) return 0;
    uint64_t outside = 0;
    for (int32_t y = 0; y < world.height; ++y) {
        const float* row = reinterpret_cast<const float*>(world.data + uint64_t(y) * world.rowBytes);
        for (int32_t x = 0; x < world.width; ++x) {
            bool out = false;
            for (int c = 0; c < 4; ++c) out = out || !(row[4 * x + c] >= 0.0f && row[4 * x + c] <= 1.0f);
            outside += out;
        }
    }
    return outside;
}

void describeFailure(const PlateInfo& plate, LibraryCall& call, FileProblem* problem) {
    describeReadFailure(plate.path, plate.fileFormat, plate.width, plate.height, call, problem);
}

} // namespace

bool probePlate(const std::string& path, PlateInfo* plate, FileProblem* problem) {
    *plate = PlateInfo();
    plate->path = path;
    // Opened once, by the kernel's rules for links, and read through that descriptor from here on.
    plate->file = openForReading(path, &problem->message);
    if (!plate->file) return false;
    const int fd = plate->file->descriptor();
    struct stat st;
    if (fstat(fd, &st) != 0) {
        problem->message = cannotRead(path, std::strerror(errno));
        return false;
    }
    if (st.st_size == 0) {
        problem->message = cannotRead(path, "the file is empty");
        return false;
    }
    // One pass: detection, the header, and the read's own bounds against the file, before any world is sized from
    // the header (a cut file claiming a huge frame is truncated, not a reason to run out of memory). The pixels are
    // the second pass.
    LibraryCall call;
    Vek_ImageHeaderInfo info{};
    const Vek_HeaderAndBounds checked =
        vek_image_read_header_and_bounds_fd(fd, path.c_str(), VEK_UNKNOWN_FORMAT, nullptr, &info);
    plate->fileFormat = info.file_format;
    if (plate->fileFormat == VEK_UNKNOWN_FORMAT) {
        const std::string reason = unrecognisedFileReason(path);
        call.finish(problem);
        problem->message = reason;
        return false;
    }
    plate->width = int32_t(std::min<uint32_t>(info.width, INT32_MAX));
    plate->height = int32_t(std::min<uint32_t>(info.height, INT32_MAX));
    plate->imageFormat = info.image_format;
    plate->type = info.type;
    plate->bitSize = headerBitSize(info);
    if (plate->fileFormat == VEK_DPX_FORMAT) {
        plate->transfer = info.header.dpx.transfer;
        plate->colorimetric = info.header.dpx.colorimetric;
    }
    if (checked == VEK_HEADER_REFUSED) {
        describeFailure(*plate, call, problem);
        call.finish(problem);
        return false;
    }
    const int32_t verdict = vek_read_verdict_get()->kind;
    if (info.width == 0 || info.height == 0 || info.width > uint32_t(INT32_MAX) || info.height > uint32_t(INT32_MAX)) {
        call.finish(problem);
        problem->message = pictureOfSize(path, info.width, info.height);
        return false;
    }
    plate->depth = depthOfType(info.type);
    if (checked == VEK_BOUNDS_PASSED) return true;
    // Only a file the check finds cut short or damaged is refused here; a kind of file the reader does not take is
    // the read's to name, after the command line, except netpbm samples the reader refuses, which the host's own
    // reader takes.
    const bool netpbm = plate->fileFormat == VEK_PPM_FORMAT || plate->fileFormat == VEK_PGM_FORMAT;
    if (netpbm && verdict == VEK_VERDICT_UNSUPPORTED && takeWithOwnReader(fd, plate))
        return ownReaderTakes(*plate, st, problem);
    if (verdict != VEK_VERDICT_TRUNCATED && verdict != VEK_VERDICT_DAMAGED) return true;
    describeFailure(*plate, call, problem);
    call.finish(problem);
    return false;
}

bool readPlate(const PlateInfo& plate, const WorldPixels& world, FileProblem* problem) {
    if (plate.hostReader) return readOwnPlate(plate, world, problem);
    LibraryCall call;
    const int fd = plate.file ? plate.file->descriptor() : -1;
    const uint32_t worldType = typeOfDepth(world.depth);
    const bool sameSize = plate.width == world.width && plate.height == world.height;
    const uint32_t narrow = narrowCodeBits(plate);
    const bool packed = world.rowBytes == vek_image_min_stride(VEK_FORMAT_RGBA, worldType, uint32_t(world.width), 0);
    WorldView view(world);
    if (!view.formed) {
        describeFailure(plate, call, problem);
        call.finish(problem);
        return false;
    }
    bool read = false;
    Vek_ImageHeaderInfo info{};
    if (sameSize && packed && plate.imageFormat == VEK_FORMAT_RGBA && plate.type == worldType) {
        // The file holds the world's own layout: its pixels go straight into the world, widened there.
        read = vek_image_read_fd(fd, plate.path.c_str(), plate.fileFormat, &view.record, nullptr, &info) ==
                   &view.record &&
               view.record.pix_data == world.data;
        if (read && narrow != 0) widenCodes(&view.record, narrow);
    } else {
        ImageHolder image(vek_image_read_fd(fd, plate.path.c_str(), plate.fileFormat, nullptr, nullptr, &info));
        // Widened at 16 bits, then brought to the world's depth by the library's rules.
        if (image && narrow != 0) widenCodes(image.get(), narrow);
        if (image && image->type == VEK_TYPE_B) {
            read = readBitPlate(plate, *image, world);
        } else if (image && sameSize) {
            read = vek_image_extract_q(image.get(), 0, 0, image->height, image->width, VEK_FORMAT_RGBA, worldType, 1,
                                       &view.record) == &view.record;
        } else if (image) {
            ImageHolder full(vek_image_extract_q(image.get(), 0, 0, image->height, image->width, VEK_FORMAT_RGBA,
                                                 worldType, 1, nullptr));
            image.reset(); // one plate-sized block at a time
            if (full)
                resampleInto(static_cast<const uint8_t*>(full->pix_data), full->stride, int32_t(full->width),
                             int32_t(full->height), world);
            read = full != nullptr;
        }
    }
    if (!read) describeFailure(plate, call, problem);
    call.finish(problem);
    // A read that went on past lost or damaged data is no read: the picture would be partly made up.
    std::string damage;
    if (read && damageNoted(&damage)) {
        problem->message = cannotRead(plate.path, damage);
        return false;
    }
    return read;
}

std::vector<std::string> outputExtensions() { return extensionsTakingRenders(); }

bool layoutStoresFloats(const OutputLayout& layout) {
    // JPEG's writer takes floats too, and stores 8 bits.
    return layout.type == VEK_TYPE_F && (layout.fileFormat == VEK_TIFF_FORMAT || layout.fileFormat == VEK_DPX_FORMAT);
}

std::string clampWarning(const WorldPixels& world) {
    const uint64_t outside = pixelsOutsideUnitRange(world);
    if (outside == 0) return "";
    std::vector<std::string> floats;
    for (const std::string& extension : outputExtensions()) {
        OutputLayout layout;
        std::string ignored;
        if (outputLayoutFor("x." + extension, 32, true, 0, nullptr, &layout, &ignored) && layoutStoresFloats(layout))
            floats.push_back(extension);
    }
    return std::to_string(outside) + " of " + std::to_string(uint64_t(world.width) * uint64_t(world.height)) +
           " pixels hold values outside 0 to 1, clamped by the file's integer samples (a float file keeps them: " +
           listOfWords(floats, " or ") + ")";
}

bool plateFormatFromName(const std::string& path, Vek_ImageFileFormat* fileFormat, std::string* error) {
    // The extension alone: a directory or stem that happens to hold "png" or "rgb" must not decide.
    const std::string extension = extensionOf(path);
    bool listed = false;
    for (const char* known : kExtensions) listed = listed || extension == known;
    Vek_ImageFileFormat format = VEK_UNKNOWN_FORMAT;
    if (listed) {
        LibraryCall call;
        format = vek_image_file_format_from_name(extension.c_str());
    }
    if (format == VEK_UNKNOWN_FORMAT) {
        // The names of formats whose writer takes what a render gives (not PBM's bits).
        const std::vector<std::string> use = outputExtensions();
        const std::string shown = quotedName(extension);
        *error = cannotWrite(path, "unknown output extension " +
                                       (shown == extension ? "\"" + extension + "\"" : shown) + " (use " +
                                       listOfWords(use, " or ") + ")");
        return false;
    }
    *fileFormat = format;
    return true;
}

namespace {

// The writer's settings for an image of this format and type: its defaults, Cineon big-endian as the format is (a
// little-endian machine's writer is asked to reverse its words).
Vek_ImageWriteControl writeControl(Vek_ImageFileFormat file, uint32_t imageFormat, uint32_t type) {
    Vek_ImageWriteControl control;
    vek_image_write_control_init(&control, file, imageFormat, type);
    if (file == VEK_CINEON_FORMAT) {
        const uint16_t one = 1;
        control.reverse_bytes = *reinterpret_cast<const uint8_t*>(&one) == 1;
    }
    return control;
}

// The layout whose file holds `bits` a sample: the channels first in `formats`, then the type nearest the world's
// (`types`); the writer itself says what it writes.
bool layoutOfBits(Vek_ImageFileFormat file, uint32_t bits, const std::vector<uint32_t>& formats,
                  const std::vector<uint32_t>& types, OutputLayout* layout) {
    for (uint32_t f : formats) {
        for (uint32_t t : types) {
            Vek_ImageWriteControl control = writeControl(file, f, t);
            setHeaderBitSize(&control, file, bits);
            if (!vek_image_format_type_supported(file, f, t, &control.header) ||
                sampleBitsWritten(file, f, t, control) != bits)
                continue;
            layout->imageFormat = f, layout->type = t;
            layout->control = control;
            return true;
        }
    }
    return false;
}

// The bit sizes of the samples the format's writer writes from some picture a render gives, in order: each type
// with the writer's own settings, and with every bit size the format's header can be given.
std::vector<uint32_t> bitSizesOf(Vek_ImageFileFormat file) {
    std::vector<uint32_t> sizes;
    for (uint32_t f : {VEK_FORMAT_RGBA, VEK_FORMAT_RGB, VEK_FORMAT_GL})
        for (uint32_t t : {VEK_TYPE_UC, VEK_TYPE_US, VEK_TYPE_F})
            for (uint32_t asked = 0; asked <= 32; ++asked) {
                Vek_ImageWriteControl control = writeControl(file, f, t);
                if (asked != 0 && !setHeaderBitSize(&control, file, asked)) break;
                if (!vek_image_format_type_supported(file, f, t, &control.header)) continue;
                const uint32_t bits = sampleBitsWritten(file, f, t, control);
                if (bits != 0 && std::find(sizes.begin(), sizes.end(), bits) == sizes.end()) sizes.push_back(bits);
            }
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

std::string numbersInWords(const std::vector<uint32_t>& numbers) {
    std::vector<std::string> words;
    for (uint32_t n : numbers) words.push_back(std::to_string(n));
    return listOfWords(words, " or ");
}

} // namespace

std::string sampleBitSizesText() {
    LibraryCall call;
    std::string text;
    std::vector<Vek_ImageFileFormat> told;
    for (const std::string& extension : outputExtensions()) {
        const Vek_ImageFileFormat file = vek_image_file_format_from_name(extension.c_str());
        if (std::find(told.begin(), told.end(), file) != told.end()) continue;
        told.push_back(file);
        const std::vector<uint32_t> sizes = bitSizesOf(file);
        if (sizes.empty()) continue;
        text +=
            (text.empty() ? "" : "; ") + std::string(vek_image_file_format_string(file)) + " " + numbersInWords(sizes);
    }
    return text;
}

bool outputLayoutFor(const std::string& path, int32_t depth, bool depthGiven, int32_t bits, const PlateInfo* input,
                     OutputLayout* layout, std::string* error) {
    if (!plateFormatFromName(path, &layout->fileFormat, error)) return false;
    LibraryCall call;
    const Vek_ImageFileFormat file = layout->fileFormat;
    // The bits asked for keep the plate's channels, RGB or RGBA, whatever its format and the depth (Cineon: RGB).
    const bool carry = bits != 0 ? input != nullptr : !depthGiven && input && input->fileFormat == file;
    std::vector<uint32_t> formats;
    // Cineon is RGB whatever the plate: its writer would label a fourth channel grey.
    if (file == VEK_CINEON_FORMAT) formats.push_back(VEK_FORMAT_RGB);
    else if (carry && (input->imageFormat == VEK_FORMAT_RGB || input->imageFormat == VEK_FORMAT_RGBA))
        formats.push_back(input->imageFormat);
    for (uint32_t f : {uint32_t(VEK_FORMAT_RGBA), uint32_t(VEK_FORMAT_RGB)})
        if (std::find(formats.begin(), formats.end(), f) == formats.end()) formats.push_back(f);
    // A grey plate renders grey (equal channels): a writer of grey only (PGM) takes it, at any --depth.
    if (input && (input->imageFormat == VEK_FORMAT_GL || input->imageFormat == VEK_FORMAT_GLA))
        formats.push_back(VEK_FORMAT_GL);
    // Types by nearness to the world's: its own, then fewer bits, then more. Cineon's normal form is 10 bits:
    // 8 only when asked for or carried over from an 8-bit Cineon plate.
    static const uint32_t kByDepth[] = {VEK_TYPE_UC, VEK_TYPE_US, VEK_TYPE_F};
    int first = depth == 8 ? 0 : depth == 16 ? 1 : 2;
    if (bits == 0 && file == VEK_CINEON_FORMAT && first == 0 && !depthGiven && !(carry && input->bitSize == 8))
        first = 1;
    std::vector<uint32_t> types{kByDepth[first]};
    for (int k = first - 1; k >= 0; --k) types.push_back(kByDepth[k]);
    for (int k = first + 1; k < 3; ++k) types.push_back(kByDepth[k]);
    // What a DPX plate's codes mean (log or linear, which primaries) holds at any depth: a DPX output keeps it.
    const auto carryLabels = [&](OutputLayout* chosen) {
        if (file != VEK_DPX_FORMAT || !input || input->fileFormat != VEK_DPX_FORMAT) return;
        chosen->control.header.dpx.transfer = input->transfer;
        chosen->control.header.dpx.colorimetric = input->colorimetric;
    };
    if (bits != 0) {
        if (layoutOfBits(file, uint32_t(bits), formats, types, layout)) {
            carryLabels(layout);
            return true;
        }
        const std::vector<uint32_t> sizes = bitSizesOf(file);
        // A writer that takes the size, or nothing a render gives, but not in this render's channels (PGM's grey
        // from a colour plate) is refused for its channels, below.
        if (!sizes.empty() && std::find(sizes.begin(), sizes.end(), uint32_t(bits)) == sizes.end()) {
            *error = cannotWrite(path, std::string("the ") + vek_image_file_format_string(file) + " writer takes " +
                                           numbersInWords(sizes) + " bits a sample, not " + std::to_string(bits) +
                                           " (--bits)");
            return false;
        }
        types.clear();
    }
    for (uint32_t t : types) {
        for (uint32_t f : formats) {
            Vek_ImageWriteControl control = writeControl(file, f, t);
            if (file == VEK_CINEON_FORMAT && t == VEK_TYPE_US) control.header.cineon.bit_size = 10;
            // A DPX plate's own bit size where the writer takes it, else the writer's own for the type.
            const bool carryBits = file == VEK_DPX_FORMAT && carry && input->bitSize != 0 &&
                                   depthOfType(t) == input->depth && control.header.dpx.bit_size != input->bitSize;
            if (carryBits) {
                Vek_ImageFileHeader carried = control.header;
                carried.dpx.bit_size = input->bitSize;
                if (vek_image_format_type_supported(file, f, t, &carried)) control.header = carried;
            }
            if (!vek_image_format_type_supported(file, f, t, &control.header)) continue;
            layout->imageFormat = f, layout->type = t;
            layout->control = control;
            carryLabels(layout);
            return true;
        }
    }
    *error = cannotWrite(path, std::string("the ") + vek_image_file_format_string(file) +
                                   " writer takes no RGBA or RGB picture of any depth");
    return false;
}

bool writePlate(int fd, const std::string& path, const std::string& finalPath, const OutputLayout& layout,
                const WorldPixels& world, FileProblem* problem) {
    LibraryCall call;
    WorldView view(world);
    ImageHolder converted;
    Vek_Image* written = view.formed ? &view.record : nullptr;
    if (written && (layout.imageFormat != VEK_FORMAT_RGBA || layout.type != typeOfDepth(world.depth))) {
        // Grey is taken at the world's own type first, where the luminance of equal channels is the channel;
        // the 16-to-8-bit luminance divides by 256, not 257, and would lift every level from 128 up by one.
        const bool greyFirst = layout.imageFormat == VEK_FORMAT_GL && layout.type != typeOfDepth(world.depth);
        if (greyFirst)
            converted.reset(vek_image_extract_q(&view.record, 0, 0, uint32_t(world.height), uint32_t(world.width),
                                                VEK_FORMAT_GL, typeOfDepth(world.depth), 1, nullptr));
        const Vek_Image* from = greyFirst ? converted.get() : &view.record;
        converted.reset(from ? vek_image_extract_q(from, 0, 0, uint32_t(world.height), uint32_t(world.width),
                                                   layout.imageFormat, layout.type, 1, nullptr)
                             : nullptr);
        written = converted.get();
    }
    // Only DPX and Cineon are given settings: the other writers' defaults leave the pixels untouched (a PNG
    // without a gAMA chunk).
    const bool settings = layout.fileFormat == VEK_DPX_FORMAT || layout.fileFormat == VEK_CINEON_FORMAT;
    if (written &&
        vek_image_write_fd(fd, path.c_str(), layout.fileFormat, written, settings ? &layout.control : nullptr)) {
        call.finish(problem);
        return true;
    }
    // The errno the writer kept where its write, flush or close failed: no other call has had a chance to change it.
    const int why = written ? vek_write_verdict_get()->system_error : 0;
    if (!written || call.hasCode(VEK_ERR_NO_MEMORY)) {
        problem->outOfMemory = true;
        problem->message = aboutFile("not enough memory to write ", finalPath, "");
    } else if (why != 0) {
        problem->message = cannotWrite(finalPath, writeFailureReason(why));
    } else {
        problem->message = aboutFile("cannot write ", finalPath,
                                     std::string(" as ") + vek_image_file_format_string(layout.fileFormat) +
                                         ": the writer refused it");
    }
    call.finish(problem);
    if (why != 0) {
        // Told once: the file libraries' notes on the same failure are kept for --verbose.
        if (!problem->warnings.empty()) problem->trace += "noted by the file libraries:\n";
        for (const std::string& line : problem->warnings) problem->trace += "  " + line + "\n";
        problem->warnings.clear();
    }
    return false;
}

} // namespace hostsim
