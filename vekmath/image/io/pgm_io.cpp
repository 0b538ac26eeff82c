// PGM files: raw grey images of 8-bit samples (maxval 255) or one bit per pixel (maxval 1), "P5".
#include "vekmath/image/io/pgm_io.h"

#include <cstring>

#include "vekmath/common/vek_err.h"
#include "vekmath/image/io/image_kinds.h"
#include "vekmath/image/io/pnm_detail.h"
#include "vekmath/image/io/read_verdict.h"
#include "vekmath/image/io/written_file.h"

namespace {

// Reads and writes P5 rasters in two forms chosen by maxval: 255 goes with byte samples and 1 with
// one-bit images, whose pixels still take a whole byte each in the file. Byte samples pass through
// the row helpers shared with the other formats, while one-bit images are converted here through a
// scratch buffer holding the entire raster. The reader picks the form from the header and the
// writer from the image's type, so the two choices have to agree. Path and descriptor entry points
// wrap the stream functions.
const char* const kModule = "pgm_io";
// Shared by the reader and place_bit_rows, so that a failure in the helper is reported under the
// public function's name.
const char* const kReadName = "vek_read_pgm_image_stream";
constexpr vek_io::ImageKinds kTaken[] = {
    {vek_io::set_of({VEK_FORMAT_GL}), vek_io::set_of({VEK_TYPE_UC, VEK_TYPE_B})}};

// Stored rows of one byte a pixel, any non-zero byte a set pixel; each placed row is cleared as it is filled.
bool place_bit_rows(FILE* file, Vek_Image* image, const vek_io::RowWords& words, uint32_t height, uint32_t width) {
    // The product is made in 64 bits, as two 32-bit factors can exceed 32 bits. The whole raster
    // is read in one call, before the first image row is touched, so a short read leaves the
    // target's pixels as they were.
    const uint64_t bytes = uint64_t(height) * width;
    vek_io::ScratchBytes stored;
    if (!stored.allocate(bytes, false, kReadName, kModule, __LINE__)) return false;
    if (!vek_io::read_exact(file, stored.data(), bytes)) {
        vek_io::refuse_ended(kReadName, VEK_ERR_TRUNCATED_FILE, kModule, __LINE__);
        return false;
    }
    for (uint32_t i = 0; i < height; ++i) {
        // A negative row is a stored row that is not placed. Skipping it loses no position,
        // because the source address is worked out from `i`: with width 5, row 2 starts at byte 10
        // whatever was skipped before.
        const int64_t row = vek_io::placed_row(words, height, i);
        if (row < 0) continue;
        const unsigned char* from = stored.data() + uint64_t(i) * width;
        // set_bit is called for non-zero bytes alone, so zero pixels rely on this clearing.
        std::memset(image->rows[row], 0, image->stride);
        for (uint32_t x = 0; x < width; ++x)
            if (from[x]) vek_pnm::set_bit(image, uint32_t(row), x);
    }
    return true;
}

} // namespace

// Two bytes are needed to decide; a shorter buffer fails the length test before either is read.
int vek_pgm_magic_test(const unsigned char* bytes, uint32_t length) {
    return length >= 2 && bytes[0] == 'P' && bytes[1] == '5';
}

Vek_Image* vek_read_pgm_image_stream(FILE* file, Vek_Image* image, const Vek_ImageReadControl* control,
                                     Vek_ImageHeaderInfo* info) {
    vek_read_verdict_begin();
    if (!vek_pnm::read_magic(file, "P5")) {
        vek_io::raise_refusal(kReadName, VEK_ERR_FILE_DATA, kModule, __LINE__, "corrupted PGM file header (no P5)");
        return nullptr;
    }
    uint32_t width = 0, height = 0, maxval = 0;
    uint32_t* const numbers[] = {&width, &height, &maxval};
    if (!vek_pnm::read_header_numbers(file, numbers, 3, kReadName, kModule)) {
        vek_io::raise_refusal(kReadName, VEK_ERR_FILE_DATA, kModule, __LINE__);
        return nullptr;
    }
    const vek_io::RowWords words = vek_io::read_words(control);
    // Checked on the file's own height, before the delivered height is derived from it and
    // reported.
    if (words.single && height % 2 != 0) {
        vek_err_raise(kReadName, VEK_ERR_INCOMPATIBLE, kModule, __LINE__);
        return nullptr;
    }
    const uint32_t delivered = vek_io::delivered_height(words, height);
    // Anything but 255 is treated as one-bit here, before maxval has been checked. The value can
    // be relied on for placing pixels only after the test for 255 and 1 further down.
    const uint32_t type = maxval == 255 ? VEK_TYPE_UC : VEK_TYPE_B;
    vek_io::report(info, VEK_PGM_FORMAT, width, delivered, VEK_FORMAT_GL, type);
    // A header-only read ends ahead of the maxval check and the length check, so neither can
    // refuse it.
    if (vek_io::header_only(control)) return VEK_HEADER_ONLY_RESULT;
    if (maxval != 255 && maxval != 1) {
        // The verdict text is recorded in addition to the raised error, as the error code alone is
        // also used for an odd height.
        vek_read_verdict_unsupported("PGM files of maxval %u are not supported (255 and 1 are)", unsigned(maxval));
        vek_err_raise(kReadName, VEK_ERR_INCOMPATIBLE, kModule, __LINE__);
        return nullptr;
    }

    // One byte a pixel in both forms, so the expected size does not depend on the type: 6 x 4
    // pixels need 24 bytes. The test comes before the target is shaped to the header's dimensions.
    if (vek_io::stream_shorter_than(file, uint64_t(width) * height)) {
        vek_io::refuse_ended(kReadName, VEK_ERR_TRUNCATED_FILE, kModule, __LINE__);
        return nullptr;
    }
    vek_io::ReadTarget target;
    if (!target.shape(image, VEK_FORMAT_GL, type, delivered, width, words)) {
        vek_err_pass(kReadName, kModule, __LINE__);
        return nullptr;
    }
    // With either dimension zero there is no raster, and the shaped, empty target is kept as it
    // is.
    if (width && height) {
        if (type == VEK_TYPE_B) {
            // place_bit_rows refuses a short read itself, so its failure is simply returned;
            // place_byte_rows leaves the refusal to be raised here.
            if (!place_bit_rows(file, target.image(), words, height, width)) return nullptr;
        } else if (!vek_pnm::place_byte_rows(file, target.image(), words, height, width)) {
            vek_io::refuse_ended(kReadName, VEK_ERR_TRUNCATED_FILE, kModule, __LINE__);
            return nullptr;
        }
    }
    return target.keep();
}

Vek_Image* vek_read_pgm_image(const char* path, Vek_Image* image, const Vek_ImageReadControl* control,
                              Vek_ImageHeaderInfo* info) {
    return vek_io::read_path(path, vek_read_pgm_image_stream, image, control, info, "vek_read_pgm_image", kModule);
}

namespace {

int write_pgm_stream(FILE* file, Vek_Image* image, int, const Vek_ImageWriteControl* control) {
    static const char* const kName = "vek_write_pgm_image_stream";
    const vek_io::RowWords words = vek_io::write_words(control);
    if (!vek_pnm::write_opens(file, image, words.single, kTaken, "PGM", kName, kModule)) return 0;
    // A null stream asks only whether the image could be written: the answer is yes once
    // write_opens has passed it.
    if (!file) return 1;
    const bool bits = image->type == VEK_TYPE_B;
    // The last header field is the maxval, and it must match the reader's choice: 1 brings the
    // file back as a one-bit image, 255 as bytes.
    if (!vek_pnm::write_header(file, "P5", image, bits ? "1\n" : "255\n", kName, kModule)) return 0;
    const uint32_t width = image->width, height = image->height;
    if (width == 0 || height == 0) return 1;
    if (!bits) return vek_pnm::write_byte_rows(file, image, words.flip, width, kName, kModule);

    // One byte a pixel, 1 for a set pixel.
    const uint64_t bytes = uint64_t(width) * height;
    // Needed for one-bit images alone, since byte images have returned above. It holds the full
    // raster, so memory use is eight times that of the packed pixels, row padding aside.
    vek_io::ScratchBytes stored;
    if (!stored.allocate(bytes, false, kName, kModule, __LINE__)) return 0;
    for (uint32_t i = 0; i < height; ++i) {
        // The output position follows `i` while the source row runs backwards when flipped: for
        // height 3, image row 2 fills the first `width` bytes.
        const uint32_t row = words.flip ? height - 1 - i : i;
        unsigned char* to = stored.data() + uint64_t(i) * width;
        for (uint32_t x = 0; x < width; ++x) to[x] = vek_pnm::get_bit(image, row, x);
    }
    return vek_io::write_exact(file, stored.data(), bytes, kName, kModule, __LINE__);
}

} // namespace

// write_pgm_stream does the formatting; write_stream receives it as a callback along with
// `new_file`, which the callback itself ignores.
int vek_write_pgm_image_stream(FILE* file, Vek_Image* image, int new_file, const Vek_ImageWriteControl* control) {
    return vek_io::write_stream(file, write_pgm_stream, image, new_file, control, "vek_write_pgm_image_stream",
                                kModule);
}

// The public stream writer is passed on, not write_pgm_stream, so a write by path also goes
// through write_stream.
int vek_write_pgm_image(const char* path, Vek_Image* image, const Vek_ImageWriteControl* control) {
    return vek_io::write_file_new(vek_io::WrittenFile::at_path(path), vek_write_pgm_image_stream, image, control,
                                  "vek_write_pgm_image", kModule);
}

int vek_write_pgm_image_fd(int fd, const char* name, Vek_Image* image, const Vek_ImageWriteControl* control) {
    return vek_io::write_file_new(vek_io::WrittenFile::of_descriptor(fd, name), vek_write_pgm_image_stream, image,
                                  control, "vek_write_pgm_image_fd", kModule);
}
