// TIFF files written through libtiff, by path or by an open descriptor: grey, grey-alpha, RGB and RGBA of 8 or 16
// unsigned bits or 32-bit floats in one contiguous plane, uncompressed, as a whole frame or a field merged into the
// frame the file holds.
#include "vekmath/image/io/tiff_io.h"

#include <tiffio.h>

#include <cstdint>

#include "vekmath/common/vek_err.h"
#include "vekmath/image/image_access.h"
#include "vekmath/image/io/image_file_detail.h"
#include "vekmath/image/io/image_kinds.h"
#include "vekmath/image/io/tiff_detail.h"
#include "vekmath/image/io/tiff_layout.h"
#include "vekmath/image/io/tiff_written_file.h"
#include "vekmath/image/io/written_file.h"

namespace {

using vek_tiff::bits_of_type;
using vek_tiff::kModule;
using vek_tiff::samples_of_format;
const char* const kWriteName = "vek_write_tiff_image";

// The rows of an uncompressed file go out as the raw bytes of its strips, appended in large blocks: the file is
// the one scanline writes make, without libtiff's strip-sized copy of the frame. The file is in the machine's
// byte order, so no sample is swapped. The memory the write needs, libtiff's strip tables among it, is had before
// the file is emptied (file.commit()). False after registering the failure (the path as message).
bool write_strips(vek_tiff_write::WrittenTiff& file, const Vek_Image* image, const vek_io::RowWords& words,
                  uint32_t frame_height, const char* path) {
    TIFF* tiff = file.tiff();
    if (image->width == 0 || frame_height == 0) return true;
    const uint64_t row_bytes = uint64_t(image->width) * vek_image_pixel_size(image->format, image->type);
    if (TIFFIsByteSwapped(tiff) || uint64_t(TIFFScanlineSize64(tiff)) != row_bytes) {
        vek_err_raise(kWriteName, VEK_ERR_WRITE, kModule, __LINE__, path);
        return false;
    }
    vek_io::ScratchBytes zero_row;
    if (words.single && !zero_row.allocate(row_bytes, true, kWriteName, kModule, __LINE__)) return false;
    uint32_t strip = 0;
    auto append = [tiff, &strip, path](const unsigned char* bytes, uint64_t count) {
        if (TIFFWriteRawStrip(tiff, strip, const_cast<unsigned char*>(bytes), tmsize_t(count)) == tmsize_t(count))
            return true;
        vek_err_raise(kWriteName, VEK_ERR_WRITE, kModule, __LINE__, path);
        return false;
    };
    vek_io::BlockWriter<decltype(append)> blocks(row_bytes, append);
    if (!blocks.take_block()) {
        vek_err_raise(kWriteName, VEK_ERR_NO_MEMORY, kModule, __LINE__,
                      "the memory to write the TIFF file's strips could not be had");
        return false;
    }
    if (!TIFFWriteCheck(tiff, 0, kWriteName)) {
        vek_err_raise(kWriteName, VEK_ERR_NO_MEMORY, kModule, __LINE__, "no memory for the TIFF file's strip tables");
        return false;
    }
    if (!file.commit()) {
        vek_err_raise(kWriteName, VEK_ERR_WRITE, kModule, __LINE__, path);
        return false;
    }
    for (uint32_t i = 0; i < frame_height; ++i) {
        const uint32_t row_strip = TIFFComputeStrip(tiff, i, 0);
        if (row_strip != strip) {
            if (!blocks.finish()) return false;
            strip = row_strip;
        }
        const int64_t row = vek_io::placed_row(words, frame_height, i);
        if (!blocks.add(row < 0 ? zero_row.data() : image->rows[row])) return false;
    }
    return blocks.finish();
}

// libtiff counts a file's bytes in signed 64 bits; the margin holds a BigTIFF file's header and directory.
constexpr uint64_t kLargestBigPixels = uint64_t(INT64_MAX) - (uint64_t(1) << 20);

// Whether the writer takes the image: format, type and sides, judged in query mode too, so that the query says what
// a write would do; a write (a `name` given) refuses an empty image or one without pixels as well, in words.
bool takes(Vek_Image* image, const Vek_ImageWriteControl* control, const char* name, const char* module) {
    if (const int refusal = vek_io::kind_refusal(vek_tiff::kKinds, image)) {
        if (name) vek_io::refuse_kind(name, refusal, module, __LINE__, "TIFF", vek_tiff::kKinds, image);
        return false;
    }
    const vek_io::RowWords words = vek_io::write_words(control);
    const uint64_t frame_height = vek_io::frame_height_of(words, image->height);
    const uint64_t pixel_bytes = vek_io::saturated_product(
        uint64_t(image->width) * vek_image_pixel_size(image->format, image->type), frame_height);
    if (frame_height > UINT32_MAX || pixel_bytes > kLargestBigPixels) {
        if (name) vek_err_raise(name, VEK_ERR_INCOMPATIBLE, module, __LINE__, "image too large for a TIFF file");
        return false;
    }
    if (!name) return true;
    // A directory without strips is a file that libtiff, and every reader on it, refuses to open.
    if (image->width == 0 || image->height == 0) {
        vek_io::refuse_empty(name, VEK_ERR_INCOMPATIBLE, module, __LINE__, "TIFF", image);
        return false;
    }
    return !vek_io::refuse_without_pixels(image, name, module, __LINE__);
}

// Writes an image the writer took as a new file, a field as a frame whose other field is zero.
int write_tiff_file(const vek_io::WrittenFile& target, Vek_Image* image, const Vek_ImageWriteControl* control,
                    const char*, const char*) {
    const uint16_t samples = samples_of_format(image->format), bits = bits_of_type(image->type);
    const vek_io::RowWords words = vek_io::write_words(control);
    const uint64_t frame_height = vek_io::frame_height_of(words, image->height);
    const uint64_t pixel_bytes =
        uint64_t(image->width) * vek_image_pixel_size(image->format, image->type) * frame_height;
    const char* path = target.name();
    vek_tiff_write::WrittenTiff file;
    // Classic TIFF addresses its bytes with 32-bit offsets: a file that would pass 4 GiB is written as BigTIFF,
    // whose offsets are 64-bit; every other stays a classic file, as every reader takes.
    const bool classic = vek_tiff_layout::classic_file_holds(pixel_bytes, samples, bits);
    if (!file.open(target, classic ? "w" : "w8")) {
        vek_err_raise(kWriteName, VEK_ERR_OPEN_FILE, kModule, __LINE__, path);
        return 0;
    }
    TIFFSetField(file.tiff(), TIFFTAG_IMAGEWIDTH, image->width);
    TIFFSetField(file.tiff(), TIFFTAG_IMAGELENGTH, uint32_t(frame_height));
    TIFFSetField(file.tiff(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(file.tiff(), TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(file.tiff(), TIFFTAG_PHOTOMETRIC, samples < 3 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(file.tiff(), TIFFTAG_SAMPLESPERPIXEL, samples);
    if (samples == 2 || samples == 4) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(file.tiff(), TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    TIFFSetField(file.tiff(), TIFFTAG_SAMPLEFORMAT, bits == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    if (bits == 32) {
        TIFFSetField(file.tiff(), TIFFTAG_MINSAMPLEVALUE, uint16_t(0));
        TIFFSetField(file.tiff(), TIFFTAG_MAXSAMPLEVALUE, uint16_t(1));
    }
    TIFFSetField(file.tiff(), TIFFTAG_BITSPERSAMPLE, bits);

    if (!write_strips(file, image, words, uint32_t(frame_height), path)) return 0;
    // The directory goes out with the flush, and the descriptor's close may report what the file system did not
    // take: a failure of either is a failed write, not a quiet close.
    if (!file.close()) {
        vek_err_raise(kWriteName, VEK_ERR_WRITE, kModule, __LINE__, path);
        return 0;
    }
    return 1;
}

Vek_Image* read_tiff_frame(const vek_io::WrittenFile& target, Vek_Image* into) {
    return target.by_descriptor ? vek_read_tiff_image_fd(target.fd, target.name(), into, nullptr, nullptr) : nullptr;
}

// A field goes into the frame of its size the file holds; without one it makes a new frame, the other field zero.
// libtiff writes the first directory's offset into the header last: the file is written with bytes put before its
// end.
constexpr vek_io::FieldMerge kFieldMerge = {takes, read_tiff_frame, write_tiff_file, vek_io::WithoutFrame::field_alone,
                                            true};

} // namespace

void vek_tiff_header_defaults(Vek_ImageFileHeader*, uint32_t, uint32_t) {}

int vek_write_tiff_image(const char* path, Vek_Image* image, const Vek_ImageWriteControl* control) {
    return vek_io::write_merging(vek_io::WrittenFile::at_path(path), image, control, kFieldMerge, kWriteName,
                                 kModule);
}

int vek_write_tiff_image_fd(int fd, const char* name, Vek_Image* image, const Vek_ImageWriteControl* control) {
    return vek_io::write_merging(vek_io::WrittenFile::of_descriptor(fd, name), image, control, kFieldMerge,
                                 kWriteName, kModule);
}
