// DPX pixel rows: the row layout, and the readers and writers of each bit size around one row loop each way.
#include "vekmath/image/io/dpx_pixels.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "vekmath/common/unaligned_access.h"
#include "vekmath/common/vek_err.h"
#include "vekmath/image/io/image_file_byte_order.h"
#include "vekmath/image/io/image_file_detail.h"
#include "vekmath/image/io/image_file_records.h"
#include "vekmath/image/io/read_verdict.h"
#include "vekmath/image/io/write_room.h"
#include "vekmath/image/io/written_stream.h"
#include "vekmath/image/pixel_utils.h"

namespace {

using vek_io::row_words;

const char* const kModule = "dpx_pixels";
// Used both by the size check made before the first row and by the row loop, so a cut file gives
// the same words whether the loss shows early or late.
const char* const kTruncated = "truncated DPX file";

// The outer remainder turns a full 4 into 0: 5 bytes need 3 more, 8 need none.
uint64_t pad4(uint64_t bytes) { return (4 - bytes % 4) % 4; }

// 0 marks a format without a channel count here, which row_layout takes as a refusal. The readers
// and writers multiply by this only after their format check, so there it is not 0. YUV422 counts
// two samples to a pixel.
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
    // Eight pixels to a byte, rounded up, then filled to a whole word: width 33 gives 5 data bytes
    // and 3 of padding.
    case 1:
        if (format != VEK_FORMAT_GL) return false;
        *data = (w + 7) / 8;
        *padding = pad4(*data);
        return true;
    case 8:
    case 16:
        if (channels == 0) return false;
        *data = w * channels * (bits / 8);
        // At 8 bits an RGB row of 5 pixels has 15 bytes and gets 1 more. RGBA rows are whole words
        // at either size. YUV422 rows stay as they are: 3 pixels at 8 bits are 6 bytes with no
        // padding.
        if (format == VEK_FORMAT_GL || format == VEK_FORMAT_RGB) *padding = pad4(*data);
        return true;
    case 10:
        if (packing) return false;
        // RGB puts one pixel in each 32-bit word. RGBA samples run on, three to a word, with the
        // last word rounded up: 2 pixels are 8 samples, so (8 + 2) / 3 = 3 words or 12 bytes. The
        // division must come before the multiplication by 4, or the row would not end on a word.
        if (format == VEK_FORMAT_RGB) *data = 4 * w;
        else if (format == VEK_FORMAT_RGBA) *data = (4 * w + 2) / 3 * 4;
        else return false;
        return true;
    case 12:
        if (format != VEK_FORMAT_RGB) return false;
        // Packed, a pixel takes 36 bits, so 3 pixels take (27 + 1) / 2 = 14 bytes and 2 of
        // padding. Unpacked, each sample has 16 bits, 6 bytes a pixel, and only an odd width
        // leaves half a word to fill.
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
    // Dividing drops up to 3 bytes and the two added words more than make up for them: 5 bytes
    // asked give 3 words, 12 bytes. A request for 0 bytes still gives 8, so the buffer is not
    // empty.
    return buffer->allocate((bytes / 4 + 2) * 4, false, name, kModule, line);
}

uint32_t swapped32(uint32_t v, bool swap) { return swap ? vek_swap_bytes_ui32(v) : v; }

// What read_rows needs to know of a file whose header has been judged. `data_bytes` is one row
// without its padding, `eol_skip` the bytes between one row and the next, and `file_rows` the rows
// of the whole frame, also when only one field is wanted.
struct ReadJob {
    const char* name;
    FILE* file;
    uint64_t eol_skip, eoi_padding;
    uint32_t format, type, width, file_rows;
    Vek_Image* image;
    vek_io::RowWords words;
    uint64_t data_bytes;
};

// A read that ends before the rows do: truncated, registered under the reader's name.
Vek_Image* cut_short(const ReadJob& job, int code, const char* message, int line) {
    // `line` is the caller's, so the register shows which check failed and not this helper. The
    // null result lets a reader refuse and return in one statement.
    vek_io::refuse_ended(job.name, code, kModule, line, message);
    return nullptr;
}

// The row loop of every reader: the pixel bytes are checked against the file before the image is formed; each
// row of the chosen field is read and decoded into its image row, the others passed over. The bytes asked for are
// every row's data and the padding between rows: the padding after the last row and at the end of the image are
// passed over as far as the file holds them (writers leave them out), by path as through a pipe.
template <class Decode>
Vek_Image* read_rows(const ReadJob& job, Decode decode) {
    const uint64_t row_bytes = job.data_bytes + job.eol_skip;
    // Width and height come from the file and their product with the sample size can pass 64 bits.
    // Saturating keeps a huge frame huge, where a wrapped product could look small enough to pass
    // the check below.
    const uint64_t bytes = vek_io::saturated_product(row_bytes, job.file_rows);
    // The last row's padding is taken off because a file may end without it: 3 rows of 12 bytes
    // with 4 between them need 44 bytes, not 48. A saturated size is left alone, and the factor
    // `file_rows > 0` keeps a frame without rows from going below zero.
    if (vek_io::stream_shorter_than(job.file, bytes == UINT64_MAX ? bytes : bytes - job.eol_skip * (job.file_rows > 0)))
        return cut_short(job, VEK_ERR_TRUNCATED_FILE, kTruncated, __LINE__);
    vek_io::ReadTarget target;
    // The height comes from delivered_height and not from file_rows, since a read of one field
    // delivers fewer rows than the frame holds.
    if (!target.shape(job.image, job.format, job.type, vek_io::delivered_height(job.words, job.file_rows), job.width,
                      job.words)) {
        vek_err_pass(job.name, kModule, __LINE__);
        return nullptr;
    }
    vek_io::ScratchBytes buffer;
    // A frame without rows asks for no row bytes, however wide its header says it is.
    if (!allocate_words(&buffer, job.file_rows ? job.data_bytes : 0, job.name, __LINE__)) return nullptr;
    Vek_Image* image = target.image();
    for (uint32_t i = 0; i < job.file_rows; ++i) {
        // Rows are met in file order and placed_row alone says where each one goes. A negative
        // answer means that this file row is not part of the chosen field.
        const int64_t row = vek_io::placed_row(job.words, job.file_rows, i);
        if (row < 0) {
            if (!vek_io::skip_forward(job.file, job.data_bytes))
                return cut_short(job, VEK_ERR_TRUNCATED_FILE, kTruncated, __LINE__);
        } else {
            if (!vek_io::read_exact(job.file, buffer.data(), job.data_bytes))
                return cut_short(job, VEK_ERR_TRUNCATED_FILE, kTruncated, __LINE__);
            // With a width of 0 there is nothing to decode, and the image's row pointers are not
            // touched.
            if (job.width) decode(buffer.data(), image->rows[row]);
        }
        // Between rows the padding must be there, because the next row starts behind it. After the
        // last row nothing depends on it, so that padding is left to the lenient skip below.
        if (i + 1 < job.file_rows && !vek_io::skip_forward(job.file, job.eol_skip))
            return cut_short(job, VEK_ERR_FILE_DATA, "corrupted DPX data (truncated file?)", __LINE__);
    }
    // Moves a stream that goes on after this image past its padding. The row padding counts only
    // if there was a row for it to follow.
    vek_io::skip_forward_at_most(job.file, (job.file_rows ? job.eol_skip : 0) + job.eoi_padding);
    // Reached only when every row has been read or passed over; each earlier exit returns null
    // without keeping the target.
    return target.keep();
}

// The pixel module's name of a format, in the words every refusal uses.
const char* format_words(uint32_t format) {
    // The format may come straight from a file, so it is held against the count before the name is
    // looked up.
    return format < VEK_FORMAT_COUNT ? vek_image_format_string(format) : "other";
}

// Whether a reader of `bits`-bit samples takes the format; a format off its list is a kind of `file_kind` file
// refused with its reason: the bit size, and the formats taken at it.
bool format_taken(uint32_t format, std::initializer_list<uint32_t> formats, uint32_t bits, const char* file_kind) {
    for (uint32_t f : formats)
        if (f == format) return true;
    // Joins the names as a sentence would: three formats give "A, B and C", two give "A and B".
    // Each snprintf is given only the room that is left, so a long list is cut short and does not
    // run over the array.
    char taken[96] = "";
    size_t k = 0;
    for (uint32_t f : formats) {
        const char* joint = k == 0 ? "" : k + 1 == formats.size() ? " and " : ", ";
        std::snprintf(taken + std::strlen(taken), sizeof taken - std::strlen(taken), "%s%s", joint, format_words(f));
        ++k;
    }
    // Only the verdict is set here. Raising the error is left to the caller, which knows the
    // reader's name. `k` is the number of formats listed, so one alone reads "is".
    vek_read_verdict_unsupported("%u-bit %s %s files are not supported (%u-bit %s %s)", unsigned(bits),
                                 format_words(format), file_kind, unsigned(bits), taken, k == 1 ? "is" : "are");
    return false;
}

// The checks the readers share, after their own: an even frame for a field, and a format of their list.
bool check_rows(const char* name, uint32_t file_rows, int single_field, uint32_t format,
                std::initializer_list<uint32_t> formats, uint32_t bits, const char* file_kind) {
    // The two fields take alternate rows of the frame, so a frame of 5 rows does not split into
    // equal halves. Reads of the whole frame take odd heights.
    if (single_field && file_rows % 2 != 0) {
        vek_err_raise(name, VEK_ERR_INCOMPATIBLE, kModule, __LINE__);
        return false;
    }
    if (format_taken(format, formats, bits, file_kind)) return true;
    vek_err_raise(name, VEK_ERR_NOT_IMPLEMENTED, kModule, __LINE__, "image format not supported");
    return false;
}

// All ones is how a DPX header marks a field as not set. Taken as a number it would ask for a skip
// of nearly 4 GiB after each row.
uint64_t eol_padding_of(uint32_t padding) { return padding == 0xFFFFFFFFu ? 0 : padding; }

// The bytes passed over after a 10-bit row. Writers differ in whether the spare samples of an RGBA row's last word
// count as padding: a padding that is whole words is passed over as it is, one that leaves exactly the spare
// samples' bytes over is passed over less those; false for anything else, which cannot be told from a broken file.
bool ten_bit_row_skip(uint32_t format, uint32_t width, uint32_t eol_padding, uint64_t* skip) {
    *skip = eol_padding_of(eol_padding);
    // Only RGBA is judged further; for the other formats the padding is used as the header gives
    // it.
    if (format != VEK_FORMAT_RGBA) return true;
    const uint64_t samples = uint64_t(width) * channels_of(format);
    // Unused places in the last word: 1 pixel is 4 samples and leaves 2, 2 pixels are 8 and leave
    // 1, 3 pixels are 12 and leave none.
    const uint64_t spare = samples % 3 == 0 ? 0 : 3 - samples % 3;
    // At 2 pixels `spare` is 1: a padding of 1 becomes 0, 5 becomes 4, and 4 stays 4. A padding of
    // 3 matches neither form, stays 3 and fails the whole-word test below.
    if (spare != 0 && *skip % 4 == spare) *skip -= spare;
    return *skip % 4 == 0;
}

// One place for the names, so that a refusal by dpx_rows_readable is registered under the reader
// that would have done the work, even if that reader was never called. Sizes not listed get the
// float reader's name.
const char* row_reader_name(uint32_t bits) {
    switch (bits) {
    case 1: return "pgiRead1BitDPXImageData";
    case 8: return "pgiRead8BitDPXImageData";
    case 10: return "pgiRead10BitDPXImageData";
    case 12: return "pgiRead12BitDPXImageData";
    case 16: return "pgiRead16BitDPXImageData";
    default: return "pgiRead32BitFloatDPXImageData";
    }
}

// What write_rows needs. `data_bytes` is what the encoder fills and `row_padding` the zero bytes
// sent after it. `new_file` decides what becomes of frame rows that the image does not have: zeros
// in a new file, left as they are in an existing one.
struct WriteJob {
    const char* name;
    const char* write_name; // registered for a failed row write
    FILE* file;
    const Vek_Image* image;
    bool new_file;
    uint64_t data_bytes, row_padding;
    vek_io::RowWords words;
};

// A row the file did not take: a write's failure, in a write's words (the disk is full, the file size limit),
// registered under the writer's name. Always 0.
int row_not_written(const WriteJob& job, int line) {
    // Held in a local string so that the pointer handed on below stays valid during the call.
    const std::string words = vek_io::write_failure_words();
    vek_err_raise(job.write_name, VEK_ERR_WRITE, kModule, line, words.c_str());
    return 0;
}

// The row loop of every writer. It goes through the frame in file order, builds each row in one
// zeroed buffer and puts data and padding with a single call. Writing the two fields of a frame
// takes two passes: the first with `new_file` set makes all the rows, the second without it fills
// in the other field.
template <class Encode>
int write_rows(const WriteJob& job, Encode encode) {
    // Without a file there is nothing to do, and this counts as success, not as a failure.
    if (!job.file) return 1;
    const Vek_Image* image = job.image;
    if (vek_io::refuse_without_pixels(image, job.name, kModule, __LINE__)) return 0;
    // The height of the frame in the file, which is more than the image's own when the image is a
    // single field.
    const uint32_t file_rows = uint32_t(vek_io::frame_height_of(job.words, image->height));
    const uint64_t row_bytes = job.data_bytes + job.row_padding;
    vek_io::ScratchBytes buffer;
    if (!allocate_words(&buffer, row_bytes, job.name, __LINE__)) return 0;
    unsigned char* bytes = buffer.data();
    for (uint32_t i = 0; i < file_rows; ++i) {
        const int64_t row = vek_io::placed_row(job.words, file_rows, i);
        // In an existing file this row belongs to the other field. Seeking over its data and
        // padding keeps what is there and leaves the position at the next row.
        if (row < 0 && !job.new_file) {
            if (!vek_io::seek_on(job.file, long(row_bytes))) return row_not_written(job, __LINE__);
            continue;
        }
        // Clearing on every turn matters: the encoders fill only the data bytes, so the padding
        // would otherwise hold stray memory, and a row the image does not have would repeat the
        // row before it.
        std::memset(bytes, 0, row_bytes);
        if (row >= 0 && image->width) encode(image->rows[row], bytes);
        // Data and padding go out together, the last row's padding included, which matches the
        // size that ui32GetDPXFileSize gives.
        if (!vek_io::put_bytes(job.file, bytes, size_t(row_bytes))) return row_not_written(job, __LINE__);
    }
    return 1;
}

// The writers call this before they read anything from the image, since a null image is refused
// here, with the message for a wrong type. The type is judged before the format, so an image wrong
// in both is told about its type.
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
    // Single bytes have no order to reverse, so they take the plain copy even with `swap` set. The
    // two ranges must not overlap.
    if (!swap || bytes == 1) {
        std::memcpy(to, from, count * bytes);
        return;
    }
    // Works byte by byte, so neither side needs alignment: bytes 1 2 3 4 arrive as 4 3 2 1. Floats
    // are never loaded as numbers, so their bit patterns come through unchanged.
    for (uint64_t k = 0; k < count; ++k, from += bytes, to += bytes)
        for (uint32_t b = 0; b < bytes; ++b) to[b] = from[bytes - 1 - b];
}

// `k` counts words, not bytes. With the same `swap`, put_word is its exact inverse.
uint32_t word_at(const unsigned char* bytes, uint64_t k, bool swap) {
    uint32_t word;
    std::memcpy(&word, bytes + 4 * k, 4);
    return swapped32(word, swap);
}

void put_word(unsigned char* bytes, uint64_t k, uint32_t word, bool swap) {
    word = swapped32(word, swap);
    std::memcpy(bytes + 4 * k, &word, 4);
}

// Places of the three 10-bit samples in a word, first sample highest: bits 31 to 22, 21 to 12 and
// 11 to 2. The lowest two bits are filler: the reader ignores them and the writer leaves them 0.
// Reader and writer share this table, so they cannot drift apart.
constexpr int kShift[3] = {22, 12, 2};

} // namespace

// All ones stands for both "no such layout" and "does not fit in 32 bits"; a size of exactly
// 0xFFFFFFFF counts as too large as well. `row_padding` may be null, and is left untouched when
// there is no layout.
uint32_t ui32GetDPXFileSize(uint32_t data_offset, uint32_t image_format, uint32_t bit_size, uint32_t packing,
                            uint32_t rows, uint32_t width, uint32_t* row_padding) {
    uint64_t data = 0, padding = 0;
    if (!row_layout(image_format, bit_size, packing, width, &data, &padding)) return 0xFFFFFFFFu;
    if (row_padding) *row_padding = uint32_t(padding);
    const uint64_t size = data_offset + uint64_t(rows) * (data + padding);
    return size >= 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(size);
}

// Judges a file from its header numbers alone, without touching the stream, so it can be asked
// before any reading starts. The readers ask it again themselves. `type` matters only at 8 and 10
// bits, where the caller's type is used for the image; the other readers set their own.
bool dpx_rows_readable(uint32_t bit_size, uint32_t image_format, uint32_t type, uint32_t width, uint32_t file_rows,
                       int single_field, uint32_t eol_padding, int packing, const char* file_kind) {
    const char* const name = row_reader_name(bit_size);
    switch (bit_size) {
    case 1: return check_rows(name, file_rows, single_field, image_format, {VEK_FORMAT_GL}, 1, file_kind);
    case 8:
        if (type != VEK_TYPE_UC) {
            vek_err_raise(name, VEK_ERR_NOT_IMPLEMENTED, kModule, __LINE__, "no 8 bit conversions supported");
            return false;
        }
        return check_rows(name, file_rows, single_field, image_format,
                          {VEK_FORMAT_GL, VEK_FORMAT_RGB, VEK_FORMAT_RGBA, VEK_FORMAT_YUV422}, 8, file_kind);
    case 10: {
        const std::initializer_list<uint32_t> taken = {VEK_FORMAT_RGB, VEK_FORMAT_RGBA, VEK_FORMAT_YUV422};
        // A format of no 10-bit layout is what a user is told, whatever its packing.
        format_taken(image_format, taken, 10, file_kind);
        // The result of the call above is dropped on purpose of order only: if packing and type
        // pass, check_rows asks about the format again and then raises the error.
        if (packing) {
            vek_read_verdict_unsupported("10-bit packed %s files are not supported (filled method A is)", file_kind);
            vek_err_raise(name, VEK_ERR_NOT_IMPLEMENTED, kModule, __LINE__, "only unpacked 10 bit format supported");
            return false;
        }
        if (type != VEK_TYPE_US) {
            vek_err_raise(name, VEK_ERR_NOT_IMPLEMENTED, kModule, __LINE__, "only 10 --> 16 bit conversion supported");
            return false;
        }
        if (!check_rows(name, file_rows, single_field, image_format, taken, 10, file_kind)) return false;
        // The value is not used here, only whether there is one. pgiRead10BitDPXImageData works it
        // out again for its row loop.
        uint64_t skip = 0;
        if (ten_bit_row_skip(image_format, width, eol_padding, &skip)) return true;
        vek_read_verdict_unsupported("10-bit RGBA %s files whose row padding is not whole words are not supported",
                                     file_kind);
        vek_err_raise(name, VEK_ERR_NOT_IMPLEMENTED, kModule, __LINE__, "padding not compatible");
        return false;
    }
    // Refused before any other argument is looked at.
    case 12:
        vek_read_verdict_set(VEK_VERDICT_UNSUPPORTED,
                             "DPX files of 12 bits per sample are not supported (1, 8, 10, 16 and 32-bit float are)");
        vek_err_raise(name, VEK_ERR_NOT_IMPLEMENTED, kModule, __LINE__);
        return false;
    // 16-bit and 32-bit samples share this check. The bit size itself is not tested, only put into
    // the message.
    default:
        return check_rows(name, file_rows, single_field, image_format,
                          {VEK_FORMAT_GL, VEK_FORMAT_RGB, VEK_FORMAT_RGBA, VEK_FORMAT_YUV422}, bit_size, file_kind);
    }
}

// Takes a stream that has just had `header_bytes` read to the first pixel row. Both offsets count
// from `start`, where the image's file begins in the stream: after a header of 2048 bytes, a data
// offset of 8192 leaves 6144 to pass over. Name and module are the caller's, so errors are
// registered as its own.
bool dpx_move_to_rows(FILE* file, long start, uint32_t header_bytes, uint32_t data_offset, const char* name,
                      const char* module, const char* cut_message) {
    // Rows that began inside the header would need a step back, which a pipe cannot do. An offset
    // equal to the header's size is fine and skips nothing.
    if (data_offset < header_bytes) {
        vek_read_verdict_set(VEK_VERDICT_DAMAGED, nullptr);
        vek_err_raise(name, VEK_ERR_FILE_DATA, module, __LINE__, "pixel data offset inside the header");
        return false;
    }
    if (vek_io::skip_to(file, start, header_bytes, data_offset)) return true;
    vek_io::refuse_ended(name, VEK_ERR_FILE_DATA, module, __LINE__, cut_message);
    return false;
}

// Works out row padding, frame height and file size before anything is written. The image must not
// be null. Nothing is raised here: the caller has to look at `has_layout` and `file_size` itself.
vek_dpx::WriteLayout vek_dpx::write_layout(const Vek_Image* image, const Vek_ImageWriteControl* control,
                                           uint8_t bit_size, uint32_t packing, uint32_t data_offset) {
    const vek_io::RowWords words = vek_io::write_words(control);
    WriteLayout l{};
    l.bit_size = bit_size;
    l.packing = packing;
    const uint64_t frame_rows = vek_io::frame_height_of(words, image->height);
    l.file_rows = uint32_t(frame_rows);
    // The size in 64 bits from the layout of one row, so that no product wraps; a frame taller than the 32-bit row
    // count has no size.
    uint32_t padding = 0;
    // Offset 0 and one row make the result the bytes of a single row, padding included: 7680 for
    // 10-bit RGB of 1920 pixels. With 1080 rows and an offset of 8192 the file size below becomes
    // 8302592.
    const uint32_t one_row = ui32GetDPXFileSize(0, image->format, bit_size, packing, 1, image->width, &padding);
    l.has_layout = one_row != 0xFFFFFFFFu;
    l.row_padding = padding;
    // Without a layout this is just the data offset, so the number means something only when
    // `has_layout` is set. The largest 64-bit value marks a frame whose row count did not fit in
    // `file_rows`.
    l.file_size = frame_rows > UINT32_MAX ? UINT64_MAX : data_offset + frame_rows * (l.has_layout ? one_row : 0);
    return l;
}

// Chooses the sample size of a write. A wish that suits the image's type wins; 0 means no wish,
// and one that does not suit is dropped quietly in favour of the type's natural size. 255 means
// that the kind of image was refused and the error raised.
uint8_t vek_dpx::written_bit_size(const Vek_Image* image, uint32_t asked, uint32_t sixteen_bit_sizes, bool one_bit,
                                  const char* name, const char* module, const char* file_kind,
                                  vek_io::TakenKinds taken) {
    if (image && asked != 0) {
        const uint8_t bits = uint8_t(asked);
        // `sixteen_bit_sizes` is a bit set of the sizes that 16-bit images may be written in:
        // 0x10400 allows 10 and 16. Asking for 10 then gives 10 for a 16-bit image, but 8 for an
        // 8-bit one. The test `bits < 32` keeps the shift in range. A size that none of the three
        // tests covers is returned as asked, whatever the type.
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
    // One-bit images are taken only for file kinds whose caller allows them; otherwise they go on
    // to the refusal.
    case VEK_TYPE_B:
        if (one_bit) return 1;
        break;
    default: break;
    }
    vek_io::refuse_kind(name, VEK_ERR_NOT_IMPLEMENTED, module, __LINE__, file_kind, taken, image);
    return 255;
}

// The caller's type is ignored: the image is always formed with one-bit elements. There is no swap
// argument, as single bytes have no order.
Vek_Image* pgiRead1BitDPXImageData(FILE* file, uint32_t eol_padding, uint32_t eoi_padding, uint32_t image_format,
                                   uint32_t, uint32_t width, uint32_t file_rows, Vek_Image* image, int flip,
                                   int single_field, int upper_field, int whole_image) {
    if (!dpx_rows_readable(1, image_format, VEK_TYPE_B, width, file_rows, single_field, eol_padding, 0, "DPX"))
        return nullptr;
    const ReadJob job{row_reader_name(1), file, eol_padding_of(eol_padding), eol_padding_of(eoi_padding), image_format,
                      VEK_TYPE_B, width, file_rows, image, row_words(flip, single_field, upper_field, whole_image),
                      (uint64_t(width) + 7) / 8};
    // Bit x of byte x / 8, least significant first: the bytes of the image's words; bits past the width go.
    return read_rows(job, [&](const unsigned char* from, unsigned char* row) {
        auto* words = reinterpret_cast<uint32_t*>(row);
        for (uint64_t k = 0; k < job.data_bytes; ++k) {
            // Clears each word at its first byte, so that bytes the file row does not have are 0:
            // 40 pixels are 5 bytes, and the second word gets only one of them. Building words by
            // shifts gives the same pixels on machines of either byte order.
            if (k % 4 == 0) words[k / 4] = 0;
            words[k / 4] |= uint32_t(from[k]) << (8 * (k % 4));
        }
        // At width 33 the second word keeps only its lowest bit. The test is needed for more than
        // speed: at a multiple of 32, `words[width / 32]` would lie past the row.
        if (width % 32) words[width / 32] &= (uint32_t(1) << (width % 32)) - 1;
    });
}

Vek_Image* pgiRead8BitDPXImageData(FILE* file, uint32_t eol_padding, uint32_t eoi_padding, uint32_t image_format,
                                   uint32_t type, uint32_t width, uint32_t file_rows, Vek_Image* image, int flip,
                                   int single_field, int upper_field, int whole_image) {
    if (!dpx_rows_readable(8, image_format, type, width, file_rows, single_field, eol_padding, 0, "DPX"))
        return nullptr;
    const ReadJob job{row_reader_name(8), file, eol_padding_of(eol_padding), eol_padding_of(eoi_padding), image_format,
                      type, width, file_rows, image, row_words(flip, single_field, upper_field, whole_image),
                      uint64_t(width) * channels_of(image_format)};
    // The file's samples are laid out as the image's are, so a row is one copy, without the
    // padding.
    return read_rows(job,
                     [&](const unsigned char* from, unsigned char* row) { std::memcpy(row, from, job.data_bytes); });
}

// Widens 10-bit samples to 16 bits by a shift of 6, so 1023 becomes 65472 and not 65535.
// pgiWrite10BitDPXImageData shifts back by the same amount, so samples read here are written again
// without change.
Vek_Image* pgiRead10BitDPXImageData(FILE* file, uint32_t eol_padding, uint32_t eoi_padding, uint32_t image_format,
                                    uint32_t type, uint32_t width, uint32_t file_rows, Vek_Image* image, int flip,
                                    int single_field, int upper_field, int whole_image, int swap, int packing,
                                    const char* file_kind) {
    if (!dpx_rows_readable(10, image_format, type, width, file_rows, single_field, eol_padding, packing, file_kind))
        return nullptr;
    const uint64_t samples = uint64_t(width) * channels_of(image_format);
    uint64_t eol_skip = 0;
    // The result can be ignored because dpx_rows_readable has just made the same call and refused
    // a padding that does not fit.
    ten_bit_row_skip(image_format, width, eol_padding, &eol_skip);
    const bool reversed = swap != 0;
    const ReadJob job{row_reader_name(10), file, eol_skip, eol_padding_of(eoi_padding), image_format, type, width,
                      file_rows, image, row_words(flip, single_field, upper_field, whole_image),
                      image_format == VEK_FORMAT_RGB ? 4 * uint64_t(width) : (samples + 2) / 3 * 4};
    // Image rows need not lie on 16-bit boundaries (a caller's block at any address): samples go in by bytes.
    return read_rows(job, [&](const unsigned char* from, unsigned char* row) {
        // One word is one pixel here, so each word is fetched and swapped once for its three
        // samples. The general loop below would pick the same bits but fetch the word for every
        // sample.
        if (image_format == VEK_FORMAT_RGB) {
            for (uint64_t x = 0; x < width; ++x) {
                const uint32_t word = word_at(from, x, reversed);
                for (int c = 0; c < 3; ++c)
                    vek_detail::store<uint16_t>(row + 2 * (3 * x + c), uint16_t(((word >> kShift[c]) & 0x3FF) << 6));
            }
            return;
        }
        // Samples run on across words without regard to pixels: at RGBA, sample 5 is the second
        // channel of the second pixel and lies in word 1 with a shift of 2. The loop stops at the
        // last real sample, so spare places are not stored.
        for (uint64_t s = 0; s < samples; ++s)
            vek_detail::store<uint16_t>(row + 2 * s,
                                        uint16_t(((word_at(from, s / 3, reversed) >> kShift[s % 3]) & 0x3FF) << 6));
    });
}

Vek_Image* pgiRead12BitDPXImageData(FILE*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, Vek_Image*, int,
                                    int, int, int, int, int) {
    // The zeros are enough, since the 12-bit case refuses without looking at them; the call is
    // made for the verdict and the error it registers.
    dpx_rows_readable(12, 0, 0, 0, 0, 0, 0, 0, "DPX");
    return nullptr;
}

namespace {

// Rows of samples of `Bits` bits each (16-bit integers, 32-bit floats), copied and reversed with `swap`.
template <uint32_t Bits>
Vek_Image* read_whole_samples(FILE* file, uint32_t eol_padding, uint32_t eoi_padding,
                              uint32_t image_format, uint32_t type, uint32_t width, uint32_t file_rows,
                              Vek_Image* image, int flip, int single_field, int upper_field, int whole_image,
                              int swap) {
    // Shared by the two readers below, which differ only in sample size and in the element type
    // they pass. `swap` is set when the file's byte order is not the machine's.
    if (!dpx_rows_readable(Bits, image_format, type, width, file_rows, single_field, eol_padding, 0, "DPX"))
        return nullptr;
    const uint64_t samples = uint64_t(width) * channels_of(image_format);
    constexpr uint32_t bytes = Bits / 8;
    const ReadJob job{row_reader_name(Bits), file, eol_padding_of(eol_padding), eol_padding_of(eoi_padding),
                      image_format, type, width, file_rows, image,
                      row_words(flip, single_field, upper_field, whole_image), bytes * samples};
    return read_rows(job, [&](const unsigned char* from, unsigned char* row) {
        copy_samples(from, row, samples, bytes, swap);
    });
}

} // namespace

// The caller's type is ignored: the image always gets 16-bit elements.
Vek_Image* pgiRead16BitDPXImageData(FILE* file, uint32_t eol_padding, uint32_t eoi_padding, uint32_t image_format,
                                    uint32_t, uint32_t width, uint32_t file_rows, Vek_Image* image, int flip,
                                    int single_field, int upper_field, int whole_image, int swap) {
    return read_whole_samples<16>(file, eol_padding, eoi_padding, image_format, VEK_TYPE_US, width, file_rows, image,
                              flip, single_field, upper_field, whole_image, swap);
}

// As with the 16-bit reader, the type argument has no effect; elements are always floats.
Vek_Image* pgiRead32BitFloatDPXImageData(FILE* file, uint32_t eol_padding, uint32_t eoi_padding,
                                         uint32_t image_format, uint32_t, uint32_t width, uint32_t file_rows,
                                         Vek_Image* image, int flip, int single_field, int upper_field,
                                         int whole_image, int swap) {
    return read_whole_samples<32>(file, eol_padding, eoi_padding, image_format, VEK_TYPE_F, width, file_rows, image,
                              flip, single_field, upper_field, whole_image, swap);
}

// The mirror of pgiRead1BitDPXImageData. `row_padding` is taken as given, so it must be the one
// that went into the file's size and header.
int pgiWrite1BitDPXImageData(FILE* file, const Vek_Image* image, int new_file, uint32_t row_padding, int flip,
                             int single_field, int upper_field, int whole_image) {
    static const char* const kName = "pgiWrite1BitDPXImageData";
    if (!check_image(kName, image, VEK_TYPE_B, "no 1 bit conversions supported", {VEK_FORMAT_GL})) return 0;
    const uint32_t width = image->width;
    const WriteJob job{kName, kName, file, image, new_file != 0, (uint64_t(width) + 7) / 8, row_padding,
                       row_words(flip, single_field, upper_field, whole_image)};
    return write_rows(job, [&](const unsigned char* row, unsigned char* to) {
        const auto* words = reinterpret_cast<const uint32_t*>(row);
        // Taking bytes out by shifts, lowest first, gives the same file on machines of either byte
        // order.
        for (uint64_t k = 0; k < job.data_bytes; ++k) to[k] = uint8_t(words[k / 4] >> (8 * (k % 4)));
        // At width 10 the second byte keeps its two lowest bits. A multiple of 8 fills its last
        // byte and needs no mask.
        if (width % 8) to[job.data_bytes - 1] &= uint8_t((1u << (width % 8)) - 1); // no bits past the width
    });
}

// Unlike the 16-bit and float writers, this one also takes YUV422.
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

// Drops the low six bits of each 16-bit sample without rounding: 65535 becomes 1023 and 63 becomes
// 0.
int pgiWrite10BitDPXImageData(FILE* file, const Vek_Image* image, int new_file, uint32_t row_padding, int flip,
                              int single_field, int upper_field, int whole_image, int reverse, int packing) {
    static const char* const kName = "pgiWrite10BitDPXImageData";
    // Refused before the image is looked at, so a null image with packing set gets this message.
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
    // The two names differ here: a failed row write is registered under the second, everything
    // else under the first. The data length must follow the same rule as in row_layout, or the
    // file would not have the size worked out for it.
    const WriteJob job{kName, "bWrite10BitDPXImageData", file, image, new_file != 0,
                       rgb ? 4 * uint64_t(image->width) : (samples + 2) / 3 * 4, row_padding,
                       row_words(flip, single_field, upper_field, whole_image)};
    // A row of any stride may start at an odd byte: samples come out by bytes.
    return write_rows(job, [&](const unsigned char* row, unsigned char* to) {
        auto value = [row](uint64_t s) { return uint32_t(vek_detail::load<uint16_t>(row + 2 * s)); };
        if (rgb) {
            for (uint64_t x = 0; x < image->width; ++x) {
                uint32_t word = 0;
                // Samples 65535, 0 and 64 become 1023, 0 and 1, which makes the word 0xFFC00004.
                for (int c = 0; c < 3; ++c) word |= (value(3 * x + c) >> 6) << kShift[c];
                put_word(to, x, word, reversed);
            }
            return;
        }
        for (uint64_t k = 0; k * 3 < samples; ++k) {
            uint32_t word = 0;
            // The second bound matters in a last word that is not full: 2 RGBA pixels have 8
            // samples, so word 2 takes samples 6 and 7 and leaves its third place 0, where reading
            // on would pass the end of the row.
            for (uint64_t s = 3 * k; s < 3 * k + 3 && s < samples; ++s) word |= (value(s) >> 6) << kShift[s % 3];
            put_word(to, k, word, reversed);
        }
    });
}

// Refuses whatever it is given, although ui32GetDPXFileSize does have a size for 12-bit RGB rows;
// a size from there does not mean that the rows can be written.
int pgiWrite12BitDPXImageData(FILE*, const Vek_Image*, int, uint32_t, int, int, int, int, int, int) {
    vek_err_raise("pgiWrite12BitDPXImageData", VEK_ERR_NOT_IMPLEMENTED, kModule, __LINE__);
    return 0;
}

// `reverse` is set when the file is to have the other byte order than the machine; each sample is
// then turned round on its way into the buffer and the image is not changed.
int pgiWrite16BitDPXImageData(FILE* file, const Vek_Image* image, int new_file, uint32_t row_padding, int flip,
                              int single_field, int upper_field, int whole_image, int reverse) {
    static const char* const kName = "pgiWrite16BitDPXImageData";
    if (!check_image(kName, image, VEK_TYPE_US, "no 16 bit conversions supported",
                     {VEK_FORMAT_GL, VEK_FORMAT_RGB, VEK_FORMAT_RGBA}))
        return 0;
    const uint64_t samples = uint64_t(image->width) * channels_of(image->format);
    const WriteJob job{kName, kName, file, image, new_file != 0, 2 * samples, row_padding,
                       row_words(flip, single_field, upper_field, whole_image)};
    return write_rows(job,
                      [&](const unsigned char* row, unsigned char* to) { copy_samples(row, to, samples, 2, reverse); });
}

// Values go out as they are, with no scaling or clamping; only the order of the four bytes may
// change.
int pgiWrite32BitFloatDPXImageData(FILE* file, const Vek_Image* image, int new_file, uint32_t row_padding, int flip,
                                   int single_field, int upper_field, int whole_image, int reverse) {
    static const char* const kName = "pgiWrite32BitFloatDPXImageData";
    if (!check_image(kName, image, VEK_TYPE_F, "no 32 bit float conversions supported",
                     {VEK_FORMAT_GL, VEK_FORMAT_RGB, VEK_FORMAT_RGBA}))
        return 0;
    const uint64_t samples = uint64_t(image->width) * channels_of(image->format);
    const WriteJob job{kName, kName, file, image, new_file != 0, 4 * samples, row_padding,
                       row_words(flip, single_field, upper_field, whole_image)};
    return write_rows(job,
                      [&](const unsigned char* row, unsigned char* to) { copy_samples(row, to, samples, 4, reverse); });
}
