// DPX files read: the five header sections and the read entry points around the pixel rows of dpx_pixels.
#include "vekmath/image/io/dpx_io.h"

#include <cstring>

#include "vekmath/common/vek_err.h"
#include "vekmath/image/io/dpx_detail.h"
#include "vekmath/image/io/dpx_pixels.h"
#include "vekmath/image/io/image_file_detail.h"
#include "vekmath/image/io/read_verdict.h"
#include "vekmath/image/io/reader_seeks.h"

namespace {

using vek_dpx::kModule;
using vek_dpx::machine_is_big_endian;
using vek_dpx::Section;

// A short read is registered under `name`, the calling section's own, so the refusal tells which
// header the file ended in; callers only have to return 0.
bool read_section(FILE* file, unsigned char* bytes, uint32_t size, const char* name, const char* message) {
    if (vek_io::read_exact(file, bytes, size)) return true;
    vek_io::refuse_ended(name, VEK_ERR_FILE_DATA, kModule, __LINE__, message, vek_io::kEndsInHeader);
    return false;
}

// Descriptors 1 to 4 and 6 are each read as a one-channel grey image. 13 is the answer for a
// descriptor not taken (52, say) and is tested for by the image information reader, so it must
// stay distinct from the formats returned here.
uint32_t format_of_descriptor(uint8_t descriptor) {
    switch (descriptor) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6: return VEK_FORMAT_GL;
    case 50: return VEK_FORMAT_RGB;
    case 51: return VEK_FORMAT_RGBA;
    case 100: return VEK_FORMAT_YUV422;
    default: return 13;
    }
}

// Samples of 10 and 12 bits are delivered in 16-bit elements, and 32 bits are taken as float. 17
// marks a size not taken; the caller refuses it before the rows are reached.
uint32_t type_of_bits(uint32_t bits) {
    switch (bits) {
    case 1: return VEK_TYPE_B;
    case 8: return VEK_TYPE_UC;
    case 10:
    case 12:
    case 16: return VEK_TYPE_US;
    case 32: return VEK_TYPE_F;
    default: return 17;
    }
}

// Eight BCD digits, hours in the top byte; the hour and frame tens are not tested.
bool time_code_valid(uint32_t code) {
    // Digit 0 is the lowest four bits. For 0x01023004 digit 6 is 1, digit 4 is 2, digit 3 is 3 and
    // digit 0 is 4, so the code passes; 0xFFFFFFFF fails at digit 6, which is 15.
    auto digit = [code](int n) { return (code >> (4 * n)) & 0xF; };
    return digit(6) <= 9 && digit(5) <= 5 && digit(4) <= 9 && digit(3) <= 5 && digit(2) <= 9 && digit(0) <= 9;
}

// Reads the header section of `Size` bytes that begins at file offset `base`; where there is header information to
// fill, the section's fields of the header table go into it, and the section to `fill` for what the reader judges.
template <uint32_t Size, class Fill = void (*)(const Section&, Vek_ImageFileHeader&)>
int read_header_section(FILE* file, uint32_t base, int swap, Vek_ImageHeaderInfo* info, const char* name,
                        const char* message, Fill fill = [](const Section&, Vek_ImageFileHeader&) {}) {
    unsigned char bytes[Size];
    if (!read_section(file, bytes, Size, name, message)) return 0;
    // The section has been read by now even when nobody wants its fields, so the stream stands at
    // the next section either way.
    if (!info) return 1;
    // With `base` given, fields are addressed by their offset in the file: in the section at 1920,
    // offset 1928 is byte 8 of `bytes`.
    const Section s(bytes, base, swap != 0);
    vek_dpx::get_fields(s, Size, &info->header);
    // Runs after the table's fields are in, since it may correct one of them, as the TV section
    // does with the time code.
    fill(s, info->header);
    return 1;
}

} // namespace

// Accepts the magic in either byte order. Fewer than 4 bytes give 0 without being looked at.
int vek_dpx_magic_test(const unsigned char* bytes, uint32_t length) {
    return length >= 4 && (std::memcmp(bytes, "SDPX", 4) == 0 || std::memcmp(bytes, "XPDS", 4) == 0);
}

// Has to be the first section read: `swap` and `data_offset`, which the later sections and the
// move to the pixels depend on, come from here. Both are left untouched on failure.
int vek_read_dpx_generic_header(FILE* file, Vek_ImageHeaderInfo* info, int* swap, uint32_t* data_offset) {
    static const char* const kName = "vek_read_dpx_generic_header";
    unsigned char bytes[768];
    if (!read_section(file, bytes, 768, kName, "corrupted DPX file header (truncated file?)")) return 0;
    // The magic is compared as bytes, so the test holds whatever the machine's own byte order.
    const bool big = std::memcmp(bytes, "SDPX", 4) == 0;
    if (!big && std::memcmp(bytes, "XPDS", 4) != 0) {
        vek_read_verdict_set(VEK_VERDICT_DAMAGED, nullptr);
        vek_err_raise(kName, VEK_ERR_FILE_DATA, kModule, __LINE__, "corrupted DPX file header (illegal magic number)");
        return 0;
    }
    *swap = big != machine_is_big_endian();
    // Built only once `swap` is known. On a little-endian machine "SDPX" gives 1 and "XPDS" gives
    // 0; on a big-endian one it is the other way round.
    const Section s(bytes, 0, *swap);
    *data_offset = s.u32(4);
    if (info) vek_dpx::get_fields(s, 768, &info->header);
    return 1;
}

// Expects the stream at byte 768, just past the generic header. `layout` is filled as the checks
// proceed, so after a return of 0 it may be partly set and must not be used.
int vek_read_dpx_image_information_header(FILE* file, int swap, uint32_t data_offset, Vek_ImageHeaderInfo* info,
                                          Vek_DPXImageLayout* layout) {
    static const char* const kName = "vek_read_dpx_image_information_header";
    unsigned char bytes[640];
    if (!read_section(file, bytes, 640, kName, "corrupted DPX image information header (truncated file?)")) return 0;
    const Section s(bytes, 768, swap != 0);
    layout->width = s.u32(772);
    layout->height = s.u32(776);
    // The size is noted ahead of the refusals below, so it is known even for a file that is then
    // turned away.
    vek_io::FrameSizeProbe::note(layout->width, layout->height);
    layout->orientation = s.u16(768);
    // Orientation 0 has the top row first and 2 the bottom row first; the stream reader handles 2
    // by turning the flip round.
    if (layout->orientation != 0 && layout->orientation != 2) {
        vek_read_verdict_unsupported("DPX files of image orientation %u are not supported (0 and 2 are)",
                                     unsigned(layout->orientation));
        vek_err_raise(kName, VEK_ERR_NOT_IMPLEMENTED, kModule, __LINE__, "unsupported DPX image orientation");
        return 0;
    }
    layout->image_format = format_of_descriptor(s.u8(800));
    // Packing: 0 packed, 1 filled method A (spare bits low in each word), 2 filled method B (spare bits high).
    const uint16_t packing_field = s.u16(804);
    if (layout->image_format == 13 || packing_field > 2) {
        if (layout->image_format == 13) {
            vek_read_verdict_unsupported(
                "DPX files of descriptor %u are not supported (grey, RGB, RGBA and YUV 4:2:2 are)",
                unsigned(s.u8(800)));
        }
        // Else a descriptor taken, with a packing of no layout.
        vek_read_verdict_unsupported("DPX files of packing %u are not supported (0, 1 and 2 are)",
                                     unsigned(packing_field));
        vek_err_raise(kName, VEK_ERR_NOT_IMPLEMENTED, kModule, __LINE__, "unsupported DPX descriptor");
        return 0;
    }
    layout->bit_size = s.u8(803);
    layout->type = type_of_bits(layout->bit_size);
    if (layout->type == 17) {
        vek_read_verdict_unsupported(
            "DPX files of %u bits per sample are not supported (1, 8, 10, 16 and 32-bit float are)",
            unsigned(layout->bit_size));
        vek_err_raise(kName, VEK_ERR_NOT_IMPLEMENTED, kModule, __LINE__, "unsupported DPX bit size");
        return 0;
    }
    // Samples of 1, 8, 16 and 32 bits fill their bytes: the two filling methods lay them out alike. The 10-bit
    // rows read here are method A's.
    if (packing_field == 2 && layout->bit_size == 10) {
        vek_read_verdict_set(VEK_VERDICT_UNSUPPORTED,
                             "10-bit DPX files of filled method B are not supported (method A is)");
        vek_err_raise(kName, VEK_ERR_NOT_IMPLEMENTED, kModule, __LINE__,
                      "unsupported DPX packing (10-bit filled method B)");
        return 0;
    }
    // The sense is turned round here: the file's 0 (packed) becomes 1, and a filled method becomes
    // 0. The writer turns it back when it stores the field.
    layout->packing = packing_field == 0 ? 1 : 0;
    if (info) {
        vek_dpx::get_fields(s, 640, &info->header);
        // These go in after the table's fields and replace what it may have put there. `packing`
        // is given in the layout's sense, the one a write control's header uses, so a header read
        // here can be handed to a write.
        Vek_DPXHeader& h = info->header.dpx;
        h.transfer = s.u8(801);
        h.colorimetric = s.u8(802);
        h.bit_size = layout->bit_size;
        h.packing = layout->packing;
    }
    const uint32_t element_offset = s.u32(808);
    // All bits set is DPX's mark for an undefined field. It is taken as no padding; otherwise it
    // would count as some 4 billion bytes after each row.
    layout->eol_padding = s.u32(812) == 0xFFFFFFFFu ? 0 : s.u32(812);
    layout->eoi_padding = s.u32(816) == 0xFFFFFFFFu ? 0 : s.u32(816);
    // The stream reader moves to `data_offset` alone, so an element beginning elsewhere would have
    // the wrong bytes read as pixels.
    if (element_offset != data_offset) {
        vek_read_verdict_set(VEK_VERDICT_UNSUPPORTED,
                             "DPX files whose image element does not begin at the data offset are not supported");
        vek_err_raise(kName, VEK_ERR_NOT_IMPLEMENTED, kModule, __LINE__, "incompatible DPX data offsets");
        return 0;
    }
    return 1;
}

// Starts at 1408, which is 768 + 640, the end of the image information section; the stream must
// already be there, as nothing here seeks.
int vek_read_dpx_orientation_header(FILE* file, int swap, Vek_ImageHeaderInfo* info) {
    return read_header_section<256>(file, 1408, swap, info, "vek_read_dpx_orientation_header",
                                    "corrupted DPX orientation header (truncated file?)");
}

int vek_read_dpx_film_information_header(FILE* file, int swap, Vek_ImageHeaderInfo* info) {
    return read_header_section<256>(file, 1664, swap, info, "vek_read_dpx_film_information_header",
                                    "corrupted DPX film information header (truncated file?)");
}

int vek_read_dpx_tv_information_header(FILE* file, int swap, Vek_ImageHeaderInfo* info) {
    return read_header_section<128>(file, 1920, swap, info, "vek_read_dpx_tv_information_header",
                                    "corrupted DPX TV information header (truncated file?)",
                                    [](const Section& s, Vek_ImageFileHeader& f) {
                                        // A time code of no BCD digits is reported as none,
                                        // with its user bits.
                                        if (!time_code_valid(f.time_code)) f.time_code = f.user_bits = 0;
                                        // Only the value 1 counts as interlaced; 0 and an
                                        // undefined 255 both give false.
                                        f.interlaced = s.u8(1928) == 1;
                                    });
}

// Reads the headers, reports them, judges the row kind, moves to the pixels, then hands over to
// the row reader of the bit size. Null means failure. `info` may be null, and may be partly filled
// when a later section is refused.
Vek_Image* vek_read_dpx_image_stream(FILE* file, Vek_Image* image, const Vek_ImageReadControl* control,
                                     Vek_ImageHeaderInfo* info) {
    static const char* const kName = "vek_read_dpx_image_stream";
    vek_read_verdict_begin();
    // Taken before the first read, because the data offset counts from the file's first byte,
    // which need not be the start of the stream.
    const long start = vek_io::tell_stream(file); // -1 where it cannot be told: the read then goes forward only
    int swap = 0;
    uint32_t data_offset = 0;
    Vek_DPXImageLayout layout{};
    // The `||` chain keeps the sections in file order and stops at the first failure. Together
    // they take 768 + 640 + 256 + 256 + 128 = 2048 bytes.
    if (!vek_read_dpx_generic_header(file, info, &swap, &data_offset) ||
        !vek_read_dpx_image_information_header(file, swap, data_offset, info, &layout) ||
        !vek_read_dpx_orientation_header(file, swap, info) || !vek_read_dpx_film_information_header(file, swap, info) ||
        !vek_read_dpx_tv_information_header(file, swap, info)) {
        vek_err_pass(kName, kModule, __LINE__);
        return nullptr;
    }
    vek_io::RowWords words = vek_io::read_words(control);
    vek_io::report(info, VEK_DPX_FORMAT, layout.width, vek_io::delivered_height(words, layout.height),
                   layout.image_format, layout.type);
    // Leaves before the row kind is judged, so a header-only read can succeed on a file whose
    // pixels would be refused below. The result is a marker, not an image with pixels.
    if (vek_io::header_only(control)) return VEK_HEADER_ONLY_RESULT;
    if (layout.orientation == 2) {
        // A requested flip and a bottom-up file cancel out. The field changes too: in a frame of 4
        // rows stored bottom-up, picture rows 0 and 2 are stored rows 3 and 1, which belong to the
        // other field.
        words.flip = !words.flip;
        words.upper = !words.upper;
    }
    // The rows' kind is judged before the move to them, which through a pipe reads the bytes in between.
    if (!dpx_rows_readable(layout.bit_size, layout.image_format, layout.type, layout.width, layout.height,
                           words.single, layout.eol_padding, int(layout.packing), "DPX")) {
        vek_err_pass(kName, kModule, __LINE__);
        return nullptr;
    }
    // The headers read are 2048 bytes long.
    if (!dpx_move_to_rows(file, start, 2048, data_offset, kName, kModule,
                          "corrupted DPX image orientation header (truncated file?)"))
        return nullptr;
    // Supplies the arguments common to the row readers; `by_size` carries the extra ones, in the
    // order the reader declares them.
    const auto rows = [&](auto reader, auto... by_size) {
        return reader(file, layout.eol_padding, layout.eoi_padding, layout.image_format, layout.type, layout.width,
                      layout.height, image, words.flip, words.single, words.upper, words.whole, by_size...);
    };
    const int packing = int(layout.packing);
    Vek_Image* result = nullptr;
    // The 1-bit and 8-bit readers take neither `swap` nor `packing`, and the 16-bit and float ones
    // no `packing`. The default can only be 32, as type_of_bits has ruled out other sizes.
    switch (layout.bit_size) {
    case 1: result = rows(pgiRead1BitDPXImageData); break;
    case 8: result = rows(pgiRead8BitDPXImageData); break;
    // "DPX" is spelled out because the reader is called through a function pointer, where its
    // default argument does not apply.
    case 10: result = rows(pgiRead10BitDPXImageData, swap, packing, "DPX"); break;
    case 12: result = rows(pgiRead12BitDPXImageData, swap, packing); break;
    case 16: result = rows(pgiRead16BitDPXImageData, swap); break;
    default: result = rows(pgiRead32BitFloatDPXImageData, swap); break;
    }
    if (!result) vek_err_pass(kName, kModule, __LINE__);
    return result;
}

// Passes the stream reader on as the function to run, so a read by path follows the same steps and
// refusals as a read from a stream.
Vek_Image* vek_read_dpx_image(const char* path, Vek_Image* image, const Vek_ImageReadControl* control,
                              Vek_ImageHeaderInfo* info) {
    return vek_io::read_path(path, vek_read_dpx_image_stream, image, control, info, "vek_read_dpx_image", kModule);
}
