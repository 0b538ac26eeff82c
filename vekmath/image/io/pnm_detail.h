// What the PPM, PGM and PBM modules share: the magic and header reader, and the placing and writing of byte
// rows and one-bit rows.
#pragma once

#include <cstdint>
#include <cstdio>

#include "vekmath/image/io/image_file_detail.h"
#include "vekmath/image/io/image_kinds.h"

namespace vek_pnm {

// Reads the header numbers after the magic, as netpbm reads them: before each number any whitespace (space, tab,
// CR, LF, VT, FF) and comments ('#' to the next CR or LF); then its decimal digits and the one byte after them,
// which is consumed. After the last number that byte is the header's last: the raster follows it. A comment
// right after the digits ends the number, and its line end is that byte; a number the file ends in, or a comment
// after it, is cut off (its digits may not all be there), as a file that ends before it is. Every number is asked
// for even after one fails; each that the end of the file cuts off registers VEK_ERR_FILE_DATA "reading line" under
// `name` (nothing with a null name). True when all were read; a sign, other text where a number belongs, or a
// value above INT32_MAX is a false with nothing registered. A false records the read's verdict: truncated where
// the file ended, else damaged; a read that failed leaves none, and registers VEK_ERR_READ for "reading line".
bool read_header_numbers(FILE* file, uint32_t* const* values, size_t count, const char* name, const char* module);

// Reads the magic: its second byte ('4', '5' or '6') where it is a binary netpbm one, else 0 and the read's verdict:
// a plain-text netpbm magic (P1, P2, P3) is a kind refused in words (refuse_plain_text), a file that ends first
// truncated, anything else damaged (a read that failed leaves none). The second byte is read only after a 'P'.
int read_binary_magic(FILE* file);

// Reads the magic as read_binary_magic does; true when it equals `magic` ("P4", "P5" or "P6"). Another binary
// netpbm magic is damaged.
bool read_magic(FILE* file, const char* magic);

// Whether the first bytes begin the plain-text counterpart of the binary kind `binary` ('4' for P1, '5' for P2, '6'
// for P3), its magic followed by whitespace: a file detection hands to that kind's reader, which refuses it in words.
bool plain_text_magic(const unsigned char* bytes, uint32_t length, char binary);

// Records the refusal of a plain-text netpbm file as the read's verdict, in the words every netpbm reader gives.
void refuse_plain_text();

// Places stored rows of `row_bytes` bytes straight into the image rows (8-bit PPM and PGM); with `scale`, each
// placed byte b becomes scale[b] (samples of a smaller maxval). False on a short read or a failed skip, with
// nothing registered (a read that failed is noted).
bool place_byte_rows(FILE* file, Vek_Image* image, const vek_io::RowWords& words, uint32_t frame_height,
                     uint64_t row_bytes, const uint8_t* scale = nullptr);


// Sets bit x of a one-bit image row.
inline void set_bit(Vek_Image* image, uint32_t row, uint32_t x) {
    reinterpret_cast<uint32_t*>(image->rows[row])[x >> 5] |= uint32_t(1) << (x & 31);
}
inline bool get_bit(const Vek_Image* image, uint32_t row, uint32_t x) {
    return (reinterpret_cast<const uint32_t*>(image->rows[row])[x >> 5] >> (x & 31)) & 1;
}

// Writes the image's byte rows (stored row i from image row i, or h-1-i with flip); one write for a
// contiguous image without flip. False with VEK_ERR_WRITE registered under `name` on a short write.
bool write_byte_rows(FILE* file, const Vek_Image* image, bool flip, uint64_t row_bytes, const char* name,
                     const char* module);

// The checks every PNM writer opens with. A field asked for is registered as VEK_ERR_INCOMPATIBLE, and the write
// goes on with the image as the whole frame: the format holds no fields. An image of a kind not among `taken` is
// refused, in words naming the `file_kind` file, and registered only where a file is given; with a file, an image
// of non-zero size without pixels is refused too. True when the writer goes on: to answer a query, or to write.
bool write_opens(FILE* file, const Vek_Image* image, bool single_field, vek_io::TakenKinds taken,
                 const char* file_kind, const char* name, const char* module);

// Prints a header; VEK_ERR_WRITE under `name` when it cannot be written.
bool write_header(FILE* file, const char* magic, const Vek_Image* image, const char* maxval, const char* name,
                  const char* module);

} // namespace vek_pnm
