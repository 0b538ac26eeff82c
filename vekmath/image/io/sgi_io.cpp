// SGI image files: grey, RGB and RGBA of one or two bytes a channel, verbatim or run-length encoded, in either
// byte order; written verbatim and big-endian.
#include "vekmath/image/io/sgi_io.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "vekmath/common/unaligned_access.h"
#include "vekmath/common/vek_err.h"
#include "vekmath/image/io/image_file_byte_order.h"
#include "vekmath/image/io/image_file_detail.h"
#include "vekmath/image/io/image_kinds.h"
#include "vekmath/image/io/read_verdict.h"
#include "vekmath/image/io/reader_seeks.h"
#include "vekmath/image/io/written_file.h"

namespace {

// Reads and writes SGI pictures, which store each channel as a plane of its own, while the image
// in memory interleaves its channels. A read parses the 512-byte header, refuses what it cannot
// take, reports the frame, shapes the target image and then fills it from verbatim rows or from
// run-length packets found through offset tables. A write checks kind and size, puts out a header
// and sends the planes one after another. Both directions invert the caller's flip and upper
// settings first and then ask vek_io::placed_row which image row a stored row belongs to, a
// negative answer meaning none. The path and descriptor entries hand the stream functions to
// shared vek_io routines.
const char* const kModule = "sgi_io";
const char* const kReadName = "vek_read_sgi_image_stream";
const char* const kWriteName = "vek_write_sgi_image_stream";
const char* const kHeaderMessage = "corrupted SGI file header (truncated file?)";
const char* const kTableMessage = "corrupted SGI file RLE offsets (truncated file?)";
const char* const kOverlapMessage =
    "an SGI run-length file whose rows overlap cannot be read from a stream that cannot seek";
constexpr uint32_t kHeaderBytes = 512;
constexpr uint16_t kMagic = 474;
// The header holds width and height in 16 bits each, so 65535 is the largest side it can state.
constexpr uint32_t kLargestSide = 65535;

// Looks at the first byte of a 16-bit 1 in memory: a little-endian machine stores 01 00 and gives
// false, a big-endian one stores 00 01 and gives true.
bool machine_is_big_endian() {
    const uint16_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first == 0;
}

// The header fields the reader uses, already in the machine's byte order once parse_header has
// filled them. A storage of 0 means verbatim rows and 1 run-length rows; any other value is
// refused when there are pixels to read.
struct SgiHeader {
    bool big_endian;
    uint8_t storage, bytes_per_channel;
    uint16_t dimension, width, height, channels;
    uint32_t colour_map;
};

// Returns 0 for a format SGI files cannot hold; check_channel turns that 0 into an error before
// the count is used as a step.
uint32_t channels_of(uint32_t format) {
    switch (format) {
    case VEK_FORMAT_GL: return 1;
    case VEK_FORMAT_RGB: return 3;
    case VEK_FORMAT_RGBA: return 4;
    default: return 0;
    }
}

// Anything but 1 and 3 comes out as RGBA, so the caller must have refused other counts first, as
// the stream reader does.
uint32_t format_of(uint32_t channels) {
    return channels == 1 ? VEK_FORMAT_GL : channels == 3 ? VEK_FORMAT_RGB : VEK_FORMAT_RGBA;
}

// The channel must exist in the image's format; errors under `name`.
bool check_channel(const Vek_Image* image, int32_t channel, const char* name, int bad_format_code) {
    const uint32_t channels = channels_of(image->format);
    if (channels == 0) {
        vek_err_raise(name, bad_format_code, kModule, __LINE__);
        return false;
    }
    // The sign is tested before the cast: -1 as uint32_t would be 4294967295, and the order keeps
    // the unsigned comparison to real channel numbers.
    if (channel < 0 || uint32_t(channel) >= channels) {
        vek_err_raise(name, VEK_ERR_ILLEGAL_TYPE, kModule, __LINE__);
        return false;
    }
    return true;
}

// Inline here: the per-sample loops below must not call out for every sample.
inline uint16_t swapped(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }

// Image rows of any stride, and scanlines handed in by callers, need not lie on 16-bit boundaries: samples move
// by bytes (plain loads and stores on the machines this runs on).
template <class T>
int scatter(const unsigned char* scanline, Vek_Image* image, int32_t channel, uint32_t row, bool swap) {
    // Distance in bytes between two samples of one channel. For 16-bit RGB it is 3 * 2 = 6, and
    // channel 2 starts at byte 4 of the row, so its samples lie at 4, 10, 16 and so on.
    const uint64_t step = uint64_t(channels_of(image->format)) * sizeof(T);
    unsigned char* to = image->rows[row] + uint64_t(channel) * sizeof(T);
    for (uint32_t x = 0; x < image->width; ++x, to += step) {
        T value = vek_detail::load<T>(scanline + uint64_t(x) * sizeof(T));
        // The swap is compiled for two-byte samples alone; for one-byte samples the flag has no
        // effect, so callers may pass it either way.
        if constexpr (sizeof(T) == 2) {
            if (swap) value = swapped(value);
        }
        vek_detail::store<T>(to, value);
    }
    return 1;
}

// The reverse of scatter: picks one channel out of an interleaved row and packs it tightly. The
// scanline must have room for width * sizeof(T) bytes, and the swap is made on the copy, so the
// image stays unchanged.
template <class T>
int gather(const Vek_Image* image, uint32_t row, int32_t channel, unsigned char* scanline, bool swap) {
    const uint64_t step = uint64_t(channels_of(image->format)) * sizeof(T);
    const unsigned char* from = image->rows[row] + uint64_t(channel) * sizeof(T);
    for (uint32_t x = 0; x < image->width; ++x, from += step) {
        T value = vek_detail::load<T>(from);
        if constexpr (sizeof(T) == 2) {
            if (swap) value = swapped(value);
        }
        vek_detail::store<T>(scanline + uint64_t(x) * sizeof(T), value);
    }
    return 1;
}

// Unpacks one stored row into one channel of the image row it belongs to. Each packet starts with
// a control sample of the row's own sample size, whose low 7 bits are a count: with bit 0x80 set,
// that many samples follow and are copied; without it, the one next sample is repeated. So 0x83 a
// b c gives a b c, and 0x05 v gives v five times.
template <class T>
int expand_row(const char* name, const void* data, uint32_t length, uint32_t stored_row, int32_t channel,
               Vek_Image* image, vek_io::RowWords words) {
    if (!check_channel(image, channel, name, VEK_ERR_ILLEGAL_IMAGE_FORMAT)) return 0;
    const int64_t row = vek_io::placed_row(words, uint32_t(vek_io::frame_height_of(words, image->height)), stored_row);
    // A row the image does not take counts as done, and its packets are not looked at.
    if (row < 0) return 1;
    const auto* samples = static_cast<const unsigned char*>(data);
    // The length is in bytes and is cut to whole samples: 7 bytes of 16-bit data give 3 samples,
    // and the odd byte is never read.
    const uint32_t n = length / sizeof(T);
    const uint32_t step = channels_of(image->format), width = image->width;
    unsigned char* to = image->rows[row] + uint64_t(channel) * sizeof(T);
    auto sample = [samples](uint32_t at) { return vek_detail::load<T>(samples + uint64_t(at) * sizeof(T)); };
    uint32_t x = 0;
    for (uint32_t pos = 0; pos < n;) {
        const uint32_t control = sample(pos++);
        const uint32_t count = control & 0x7F;
        if (count == 0) break;
        const uint32_t needed = (control & 0x80) ? count : 1;
        // Judged before anything is stored, so a packet cannot write past the row or read past its
        // data. Both differences are free of wraparound because x never exceeds width and pos
        // never exceeds n. With width 100 and x at 98, a count of 3 is refused.
        if (count > width - x || needed > n - pos) {
            vek_err_raise(name, VEK_ERR_FILE_DATA, kModule, __LINE__, "run-length packet out of the row");
            return 0;
        }
        for (uint32_t k = 0; k < count; ++k, ++x)
            vek_detail::store<T>(to + uint64_t(x) * step * sizeof(T), sample((control & 0x80) ? pos + k : pos));
        pos += needed;
    }
    // Packets that end (a count of 0, or the row's bytes) before the width give zeros for the rest of the row.
    for (; x < width; ++x) vek_detail::store<T>(to + uint64_t(x) * step * sizeof(T), T(0));
    return 1;
}

using vek_io::row_words;

// The two magic bytes settle the byte order, and the numbers after them are then read in that
// order. The bytes 02 80 are a width of 640 in a big-endian file; a little-endian one stores them
// as 80 02. False when neither order of the magic is found, the other fields then left unset.
bool parse_header(const unsigned char* b, SgiHeader* h) {
    if (b[0] == 0x01 && b[1] == 0xDA) {
        h->big_endian = true;
    } else if (b[0] == 0xDA && b[1] == 0x01) {
        h->big_endian = false;
    } else {
        return false;
    }
    auto number16 = [&](int at) {
        return h->big_endian ? uint16_t(b[at] << 8 | b[at + 1]) : uint16_t(b[at + 1] << 8 | b[at]);
    };
    h->storage = b[2];
    h->bytes_per_channel = b[3];
    h->dimension = number16(4);
    h->width = number16(6);
    h->height = number16(8);
    h->channels = number16(10);
    h->colour_map = h->big_endian ? uint32_t(b[104]) << 24 | b[105] << 16 | b[106] << 8 | b[107]
                                  : uint32_t(b[107]) << 24 | b[106] << 16 | b[105] << 8 | b[104];
    return true;
}

// A refusal: its error as the format has it, and its verdict (VEK_VERDICT_NONE for a control the file cannot
// meet); after a read that failed, that read's error and no verdict.
Vek_Image* fail(int code, const char* message, int line, int32_t verdict, const char* reason = nullptr) {
    vek_read_verdict_set(verdict, reason);
    vek_io::raise_refusal(kReadName, code, kModule, line, message);
    // Null whatever the error, so that a reader can return a refusal in one statement; the helpers
    // that return bool ignore it and return false themselves.
    return nullptr;
}

// Rows come plane by plane: all rows of channel 0, then all of channel 1, and so on. One scanline
// buffer serves them all, and the stream must stand just past the header.
bool read_verbatim(FILE* file, Vek_Image* image, const SgiHeader& h, const vek_io::RowWords& words, bool swap) {
    vek_io::ScratchBytes scanline;
    if (!scanline.allocate(uint64_t(h.width) * h.bytes_per_channel, false, kReadName, kModule, __LINE__)) return false;
    for (uint32_t c = 0; c < h.channels; ++c) {
        for (uint32_t j = 0; j < h.height; ++j) {
            if (!vek_io::read_exact(file, scanline.data(), scanline.size())) {
                fail(VEK_ERR_FILE_DATA, kHeaderMessage, __LINE__, VEK_VERDICT_TRUNCATED);
                return false;
            }
            const int64_t row = vek_io::placed_row(words, h.height, j);
            // Skipped only after its bytes were read: the stream has to move past a row the image
            // does not take, or the next row would be read from the wrong place.
            if (row < 0) continue;
            if (!convert_scanline(scanline.data(), image, int32_t(c), uint32_t(row), swap)) {
                vek_err_pass(kReadName, kModule, __LINE__);
                return false;
            }
        }
    }
    return true;
}

// Run-length rows. Every row's length is judged before any is read; then the rows are read in the order of their
// offsets (a sorted index: writers store them channel by channel or row by row), so that a stream that cannot seek
// (a pipe) reads forward as a file is read. The offsets count from the read's first byte, `start` in the stream
// (-1 where the stream cannot tell it), as every reader's offsets do (vek_io::skip_to). Rows of one offset and length
// share one read; through a pipe, a row that begins inside the one before it, or inside the header and tables, is
// refused in words.
bool read_run_length(FILE* file, long start, Vek_Image* image, const SgiHeader& h, const vek_io::RowWords& words) {
    // At most 65535 * 4 = 262140 for the channel counts the reader lets through, so the count fits
    // the 32-bit indexes and the int32_t arguments below.
    const uint64_t entries = uint64_t(h.height) * h.channels;
    vek_io::ScratchBytes start_table, length_table, order_table;
    if (!start_table.allocate(entries * 4, false, kReadName, kModule, __LINE__) ||
        !length_table.allocate(entries * 4, false, kReadName, kModule, __LINE__) ||
        !order_table.allocate(entries * 4, false, kReadName, kModule, __LINE__))
        return false;
    uint32_t* const starts = start_table.as<uint32_t>();
    uint32_t* const lengths = length_table.as<uint32_t>();
    // The offset and length tables belong to the header: a file cut inside them ends within it.
    if (!vek_io::read_exact(file, starts, entries * 4) || !vek_io::read_exact(file, lengths, entries * 4)) {
        fail(VEK_ERR_FILE_DATA, kTableMessage, __LINE__, VEK_VERDICT_TRUNCATED, vek_io::kEndsInHeader);
        return false;
    }
    // Worked out here and not taken from the caller: the tables are 32-bit numbers in the file's
    // byte order even where the samples are single bytes.
    const bool swap = h.big_endian != machine_is_big_endian();
    if (swap) {
        vek_swap_bytes_ui32_array(starts, int32_t(entries));
        vek_swap_bytes_ui32_array(lengths, int32_t(entries));
    }
    // The longest row accepted, which also sizes the one buffer all rows are read into. At width
    // 100 it is 410 bytes for one-byte samples and 820 for two-byte ones; a longer length in the
    // table is taken as damage before any row is read.
    const uint64_t buffer_bytes = (4 * uint64_t(h.width) + 10) * h.bytes_per_channel;
    for (uint64_t p = 0; p < entries; ++p) {
        if (lengths[p] > buffer_bytes || (h.bytes_per_channel == 2 && lengths[p] % 2 != 0)) {
            fail(VEK_ERR_FILE_DATA, kTableMessage, __LINE__, VEK_VERDICT_DAMAGED);
            return false;
        }
    }
    uint32_t* const order = order_table.as<uint32_t>();
    for (uint32_t p = 0; p < entries; ++p) order[p] = p;
    // Equal offsets are ordered by length, which puts rows sharing the same bytes side by side, so
    // that holding one block is enough to reuse it. The entry number settles full ties and makes
    // the order the same on each run.
    std::sort(order, order + entries, [starts, lengths](uint32_t a, uint32_t b) {
        return starts[a] != starts[b]     ? starts[a] < starts[b]
               : lengths[a] != lengths[b] ? lengths[a] < lengths[b]
                                          : a < b;
    });
    vek_io::ScratchBytes block; // 16-bit aligned for two-byte rows
    if (!block.allocate(buffer_bytes + 2, false, kReadName, kModule, __LINE__)) return false;
    uint16_t* const buffer = block.as<uint16_t>();
    const bool seekable = start >= 0;
    // The first row can begin right after the header and both tables. For 100 rows of RGB that is
    // 512 + 300 * 8 = 2912.
    uint64_t reached = kHeaderBytes + entries * 8; // bytes past the read's first byte
    int64_t held = -1;                             // the entry whose bytes the buffer holds
    for (uint64_t k = 0; k < entries; ++k) {
        const uint32_t p = order[k];
        // The tables list all rows of channel 0 first, then those of channel 1. With a height of
        // 100, entry 250 is row 50 of channel 2.
        const uint32_t stored_row = p % h.height, channel = p / h.height;
        const bool shared = held >= 0 && starts[held] == starts[p] && lengths[held] == lengths[p];
        // A row of length 0 needs no bytes, so its offset is not looked at; it goes straight to
        // the expansion, which fills it with zeros. The held block stays valid for later rows.
        if (lengths[p] > 0 && !shared) {
            if (!seekable && starts[p] < reached) {
                fail(VEK_ERR_FILE_DATA, kOverlapMessage, __LINE__, VEK_VERDICT_UNSUPPORTED, kOverlapMessage);
                return false;
            }
            // Rows that follow each other without a gap need no move. A row starting elsewhere is
            // reached from the current place, which may mean going back when the stream can seek
            // and rows overlap.
            if (starts[p] != reached && !vek_io::skip_to(file, start, reached, starts[p])) {
                fail(VEK_ERR_FILE_DATA, "corrupted SGI file (truncated file?)", __LINE__, VEK_VERDICT_TRUNCATED);
                return false;
            }
            if (!vek_io::read_exact(file, buffer, lengths[p])) {
                fail(VEK_ERR_FILE_DATA, kTableMessage, __LINE__, VEK_VERDICT_TRUNCATED);
                return false;
            }
            // Swapped once, right after the read. A later row that shares the block finds it in
            // machine order already; a second swap would undo the first.
            if (h.bytes_per_channel == 2 && swap) vek_swap_bytes_ui16_array(buffer, int32_t(lengths[p] / 2));
            reached = uint64_t(starts[p]) + lengths[p];
            held = p;
        }
        const int expanded =
            h.bytes_per_channel == 1
                ? bExpandRLEData8Bit(buffer, lengths[p], stored_row, int32_t(channel), image, words.flip,
                                     words.single, words.upper, words.whole)
                : bExpandRLEData16Bit(buffer, lengths[p], stored_row, int32_t(channel), image, words.flip,
                                      words.single, words.upper, words.whole);
        // The expansion has registered its own error, so this adds the verdict and passes that
        // error on under the reader's name.
        if (!expanded) {
            vek_read_verdict_set(VEK_VERDICT_DAMAGED, nullptr);
            vek_err_pass(kReadName, kModule, __LINE__);
            return false;
        }
    }
    return true;
}

// Keeps the low 16 bits only: 474 becomes 01 DA, but 65536 would become 00 00. Sides must
// therefore be checked against kLargestSide before they get here.
void big16(unsigned char* at, uint32_t value) {
    at[0] = uint8_t(value >> 8);
    at[1] = uint8_t(value);
}

// High half first, so 65535 is written as 00 00 FF FF.
void big32(unsigned char* at, uint32_t value) {
    big16(at, value >> 16);
    big16(at + 2, value);
}

// The header this writer gives an image; the frame height is the image's, or twice it for a field.
void make_header(const Vek_Image* image, uint32_t frame_height, unsigned char* b) {
    // Clears the whole block first, so the bytes not set below, the colour map number at 104 among
    // them, are zero and the reader accepts the result.
    std::memset(b, 0, kHeaderBytes);
    const uint32_t channels = channels_of(image->format);
    const bool two_bytes = image->type == VEK_TYPE_US;
    big16(b, kMagic);
    b[2] = 0;
    b[3] = two_bytes ? 2 : 1;
    // Two dimensions for grey and three for colour, the same pairing the reader insists on.
    big16(b + 4, channels == 1 ? 2 : 3);
    big16(b + 6, image->width);
    big16(b + 8, frame_height);
    big16(b + 10, channels);
    // The largest sample value the type can hold; the smallest, in the four bytes before it, stays
    // at the zero already there.
    big32(b + 16, two_bytes ? 65535 : 255);
}

// A field goes into an existing file only when it is a verbatim file of exactly this frame.
bool field_fits(FILE* file, const Vek_Image* image, const Vek_ImageWriteControl* control) {
    unsigned char existing[kHeaderBytes], ours[kHeaderBytes];
    // A file too short to hold a header cannot take the field.
    if (!vek_io::read_exact(file, existing, kHeaderBytes)) return false;
    const uint64_t frame_height = vek_io::frame_height_of(vek_io::write_words(control), image->height);
    make_header(image, uint32_t(frame_height), ours);
    const uint64_t pixel_bytes =
        frame_height * image->width * channels_of(image->format) * (image->type == VEK_TYPE_US ? 2 : 1);
    // The first 12 bytes cover magic, storage, sample size, dimension, width, height and channels;
    // later ones may differ. The size must match too: an 8-bit RGB frame of 640 by 480 has to be
    // 512 + 921600 = 922112 bytes long, so that stepping over the other field's rows lands on real
    // rows.
    return std::memcmp(existing, ours, 12) == 0 && vek_io::file_size(file) == int64_t(kHeaderBytes + pixel_bytes);
}

} // namespace

void vek_sgi_header_defaults(Vek_ImageFileHeader*, uint32_t, uint32_t) {}

// Accepts the same two magic orders as parse_header, and nothing shorter than 4 bytes.
int vek_sgi_magic_test(const unsigned char* bytes, uint32_t length) {
    return length >= 4 && ((bytes[0] == 0x01 && bytes[1] == 0xDA) || (bytes[0] == 0xDA && bytes[1] == 0x01));
}

// The image's type decides the sample size, so the scanline must hold width samples of that size.
// The row is not checked here: the caller has to keep it below the image's height. Returns 0 with
// an error for a channel the format lacks or another type.
int convert_scanline(const void* scanline, Vek_Image* image, int32_t channel, uint32_t row, int swap) {
    static const char* const kName = "convert_scanline";
    if (!check_channel(image, channel, kName, VEK_ERR_ILLEGAL_TYPE)) return 0;
    const unsigned char* bytes = static_cast<const unsigned char*>(scanline);
    if (image->type == VEK_TYPE_UC) return scatter<uint8_t>(bytes, image, channel, row, swap);
    if (image->type == VEK_TYPE_US) return scatter<uint16_t>(bytes, image, channel, row, swap);
    vek_err_raise(kName, VEK_ERR_ILLEGAL_IMAGE_TYPE, kModule, __LINE__);
    return 0;
}

// Takes the same preconditions as convert_scanline, with the scanline as the output; nothing is
// written to it when the channel or type is refused.
int convert_to_scanline(const Vek_Image* image, uint32_t row, int32_t channel, void* scanline, int swap) {
    static const char* const kName = "convert_to_scanline";
    if (!check_channel(image, channel, kName, VEK_ERR_ILLEGAL_TYPE)) return 0;
    unsigned char* bytes = static_cast<unsigned char*>(scanline);
    if (image->type == VEK_TYPE_UC) return gather<uint8_t>(image, row, channel, bytes, swap);
    if (image->type == VEK_TYPE_US) return gather<uint16_t>(image, row, channel, bytes, swap);
    vek_err_raise(kName, VEK_ERR_ILLEGAL_IMAGE_TYPE, kModule, __LINE__);
    return 0;
}

// The length counts bytes of packed data, and stored_row is the row's place in the file, not in
// the image; the four flags decide where it lands. Returns 1 also when the row falls outside the
// field wanted.
int bExpandRLEData8Bit(const void* data, uint32_t length, uint32_t stored_row, int32_t channel, Vek_Image* image,
                       int flip, int single_field, int upper_field, int whole_image) {
    return expand_row<uint8_t>("bExpandRLEData8Bit", data, length, stored_row, channel, image,
                               row_words(flip, single_field, upper_field, whole_image));
}

// Here the control values are 16-bit samples as well, and the data must already be in the
// machine's byte order, since no swap is made while unpacking.
int bExpandRLEData16Bit(const void* data, uint32_t length, uint32_t stored_row, int32_t channel, Vek_Image* image,
                        int flip, int single_field, int upper_field, int whole_image) {
    return expand_row<uint16_t>("bExpandRLEData16Bit", data, length, stored_row, channel, image,
                                row_words(flip, single_field, upper_field, whole_image));
}

// Checks run from the header outwards, and the image is shaped only after the cheap refusals, so a
// bad header or a stream known to be too short is turned away before the target is set up. Returns
// the image, VEK_HEADER_ONLY_RESULT when only the header was asked for, or null with the error
// registered.
Vek_Image* vek_read_sgi_image_stream(FILE* file, Vek_Image* image, const Vek_ImageReadControl* control,
                                     Vek_ImageHeaderInfo* info) {
    vek_read_verdict_begin();
    // Taken before the header is read, because the row offsets count from this place and the
    // stream need not begin with the SGI data.
    const long start = vek_io::tell_stream(file); // -1 where it cannot be told: the rows are then read forward
    unsigned char bytes[kHeaderBytes];
    SgiHeader h;
    if (!vek_io::read_exact(file, bytes, kHeaderBytes))
        return fail(VEK_ERR_FILE_DATA, kHeaderMessage, __LINE__, VEK_VERDICT_TRUNCATED, vek_io::kEndsInHeader);
    if (!parse_header(bytes, &h)) return fail(VEK_ERR_FILE_DATA, kHeaderMessage, __LINE__, VEK_VERDICT_DAMAGED);
    vek_io::FrameSizeProbe::note(h.width, h.height);
    if (h.channels != 1 && h.channels != 3 && h.channels != 4) {
        char why[96];
        std::snprintf(why, sizeof why, "SGI files of %u channels are not supported (1, 3 and 4 are)",
                      unsigned(h.channels));
        return fail(VEK_ERR_FILE_DATA, "z-size", __LINE__, VEK_VERDICT_UNSUPPORTED, why);
    }
    if (h.dimension != (h.channels == 1 ? 2 : 3))
        return fail(VEK_ERR_FILE_DATA, kHeaderMessage, __LINE__, VEK_VERDICT_DAMAGED);
    if (h.bytes_per_channel != 1 && h.bytes_per_channel != 2)
        return fail(VEK_ERR_FILE_DATA, "bpc", __LINE__, VEK_VERDICT_DAMAGED);
    if (h.colour_map != 0)
        return fail(VEK_ERR_FILE_DATA, "colourmap", __LINE__, VEK_VERDICT_UNSUPPORTED,
                    "colour-mapped SGI files are not supported (plain grey and colour are)");

    // Rows are stored bottom first: image row 0 stays the picture's top row, the upper field the one holding it.
    vek_io::RowWords words = vek_io::read_words(control);
    // Inverting both settings here lets the shared row placement work as for a file stored top
    // first. The writer makes the same inversion, so a picture written and read with the same
    // settings keeps its orientation.
    words.flip = !words.flip;
    words.upper = !words.upper;
    // A single field is half the frame's rows, which an odd height cannot give.
    if (words.single && h.height % 2 != 0) return fail(VEK_ERR_INCOMPATIBLE, "", __LINE__, VEK_VERDICT_NONE);
    const uint32_t format = format_of(h.channels);
    const uint32_t type = h.bytes_per_channel == 2 ? VEK_TYPE_US : VEK_TYPE_UC;
    const uint32_t delivered = vek_io::delivered_height(words, h.height);
    vek_io::report(info, VEK_SGI_FORMAT, h.width, delivered, format, type);
    if (vek_io::header_only(control)) return VEK_HEADER_ONLY_RESULT;

    // A picture with no width or no height skips the storage and length checks and the row
    // readers, and comes back as an empty image.
    const bool has_pixels = h.width != 0 && h.height != 0;
    if (has_pixels && h.storage > 1) return fail(VEK_ERR_ILLEGAL_TYPE, "", __LINE__, VEK_VERDICT_DAMAGED);
    // Widened to 64 bits before multiplying: 65535 * 65535 * 4 does not fit in 32.
    const uint64_t samples = uint64_t(h.width) * h.height * h.channels;
    if (has_pixels && h.storage == 0 && vek_io::stream_shorter_than(file, samples * h.bytes_per_channel))
        return fail(VEK_ERR_FILE_DATA, kHeaderMessage, __LINE__, VEK_VERDICT_TRUNCATED);
    if (has_pixels && h.storage == 1 && vek_io::stream_shorter_than(file, uint64_t(h.height) * h.channels * 8))
        return fail(VEK_ERR_FILE_DATA, kTableMessage, __LINE__, VEK_VERDICT_TRUNCATED, vek_io::kEndsInHeader);
    vek_io::ReadTarget target;
    if (!target.shape(image, format, type, delivered, h.width, words)) {
        vek_err_pass(kReadName, kModule, __LINE__, "setting up image");
        return nullptr;
    }
    if (has_pixels) {
        // One-byte samples have no byte order, so the swap is asked for two-byte files alone.
        const bool swap = h.bytes_per_channel == 2 && h.big_endian != machine_is_big_endian();
        const bool read = h.storage == 0 ? read_verbatim(file, target.image(), h, words, swap)
                                         : read_run_length(file, start, target.image(), h, words);
        if (!read) return nullptr;
    }
    // Reached once all rows are in; the failing paths above return without calling keep.
    return target.keep();
}

Vek_Image* vek_read_sgi_image(const char* path, Vek_Image* image, const Vek_ImageReadControl* control,
                              Vek_ImageHeaderInfo* info) {
    return vek_io::read_path(path, vek_read_sgi_image_stream, image, control, info, "vek_read_sgi_image", kModule);
}

namespace {

// Grey, RGB and RGBA of one or two bytes a channel.
constexpr vek_io::ImageKinds kTaken[] = {
    {vek_io::set_of({VEK_FORMAT_GL, VEK_FORMAT_RGB, VEK_FORMAT_RGBA}), vek_io::set_of({VEK_TYPE_UC, VEK_TYPE_US})}};

// With a null file this is a trial: it returns whether the image could be written, without
// registering an error of its own or writing anything. With a file it repeats the same checks, now
// with errors, and then writes from the stream's current place.
int write_sgi_stream(FILE* file, Vek_Image* image, int new_file, const Vek_ImageWriteControl* control) {
    vek_io::RowWords words = vek_io::write_words(control);
    words.flip = !words.flip;
    words.upper = !words.upper;
    if (!image || vek_io::kind_refusal(kTaken, image)) {
        if (file) vek_io::refuse_kind(kWriteName, VEK_ERR_INCOMPATIBLE, kModule, __LINE__, "SGI", kTaken, image);
        return 0;
    }
    const uint64_t frame_rows = vek_io::frame_height_of(words, image->height);
    // Larger sides would be written cut to their low 16 bits, a different picture.
    if (image->width > kLargestSide || frame_rows > kLargestSide) {
        if (file) vek_err_raise(kWriteName, VEK_ERR_INCOMPATIBLE, kModule, __LINE__, "image too large for an SGI file");
        return 0;
    }
    if (!file) return 1;
    if (vek_io::refuse_without_pixels(image, kWriteName, kModule, __LINE__)) return 0;
    const uint32_t frame_height = uint32_t(frame_rows);
    unsigned char header[kHeaderBytes];
    make_header(image, frame_height, header);
    if (!vek_io::write_exact(file, header, kHeaderBytes, kWriteName, kModule, __LINE__)) return 0;
    // An empty picture is complete with its header alone.
    if (image->width == 0 || image->height == 0) return 1;

    const uint64_t row_bytes = uint64_t(image->width) * (image->type == VEK_TYPE_US ? 2 : 1);
    // The row of zeros is allocated just for a single field going into a new file, where the other
    // field's rows need bytes to hold their place.
    vek_io::ScratchBytes scanline, zeros;
    if (!scanline.allocate(row_bytes, false, kWriteName, kModule, __LINE__) ||
        (words.single && new_file && !zeros.allocate(row_bytes, true, kWriteName, kModule, __LINE__)))
        return 0;
    // The file is big-endian, so samples are swapped on a little-endian machine; gather ignores
    // the flag for one-byte images.
    const bool swap = !machine_is_big_endian();
    for (uint32_t c = 0; c < channels_of(image->format); ++c) {
        for (uint32_t j = 0; j < frame_height; ++j) {
            // The loop runs over the rows of the whole frame, not the image's. For a field of 240
            // rows it makes 480 steps for each channel, and the half that belongs to the other
            // field gets a negative row.
            const int64_t row = vek_io::placed_row(words, frame_height, j);
            bool written;
            if (row >= 0) {
                convert_to_scanline(image, uint32_t(row), int32_t(c), scanline.data(), swap);
                written = vek_io::write_exact(file, scanline.data(), row_bytes, kWriteName, kModule, __LINE__);
            } else if (new_file) {
                written = vek_io::write_exact(file, zeros.data(), row_bytes, kWriteName, kModule, __LINE__);
            } else {
                // In an existing file the other field's row is stepped over, which leaves its
                // pixels as they are.
                written = vek_io::seek_written(file, int64_t(row_bytes), kWriteName, kModule, __LINE__);
            }
            if (!written) return 0;
        }
    }
    return 1;
}

} // namespace

int vek_write_sgi_image_stream(FILE* file, Vek_Image* image, int new_file, const Vek_ImageWriteControl* control) {
    return vek_io::write_stream(file, write_sgi_stream, image, new_file, control, kWriteName, kModule);
}

namespace {

// A field is rewritten in place into the frame its file holds.
constexpr vek_io::FieldInPlace kField = {vek_read_sgi_image_stream, vek_write_sgi_image_stream, field_fits};

} // namespace

// Hands over the reader, the writer and the fit test together in kField; the descriptor entry
// below differs in how the file is named and in the name its errors carry.
int vek_write_sgi_image(const char* path, Vek_Image* image, const Vek_ImageWriteControl* control) {
    return vek_io::write_file_field(vek_io::WrittenFile::at_path(path), kField, image, control,
                                    "vek_write_sgi_image", kModule);
}

int vek_write_sgi_image_fd(int fd, const char* name, Vek_Image* image, const Vek_ImageWriteControl* control) {
    return vek_io::write_file_field(vek_io::WrittenFile::of_descriptor(fd, name), kField, image, control,
                                    "vek_write_sgi_image_fd", kModule);
}
