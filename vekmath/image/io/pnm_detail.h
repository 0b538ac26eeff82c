// What the PPM, PGM and PBM modules share: the header token reader, the size parser, and the placing and
// writing of byte rows and one-bit rows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "vekmath/image/io/image_file_detail.h"

namespace vek_pnm {

// The header token reader of one read: it holds the current header line, and nothing outlives the read.
class HeaderTokens {
public:
    HeaderTokens(FILE* file, const char* name, const char* module) : file_(file), name_(name), module_(module) {}
    // Takes the rest of the current line as the header line (the text that follows a PGM or PBM magic).
    void take_rest_of_line();
    // The next token; false at the end of the file (VEK_ERR_FILE_DATA "reading line").
    bool next(std::string* token);

private:
    bool read_line();
    FILE* file_;
    const char* name_;
    const char* module_;
    std::string line_;
    size_t position_ = 0;
};

// A header number as the format's writers and other tools write it: its leading digits (none gives 0, and a
// carriage return after them is ignored). A sign, or a value above INT32_MAX, is refused.
bool parse_size(const std::string& token, uint32_t* value);

// Reads the magic: `length` characters at most, stopping after a newline; true when they equal `magic`.
bool read_magic(FILE* file, const char* magic, size_t length);

// Places stored rows of `row_bytes` bytes straight into the image rows (8-bit PPM and PGM).
// False on a short read or a failed skip, with nothing registered.
bool place_byte_rows(FILE* file, Vek_Image* image, const vek_io::RowWords& words, uint32_t frame_height,
                     uint64_t row_bytes);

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

// Prints a header; VEK_ERR_WRITE under `name` when it cannot be written.
bool write_header(FILE* file, const char* magic, const Vek_Image* image, const char* maxval, const char* name,
                  const char* module);

} // namespace vek_pnm
