// What the PPM, PGM and PBM modules share.
#include "vekmath/image/io/pnm_detail.h"

#include <cstring>

#include "vekmath/common/vek_err.h"
#include "vekmath/image/io/read_verdict.h"
#include "vekmath/image/io/written_stream.h"

namespace vek_pnm {

namespace {

// An explicit list keeps the answer independent of the locale, as isspace would not be; EOF is not
// in it, so a loop that skips whitespace cannot run past the end.
bool is_whitespace(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Reads a comment's text up to its line end (CR or LF); the line end, or EOF, is returned.
int skip_comment(FILE* file) {
    int c;
    do c = std::fgetc(file);
    while (c != EOF && c != '\n' && c != '\r');
    return c;
}

// The header came to an end: the file ends within it, or a read failed (noted, and no verdict).
void note_header_cut(FILE* file) {
    if (vek_io::stream_ended(file)) vek_read_verdict_set(VEK_VERDICT_TRUNCATED, vek_io::kEndsInHeader);
}

// What became of one number: stored; cut off by the file's end or a failed read; or not a usable
// number. The caller's value is written in the first case only.
enum class Number { read, ended, junk };

Number read_number(FILE* file, uint32_t* value) {
    int c = std::fgetc(file);
    for (;;) {
        // The comment is skipped before the EOF test because skip_comment may itself return EOF.
        // Otherwise it returns a line end, which counts as whitespace, so the loop goes on to the
        // next byte and several comments in a row are passed over.
        if (c == '#') c = skip_comment(file);
        if (c == EOF) {
            note_header_cut(file);
            return Number::ended;
        }
        if (!is_whitespace(c)) break;
        c = std::fgetc(file);
    }
    if (c < '0' || c > '9') {
        std::ungetc(c, file); // the numbers after this one stop here too
        return Number::junk;
    }
    uint64_t number = 0;
    for (; c >= '0' && c <= '9'; c = std::fgetc(file)) {
        number = number * 10 + uint64_t(c - '0');
        // Tested after each digit, so the product above stays far inside 64 bits however many
        // digits follow. 2147483647 passes and 2147483648 is junk at its tenth digit. Digits left
        // unread are taken up by the next call, which does no harm since the header has already
        // failed.
        if (number > INT32_MAX) return Number::junk;
    }
    // The byte after the digits is consumed; a comment there ends at its line end, which takes that place. A number
    // the file's end cuts off may have lost digits ("25" of "255"), as netpbm's tools judge it: the header is cut.
    if (c == '#') c = skip_comment(file);
    if (c == EOF) {
        note_header_cut(file);
        return Number::ended;
    }
    *value = uint32_t(number);
    return Number::read;
}

} // namespace

bool read_header_numbers(FILE* file, uint32_t* const* values, size_t count, const char* name, const char* module) {
    bool all = true;
    for (size_t k = 0; k < count; ++k) {
        // No early exit: in a file that ends after the width, both the height and the maxval come
        // back as ended, and each registers its own error when a name is given.
        const Number got = read_number(file, values[k]);
        if (got == Number::ended && name)
            vek_io::raise_refusal(name, VEK_ERR_FILE_DATA, module, __LINE__, "reading line");
        all = all && got == Number::read;
    }
    // Reached for cut headers as well as for junk, so the outcome promised in the header file
    // depends on a truncated verdict from note_header_cut outlasting this call.
    if (!all) vek_read_verdict_set(VEK_VERDICT_DAMAGED, nullptr);
    return all;
}

// The plain kinds lie three below the binary ones, so '6' looks for "P3". The length is tested
// first, which keeps the three byte reads within the buffer.
bool plain_text_magic(const unsigned char* bytes, uint32_t length, char binary) {
    return length >= 3 && bytes[0] == 'P' && bytes[1] == binary - 3 && is_whitespace(bytes[2]);
}

void refuse_plain_text() {
    vek_read_verdict_set(VEK_VERDICT_UNSUPPORTED,
                         "plain-text netpbm files (P1, P2, P3) are not supported (binary P4, P5 and P6 are)");
}

int read_binary_magic(FILE* file) {
    const int first = std::fgetc(file);
    const int second = first == 'P' ? std::fgetc(file) : EOF;
    // The character code is returned, not the digit's value, so a match can never be confused with
    // the 0 that means refusal.
    if (first == 'P' && second >= '4' && second <= '6') return second;
    if (first == 'P' && second >= '1' && second <= '3') refuse_plain_text();
    else if (first == EOF || (first == 'P' && second == EOF)) note_header_cut(file);
    else vek_read_verdict_set(VEK_VERDICT_DAMAGED, nullptr);
    return 0;
}

bool read_magic(FILE* file, const char* magic) {
    const int kind = read_binary_magic(file);
    if (kind == magic[1]) return true;
    // A kind of 0 already has its verdict from read_binary_magic; only a valid magic of another
    // kind, such as P5 where P6 is wanted, still needs one.
    if (kind != 0) vek_read_verdict_set(VEK_VERDICT_DAMAGED, nullptr);
    return false;
}

bool place_byte_rows(FILE* file, Vek_Image* image, const vek_io::RowWords& words, uint32_t frame_height,
                     uint64_t row_bytes, const uint8_t* scale) {
    for (uint32_t i = 0; i < frame_height; ++i) {
        const int64_t row = vek_io::placed_row(words, frame_height, i);
        // A negative row is a stored row that the image does not take. Its bytes still have to be
        // passed over, or the next row would be read from the wrong place.
        if (row < 0) {
            if (!vek_io::skip_forward(file, row_bytes)) return false;
            continue;
        }
        unsigned char* to = image->rows[row];
        if (!vek_io::read_exact(file, to, row_bytes)) return false;
        // Scaling is done in place once the whole row is in. Any byte value may occur, so the
        // table needs all 256 entries.
        if (scale)
            for (uint64_t k = 0; k < row_bytes; ++k) to[k] = scale[to[k]];
    }
    return true;
}

bool write_byte_rows(FILE* file, const Vek_Image* image, bool flip, uint64_t row_bytes, const char* name,
                     const char* module) {
    // A stride equal to the row's bytes means no padding between rows, so one write covers them
    // all. rows[0] is used without a look at the height, so callers must deal with empty images
    // first.
    if (!flip && image->stride == row_bytes)
        return vek_io::write_exact(file, image->rows[0], row_bytes * image->height, name, module, __LINE__);
    for (uint32_t i = 0; i < image->height; ++i) {
        // With flip and a height of 4, stored rows 0 to 3 come from image rows 3, 2, 1 and 0.
        const uint32_t row = flip ? image->height - 1 - i : i;
        if (!vek_io::write_exact(file, image->rows[row], row_bytes, name, module, __LINE__)) return false;
    }
    return true;
}

bool write_opens(FILE* file, const Vek_Image* image, bool single_field, vek_io::TakenKinds taken,
                 const char* file_kind, const char* name, const char* module) {
    if (file && single_field) vek_err_raise(name, VEK_ERR_INCOMPATIBLE, module, __LINE__);
    if (vek_io::kind_refusal(taken, image)) {
        if (file) vek_io::refuse_kind(name, VEK_ERR_INCOMPATIBLE, module, __LINE__, file_kind, taken, image);
        return false;
    }
    return !file || !vek_io::refuse_without_pixels(image, name, module, __LINE__);
}

bool write_header(FILE* file, const char* magic, const Vek_Image* image, const char* maxval, const char* name,
                  const char* module) {
    char header[96];
    // The maxval text brings its own newline; when it is empty, the newline after the height ends
    // the header. With "P6", "255\n" and two ten-digit sides the text is 53 characters, well
    // within the buffer.
    const int length = std::snprintf(header, sizeof header, "%s\n#Constructed by Vekmath\n%u %u\n%s", magic,
                                     unsigned(image->width), unsigned(image->height), maxval);
    if (vek_io::put_bytes(file, header, size_t(length))) return true;
    vek_err_raise(name, VEK_ERR_WRITE, module, __LINE__, "short write");
    return false;
}

} // namespace vek_pnm
