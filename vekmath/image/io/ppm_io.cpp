// PPM files: raw RGB images of one-byte samples ("P6"), scaled to the full range where the maxval is below 255.
#include "vekmath/image/io/ppm_io.h"

#include <algorithm>

#include "vekmath/common/vek_err.h"
#include "vekmath/image/io/image_kinds.h"
#include "vekmath/image/io/pnm_detail.h"
#include "vekmath/image/io/read_verdict.h"
#include "vekmath/image/io/written_file.h"

namespace {
const char* const kModule = "ppm_io";
constexpr vek_io::ImageKinds kTaken[] = {{vek_io::set_of({VEK_FORMAT_RGB}), vek_io::set_of({VEK_TYPE_UC})}};
} // namespace

// Looks at the two magic bytes alone, without asking for whitespace after them; the rest of the
// header is judged when the file is read.
int vek_ppm_magic_test(const unsigned char* bytes, uint32_t length) {
    return length >= 2 && bytes[0] == 'P' && bytes[1] == '6';
}

// The steps go from cheap to costly: magic, numbers, field check, report, then the length of the
// data, and only after that is the image set up and filled. A header-only read returns a marker
// value instead of an image.
Vek_Image* vek_read_ppm_image_stream(FILE* file, Vek_Image* image, const Vek_ImageReadControl* control,
                                     Vek_ImageHeaderInfo* info) {
    static const char* const kName = "vek_read_ppm_image_stream";
    vek_read_verdict_begin();
    if (!vek_pnm::read_magic(file, "P6")) {
        vek_io::raise_refusal(kName, VEK_ERR_FILE_DATA, kModule, __LINE__, "corrupted PPM file header (no P6)");
        return nullptr;
    }
    uint32_t width = 0, height = 0, maxval = 0;
    uint32_t* const numbers[] = {&width, &height, &maxval};
    if (!vek_pnm::read_header_numbers(file, numbers, 3, kName, kModule) || maxval == 0 || maxval > 65535) {
        // read_header_numbers takes 0 and values above 65535 as good numbers, so a maxval refused
        // here has no verdict until this line.
        vek_read_verdict_set(VEK_VERDICT_DAMAGED, nullptr);
        vek_io::raise_refusal(kName, VEK_ERR_FILE_DATA, kModule, __LINE__, "corrupted PPM file header");
        return nullptr;
    }
    const vek_io::RowWords words = vek_io::read_words(control);
    // The two fields of a frame must be equally tall: a height of 5 would split into 3 and 2 rows.
    if (words.single && height % 2 != 0) {
        vek_err_raise(kName, VEK_ERR_INCOMPATIBLE, kModule, __LINE__);
        return nullptr;
    }
    const uint32_t delivered = vek_io::delivered_height(words, height);
    // Two bytes a sample above maxval 255: reported as such, and refused, since read as bytes they would give a
    // picture of the wrong size.
    vek_io::report(info, VEK_PPM_FORMAT, width, delivered, VEK_FORMAT_RGB, maxval > 255 ? VEK_TYPE_US : VEK_TYPE_UC);
    // Placed after the report and before the 16-bit refusal, so a caller asking only for the
    // header learns the size and sample type of a 16-bit file too.
    if (vek_io::header_only(control)) return VEK_HEADER_ONLY_RESULT;
    if (maxval > 255) {
        vek_read_verdict_set(VEK_VERDICT_UNSUPPORTED, "16-bit PPM files are not supported (maxvals up to 255 are)");
        vek_err_raise(kName, VEK_ERR_INCOMPATIBLE, kModule, __LINE__, "16-bit PPM not supported");
        return nullptr;
    }

    // Widened before multiplying, since a width of 2147483647 gives 6442450941 bytes, too many for
    // 32 bits. Both sides are at most INT32_MAX, so the product with the height below still fits
    // 64 bits.
    const uint64_t row_bytes = uint64_t(width) * 3;
    // Checked before the image is set up, so a short file whose header claims huge sides is
    // refused without asking for memory for them. A read that comes up short later gets the same
    // refusal.
    if (vek_io::stream_shorter_than(file, row_bytes * height)) {
        vek_io::refuse_ended(kName, VEK_ERR_TRUNCATED_FILE, kModule, __LINE__, "truncated PPM file");
        return nullptr;
    }
    vek_io::ReadTarget target;
    if (!target.shape(image, VEK_FORMAT_RGB, VEK_TYPE_UC, delivered, width, words)) {
        vek_err_pass(kName, kModule, __LINE__, "setting up image");
        return nullptr;
    }
    // Samples of a smaller maxval are scaled to the full range, rounded to the nearest as netpbm and ImageMagick
    // round; one above the maxval is taken as the maxval.
    uint8_t scale[256];
    // Adding half the maxval before dividing does the rounding: with maxval 100, v = 50 gives
    // (12750 + 50) / 100 = 128, and v = 200 is first lowered to 100 and gives 255. The maxval is
    // known to lie between 1 and 255 here.
    for (uint32_t v = 0; v < 256; ++v) scale[v] = uint8_t((std::min(v, maxval) * 255 + maxval / 2) / maxval);
    // An image with a zero side has no rows to place and is returned as it was shaped. At maxval
    // 255 the table would map each byte to itself, so none is passed.
    if (width && height &&
        !vek_pnm::place_byte_rows(file, target.image(), words, height, row_bytes, maxval == 255 ? nullptr : scale)) {
        vek_io::refuse_ended(kName, VEK_ERR_TRUNCATED_FILE, kModule, __LINE__, "truncated PPM file");
        return nullptr;
    }
    return target.keep();
}

Vek_Image* vek_read_ppm_image(const char* path, Vek_Image* image, const Vek_ImageReadControl* control,
                              Vek_ImageHeaderInfo* info) {
    return vek_io::read_path(path, vek_read_ppm_image_stream, image, control, info, "vek_read_ppm_image", kModule);
}

namespace {

int write_ppm_stream(FILE* file, Vek_Image* image, int, const Vek_ImageWriteControl* control) {
    static const char* const kName = "vek_write_ppm_image_stream";
    const vek_io::RowWords words = vek_io::write_words(control);
    // A request for a single field is registered in this call but does not stop the write, so only
    // the flip matters from here on.
    if (!vek_pnm::write_opens(file, image, words.single, kTaken, "PPM", kName, kModule)) return 0;
    // Without a file the call is a query, and the image's kind alone decides the answer.
    if (!file) return 1;
    if (!vek_pnm::write_header(file, "P6", image, "255\n", kName, kModule)) return 0;
    // An empty image is written as a bare header; going on would make write_byte_rows use rows[0]
    // of an image without rows.
    if (image->width == 0 || image->height == 0) return 1;
    return vek_pnm::write_byte_rows(file, image, words.flip, uint64_t(image->width) * 3, kName, kModule);
}

} // namespace

int vek_write_ppm_image_stream(FILE* file, Vek_Image* image, int new_file, const Vek_ImageWriteControl* control) {
    return vek_io::write_stream(file, write_ppm_stream, image, new_file, control, "vek_write_ppm_image_stream",
                                kModule);
}

int vek_write_ppm_image(const char* path, Vek_Image* image, const Vek_ImageWriteControl* control) {
    // There is no merging into an existing frame as for PNG, since PPM holds no fields: the whole
    // image goes through the stream writer above.
    return vek_io::write_file_new(vek_io::WrittenFile::at_path(path), vek_write_ppm_image_stream, image, control,
                                  "vek_write_ppm_image", kModule);
}

int vek_write_ppm_image_fd(int fd, const char* name, Vek_Image* image, const Vek_ImageWriteControl* control) {
    return vek_io::write_file_new(vek_io::WrittenFile::of_descriptor(fd, name), vek_write_ppm_image_stream, image,
                                  control, "vek_write_ppm_image_fd", kModule);
}
