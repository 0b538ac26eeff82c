// DPX pixel rows: the row layout, and the readers and writers of each bit size around one row loop each way.
#include "vekmath/image/io/dpx_pixels.h"

#include <cstdio>
#include <cstring>

#include "vekmath/common/unaligned_access.h"
#include "vekmath/common/vek_err.h"
#include "vekmath/image/io/image_file_byte_order.h"
#include "vekmath/image/io/image_file_detail.h"
#include "vekmath/image/io/image_file_records.h"
#include "vekmath/image/io/read_verdict.h"
#include "vekmath/image/io/written_stream.h"

namespace {

const char* const kModule = "dpx_pixels";
const char* const kTruncated = "truncated DPX file";

uint64_t pad4(uint64_t bytes) { return (4 - bytes % 4) % 4; }

uint32_t channels_of(uint32_t format) {
    switch (format) {
    case VEK_FORMAT_GL: return 1;
    case VEK_FORMAT_YUV422: return 2;
    case VEK_FORMAT_RGB: return 3;
    case VEK_FORMAT_RGBA: return 4;
    default: return 0;
    }
}

// Data bytes and written end-of-line padding of a row; false when the combination has no layout.
bool row_layout(uint32_t format, uint32_t bits, uint32_t packing, uint64_t w, uint64_t* data, uint64_t* padding) {
    const uint32_t channels = channels_of(format);
    *padding = 0;
    switch (bits) {
    case 1:
        if (format != VEK_FORMAT_GL) return false;
        *data = (w + 7) / 8;
        *padding = pad4(*data);
        return true;
    case 8:
    case 16:
        if (channels == 0) return false;
        *data = w * channels * (bits / 8);
        if (format == VEK_FORMAT_GL || format == VEK_FORMAT_RGB) *padding = pad4(*data);
        return true;
    case 10:
        if (packing) return false;
        if (format == VEK_FORMAT_RGB) *data = 4 * w;
        else if (format == VEK_FORMAT_RGBA) *data = (4 * w + 2) / 3 * 4;
        else return false;
        return true;
    case 12:
        if (format != VEK_FORMAT_RGB) return false;
        if (packing) {
            *data = (9 * w + 1) / 2;
            *padding = pad4(*data);
        } else {
            *data = 6 * w;
            *padding = w % 2 ? 2 : 0;
        }
        return true;
    case 32:
        if (channels == 0) return false;
        *data = 4 * w * channels;
        return true;
    default: return false;
    }
}

// A row buffer of whole 32-bit words (so words are read in place) holding at least `bytes` bytes; without
// memory, a registered failure.
bool allocate_words(vek_io::ScratchBytes* buffer, uint64_t bytes, const char* name, int line) {
    return buffer->allocate((bytes / 4 + 2) * 4, false, name, kModule, line);
}

uint32_t swapped32(uint32_t v, bool swap) { return swap ? vek_swap_bytes_ui32(v) : v; }

vek_io::RowWords row_words(int flip, int single_field, int upper_field, int whole_image) {
    vek_io::RowWords w;
    w.flip = flip != 0;
    w.single = single_field != 0;
    w.upper = upper_field != 0;
    w.whole = w.single && whole_image != 0;
    return w;
}

struct ReadJob {
    const char* name;
    FILE* file;
    uint64_t eol_skip, eoi_padding;
    uint32_t format, type, width, file_rows;
    Vek_Image* image;
    vek_io::RowWords words;
    uint64_t data_bytes;
};

// The row loop of every reader: the pixel bytes are checked against the file before the image is formed; each
// row of the chosen field is read and decoded into its image row, the others passed over.
template <class Decode>
Vek_Image* read_rows(const ReadJob& job, Decode decode) {
    const uint64_t row_bytes = job.data_bytes + job.eol_skip;
    const uint64_t bytes = vek_io::saturated_product(row_bytes, job.file_rows);
    if (vek_io::stream_shorter_than(job.file, bytes == UINT64_MAX ? bytes : bytes - job.eol_skip * (job.file_rows > 0))) {
        vek_read_verdict_set(VEK_VERDICT_TRUNCATED, nullptr);
        vek_err_raise(job.name, VEK_ERR_TRUNCATED_FILE, kModule, __LINE__, kTruncated);
        return nullptr;
    }
    vek_io::ReadTarget target;
    if (!target.shape(job.image, job.format, job.type, vek_io::delivered_height(job.words, job.file_rows), job.width,
                      job.words)) {
        vek_err_pass(job.name, kModule, __LINE__);
        return nullptr;
    }
    vek_io::ScratchBytes buffer;
    if (!allocate_words(&buffer, job.file_rows ? job.data_bytes : 0, job.name, __LINE__)) return nullptr;
    Vek_Image* image = target.image();
    for (uint32_t i = 0; i < job.file_rows; ++i) {
        const int64_t row = vek_io::placed_row(job.words, job.file_rows, i);
        if (row < 0) {
            if (!vek_io::skip_forward(job.file, job.data_bytes)) {
                vek_read_verdict_set(VEK_VERDICT_TRUNCATED, nullptr);
                vek_err_raise(job.name, VEK_ERR_TRUNCATED_FILE, kModule, __LINE__, kTruncated);
                return nullptr;
            }
        } else {
            if (!vek_io::read_exact(job.file, buffer.data(), job.data_bytes)) {
                vek_read_verdict_set(VEK_VERDICT_TRUNCATED, nullptr);
                vek_err_raise(job.name, VEK_ERR_TRUNCATED_FILE, kModule, __LINE__, kTruncated);
                return nullptr;
            }
            if (job.width) decode(buffer.data(), image->rows[row]);
        }
        if (!vek_io::skip_forward(job.file, job.eol_skip)) {
            vek_read_verdict_set(VEK_VERDICT_TRUNCATED, nullptr);
            vek_err_raise(job.name, VEK_ERR_FILE_DATA, kModule, __LINE__, "corrupted DPX data (truncated file?)");
            return nullptr;
        }
    }
    if (!vek_io::skip_forward(job.file, job.eoi_padding)) {
        vek_read_verdict_set(VEK_VERDICT_TRUNCATED, nullptr);
        vek_err_raise(job.name, VEK_ERR_FILE_DATA, kModule, __LINE__, "corrupted DPX data (truncated file?)");
        return nullptr;
    }
    return target.keep();
}

const char* format_words(uint32_t format) {
    switch (format) {
    case VEK_FORMAT_GL: return "grey";
    case VEK_FORMAT_RGB: return "RGB";
    case VEK_FORMAT_RGBA: return "RGBA";
    case VEK_FORMAT_YUV422: return "YUV 4:2:2";
    default: return "other";
    }
}

// Whether a reader of `bits`-bit samples takes the format; a format off its list is a kind of `file_kind` file
// refused with its reason: the bit size, and the formats taken at it.
bool format_taken(uint32_t format, std::initializer_list<uint32_t> formats, uint32_t bits, const char* file_kind) {
    for (uint32_t f : formats)
        if (f == format) return true;
    char taken[96] = "";
    size_t k = 0;
    for (uint32_t f : formats) {
        const char* joint = k == 0 ? "" : k + 1 == formats.size() ? " and " : ", ";
        std::snprintf(taken + std::strlen(taken), sizeof taken - std::strlen(taken), "%s%s", joint, format_words(f));
        ++k;
    }
    vek_read_verdict_unsupported("%u-bit %s %s files are not supported (%u-bit %s %s)", unsigned(bits),
                                 format_words(format), file_kind, unsigned(bits), taken, k == 1 ? "is" : "are");
    return false;
}

// The checks the readers share, after their own: an even frame for a field, and a format of their list.
bool check_rows(const char* name, uint32_t file_rows, int single_field, uint32_t format,
                std::initializer_list<uint32_t> formats, uint32_t bits, const char* file_kind = "DPX") {
    if (single_field && file_rows % 2 != 0) {
        vek_err_raise(name, VEK_ERR_INCOMPATIBLE, kModule, __LINE__);
        return false;
    }
    if (format_taken(format, formats, bits, file_kind)) return true;
    vek_err_raise(name, VEK_ERR_NOT_IMPLEMENTED, kModule, __LINE__, "image format not supported");
    return false;
}

uint64_t eol_padding_of(uint32_t padding) { return padding == 0xFFFFFFFFu ? 0 : padding; }

struct WriteJob {
    const char* name;
    const char* write_name; // registered for a failed row write
    FILE* file;
    const Vek_Image* image;
    bool new_file;
    uint64_t data_bytes, row_padding;
    vek_io::RowWords words;
};

template <class Encode>
int write_rows(const WriteJob& job, Encode encode) {
    if (!job.file) return 1;
    const Vek_Image* image = job.image;
    if (vek_io::refuse_without_pixels(image, job.name, kModule, __LINE__)) return 0;
    const uint32_t file_rows = job.words.single && !job.words.whole ? image->height * 2 : image->height;
    const uint64_t row_bytes = job.data_bytes + job.row_padding;
    vek_io::ScratchBytes buffer;
    if (!allocate_words(&buffer, row_bytes, job.name, __LINE__)) return 0;
    unsigned char* bytes = buffer.data();
    for (uint32_t i = 0; i < file_rows; ++i) {
        const int64_t row = vek_io::placed_row(job.words, file_rows, i);
        if (row < 0 && !job.new_file) {
            if (!vek_io::seek_on(job.file, long(row_bytes))) {
                vek_err_raise(job.write_name, VEK_ERR_TRUNCATED_FILE, kModule, __LINE__, kTruncated);
                return 0;
            }
            continue;
        }
        std::memset(bytes, 0, row_bytes);
        if (row >= 0 && image->width) encode(image->rows[row], bytes);
        if (!vek_io::put_bytes(job.file, bytes, size_t(row_bytes))) {
            vek_err_raise(job.write_name, VEK_ERR_TRUNCATED_FILE, kModule, __LINE__, kTruncated);
            return 0;
        }
    }
    return 1;
}

bool check_image(const char* name, const Vek_Image* image, uint32_t type, const char* type_message,
                 std::initializer_list<uint32_t> formats, const char* format_message = "image format not supported") {
    if (!image || image->type != type) {
        vek_err_raise(name, VEK_ERR_NOT_IMPLEMENTED, kModule, __LINE__, type_message);
        return false;
    }
    for (uint32_t f : formats)
        if (f == image->format) return true;
    vek_err_raise(name, VEK_ERR_NOT_IMPLEMENTED, kModule, __LINE__, format_message);
    return false;
}

// Copies samples of `bytes` bytes each, reversing each when `swap` is set.
void copy_samples(const unsigned char* from, unsigned char* to, uint64_t count, uint32_t bytes, bool swap) {
    if (!swap || bytes == 1) {
        std::memcpy(to, from, count * bytes);
        return;
    }
    for (uint64_t k = 0; k < count; ++k, from += bytes, to += bytes)
        for (uint32_t b = 0; b < bytes; ++b) to[b] = from[bytes - 1 - b];
}

uint32_t word_at(const unsigned char* bytes, uint64_t k, bool swap) {
    uint32_t word;
    std::memcpy(&word, bytes + 4 * k, 4);
    return swapped32(word, swap);
}

void put_word(unsigned char* bytes, uint64_t k, uint32_t word, bool swap) {
    word = swapped32(word, swap);
    std::memcpy(bytes + 4 * k, &word, 4);
}

constexpr int kShift[3] = {22, 12, 2};

} // namespace

uint32_t ui32GetDPXFileSize(uint32_t data_offset, uint32_t image_format, uint32_t bit_size, uint32_t packing,
                            uint32_t rows, uint32_t width, uint32_t* row_padding) {
    uint64_t data = 0, padding = 0;
    if (!row_layout(image_format, bit_size, packing, width, &data, &padding)) return 0xFFFFFFFFu;
    if (row_padding) *row_padding = uint32_t(padding);
    const uint64_t size = data_offset + uint64_t(rows) * (data + padding);
    return size >= 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(size);
}

vek_dpx::WriteLayout vek_dpx::write_layout(const Vek_Image* image, const Vek_ImageWriteControl* control,
                                           uint8_t bit_size, uint32_t packing, uint32_t data_offset) {
    const vek_io::RowWords words = vek_io::write_words(control);
    WriteLayout l{};
    l.bit_size = bit_size;
    l.packing = packing;
    l.file_rows = words.single && !words.whole ? image->height * 2 : image->height;
    // The size from the layout of one row, so that no 32-bit product wraps.
    uint32_t padding = 0;
    const uint32_t one_row = ui32GetDPXFileSize(0, image->format, bit_size, packing, 1, image->width, &padding);
    l.has_layout = one_row != 0xFFFFFFFFu;
    l.row_padding = padding;
    l.file_size = data_offset + uint64_t(l.file_rows) * (l.has_layout ? one_row : 0);
    return l;
}

uint8_t vek_dpx::written_bit_size(const Vek_Image* image, uint32_t asked, uint32_t sixteen_bit_sizes, bool one_bit,
                                  const char* name, const char* module) {
    if (image && asked != 0) {
        const uint8_t bits = uint8_t(asked);
        const bool fits = bits == 8                                   ? image->type == VEK_TYPE_UC
                          : bits < 32 && (sixteen_bit_sizes >> bits & 1) ? image->type == VEK_TYPE_US
                          : bits == 32                                ? image->type == VEK_TYPE_F
                                                                      : true;
        if (fits) return bits;
    }
    switch (image ? image->type : 17u) {
    case VEK_TYPE_UC: return 8;
    case VEK_TYPE_US: return 16;
    case VEK_TYPE_F: return 32;
    case VEK_TYPE_B:
        if (one_bit) return 1;
        break;
    default: break;
    }
    vek_err_raise(name, VEK_ERR_NOT_IMPLEMENTED, module, __LINE__, "unsupported image type");
    return 255;
}

Vek_Image* pgiRead1BitDPXImageData(FILE* file, uint32_t eol_padding, uint32_t eoi_padding, uint32_t image_format,
                                   uint32_t, uint32_t width, uint32_t file_rows, Vek_Image* image, int flip,
                                   int single_field, int upper_field, int whole_image) {
    static const char* const kName = "pgiRead1BitDPXImageData";
    if (!check_rows(kName, file_rows, single_field, image_format, {VEK_FORMAT_GL}, 1)) return nullptr;
    const ReadJob job{kName, file, eol_padding_of(eol_padding), eol_padding_of(eoi_padding), image_format,
                      VEK_TYPE_B, width, file_rows, image, row_words(flip, single_field, upper_field, whole_image),
                      (uint64_t(width) + 7) / 8};
    // Bit x of byte x / 8, least significant first: the bytes of the image's words; bits past the width go.
    return read_rows(job, [&](const unsigned char* from, unsigned char* row) {
        auto* words = reinterpret_cast<uint32_t*>(row);
        for (uint64_t k = 0; k < job.data_bytes; ++k) {
            if (k % 4 == 0) words[k / 4] = 0;
            words[k / 4] |= uint32_t(from[k]) << (8 * (k % 4));
        }
        if (width % 32) words[width / 32] &= (uint32_t(1) << (width % 32)) - 1;
    });
}

Vek_Image* pgiRead8BitDPXImageData(FILE* file, uint32_t eol_padding, uint32_t eoi_padding, uint32_t image_format,
                                   uint32_t type, uint32_t width, uint32_t file_rows, Vek_Image* image, int flip,
                                   int single_field, int upper_field, int whole_image) {
    static const char* const kName = "pgiRead8BitDPXImageData";
    if (type != VEK_TYPE_UC) {
        vek_err_raise(kName, VEK_ERR_NOT_IMPLEMENTED, kModule, __LINE__, "no 8 bit conversions supported");
        return nullptr;
    }
    if (!check_rows(kName, file_rows, single_field, image_format,
                    {VEK_FORMAT_GL, VEK_FORMAT_RGB, VEK_FORMAT_RGBA, VEK_FORMAT_YUV422}, 8))
        return nullptr;
    const ReadJob job{kName, file, eol_padding_of(eol_padding), eol_padding_of(eoi_padding), image_format, type,
                      width, file_rows, image, row_words(flip, single_field, upper_field, whole_image),
                      uint64_t(width) * channels_of(image_format)};
    return read_rows(job, [&](const unsigned char* from, unsigned char* row) { std::memcpy(row, from, job.data_bytes); });
}

Vek_Image* pgiRead10BitDPXImageData(FILE* file, uint32_t eol_padding, uint32_t eoi_padding, uint32_t image_format,
                                    uint32_t type, uint32_t width, uint32_t file_rows, Vek_Image* image, int flip,
                                    int single_field, int upper_field, int whole_image, int swap, int packing,
                                    const char* file_kind) {
    static const char* const kName = "pgiRead10BitDPXImageData";
    const std::initializer_list<uint32_t> kTaken = {VEK_FORMAT_RGB, VEK_FORMAT_RGBA, VEK_FORMAT_YUV422};
    // A format of no 10-bit layout is what a user is told, whatever its packing.
    format_taken(image_format, kTaken, 10, file_kind);
    if (packing) {
        vek_read_verdict_unsupported("10-bit packed %s files are not supported (filled method A is)", file_kind);
        vek_err_raise(kName, VEK_ERR_NOT_IMPLEMENTED, kModule, __LINE__, "only unpacked 10 bit format supported");
        return nullptr;
    }
    if (type != VEK_TYPE_US) {
        vek_err_raise(kName, VEK_ERR_NOT_IMPLEMENTED, kModule, __LINE__, "only 10 --> 16 bit conversion supported");
        return nullptr;
    }
    if (!check_rows(kName, file_rows, single_field, image_format, kTaken, 10, file_kind))
        return nullptr;
    const uint64_t samples = uint64_t(width) * channels_of(image_format);
    uint64_t eol_skip = eol_padding_of(eol_padding);
    if (image_format == VEK_FORMAT_RGBA) {
        // Writers differ in whether the spare samples of a row's last word count as padding: a padding that is
        // whole words is skipped as it is, one that leaves exactly the spare samples' bytes over is skipped less
        // those, anything else cannot be told apart from a broken file.
        const uint64_t spare = samples % 3 == 0 ? 0 : 3 - samples % 3;
        if (eol_skip % 4 == spare && spare != 0) {
            eol_skip -= spare;
        } else if (eol_skip % 4 != 0) {
            vek_read_verdict_unsupported("10-bit RGBA %s files whose row padding is not whole words are not supported",
                                         file_kind);
            vek_err_raise(kName, VEK_ERR_NOT_IMPLEMENTED, kModule, __LINE__, "padding not compatible");
            return nullptr;
        }
    }
    const bool reversed = swap != 0;
    const ReadJob job{kName, file, eol_skip, eol_padding_of(eoi_padding), image_format, type, width, file_rows, image,
                      row_words(flip, single_field, upper_field, whole_image),
                      image_format == VEK_FORMAT_RGB ? 4 * uint64_t(width) : (samples + 2) / 3 * 4};
    // Image rows need not lie on 16-bit boundaries (a caller's block at any address): samples go in by bytes.
    return read_rows(job, [&](const unsigned char* from, unsigned char* row) {
        if (image_format == VEK_FORMAT_RGB) {
            for (uint64_t x = 0; x < width; ++x) {
                const uint32_t word = word_at(from, x, reversed);
                for (int c = 0; c < 3; ++c)
                    vek_detail::store<uint16_t>(row + 2 * (3 * x + c), uint16_t(((word >> kShift[c]) & 0x3FF) << 6));
            }
            return;
        }
        for (uint64_t s = 0; s < samples; ++s)
            vek_detail::store<uint16_t>(row + 2 * s,
                                        uint16_t(((word_at(from, s / 3, reversed) >> kShift[s % 3]) & 0x3FF) << 6));
    });
}

Vek_Image* pgiRead12BitDPXImageData(FILE*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, Vek_Image*, int,
                                    int, int, int, int, int) {
    vek_read_verdict_set(VEK_VERDICT_UNSUPPORTED,
                         "DPX files of 12 bits per sample are not supported (1, 8, 10, 16 and 32-bit float are)");
    vek_err_raise("pgiRead12BitDPXImageData", VEK_ERR_NOT_IMPLEMENTED, kModule, __LINE__);
    return nullptr;
}

Vek_Image* pgiRead16BitDPXImageData(FILE* file, uint32_t eol_padding, uint32_t eoi_padding, uint32_t image_format,
                                    uint32_t, uint32_t width, uint32_t file_rows, Vek_Image* image, int flip,
                                    int single_field, int upper_field, int whole_image, int swap) {
    static const char* const kName = "pgiRead16BitDPXImageData";
    if (!check_rows(kName, file_rows, single_field, image_format,
                    {VEK_FORMAT_GL, VEK_FORMAT_RGB, VEK_FORMAT_RGBA, VEK_FORMAT_YUV422}, 16))
        return nullptr;
    const uint64_t samples = uint64_t(width) * channels_of(image_format);
    const ReadJob job{kName, file, eol_padding_of(eol_padding), eol_padding_of(eoi_padding), image_format,
                      VEK_TYPE_US, width, file_rows, image, row_words(flip, single_field, upper_field, whole_image),
                      2 * samples};
    return read_rows(job, [&](const unsigned char* from, unsigned char* row) { copy_samples(from, row, samples, 2, swap); });
}

Vek_Image* pgiRead32BitFloatDPXImageData(FILE* file, uint32_t eol_padding, uint32_t eoi_padding,
                                         uint32_t image_format, uint32_t, uint32_t width, uint32_t file_rows,
                                         Vek_Image* image, int flip, int single_field, int upper_field,
                                         int whole_image, int swap) {
    static const char* const kName = "pgiRead32BitFloatDPXImageData";
    if (!check_rows(kName, file_rows, single_field, image_format,
                    {VEK_FORMAT_GL, VEK_FORMAT_RGB, VEK_FORMAT_RGBA, VEK_FORMAT_YUV422}, 32))
        return nullptr;
    const uint64_t samples = uint64_t(width) * channels_of(image_format);
    const ReadJob job{kName, file, eol_padding_of(eol_padding), eol_padding_of(eoi_padding), image_format,
                      VEK_TYPE_F, width, file_rows, image, row_words(flip, single_field, upper_field, whole_image),
                      4 * samples};
    return read_rows(job, [&](const unsigned char* from, unsigned char* row) { copy_samples(from, row, samples, 4, swap); });
}

int pgiWrite1BitDPXImageData(FILE* file, const Vek_Image* image, int new_file, uint32_t row_padding, int flip,
                             int single_field, int upper_field, int whole_image) {
    static const char* const kName = "pgiWrite1BitDPXImageData";
    if (!check_image(kName, image, VEK_TYPE_B, "no 1 bit conversions supported", {VEK_FORMAT_GL})) return 0;
    const uint32_t width = image->width;
    const WriteJob job{kName, kName, file, image, new_file != 0, (uint64_t(width) + 7) / 8, row_padding,
                       row_words(flip, single_field, upper_field, whole_image)};
    return write_rows(job, [&](const unsigned char* row, unsigned char* to) {
        const auto* words = reinterpret_cast<const uint32_t*>(row);
        for (uint64_t k = 0; k < job.data_bytes; ++k) to[k] = uint8_t(words[k / 4] >> (8 * (k % 4)));
        if (width % 8) to[job.data_bytes - 1] &= uint8_t((1u << (width % 8)) - 1); // no bits past the width
    });
}

int pgiWrite8BitDPXImageData(FILE* file, const Vek_Image* image, int new_file, uint32_t row_padding, int flip,
                             int single_field, int upper_field, int whole_image) {
    static const char* const kName = "pgiWrite8BitDPXImageData";
    if (!check_image(kName, image, VEK_TYPE_UC, "no 8 bit conversions supported",
                     {VEK_FORMAT_GL, VEK_FORMAT_RGB, VEK_FORMAT_RGBA, VEK_FORMAT_YUV422}))
        return 0;
    const WriteJob job{kName, kName, file, image, new_file != 0, uint64_t(image->width) * channels_of(image->format),
                       row_padding, row_words(flip, single_field, upper_field, whole_image)};
    return write_rows(job, [&](const unsigned char* row, unsigned char* to) { std::memcpy(to, row, job.data_bytes); });
}

int pgiWrite10BitDPXImageData(FILE* file, const Vek_Image* image, int new_file, uint32_t row_padding, int flip,
                              int single_field, int upper_field, int whole_image, int reverse, int packing) {
    static const char* const kName = "pgiWrite10BitDPXImageData";
    if (packing) {
        vek_err_raise(kName, VEK_ERR_NOT_IMPLEMENTED, kModule, __LINE__, "10 bit packed format not supported");
        return 0;
    }
    if (!check_image(kName, image, VEK_TYPE_US, "only 10 --> 16 bit conversion supported",
                     {VEK_FORMAT_RGB, VEK_FORMAT_RGBA}, "only RGB and RGBA formats supported"))
        return 0;
    const uint64_t samples = uint64_t(image->width) * channels_of(image->format);
    const bool rgb = image->format == VEK_FORMAT_RGB;
    const bool reversed = reverse != 0;
    const WriteJob job{kName, "bWrite10BitDPXImageData", file, image, new_file != 0,
                       rgb ? 4 * uint64_t(image->width) : (samples + 2) / 3 * 4, row_padding,
                       row_words(flip, single_field, upper_field, whole_image)};
    // A row of any stride may start at an odd byte: samples come out by bytes.
    return write_rows(job, [&](const unsigned char* row, unsigned char* to) {
        auto value = [row](uint64_t s) { return uint32_t(vek_detail::load<uint16_t>(row + 2 * s)); };
        if (rgb) {
            for (uint64_t x = 0; x < image->width; ++x) {
                uint32_t word = 0;
                for (int c = 0; c < 3; ++c) word |= (value(3 * x + c) >> 6) << kShift[c];
                put_word(to, x, word, reversed);
            }
            return;
        }
        for (uint64_t k = 0; k * 3 < samples; ++k) {
            uint32_t word = 0;
            for (uint64_t s = 3 * k; s < 3 * k + 3 && s < samples; ++s) word |= (value(s) >> 6) << kShift[s % 3];
            put_word(to, k, word, reversed);
        }
    });
}

int pgiWrite12BitDPXImageData(FILE*, const Vek_Image*, int, uint32_t, int, int, int, int, int, int) {
    vek_err_raise("pgiWrite12BitDPXImageData", VEK_ERR_NOT_IMPLEMENTED, kModule, __LINE__);
    return 0;
}

int pgiWrite16BitDPXImageData(FILE* file, const Vek_Image* image, int new_file, uint32_t row_padding, int flip,
                              int single_field, int upper_field, int whole_image, int reverse) {
    static const char* const kName = "pgiWrite16BitDPXImageData";
    if (!check_image(kName, image, VEK_TYPE_US, "no 16 bit conversions supported",
                     {VEK_FORMAT_GL, VEK_FORMAT_RGB, VEK_FORMAT_RGBA}))
        return 0;
    const uint64_t samples = uint64_t(image->width) * channels_of(image->format);
    const WriteJob job{kName, kName, file, image, new_file != 0, 2 * samples, row_padding,
                       row_words(flip, single_field, upper_field, whole_image)};
    return write_rows(job, [&](const unsigned char* row, unsigned char* to) { copy_samples(row, to, samples, 2, reverse); });
}

int pgiWrite32BitFloatDPXImageData(FILE* file, const Vek_Image* image, int new_file, uint32_t row_padding, int flip,
                                   int single_field, int upper_field, int whole_image, int reverse) {
    static const char* const kName = "pgiWrite32BitFloatDPXImageData";
    if (!check_image(kName, image, VEK_TYPE_F, "no 32 bit float conversions supported",
                     {VEK_FORMAT_GL, VEK_FORMAT_RGB, VEK_FORMAT_RGBA}))
        return 0;
    const uint64_t samples = uint64_t(image->width) * channels_of(image->format);
    const WriteJob job{kName, kName, file, image, new_file != 0, 4 * samples, row_padding,
                       row_words(flip, single_field, upper_field, whole_image)};
    return write_rows(job, [&](const unsigned char* row, unsigned char* to) { copy_samples(row, to, samples, 4, reverse); });
}
