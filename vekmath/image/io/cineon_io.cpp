// Cineon film-scan files: grey, RGB and RGBA of 8 bits, RGB and RGBA of 10 bits, in either byte order, the
// pixel rows moved by the DPX row routines.
#include "vekmath/image/io/cineon_io.h"

#include <algorithm>
#include <cstring>

#include "vekmath/common/vek_err.h"
#include "vekmath/image/io/dpx_pixels.h"
#include "vekmath/image/io/image_file_byte_order.h"
#include "vekmath/image/io/image_file_detail.h"
#include "vekmath/image/io/image_kinds.h"
#include "vekmath/image/io/read_verdict.h"
#include "vekmath/image/io/reader_seeks.h"
#include "vekmath/image/io/write_room.h"
#include "vekmath/image/io/written_file.h"
#include "vekmath/image/io/written_stream.h"

namespace {

// Reads and writes Cineon files by handling the header here and leaving the pixel rows to the
// shared DPX routines. A read takes the first 1024 bytes, learns the byte order from the magic
// number, refuses layouts it can't deliver, then moves to the data offset and hands over to the
// 8-bit or 10-bit row reader. A write settles the bit size first, derives a layout from it, puts
// out the header blocks and then the rows. The path and descriptor writes go through kField, where
// field_fits compares an existing file's header with the one make_information_block would produce.
// The reader, the writer and that comparison therefore rely on the same byte positions, and a
// change to one must be made in the others.
const char* const kModule = "cineon_io";
const char* const kReadName = "vek_read_cineon_image_stream";
const char* const kWriteName = "vek_write_cineon_image_stream";
constexpr uint32_t kMagic = 0x802A5FD7u;
// Equals the header parts the writer puts out, 1024 + 1024 + 30208 bytes. Changing one of them
// means changing this too, or the rows no longer start where the header says.
constexpr uint32_t kDataOffset = 32256;
constexpr uint32_t kUndefined = 0x7F800000u; // positive infinity: the format's "not set"

// Copies the bytes out rather than casting the pointer, so the position needs no alignment. swap
// is true when the file's byte order is the opposite of the machine's.
uint32_t number(const unsigned char* bytes, uint32_t at, bool swap) {
    uint32_t v;
    std::memcpy(&v, bytes + at, 4);
    return swap ? vek_swap_bytes_ui32(v) : v;
}

void put(unsigned char* bytes, uint32_t at, uint32_t v, bool swap) {
    if (swap) v = vek_swap_bytes_ui32(v);
    std::memcpy(bytes + at, &v, 4);
}

// What a write with the defaults of vek_cineon_header_defaults takes: grey, RGB and RGBA of 8 bits, and RGB and
// RGBA of 16 bits, written at 10.
constexpr vek_io::ImageKinds kTaken[] = {
    {vek_io::set_of({VEK_FORMAT_GL, VEK_FORMAT_RGB, VEK_FORMAT_RGBA}), vek_io::set_of({VEK_TYPE_UC})},
    {vek_io::set_of({VEK_FORMAT_RGB, VEK_FORMAT_RGBA}), vek_io::set_of({VEK_TYPE_US})},
};

// 0 marks a format that has no Cineon form. field_fits and write_cineon_stream both test for it
// before they build a layout.
uint32_t channels_of(uint32_t format) {
    switch (format) {
    case VEK_FORMAT_GL: return 1;
    case VEK_FORMAT_RGB: return 3;
    case VEK_FORMAT_RGBA: return 4;
    default: return 0;
    }
}

// The layout a write gives the image, its packing as the control asks.
vek_dpx::WriteLayout write_layout(const Vek_Image* image, const Vek_ImageWriteControl* control, uint8_t bit_size) {
    // Without a control the packing is 0, the same value vek_cineon_header_defaults sets.
    return vek_dpx::write_layout(image, control, bit_size, control ? control->header.cineon.packing : 0, kDataOffset);
}

// The first block as this writer makes it, in the chosen byte order.
void make_information_block(const Vek_Image* image, const vek_dpx::WriteLayout& l, bool swap, unsigned char* b) {
    // Clearing first gives each field not set below a fixed value of zero. The second padding
    // number at 688, which the reader takes as eoc_padding, stays 0 this way.
    std::memset(b, 0, 1024);
    // The magic number is stored in the chosen order like the other numbers, which is how
    // machine_order_magic can tell that order when the file is read.
    put(b, 0, kMagic, swap);
    put(b, 4, kDataOffset, swap);
    put(b, 8, 1024, swap);
    put(b, 12, 1024, swap);
    put(b, 16, 30208, swap);
    put(b, 20, l.header_size(), swap);
    // Five bytes, so the terminating zero of the text is copied as well.
    std::memcpy(b + 24, "V4.5", 5);
    const uint32_t channels = channels_of(image->format);
    b[193] = uint8_t(channels);
    for (uint32_t c = 0; c < channels; ++c) {
        // Each channel has a 28-byte record from byte 196 on, so channel 2 starts at 196 + 56 =
        // 252. The reader takes width, height and bit size from the first record only (bytes 200,
        // 204 and 198).
        const uint32_t at = 196 + 28 * c;
        // Grey gets 0, the three colours get 1, 2 and 3, and a fourth channel gets 0 again.
        b[at + 1] = uint8_t(channels == 1 ? 0 : c < 3 ? c + 1 : 0);
        b[at + 2] = l.bit_size;
        put(b, at + 4, image->width, swap);
        // The row count comes from the layout, not from image->height.
        put(b, at + 8, l.file_rows, swap);
        put(b, at + 20, 0x447FC000u, swap); // 1023.0
        put(b, at + 24, 0x4002F1AAu, swap); // 2.046
    }
    for (int k = 0; k < 8; ++k) put(b, 420 + 4 * k, kUndefined, swap);
    // Code 3 is written only for 16-bit RGB with a packing asked for. Every other combination gets
    // 5, whatever the control says.
    b[681] = l.packing && image->format == VEK_FORMAT_RGB && image->type == VEK_TYPE_US ? 3 : 5;
    put(b, 684, l.row_padding, swap);
    put(b, 972, kUndefined, swap);
    put(b, 976, kUndefined, swap);
    put(b, 980, kUndefined, swap);
}

// Compares the first four bytes as a machine number, so swap comes out relative to this machine
// and not as a fixed big or little endian. When neither order matches, swap is left untouched and
// false is returned.
bool machine_order_magic(const unsigned char* bytes, bool* swap) {
    uint32_t magic;
    std::memcpy(&magic, bytes, 4);
    if (magic == kMagic) return *swap = false, true;
    if (magic == vek_swap_bytes_ui32(kMagic)) return *swap = true, true;
    return false;
}

// A read refused for its bit size: the words a user is told, and the register's message.
Vek_Image* refuse_bit_size(uint8_t bit_size, const char* message, int line) {
    vek_read_verdict_unsupported("Cineon files of %u %s per sample are not supported (8 and 10 bits are)",
                                 unsigned(bit_size), bit_size == 1 ? "bit" : "bits");
    vek_err_raise(kReadName, VEK_ERR_NOT_IMPLEMENTED, kModule, line, message);
    return nullptr;
}

// A field goes into an existing file only when its first block is the one this write makes (byte order, size,
// layout, padding and offset included) and the file has the length of that layout.
bool field_fits(FILE* file, const Vek_Image* image, const Vek_ImageWriteControl* control) {
    const uint8_t bits = ui8GetCineonBitSize(image, control);
    // 255 is the bit size that stands for a refused image. Both tests come before the layout, and
    // the file is read only once a layout exists.
    if (bits == 255 || channels_of(image->format) == 0) return false;
    const vek_dpx::WriteLayout l = write_layout(image, control, bits);
    unsigned char existing[1024], ours[1024];
    if (!l.has_layout || !vek_io::read_exact(file, existing, 1024)) return false;
    make_information_block(image, l, control && control->reverse_bytes, ours);
    // Compares bytes 0 to 23, 192 to 419 and 680 to 691: the numbers up to the file size, the
    // orientation with eight channel records, and the interleave, packing and paddings.
    // Differences elsewhere, such as in the version text at 24, don't prevent a field from going
    // in. The exact length check then rejects a file that is cut short or has extra data.
    return std::memcmp(existing, ours, 24) == 0 && std::memcmp(existing + 192, ours + 192, 4 + 28 * 8) == 0 &&
           std::memcmp(existing + 680, ours + 680, 12) == 0 && vek_io::file_size(file) == int64_t(l.file_size);
}

} // namespace

// The format plays no part, so its parameter has no name. 16-bit images fall to the default and
// are written at 10 bits. The sizes 32 and 1 are recorded as they are, though write_cineon_stream
// goes on only with 8 or 10.
void vek_cineon_header_defaults(Vek_CineonHeader* header, uint32_t, uint32_t type) {
    switch (type) {
    case VEK_TYPE_UC: header->bit_size = 8; break;
    case VEK_TYPE_F: header->bit_size = 32; break;
    case VEK_TYPE_B: header->bit_size = 1; break;
    default: header->bit_size = 10; break;
    }
    header->packing = 0;
}

// Compares single bytes in both orders, so the result doesn't depend on the machine. With fewer
// than 4 bytes the length test ends it before any byte is looked at.
int vek_cineon_magic_test(const unsigned char* bytes, uint32_t length) {
    return length >= 4 &&
           (std::memcmp(bytes, "\x80\x2A\x5F\xD7", 4) == 0 || std::memcmp(bytes, "\xD7\x5F\x2A\x80", 4) == 0);
}

// Without a control a bit size of 0 is passed on. The callers here treat a result of 255 as a
// refusal.
uint8_t ui8GetCineonBitSize(const Vek_Image* image, const Vek_ImageWriteControl* control) {
    return vek_dpx::written_bit_size(image, control ? control->header.cineon.bit_size : 0, 1u << 10 | 1u << 16, false,
                                     "ui8GetCineonBitSize", kModule, "Cineon", kTaken);
}

Vek_Image* vek_read_cineon_image_stream(FILE* file, Vek_Image* image, const Vek_ImageReadControl* control,
                                        Vek_ImageHeaderInfo* info) {
    vek_read_verdict_begin();
    const long start = vek_io::tell_stream(file); // -1 where it cannot be told: the read then goes forward only
    unsigned char b[1024];
    if (!vek_io::read_exact(file, b, 1024)) {
        vek_io::refuse_ended(kReadName, VEK_ERR_FILE_DATA, kModule, __LINE__,
                             "corrupted Cineon file header (truncated file?)", vek_io::kEndsInHeader);
        return nullptr;
    }
    bool swap = false;
    if (!machine_order_magic(b, &swap)) {
        vek_read_verdict_set(VEK_VERDICT_DAMAGED, nullptr);
        vek_err_raise(kReadName, VEK_ERR_FILE_DATA, kModule, __LINE__,
                      "corrupted Cineon file header (illegal magic number)");
        return nullptr;
    }
    const uint32_t data_offset = number(b, 4, swap);
    const uint32_t width = number(b, 200, swap), height = number(b, 204, swap);
    // Noted ahead of the checks below, so the size is recorded even for a file that is then
    // refused.
    vek_io::FrameSizeProbe::note(width, height);
    const uint8_t orientation = b[192], channels = b[193], bit_size = b[198];
    if (orientation > 1) {
        vek_read_verdict_unsupported("Cineon files of image orientation %u are not supported (0 and 1 are)",
                                     unsigned(orientation));
        vek_err_raise(kReadName, VEK_ERR_NOT_IMPLEMENTED, kModule, __LINE__, "unsupported Cineon image orientation");
        return nullptr;
    }
    if (info) info->header.cineon.bit_size = bit_size;
    // Any count other than 1 or 3 becomes RGBA here, 2 included. That value goes no further,
    // because the next test refuses every count except 1, 3 and 4.
    const uint32_t format = channels == 1   ? uint32_t(VEK_FORMAT_GL)
                            : channels == 3 ? uint32_t(VEK_FORMAT_RGB)
                                            : uint32_t(VEK_FORMAT_RGBA);
    if (channels != 1 && channels != 3 && channels != 4) {
        vek_read_verdict_unsupported("Cineon files of %u channels are not supported (1, 3 and 4 are)",
                                     unsigned(channels));
        vek_err_raise(kReadName, VEK_ERR_NOT_IMPLEMENTED, kModule, __LINE__, "unsupported Cineon descriptor");
        return nullptr;
    }
    if (b[680] != 0) {
        vek_read_verdict_unsupported("Cineon files of data interleave %u are not supported (0, by pixel, is)",
                                     unsigned(b[680]));
        vek_err_raise(kReadName, VEK_ERR_NOT_IMPLEMENTED, kModule, __LINE__, "unsupported Cineon data interleave");
        return nullptr;
    }
    if (b[681] != 5) {
        vek_read_verdict_unsupported("Cineon files of packing %u are not supported (5, in 32-bit words, is)",
                                     unsigned(b[681]));
        vek_err_raise(kReadName, VEK_ERR_NOT_IMPLEMENTED, kModule, __LINE__, "unsupported Cineon packing type");
        return nullptr;
    }
    if (info) info->header.cineon.packing = 0;
    // 17 marks a bit size with no pixel type. Sizes 1, 12 and 16 do get a type although their rows
    // can't be read: a header-only read of a 12-bit file reports VEK_TYPE_US and succeeds, while a
    // full read is refused further down.
    const uint32_t type = bit_size == 1 ? uint32_t(VEK_TYPE_B) : bit_size == 8 ? uint32_t(VEK_TYPE_UC)
                          : bit_size == 10 || bit_size == 12 || bit_size == 16 ? uint32_t(VEK_TYPE_US)
                                                                               : 17u;
    if (type == 17) return refuse_bit_size(bit_size, "unsupported Cineon bit size", __LINE__);
    const uint32_t eol_padding = number(b, 684, swap), eoc_padding = number(b, 688, swap);
    vek_io::RowWords words = vek_io::read_words(control);
    vek_io::report(info, VEK_CINEON_FORMAT, width, vek_io::delivered_height(words, height), format, type);
    // Leaves after the report and before the move to the rows, so a header-only call has read just
    // the first 1024 bytes.
    if (vek_io::header_only(control)) return VEK_HEADER_ONLY_RESULT;
    // Rows stored bottom first: image row 0 stays the picture's top row, the upper field the one holding it.
    if (orientation == 1) {
        // Both must change together: a request for the upper field with no flip becomes the lower
        // field with a flip. Changing only one would deliver the wrong field or turn the picture
        // over.
        words.flip = !words.flip;
        words.upper = !words.upper;
    }
    // The rows' kind is judged before the move to them, which through a pipe reads the bytes in between.
    if (bit_size != 8 && bit_size != 10) return refuse_bit_size(bit_size, "unsupported Cineon bit depth", __LINE__);
    if (!dpx_rows_readable(bit_size, format, type, width, height, words.single, eol_padding, 0, "Cineon")) {
        vek_err_pass(kReadName, kModule, __LINE__);
        return nullptr;
    }
    // 1024 is the number of bytes already read, and start may be -1 for a stream that can't tell
    // its position.
    if (!dpx_move_to_rows(file, start, 1024, data_offset, kReadName, kModule,
                          "corrupted Cineon image orientation header (truncated file?)"))
        return nullptr;
    // Only the 10-bit reader is given swap, since its samples lie in 32-bit words, whereas 8-bit
    // samples are single bytes with no order to correct.
    Vek_Image* const result =
        bit_size == 8 ? pgiRead8BitDPXImageData(file, eol_padding, eoc_padding, format, type, width, height, image,
                                                words.flip, words.single, words.upper, words.whole)
                      : pgiRead10BitDPXImageData(file, eol_padding, eoc_padding, format, type, width, height, image,
                                                 words.flip, words.single, words.upper, words.whole, swap, 0, "Cineon");
    if (!result) vek_err_pass(kReadName, kModule, __LINE__);
    return result;
}

Vek_Image* vek_read_cineon_image(const char* path, Vek_Image* image, const Vek_ImageReadControl* control,
                                 Vek_ImageHeaderInfo* info) {
    return vek_io::read_path(path, vek_read_cineon_image_stream, image, control, info, "vek_read_cineon_image",
                             kModule);
}

namespace {

int write_cineon_stream(FILE* file, Vek_Image* image, int new_file, const Vek_ImageWriteControl* control) {
    const vek_io::RowWords words = vek_io::write_words(control);
    const bool swap = control && control->reverse_bytes;
    // A null image also yields 255, so it is turned away before anything below dereferences it.
    const uint8_t bits = image ? ui8GetCineonBitSize(image, control) : 255;
    if (bits == 255) {
        vek_err_pass(kWriteName, kModule, __LINE__);
        return 0;
    }
    if (channels_of(image->format) == 0) {
        vek_io::refuse_kind(kWriteName, VEK_ERR_NOT_IMPLEMENTED, kModule, __LINE__, "Cineon", kTaken, image);
        return 0;
    }
    if (bits != 8 && bits != 10) {
        // A kind not taken at any bit size (float) is said as one; one taken, at 8 or 10 bits, needs that size.
        if (file && vek_io::kind_refusal(kTaken, image))
            vek_io::refuse_kind(kWriteName, VEK_ERR_NOT_IMPLEMENTED, kModule, __LINE__, "Cineon", kTaken, image);
        else if (file)
            vek_err_raise(kWriteName, VEK_ERR_NOT_IMPLEMENTED, kModule, __LINE__, "unsupported Cineon bit depth");
        return 0;
    }
    const vek_dpx::WriteLayout l = write_layout(image, control, bits);
    // A size past the header's 32-bit field would be written wrapped.
    if (!l.size_fits()) {
        vek_err_raise(kWriteName, VEK_ERR_INCOMPATIBLE, kModule, __LINE__, "image too large for a Cineon file");
        return 0;
    }
    // Without a file the header is skipped. With one it is written whatever new_file says; that
    // flag is passed on only to the row routines.
    if (file) {
        unsigned char block[2048] = {};
        make_information_block(image, l, swap, block);
        std::memset(block + 1024, 0xFF, 12);
        put(block, 1068, 0xFFFFFFFFu, swap);
        put(block, 1072, kUndefined, swap);
        bool written = vek_io::put_bytes(file, block, 2048);
        static const unsigned char zeros[2048] = {};
        // Fills the rest of the header with zeros in pieces: fourteen of 2048 bytes and a last one
        // of 1536 make 30208. A failed piece ends the loop at once.
        for (uint32_t left = 30208; written && left > 0; left -= std::min<uint32_t>(left, 2048))
            written = vek_io::put_bytes(file, zeros, std::min<uint32_t>(left, 2048));
        if (!written) {
            vek_err_raise(kWriteName, VEK_ERR_WRITE, kModule, __LINE__, vek_io::write_failure_words().c_str());
            return 0;
        }
    }
    // The same layout's row padding goes to the row writer and into the header at 684, so a reader
    // skips exactly what was written. As in the read, byte order concerns only the 10-bit rows,
    // and so does the packing.
    const int ok = bits == 8 ? pgiWrite8BitDPXImageData(file, image, new_file, l.row_padding, words.flip, words.single,
                                                        words.upper, words.whole)
                             : pgiWrite10BitDPXImageData(file, image, new_file, l.row_padding, words.flip,
                                                         words.single, words.upper, words.whole, swap, int(l.packing));
    if (!ok) vek_err_pass(kWriteName, kModule, __LINE__);
    return ok;
}

} // namespace

int vek_write_cineon_image_stream(FILE* file, Vek_Image* image, int new_file, const Vek_ImageWriteControl* control) {
    return vek_io::write_stream(file, write_cineon_stream, image, new_file, control, kWriteName, kModule);
}

namespace {

// A field is rewritten in place into the frame its file holds.
constexpr vek_io::FieldInPlace kField = {vek_read_cineon_image_stream, vek_write_cineon_image_stream, field_fits};

} // namespace

// Hands over kField instead of the stream writer alone, so that a field can be checked against an
// existing file by field_fits.
int vek_write_cineon_image(const char* path, Vek_Image* image, const Vek_ImageWriteControl* control) {
    return vek_io::write_file_field(vek_io::WrittenFile::at_path(path), kField, image, control,
                                    "vek_write_cineon_image", kModule);
}

// Differs from the path version only in the WrittenFile it builds, from an open descriptor and a
// name, and in the function name given for errors.
int vek_write_cineon_image_fd(int fd, const char* name, Vek_Image* image, const Vek_ImageWriteControl* control) {
    return vek_io::write_file_field(vek_io::WrittenFile::of_descriptor(fd, name), kField, image, control,
                                    "vek_write_cineon_image_fd", kModule);
}
