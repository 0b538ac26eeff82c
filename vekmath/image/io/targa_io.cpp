// Targa true-colour files: 24-bit RGB and 32-bit RGBA, uncompressed (type 2) or run-length encoded (type 10).
#include "vekmath/image/io/targa_io.h"

#include <algorithm>

#include "vekmath/common/vek_err.h"
#include "vekmath/image/io/image_file_detail.h"
#include "vekmath/image/io/image_kinds.h"
#include "vekmath/image/io/read_verdict.h"
#include "vekmath/image/io/written_file.h"

namespace {

// Reads Targa pixels of 24 or 32 bits into RGB or RGBA byte images and writes such images back
// uncompressed, exchanging blue and red on the way. A read goes through the 18-byte header, the ID
// field and the colour map in file order, then settles row order and field in a RowWords before it
// decodes plain rows or run-length packets into a ReadTarget. Both directions ask
// vek_io::placed_row where a stored row belongs, a negative answer marking a row of the other
// field. Writes by path or descriptor pass through kField, which joins the stream reader and
// writer with the check that a field fits an existing file.
const char* const kModule = "targa_io";
const char* const kReadName = "vek_read_targa_image_stream";
const char* const kWriteName = "vek_write_targa_image_stream";
// Descriptor bit saying that the first stored row is the picture's top one. The reader turns its
// absence into a flip, and the writer sets it when it does not flip.
constexpr uint8_t kTopLeft = 0x20;
// Reported and written as the header record's `interlaced`; the reader does not place rows by it.
constexpr uint8_t kInterleaved = 0x40;
constexpr uint32_t kLargestSide = 65535; // the header's 16-bit fields

// The header fields used here, in file order. parse_header fills them by position, so the members
// must keep this order. The origin fields (bytes 3-4 and 8-11) are left out.
struct TargaHeader {
    uint8_t id_length, colour_map_type, image_type;
    uint16_t map_length;
    uint8_t map_entry_bits;
    uint16_t width, height;
    uint8_t depth, descriptor;
};

// Low byte first whatever the machine's own order: bytes 0x80, 0x02 give 0x0280, 640.
uint16_t little16(const unsigned char* bytes) { return uint16_t(bytes[0] | (bytes[1] << 8)); }

// Reads as far as b[17], so the caller must already hold all 18 header bytes.
TargaHeader parse_header(const unsigned char* b) {
    return {b[0], b[1], b[2], little16(b + 5), b[7], little16(b + 12), little16(b + 14), b[16], b[17]};
}

// Green and alpha stay where they are, and a second call undoes the first, so the same exchange
// serves reading and writing.
void swap_pixels(unsigned char* pixels, uint64_t count, uint32_t pixel_size) {
    for (uint64_t k = 0; k < count; ++k, pixels += pixel_size) std::swap(pixels[0], pixels[2]);
}

// A 15-bit entry fills two bytes like a 16-bit one; any size not listed counts as one byte.
uint32_t map_entry_bytes(uint8_t bits) {
    switch (bits) {
    case 15:
    case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    default: return 1;
    }
}

// Consumes the bytes by reading them, at most 4096 at a time, so a file that ends inside the
// stretch gives false. Zero bytes succeed without a read.
bool skip_read(FILE* file, uint64_t bytes) {
    unsigned char sink[4096];
    while (bytes > 0) {
        const size_t n = size_t(std::min<uint64_t>(bytes, sizeof sink));
        if (!vek_io::read_exact(file, sink, n)) return false;
        bytes -= n;
    }
    return true;
}

// Types 9 and 11 are the run-length forms of 1 and 3.
bool colour_mapped(uint8_t image_type) { return image_type == 1 || image_type == 9; }
bool grey(uint8_t image_type) { return image_type == 3 || image_type == 11; }

// A kind of Targa file the reader does not take, in words: the read's verdict.
void refuse_kind(const TargaHeader& h) {
    // The kind is looked at before the depth: an 8-bit grey file is told that grey is the trouble,
    // not its 8 bits.
    if (colour_mapped(h.image_type)) {
        vek_read_verdict_set(VEK_VERDICT_UNSUPPORTED,
                             "colour-mapped Targa files are not supported (24 and 32-bit colour are)");
    } else if (grey(h.image_type)) {
        vek_read_verdict_set(VEK_VERDICT_UNSUPPORTED, "grey Targa files are not supported (24 and 32-bit colour are)");
    } else if (h.depth != 24 && h.depth != 32) {
        vek_read_verdict_unsupported("Targa files of %u bits per pixel are not supported (24 and 32-bit colour are)",
                                     unsigned(h.depth));
    } else {
        vek_read_verdict_unsupported("Targa files of image type %u are not supported (true-colour 2 and 10 are)",
                                     unsigned(h.image_type));
    }
}

// Returns nullptr so that a failing read can return this call directly; header_cut works the same
// way with another error code.
Vek_Image* truncated() {
    vek_io::refuse_ended(kReadName, VEK_ERR_TRUNCATED_FILE, kModule, __LINE__, "truncated TARGA file");
    return nullptr;
}

// The header or colour map cut short.
Vek_Image* header_cut() {
    vek_io::refuse_ended(kReadName, VEK_ERR_FILE_DATA, kModule, __LINE__,
                         "corrupted Targa file header (truncated file?)", vek_io::kEndsInHeader);
    return nullptr;
}

// Uncompressed rows, read straight into their image rows.
bool read_plain(FILE* file, Vek_Image* image, const vek_io::RowWords& words, uint32_t height, uint32_t pixel_size) {
    const uint64_t row_bytes = uint64_t(image->width) * pixel_size;
    for (uint32_t i = 0; i < height; ++i) {
        const int64_t row = vek_io::placed_row(words, height, i);
        if (row < 0) {
            // A row of the other field still takes its bytes in the file; without this step the
            // next row would be read from the wrong place.
            if (!vek_io::skip_forward(file, row_bytes)) return false;
            continue;
        }
        // The row holds the file's blue-first order until the exchange below. Just width *
        // pixel_size bytes are filled, so any padding up to the stride is left alone.
        if (!vek_io::read_exact(file, image->rows[row], row_bytes)) return false;
        swap_pixels(image->rows[row], image->width, pixel_size);
    }
    return true;
}

// Run-length packets run on across rows; decoding stops at the frame's last pixel whatever a count says.
bool read_run_length(FILE* file, Vek_Image* image, const vek_io::RowWords& words, uint32_t height,
                     uint32_t pixel_size) {
    const uint32_t width = image->width;
    const uint64_t pixels = uint64_t(width) * height;
    // Room for the longest packet: a 7-bit count plus one is at most 128 pixels, of at most 4
    // bytes.
    unsigned char values[128 * 4];
    // j counts stored pixels over the whole frame and moves on in the inner loop. Each packet
    // covers at least one pixel, so the loop ends.
    for (uint64_t j = 0; j < pixels;) {
        const int header = std::fgetc(file);
        if (header == EOF) {
            vek_io::stream_ended(file);
            return false;
        }
        const bool run = header & 0x80;
        // Header 0x83 is a run of 4 pixels, 0x03 is 4 separate ones. With 2 pixels left in the
        // frame, either gives a count of 2.
        const uint32_t count = uint32_t(std::min<uint64_t>((header & 0x7F) + 1, pixels - j));
        // A run carries one pixel value, other packets one per pixel: at 3 bytes a pixel, 0x83
        // reads 3 bytes and 0x03 reads 12. The size comes from the header, not from the clipped
        // count, so it stays within `values` and takes the packet whole.
        if (!vek_io::read_exact(file, values, uint64_t(run ? 1 : (header & 0x7F) + 1) * pixel_size)) return false;
        for (uint32_t k = 0; k < count; ++k, ++j) {
            // Worked out for each pixel because a packet may cross a row's end: at width 100,
            // pixel 250 is column 50 of stored row 2.
            const int64_t row = vek_io::placed_row(words, height, uint32_t(j / width));
            // Pixels of the other field are passed over but still counted in j, which keeps the
            // later ones in place.
            if (row < 0) continue;
            const unsigned char* from = values + (run ? 0 : k * pixel_size);
            unsigned char* to = image->rows[row] + (j % width) * pixel_size;
            // The exchange happens in the copy, so `values` keeps the file's order while a run
            // uses it again and again.
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            if (pixel_size == 4) to[3] = from[3];
        }
    }
    return true;
}

// The 8 is the number of alpha bits, kept in the descriptor's low bits. `control` may be null,
// which leaves the interleave bit clear.
uint8_t descriptor_for(const Vek_Image* image, const vek_io::RowWords& words, const Vek_ImageWriteControl* control) {
    uint8_t descriptor = image->format == VEK_FORMAT_RGBA ? 8 : 0;
    if (!words.flip) descriptor |= kTopLeft;
    if (control && control->header.interlaced) descriptor |= kInterleaved;
    return descriptor;
}

// A field goes into an existing file only when it is an uncompressed file of exactly this frame.
bool field_fits(FILE* file, const Vek_Image* image, const Vek_ImageWriteControl* control) {
    unsigned char bytes[18];
    if (!vek_io::read_exact(file, bytes, 18)) return false;
    const TargaHeader h = parse_header(bytes);
    const vek_io::RowWords words = vek_io::write_words(control);
    const uint32_t pixel_size = image->format == VEK_FORMAT_RGBA ? 4 : 3;
    const uint64_t frame_height = vek_io::frame_height_of(words, image->height);
    const int64_t size = vek_io::file_size(file);
    // With no ID field and no colour map the pixels start at byte 18, where the writer steps over
    // whole rows. The size must match to the byte: a 640 by 480 RGB frame takes 18 + 921600 =
    // 921618. The stored row order must agree too, or the two fields would run in opposite
    // directions; the other descriptor bits may differ.
    return h.id_length == 0 && h.colour_map_type == 0 && h.image_type == 2 && h.width == image->width &&
           h.height == frame_height && h.depth == pixel_size * 8 &&
           (h.descriptor & kTopLeft) == (descriptor_for(image, words, control) & kTopLeft) &&
           size == int64_t(18 + frame_height * image->width * pixel_size);
}

} // namespace

void vek_targa_header_defaults(Vek_ImageFileHeader*, uint32_t, uint32_t) {}

// Targa has no signature at its start, so plausible values of the map type, image type and depth
// stand in for one.
int vek_targa_magic_test(const unsigned char* bytes, uint32_t length) {
    return length >= 18 && bytes[1] <= 1 &&
           (bytes[2] == 1 || bytes[2] == 2 || bytes[2] == 9 || bytes[2] == 10) && (bytes[16] == 24 || bytes[16] == 32);
}

bool vek_targa::other_kind_header(const unsigned char* bytes, uint32_t length) {
    if (length < 18 || bytes[1] > 1) return false;
    const TargaHeader h = parse_header(bytes);
    const uint8_t entry = h.map_entry_bits;
    // A colour map is told by its type, length and entry size; without one the five bytes that would give it are 0.
    const bool map_fields = h.colour_map_type == 1
                                ? h.map_length != 0 && (entry == 15 || entry == 16 || entry == 24 || entry == 32)
                                : bytes[3] == 0 && bytes[4] == 0 && h.map_length == 0 && entry == 0;
    if (!map_fields) return false;
    // These depths, like those below, exclude 24 and 32, so no header passes both this test and
    // vek_targa_magic_test.
    if (colour_mapped(h.image_type)) return h.colour_map_type == 1 && (h.depth == 8 || h.depth == 16);
    if (grey(h.image_type)) return h.depth == 8 || h.depth == 16;
    return (h.image_type == 2 || h.image_type == 10) && (h.depth == 15 || h.depth == 16);
}

void vek_targa::refuse_other_kind(const unsigned char* bytes, uint32_t length) {
    // Shorter input records no verdict, since parse_header needs all 18 bytes. The kind itself is
    // not checked again here.
    if (length >= 18) refuse_kind(parse_header(bytes));
}

void swap_bgr_rgb(unsigned char* pixels, uint64_t count) { swap_pixels(pixels, count, 3); }
void swap_bgra_rgba(unsigned char* pixels, uint64_t count) { swap_pixels(pixels, count, 4); }

Vek_Image* vek_read_targa_image_stream(FILE* file, Vek_Image* image, const Vek_ImageReadControl* control,
                                       Vek_ImageHeaderInfo* info) {
    vek_read_verdict_begin();
    unsigned char bytes[18];
    if (!vek_io::read_exact(file, bytes, 18)) return header_cut();
    const TargaHeader h = parse_header(bytes);
    vek_io::FrameSizeProbe::note(h.width, h.height);
    if (info) info->header.interlaced = (h.descriptor & kInterleaved) != 0;
    if (!vek_io::skip_forward(file, h.id_length)) return truncated();
    // A true-colour file may carry a map too. It goes unused but lies before the pixels, so it
    // must be passed: 256 entries of 24 bits are 768 bytes.
    if (h.colour_map_type != 0 && !skip_read(file, uint64_t(h.map_length) * map_entry_bytes(h.map_entry_bits)))
        return header_cut();
    if (h.depth != 24 && h.depth != 32) {
        refuse_kind(h);
        vek_err_raise(kReadName, VEK_ERR_FILE_DATA, kModule, __LINE__, "corrupted Targa file header");
        return nullptr;
    }
    const uint32_t format = h.depth == 32 ? VEK_FORMAT_RGBA : VEK_FORMAT_RGB;
    const uint32_t pixel_size = h.depth / 8;
    vek_io::RowWords words = vek_io::read_words(control);
    // Rows stored bottom first: image row 0 stays the picture's top row, the upper field the one holding it.
    if (!(h.descriptor & kTopLeft)) {
        // Toggled, not set: a flip the caller asks for and a bottom-first file cancel out. The
        // field changes sides as well, because reversing an even number of rows turns even rows
        // into odd ones: of 4 rows, stored row 0 is picture row 3.
        words.flip = !words.flip;
        words.upper = !words.upper;
    }
    const uint32_t width = h.width, height = h.height;
    // An odd height has no two equal fields, and the exchange of fields above holds for even
    // heights only.
    if (words.single && height % 2 != 0) {
        vek_err_raise(kReadName, VEK_ERR_INCOMPATIBLE, kModule, __LINE__);
        return nullptr;
    }
    const uint32_t delivered = vek_io::delivered_height(words, height);
    vek_io::report(info, VEK_TARGA_FORMAT, width, delivered, format, VEK_TYPE_UC);
    // Leaves after the report is filled in but before the image type and the stream's length are
    // checked.
    if (vek_io::header_only(control)) return VEK_HEADER_ONLY_RESULT;

    // An empty picture skips the type check and the decoding, and still yields a shaped image.
    const bool has_pixels = width != 0 && height != 0;
    if (has_pixels && h.image_type != 2 && h.image_type != 10) {
        refuse_kind(h);
        vek_err_raise(kReadName, VEK_ERR_ILLEGAL_TYPE, kModule, __LINE__);
        return nullptr;
    }
    // The fewest bytes the pixels can take: all of them uncompressed, or one full run packet per 128 pixels.
    const uint64_t pixels = uint64_t(width) * height;
    // For 640 by 480 RGB, 307200 pixels take 921600 bytes plain, or at least 2400 packets of 4
    // bytes, 9600, run-length encoded. Rounding up is done once for the frame because packets may
    // cross rows.
    const uint64_t least = h.image_type == 2 ? pixels * pixel_size : (pixels + 127) / 128 * (1 + pixel_size);
    // Comes before target.shape, so a header that claims more pixels than the file can hold is
    // turned down before an image is set up for it.
    if (has_pixels && vek_io::stream_shorter_than(file, least)) return truncated();
    vek_io::ReadTarget target;
    if (!target.shape(image, format, VEK_TYPE_UC, delivered, width, words)) {
        vek_err_pass(kReadName, kModule, __LINE__, "setting up image");
        return nullptr;
    }
    if (has_pixels) {
        const bool read = h.image_type == 2 ? read_plain(file, target.image(), words, height, pixel_size)
                                            : read_run_length(file, target.image(), words, height, pixel_size);
        if (!read) return truncated();
    }
    // Reached only once all pixels are in; the failures above return without keep().
    return target.keep();
}

Vek_Image* vek_read_targa_image(const char* path, Vek_Image* image, const Vek_ImageReadControl* control,
                                Vek_ImageHeaderInfo* info) {
    return vek_io::read_path(path, vek_read_targa_image_stream, image, control, info, "vek_read_targa_image",
                             kModule);
}

namespace {

// RGB and RGBA of one byte a channel.
constexpr vek_io::ImageKinds kTaken[] = {
    {vek_io::set_of({VEK_FORMAT_RGB, VEK_FORMAT_RGBA}), vek_io::set_of({VEK_TYPE_UC})}};

// With a null `file` this is a trial: it answers 1 if the image's kind and size can be written,
// else 0, and raises no error of its own.
int write_targa_stream(FILE* file, Vek_Image* image, int new_file, const Vek_ImageWriteControl* control) {
    const vek_io::RowWords words = vek_io::write_words(control);
    const int refusal = vek_io::kind_refusal(kTaken, image);
    if (refusal) {
        if (file) vek_io::refuse_kind(kWriteName, refusal, kModule, __LINE__, "Targa", kTaken, image);
        return 0;
    }
    const uint32_t width = image->width, height = image->height;
    const uint64_t frame_rows = vek_io::frame_height_of(words, height);
    // Larger sides would be written cut to their low 16 bits, a different picture.
    if (width > kLargestSide || frame_rows > kLargestSide) {
        if (file)
            vek_err_raise(kWriteName, VEK_ERR_INCOMPATIBLE, kModule, __LINE__, "image too large for a Targa file");
        return 0;
    }
    if (!file) return 1;
    if (vek_io::refuse_without_pixels(image, kWriteName, kModule, __LINE__)) return 0;
    const uint32_t frame_height = uint32_t(frame_rows);
    const uint32_t pixel_size = image->format == VEK_FORMAT_RGBA ? 4 : 3;
    // The zeros mean no ID field and no colour map, so pixels follow at byte 18; type 2 is
    // uncompressed true colour. field_fits looks for just this layout.
    unsigned char header[18] = {0, 0, 2};
    header[12] = uint8_t(width);
    header[13] = uint8_t(width >> 8);
    header[14] = uint8_t(frame_height);
    header[15] = uint8_t(frame_height >> 8);
    header[16] = uint8_t(pixel_size * 8);
    header[17] = descriptor_for(image, words, control);
    if (!vek_io::write_exact(file, header, 18, kWriteName, kModule, __LINE__)) return 0;
    // An empty image is a header alone. Returning here also keeps row_bytes from being zero in the
    // division below.
    if (width == 0 || height == 0) return 1;

    // Blue and red are exchanged in a buffer of rows: the caller's image is never touched.
    const uint64_t row_bytes = uint64_t(width) * pixel_size;
    // At most 64 rows and about 1 MiB: a 640-pixel RGB row of 1920 bytes gives 64 rows, a
    // 65535-pixel RGBA row of 262140 bytes gives 4.
    const uint32_t rows_per_block = uint32_t(std::max<uint64_t>(1, std::min<uint64_t>(64, (1 << 20) / row_bytes)));
    vek_io::ScratchBytes block;
    if (!block.allocate(row_bytes * rows_per_block, false, kWriteName, kModule, __LINE__)) return 0;
    unsigned char* const buffer = block.data();
    // Whole blocks can be copied only where rows lie end to end in memory and are stored in image
    // order; otherwise the loop below goes row by row.
    if (!words.single && !words.flip && image->stride == row_bytes) {
        for (uint32_t first = 0; first < height; first += rows_per_block) {
            // The last block may be shorter: 100 rows in blocks of 64 go out as 64 and 36.
            const uint32_t rows = std::min(rows_per_block, height - first);
            std::copy(image->rows[first], image->rows[first] + rows * row_bytes, buffer);
            swap_pixels(buffer, uint64_t(rows) * width, pixel_size);
            if (!vek_io::write_exact(file, buffer, rows * row_bytes, kWriteName, kModule, __LINE__)) return 0;
        }
        return 1;
    }
    for (uint32_t i = 0; i < frame_height; ++i) {
        const int64_t row = vek_io::placed_row(words, frame_height, i);
        if (row < 0) {
            // The other field: zero in a new file, kept as it is in an existing one.
            if (!new_file) {
                if (!vek_io::seek_written(file, int64_t(row_bytes), kWriteName, kModule, __LINE__)) return 0;
                continue;
            }
            // The buffer may still hold the row written before, so it has to be cleared each time.
            std::fill(buffer, buffer + row_bytes, 0);
        } else {
            std::copy(image->rows[row], image->rows[row] + row_bytes, buffer);
            swap_pixels(buffer, width, pixel_size);
        }
        if (!vek_io::write_exact(file, buffer, row_bytes, kWriteName, kModule, __LINE__)) return 0;
    }
    return 1;
}

} // namespace

int vek_write_targa_image_stream(FILE* file, Vek_Image* image, int new_file, const Vek_ImageWriteControl* control) {
    return vek_io::write_stream(file, write_targa_stream, image, new_file, control, kWriteName, kModule);
}

namespace {

// A field is rewritten in place into the frame its file holds.
constexpr vek_io::FieldInPlace kField = {vek_read_targa_image_stream, vek_write_targa_image_stream, field_fits};

} // namespace

// Differs from the descriptor version below only in the WrittenFile it builds and the name used in
// messages.
int vek_write_targa_image(const char* path, Vek_Image* image, const Vek_ImageWriteControl* control) {
    return vek_io::write_file_field(vek_io::WrittenFile::at_path(path), kField, image, control,
                                    "vek_write_targa_image", kModule);
}

int vek_write_targa_image_fd(int fd, const char* name, Vek_Image* image, const Vek_ImageWriteControl* control) {
    return vek_io::write_file_field(vek_io::WrittenFile::of_descriptor(fd, name), kField, image, control,
                                    "vek_write_targa_image_fd", kModule);
}
