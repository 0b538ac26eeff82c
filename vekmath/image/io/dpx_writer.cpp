// DPX files written: the five header sections, the choice of bit size, and the write entry points around the pixel
// rows of dpx_pixels, a field rewritten in place into the frame its file holds.
#include "vekmath/image/io/dpx_io.h"

#include <cstring>

#include "vekmath/common/vek_err.h"
#include "vekmath/image/io/dpx_detail.h"
#include "vekmath/image/io/dpx_pixels.h"
#include "vekmath/image/io/image_file_detail.h"
#include "vekmath/image/io/written_file.h"
#include "vekmath/image/io/written_stream.h"

namespace {

using vek_dpx::kDataOffset;
using vek_dpx::kModule;
using vek_dpx::machine_is_big_endian;
using vek_dpx::Section;

bool write_section(FILE* file, const unsigned char* bytes, uint32_t size, const char* name) {
    if (!file || vek_io::put_bytes(file, bytes, size)) return true;
    vek_err_raise(name, VEK_ERR_WRITE, kModule, __LINE__);
    return false;
}

uint8_t descriptor_of_format(uint32_t format) {
    switch (format) {
    case VEK_FORMAT_GL: return 6;
    case VEK_FORMAT_RGB: return 50;
    case VEK_FORMAT_RGBA: return 51;
    case VEK_FORMAT_YUV422: return 100;
    default: return 0;
    }
}

bool reverse_of(const Vek_ImageWriteControl* control) { return control && control->reverse_bytes; }

// The layout a write gives the image: bit size, packing, row padding and file size (64-bit; none: false).
struct WriteLayout {
    uint8_t bit_size;
    uint32_t packing, row_padding, file_rows;
    uint64_t file_size;
    bool has_layout;
};

WriteLayout write_layout(const Vek_Image* image, const Vek_ImageWriteControl* control, uint8_t bit_size) {
    const vek_io::RowWords words = vek_io::write_words(control);
    WriteLayout l{};
    l.bit_size = bit_size;
    l.packing = control ? control->header.dpx.packing : 0;
    const uint64_t frame_rows = vek_io::frame_height_of(words, image->height);
    l.file_rows = uint32_t(frame_rows);
    // The size in 64 bits from a layout of one row, so a size past the 32-bit field is seen, not wrapped; a frame
    // taller than the 32-bit row count has no size.
    uint32_t padding = 0;
    const uint32_t one_row = ui32GetDPXFileSize(0, image->format, bit_size, l.packing, 1, image->width, &padding);
    l.has_layout = one_row != 0xFFFFFFFFu;
    l.row_padding = padding;
    l.file_size = frame_rows > UINT32_MAX ? UINT64_MAX : kDataOffset + frame_rows * (l.has_layout ? one_row : 0);
    return l;
}

} // namespace

void vek_dpx_header_defaults(Vek_DPXHeader* header, uint32_t image_format, uint32_t type) {
    std::memset(header, 0, sizeof *header);
    header->encryption_key = 0xFFFFFFFFu;
    header->transfer = 13;     // not set: the writer chooses
    header->colorimetric = 11; // not set: the writer chooses
    header->packing = 0;
    switch (type) {
    case VEK_TYPE_UC: header->bit_size = 8; break;
    case VEK_TYPE_F: header->bit_size = 32; break;
    case VEK_TYPE_B: header->bit_size = 1; break;
    default: header->bit_size = image_format == VEK_FORMAT_RGB ? 10 : 16; break;
    }
}

int vek_write_dpx_generic_header(FILE* file, int reverse, uint32_t file_size, const Vek_ImageWriteControl* control) {
    unsigned char bytes[768] = {};
    // The magic names the order of the numbers that follow.
    const bool big = machine_is_big_endian() != (reverse != 0);
    std::memcpy(bytes, big ? "SDPX" : "XPDS", 4);
    Section s(bytes, 0, reverse != 0);
    s.put32(4, kDataOffset);
    if (control && control->header.dpx.version[0]) {
        s.put_text(8, control->header.dpx.version);
    } else {
        std::memcpy(bytes + 8, "V1.0", 4);
    }
    s.put32(16, file_size);
    s.put32(24, 1664);
    s.put32(28, 384);
    if (control) {
        const Vek_DPXHeader& h = control->header.dpx;
        s.put32(20, h.ditto_key);
        s.put_text(36, h.file_name);
        s.put_text(136, h.creation_time);
        s.put_text(160, h.creator);
        s.put_text(260, h.project);
        s.put_text(460, h.rights_statement);
        s.put32(660, h.encryption_key);
    } else {
        s.put32(660, 0xFFFFFFFFu);
    }
    return write_section(file, bytes, 768, "vek_write_dpx_generic_header");
}

int vek_write_dpx_image_information_header(FILE* file, int reverse, uint32_t bit_size, uint32_t packing,
                                           uint32_t row_padding, const Vek_Image* image, uint32_t file_rows,
                                           const Vek_ImageWriteControl* control) {
    static const char* const kName = "vek_write_dpx_image_information_header";
    const uint8_t descriptor = descriptor_of_format(image->format);
    if (!descriptor) {
        vek_err_raise(kName, VEK_ERR_NOT_IMPLEMENTED, kModule, __LINE__, "unsupported image format");
        return 0;
    }
    unsigned char bytes[640] = {};
    Section s(bytes, 768, reverse != 0);
    s.put16(770, 1);
    s.put32(772, image->width);
    s.put32(776, file_rows);
    s.put8(800, descriptor);
    s.put8(801, 2);
    s.put8(802, 10);
    if (control) {
        const Vek_DPXHeader& h = control->header.dpx;
        s.put32(780, h.data_sign);
        s.put32(784, h.ref_low_data);
        s.putf(788, h.ref_low_quantity);
        s.put32(792, h.ref_high_data);
        s.putf(796, h.ref_high_quantity);
        if (h.transfer != 13) s.put8(801, uint8_t(h.transfer));
        if (h.colorimetric != 11) s.put8(802, uint8_t(h.colorimetric));
        s.put_text(820, h.description);
    }
    s.put8(803, uint8_t(bit_size));
    s.put16(804, packing ? 0 : 1);
    s.put32(808, kDataOffset);
    s.put32(812, row_padding);
    return write_section(file, bytes, 640, kName);
}

int vek_write_dpx_orientation_header(FILE* file, int reverse, const Vek_ImageWriteControl* control) {
    unsigned char bytes[256] = {};
    Section s(bytes, 1408, reverse != 0);
    if (control) {
        const Vek_DPXHeader& h = control->header.dpx;
        s.put32(1408, h.x_offset);
        s.put32(1412, h.y_offset);
        s.putf(1416, h.x_centre);
        s.putf(1420, h.y_centre);
        s.put32(1424, h.x_source_size);
        s.put32(1428, h.y_source_size);
        s.put_text(1432, h.source_file_name);
        s.put_text(1532, h.source_creation_time);
        s.put_text(1556, h.input_device_name);
        s.put_text(1588, h.input_device_serial);
        for (int k = 0; k < 4; ++k) s.put16(1620 + 2 * k, h.border[k]);
        s.put32(1628, h.aspect_ratio[0]);
        s.put32(1632, h.aspect_ratio[1]);
    } else {
        s.put32(1628, 1);
        s.put32(1632, 1);
    }
    return write_section(file, bytes, 256, "vek_write_dpx_orientation_header");
}

int vek_write_dpx_film_header(FILE* file, int reverse, const Vek_ImageWriteControl* control) {
    unsigned char bytes[256] = {};
    Section s(bytes, 1664, reverse != 0);
    if (control) {
        const Vek_DPXHeader& h = control->header.dpx;
        s.put_text(1664, h.film_manufacturer_id);
        s.put_text(1666, h.film_type);
        s.put_text(1668, h.perf_offset);
        s.put_text(1670, h.film_prefix);
        s.put_text(1676, h.film_count);
        s.put_text(1680, h.film_format);
        s.put32(1712, h.frame_position);
        s.put32(1716, h.sequence_length);
        s.put32(1720, h.held_count);
        s.putf(1724, h.frame_rate);
        s.putf(1728, h.shutter_angle);
        s.put_text(1732, h.frame_id);
        s.put_text(1764, h.slate_info);
    } else {
        s.put32(1716, 1);
        s.put32(1720, 1);
        s.putf(1724, 24.0f);
        s.putf(1728, 25.0f);
    }
    return write_section(file, bytes, 256, "vek_write_dpx_film_header");
}

int vek_write_dpx_tv_header(FILE* file, int reverse, const Vek_ImageWriteControl* control) {
    unsigned char bytes[128] = {};
    Section s(bytes, 1920, reverse != 0);
    if (control) {
        const Vek_ImageFileHeader& f = control->header;
        const Vek_DPXHeader& h = f.dpx;
        s.put32(1920, f.time_code);
        s.put32(1924, f.user_bits);
        s.put8(1928, f.interlaced ? 1 : 0);
        s.put8(1929, h.field_number);
        s.put8(1930, h.video_signal);
        const float rates[] = {h.horizontal_sample_rate, h.vertical_sample_rate, h.temporal_sample_rate,
                               h.time_offset, h.gamma, h.black_level, h.black_gain, h.break_point, h.white_level,
                               h.integration_time};
        for (int k = 0; k < 10; ++k) s.putf(1932 + 4 * k, rates[k]);
    } else {
        const float rates[] = {1.0f, 1.0f, 30.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.01f};
        for (int k = 0; k < 10; ++k) s.putf(1932 + 4 * k, rates[k]);
    }
    return write_section(file, bytes, 128, "vek_write_dpx_tv_header");
}

uint8_t ui8GetDPXBitSize(const Vek_Image* image, const Vek_ImageWriteControl* control) {
    if (image && control && control->header.dpx.bit_size != 0) {
        const uint8_t bits = uint8_t(control->header.dpx.bit_size);
        const bool fits = bits == 8    ? image->type == VEK_TYPE_UC
                          : bits == 10 || bits == 12 || bits == 16 ? image->type == VEK_TYPE_US
                          : bits == 32 ? image->type == VEK_TYPE_F
                                       : true;
        if (fits) return bits;
    }
    switch (image ? image->type : 17u) {
    case VEK_TYPE_UC: return 8;
    case VEK_TYPE_US: return 16;
    case VEK_TYPE_F: return 32;
    case VEK_TYPE_B: return 1;
    default:
        vek_err_raise("ui8GetDPXBitSize", VEK_ERR_NOT_IMPLEMENTED, kModule, __LINE__, "unsupported image type");
        return 255;
    }
}

namespace {

int write_dpx_stream(FILE* file, Vek_Image* image, int new_file, const Vek_ImageWriteControl* control) {
    static const char* const kName = "vek_write_dpx_image_stream";
    const vek_io::RowWords words = vek_io::write_words(control);
    const int reverse = reverse_of(control);
    const uint8_t bits = ui8GetDPXBitSize(image, control);
    if (bits == 255) {
        vek_err_pass(kName, kModule, __LINE__);
        return 0;
    }
    const WriteLayout l = write_layout(image, control, bits);
    // A size past the header's 32-bit field would be written wrapped: such an image is no DPX file.
    if (l.file_size >= 0xFFFFFFFFu) {
        vek_err_raise(kName, VEK_ERR_INCOMPATIBLE, kModule, __LINE__, "image too large for a DPX file");
        return 0;
    }
    const uint32_t file_size = l.has_layout ? uint32_t(l.file_size) : 0xFFFFFFFFu;
    if (!vek_write_dpx_generic_header(file, reverse, file_size, control) ||
        !vek_write_dpx_image_information_header(file, reverse, bits, l.packing, l.row_padding, image, l.file_rows,
                                                control) ||
        !vek_write_dpx_orientation_header(file, reverse, control) ||
        !vek_write_dpx_film_header(file, reverse, control) || !vek_write_dpx_tv_header(file, reverse, control)) {
        vek_err_pass(kName, kModule, __LINE__);
        return 0;
    }
    if (file) {
        static const unsigned char zeros[2048] = {};
        for (int block = 0; block < 3; ++block)
            if (!vek_io::put_bytes(file, zeros, 2048)) {
                vek_err_raise(kName, VEK_ERR_WRITE, kModule, __LINE__);
                return 0;
            }
    }
    const int f = words.flip, single = words.single, upper = words.upper, whole = words.whole;
    int written = 0;
    switch (bits) {
    case 1: written = pgiWrite1BitDPXImageData(file, image, new_file, l.row_padding, f, single, upper, whole); break;
    case 8: written = pgiWrite8BitDPXImageData(file, image, new_file, l.row_padding, f, single, upper, whole); break;
    case 10:
        written = pgiWrite10BitDPXImageData(file, image, new_file, l.row_padding, f, single, upper, whole, reverse,
                                            int(l.packing));
        break;
    case 12:
        written = pgiWrite12BitDPXImageData(file, image, new_file, l.row_padding, f, single, upper, whole, reverse,
                                            int(l.packing));
        break;
    case 16:
        written = pgiWrite16BitDPXImageData(file, image, new_file, l.row_padding, f, single, upper, whole, reverse);
        break;
    case 32:
        written =
            pgiWrite32BitFloatDPXImageData(file, image, new_file, l.row_padding, f, single, upper, whole, reverse);
        break;
    default:
        vek_err_raise(kName, VEK_ERR_NOT_IMPLEMENTED, kModule, __LINE__, "unsupported DPX bit depth");
        return 0;
    }
    if (!written) vek_err_pass(kName, kModule, __LINE__);
    return written;
}

} // namespace

int vek_write_dpx_image_stream(FILE* file, Vek_Image* image, int new_file, const Vek_ImageWriteControl* control) {
    return vek_io::write_stream(file, write_dpx_stream, image, new_file, control, "vek_write_dpx_image_stream",
                                kModule);
}

namespace {

// A field goes into an existing file only when its headers say it is exactly the frame this write makes: the
// same byte order, width, height, format, bit size, packing, padding and data offset, and the same length.
bool field_fits(FILE* file, const Vek_Image* image, const Vek_ImageWriteControl* control) {
    const uint8_t bits = ui8GetDPXBitSize(image, control);
    if (bits == 255) return false;
    const WriteLayout l = write_layout(image, control, bits);
    unsigned char generic[768], information[640];
    if (!l.has_layout || !vek_io::read_exact(file, generic, 768) || !vek_io::read_exact(file, information, 640))
        return false;
    const bool big = machine_is_big_endian() != reverse_of(control);
    if (std::memcmp(generic, big ? "SDPX" : "XPDS", 4) != 0) return false;
    const Section g(generic, 0, reverse_of(control)), s(information, 768, reverse_of(control));
    return g.u32(4) == kDataOffset && s.u16(768) == 0 && s.u32(772) == image->width && s.u32(776) == l.file_rows &&
           s.u8(800) == descriptor_of_format(image->format) && s.u8(803) == bits &&
           s.u16(804) == (l.packing ? 0 : 1) && s.u32(808) == kDataOffset && s.u32(812) == l.row_padding &&
           vek_io::file_size(file) == int64_t(l.file_size);
}

// A field is rewritten in place into the frame its file holds.
constexpr vek_io::FieldInPlace kField = {vek_read_dpx_image_stream, vek_write_dpx_image_stream, field_fits};

} // namespace

int vek_write_dpx_image(const char* path, Vek_Image* image, const Vek_ImageWriteControl* control) {
    return vek_io::write_file_field(vek_io::WrittenFile::at_path(path), kField, image, control,
                                    "vek_write_dpx_image", kModule);
}

int vek_write_dpx_image_fd(int fd, const char* name, Vek_Image* image, const Vek_ImageWriteControl* control) {
    return vek_io::write_file_field(vek_io::WrittenFile::of_descriptor(fd, name), kField, image, control,
                                    "vek_write_dpx_image_fd", kModule);
}
