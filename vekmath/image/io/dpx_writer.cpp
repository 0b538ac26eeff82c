// DPX files written: the five header sections, the choice of bit size, and the write entry points around the pixel
// rows of dpx_pixels, a field rewritten in place into the frame its file holds.
#include "vekmath/image/io/dpx_io.h"

#include <cstring>

#include "vekmath/common/vek_err.h"
#include "vekmath/image/io/dpx_detail.h"
#include "vekmath/image/io/dpx_pixels.h"
#include "vekmath/image/io/image_file_detail.h"
#include "vekmath/image/io/image_kinds.h"
#include "vekmath/image/io/write_room.h"
#include "vekmath/image/io/written_file.h"
#include "vekmath/image/io/written_stream.h"

namespace {

using vek_dpx::kDataOffset;
using vek_dpx::kModule;
using vek_dpx::machine_is_big_endian;
using vek_dpx::Section;
using vek_dpx::WriteLayout;

// What a write without a control puts in the header fields a control gives: zero, but for these.
Vek_ImageFileHeader uncontrolled_header() {
    Vek_ImageFileHeader f{};
    Vek_DPXHeader& h = f.dpx;
    h.encryption_key = 0xFFFFFFFFu;
    h.transfer = 13;     // not set: the writer chooses
    h.colorimetric = 11; // not set: the writer chooses
    h.aspect_ratio[0] = h.aspect_ratio[1] = 1;
    h.sequence_length = h.held_count = 1;
    h.frame_rate = 24.0f;
    h.shutter_angle = 25.0f;
    h.horizontal_sample_rate = h.vertical_sample_rate = 1.0f;
    h.temporal_sample_rate = 30.0f;
    h.gamma = h.black_gain = h.white_level = 1.0f;
    h.integration_time = 0.01f;
    return f;
}

const Vek_ImageFileHeader& header_of(const Vek_ImageWriteControl* control) {
    static const Vek_ImageFileHeader uncontrolled = uncontrolled_header();
    return control ? control->header : uncontrolled;
}

// One header section of `Size` bytes from file offset `base`: the fields the settings give, then the writer's own
// (`own`), written to the file (with none, only made).
template <uint32_t Size, class Own>
int write_section(FILE* file, int reverse, uint32_t base, const Vek_ImageWriteControl* control, const char* name,
                  Own own) {
    unsigned char bytes[Size] = {};
    Section s(bytes, base, reverse != 0);
    vek_dpx::put_fields(s, Size, header_of(control));
    own(s);
    if (!file || vek_io::put_bytes(file, bytes, Size)) return 1;
    vek_err_raise(name, VEK_ERR_WRITE, kModule, __LINE__, vek_io::write_failure_words().c_str());
    return 0;
}

// What a write with the defaults of vek_dpx_header_defaults takes: grey, RGB and RGBA of 8 and 16 bits (RGB at 10)
// and 32-bit float, YUV 4:2:2 of 8 bits, and one-bit grey.
constexpr vek_io::ImageKinds kTaken[] = {
    {vek_io::set_of({VEK_FORMAT_GL, VEK_FORMAT_RGB, VEK_FORMAT_RGBA}),
     vek_io::set_of({VEK_TYPE_UC, VEK_TYPE_US, VEK_TYPE_F})},
    {vek_io::set_of({VEK_FORMAT_YUV422}), vek_io::set_of({VEK_TYPE_UC})},
    {vek_io::set_of({VEK_FORMAT_GL}), vek_io::set_of({VEK_TYPE_B})},
};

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

// The layout a write gives the image, its packing as the control asks.
WriteLayout write_layout(const Vek_Image* image, const Vek_ImageWriteControl* control, uint8_t bit_size) {
    return vek_dpx::write_layout(image, control, bit_size, control ? control->header.dpx.packing : 0, kDataOffset);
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
    return write_section<768>(file, reverse, 0, control, "vek_write_dpx_generic_header", [&](Section& s) {
        // The magic names the order of the numbers that follow.
        const bool big = machine_is_big_endian() != (reverse != 0);
        s.put_bytes(0, big ? "SDPX" : "XPDS", 4);
        s.put32(4, kDataOffset);
        if (control && control->header.dpx.version[0]) {
            s.put_text(8, control->header.dpx.version);
        } else {
            s.put_bytes(8, "V1.0", 4);
        }
        s.put32(16, file_size);
        s.put32(24, 1664);
        s.put32(28, 384);
    });
}

int vek_write_dpx_image_information_header(FILE* file, int reverse, uint32_t bit_size, uint32_t packing,
                                           uint32_t row_padding, const Vek_Image* image, uint32_t file_rows,
                                           const Vek_ImageWriteControl* control) {
    static const char* const kName = "vek_write_dpx_image_information_header";
    const uint8_t descriptor = descriptor_of_format(image->format);
    if (!descriptor) {
        vek_io::refuse_kind(kName, VEK_ERR_NOT_IMPLEMENTED, kModule, __LINE__, "DPX", kTaken, image);
        return 0;
    }
    return write_section<640>(file, reverse, 768, control, kName, [&](Section& s) {
        const Vek_DPXHeader& h = header_of(control).dpx;
        s.put16(770, 1);
        s.put32(772, image->width);
        s.put32(776, file_rows);
        s.put8(800, descriptor);
        s.put8(801, h.transfer != 13 ? uint8_t(h.transfer) : 2);
        s.put8(802, h.colorimetric != 11 ? uint8_t(h.colorimetric) : 10);
        s.put8(803, uint8_t(bit_size));
        s.put16(804, packing ? 0 : 1);
        s.put32(808, kDataOffset);
        s.put32(812, row_padding);
    });
}

int vek_write_dpx_orientation_header(FILE* file, int reverse, const Vek_ImageWriteControl* control) {
    return write_section<256>(file, reverse, 1408, control, "vek_write_dpx_orientation_header", [](Section&) {});
}

int vek_write_dpx_film_header(FILE* file, int reverse, const Vek_ImageWriteControl* control) {
    return write_section<256>(file, reverse, 1664, control, "vek_write_dpx_film_header", [](Section&) {});
}

int vek_write_dpx_tv_header(FILE* file, int reverse, const Vek_ImageWriteControl* control) {
    return write_section<128>(file, reverse, 1920, control, "vek_write_dpx_tv_header",
                              [&](Section& s) { s.put8(1928, header_of(control).interlaced ? 1 : 0); });
}

uint8_t ui8GetDPXBitSize(const Vek_Image* image, const Vek_ImageWriteControl* control) {
    return vek_dpx::written_bit_size(image, control ? control->header.dpx.bit_size : 0, 1u << 10 | 1u << 12 | 1u << 16,
                                     true, "ui8GetDPXBitSize", kModule, "DPX", kTaken);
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
    if (!l.size_fits()) {
        vek_err_raise(kName, VEK_ERR_INCOMPATIBLE, kModule, __LINE__, "image too large for a DPX file");
        return 0;
    }
    if (!vek_write_dpx_generic_header(file, reverse, l.header_size(), control) ||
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
                vek_err_raise(kName, VEK_ERR_WRITE, kModule, __LINE__, vek_io::write_failure_words().c_str());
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
