// PBM files: raw one-bit images, eight pixels to a byte, most significant bit first ("P4").
#include "vekmath/image/io/pbm_io.h"

#include <cstring>

#include "vekmath/common/vek_err.h"
#include "vekmath/image/io/image_kinds.h"
#include "vekmath/image/io/pnm_detail.h"
#include "vekmath/image/io/read_verdict.h"
#include "vekmath/image/io/written_file.h"

namespace {
// Moves one-bit images to and from packed P4 rasters, one row at a time through a scratch buffer
// of a single row. A read settles the header, reports the shape and checks the stream's length
// before it shapes the target, then sets pixels bit by bit. A write checks the image, puts out the
// header and packs each row in turn. The path and descriptor entry points only hand the stream
// functions to shared helpers, so the format's rules sit in the stream reader and in
// write_pbm_stream.
const char* const kModule = "pbm_io";
constexpr vek_io::ImageKinds kTaken[] = {{vek_io::set_of({VEK_FORMAT_GL}), vek_io::set_of({VEK_TYPE_B})}};
} // namespace

// The length is tested first, so a buffer of fewer than two bytes is refused without being looked
// at.
int vek_pbm_magic_test(const unsigned char* bytes, uint32_t length) {
    return length >= 2 && bytes[0] == 'P' && bytes[1] == '4';
}

Vek_Image* vek_read_pbm_image_stream(FILE* file, Vek_Image* image, const Vek_ImageReadControl* control,
                                     Vek_ImageHeaderInfo* info) {
    static const char* const kName = "vek_read_pbm_image_stream";
    vek_read_verdict_begin();
    if (!vek_pnm::read_magic(file, "P4")) {
        vek_io::raise_refusal(kName, VEK_ERR_FILE_DATA, kModule, __LINE__, "corrupted PBM file header (no P4)");
        return nullptr;
    }
    uint32_t width = 0, height = 0;
    uint32_t* const numbers[] = {&width, &height};
    if (!vek_pnm::read_header_numbers(file, numbers, 2, kName, kModule)) {
        vek_io::raise_refusal(kName, VEK_ERR_FILE_DATA, kModule, __LINE__);
        return nullptr;
    }
    const vek_io::RowWords words = vek_io::read_words(control);
    // A single-field read needs an even number of stored rows; an odd height is refused before
    // anything is reported in `info`.
    if (words.single && height % 2 != 0) {
        vek_err_raise(kName, VEK_ERR_INCOMPATIBLE, kModule, __LINE__);
        return nullptr;
    }
    // `height` stays the number of rows in the file and governs the length check and the row loop,
    // while `delivered` is the height reported and given to the target. The two must not be
    // interchanged.
    const uint32_t delivered = vek_io::delivered_height(words, height);
    vek_io::report(info, VEK_PBM_FORMAT, width, delivered, VEK_FORMAT_GL, VEK_TYPE_B);
    if (vek_io::header_only(control)) return VEK_HEADER_ONLY_RESULT;

    // Rows are padded to whole bytes: a width of 10 gives (10 + 7) / 8 = 2 bytes. The sum is made
    // in 64 bits so that a width near the 32-bit limit does not wrap to a tiny row.
    const uint64_t row_bytes = (uint64_t(width) + 7) / 8;
    // Done before the target is shaped, so a header that promises more rows than the stream holds
    // does not get an image made for it.
    if (vek_io::stream_shorter_than(file, row_bytes * height)) {
        vek_io::refuse_ended(kName, VEK_ERR_FILE_DATA, kModule, __LINE__);
        return nullptr;
    }
    vek_io::ReadTarget target;
    if (!target.shape(image, VEK_FORMAT_GL, VEK_TYPE_B, delivered, width, words)) {
        vek_err_pass(kName, kModule, __LINE__);
        return nullptr;
    }
    // An image without pixels has no raster to read, but it is still shaped and kept, and counts
    // as a success.
    if (width == 0 || height == 0) return target.keep();
    Vek_Image* result = target.image();
    vek_io::ScratchBytes stored;
    if (!stored.allocate(row_bytes, false, kName, kModule, __LINE__)) return nullptr;
    for (uint32_t i = 0; i < height; ++i) {
        // Every row is read, whichever field is placed.
        if (!vek_io::read_exact(file, stored.data(), row_bytes)) {
            vek_io::refuse_ended(kName, VEK_ERR_FILE_DATA, kModule, __LINE__);
            return nullptr;
        }
        // A negative row means this stored row is not placed; its bytes have already been
        // consumed, which leaves the stream at the next row.
        const int64_t row = vek_io::placed_row(words, height, i);
        if (row < 0) continue;
        // The loop below only sets bits, so the whole stride is cleared first; otherwise pixels of
        // a reused image would show through.
        std::memset(result->rows[row], 0, result->stride);
        for (uint32_t x = 0; x < width; ++x)
            if (stored.data()[x >> 3] & (0x80 >> (x & 7))) vek_pnm::set_bit(result, uint32_t(row), x);
    }
    return target.keep();
}

Vek_Image* vek_read_pbm_image(const char* path, Vek_Image* image, const Vek_ImageReadControl* control,
                              Vek_ImageHeaderInfo* info) {
    return vek_io::read_path(path, vek_read_pbm_image_stream, image, control, info, "vek_read_pbm_image", kModule);
}

namespace {

// The third parameter is part of the signature write_stream calls and has no effect on this
// format.
int write_pbm_stream(FILE* file, Vek_Image* image, int, const Vek_ImageWriteControl* control) {
    static const char* const kName = "vek_write_pbm_image_stream";
    const vek_io::RowWords words = vek_io::write_words(control);
    if (!vek_pnm::write_opens(file, image, words.single, kTaken, "PBM", kName, kModule)) return 0;
    // Without a stream the call is a check alone: it succeeds once write_opens has accepted the
    // image, and nothing is written.
    if (!file) return 1;
    if (!vek_pnm::write_header(file, "P4", image, "", kName, kModule)) return 0;
    const uint32_t width = image->width, height = image->height;
    if (width == 0 || height == 0) return 1;
    const uint64_t row_bytes = (uint64_t(width) + 7) / 8;
    vek_io::ScratchBytes stored;
    // try_allocate is given no name to report under, so the failure is raised here.
    if (!stored.try_allocate(row_bytes, false)) {
        vek_err_raise(kName, VEK_ERR_FAILURE, kModule, __LINE__);
        return 0;
    }
    for (uint32_t i = 0; i < height; ++i) {
        // Flipping changes only which image row is fetched: with height 4, the first row written
        // is row 3 and the last is row 0.
        const uint32_t row = words.flip ? height - 1 - i : i;
        unsigned char* bytes = stored.data();
        // The buffer is reused and bits are only ORed into it, so it is cleared for each row. This
        // also keeps the padding bits after the last pixel zero.
        std::memset(bytes, 0, size_t(row_bytes));
        // Pixel 10 goes to byte 10 >> 3 = 1 under the mask 0x80 >> 2 = 0x20, the same mapping the
        // reader uses.
        for (uint32_t x = 0; x < width; ++x)
            if (vek_pnm::get_bit(image, row, x)) bytes[x >> 3] |= uint8_t(0x80 >> (x & 7));
        if (!vek_io::write_exact(file, bytes, row_bytes, kName, kModule, __LINE__)) return 0;
    }
    return 1;
}

} // namespace

int vek_write_pbm_image_stream(FILE* file, Vek_Image* image, int new_file, const Vek_ImageWriteControl* control) {
    return vek_io::write_stream(file, write_pbm_stream, image, new_file, control, "vek_write_pbm_image_stream",
                                kModule);
}

int vek_write_pbm_image(const char* path, Vek_Image* image, const Vek_ImageWriteControl* control) {
    return vek_io::write_file_new(vek_io::WrittenFile::at_path(path), vek_write_pbm_image_stream, image, control,
                                  "vek_write_pbm_image", kModule);
}

int vek_write_pbm_image_fd(int fd, const char* name, Vek_Image* image, const Vek_ImageWriteControl* control) {
    return vek_io::write_file_new(vek_io::WrittenFile::of_descriptor(fd, name), vek_write_pbm_image_stream, image,
                                  control, "vek_write_pbm_image_fd", kModule);
}
