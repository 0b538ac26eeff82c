// What the PPM, PGM and PBM modules share.
#include "vekmath/image/io/pnm_detail.h"

#include <cstring>

#include "vekmath/common/vek_err.h"

namespace vek_pnm {

namespace {
bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n'; }
} // namespace

bool HeaderTokens::read_line() {
    // Lines of any length are read whole, so a long comment never leaks into the tokens.
    line_.clear();
    position_ = 0;
    int c;
    while ((c = std::fgetc(file_)) != EOF) {
        line_.push_back(char(c));
        if (c == '\n') return true;
    }
    return !line_.empty();
}

void HeaderTokens::take_rest_of_line() {
    if (!read_line()) line_.clear();
}

bool HeaderTokens::next(std::string* token) {
    for (;;) {
        while (position_ < line_.size() && is_separator(line_[position_])) ++position_;
        if (position_ < line_.size()) {
            const size_t start = position_;
            while (position_ < line_.size() && !is_separator(line_[position_])) ++position_;
            token->assign(line_, start, position_ - start);
            return true;
        }
        do {
            if (!read_line()) {
                vek_err_raise(name_, VEK_ERR_FILE_DATA, module_, __LINE__, "reading line");
                return false;
            }
        } while (line_[0] == '#');
    }
}

bool parse_size(const std::string& token, uint32_t* value) {
    uint64_t number = 0;
    for (char c : token) {
        if (c < '0' || c > '9') break;
        number = number * 10 + uint64_t(c - '0');
        if (number > INT32_MAX) return false;
    }
    if (!token.empty() && (token[0] == '-' || token[0] == '+')) return false;
    *value = uint32_t(number);
    return true;
}

bool read_magic(FILE* file, const char* magic, size_t length) {
    char read[4] = {0, 0, 0, 0};
    size_t n = 0;
    while (n < length) {
        const int c = std::fgetc(file);
        if (c == EOF) break;
        read[n++] = char(c);
        if (c == '\n') break;
    }
    return n == length && std::memcmp(read, magic, length) == 0;
}

bool place_byte_rows(FILE* file, Vek_Image* image, const vek_io::RowWords& words, uint32_t frame_height,
                     uint64_t row_bytes) {
    for (uint32_t i = 0; i < frame_height; ++i) {
        const int64_t row = vek_io::placed_row(words, frame_height, i);
        if (row < 0) {
            if (std::fseek(file, long(row_bytes), SEEK_CUR) != 0) return false;
        } else if (!vek_io::read_exact(file, image->rows[row], row_bytes)) {
            return false;
        }
    }
    return true;
}

bool write_byte_rows(FILE* file, const Vek_Image* image, bool flip, uint64_t row_bytes, const char* name,
                     const char* module) {
    if (!flip && image->stride == row_bytes)
        return vek_io::write_exact(file, image->rows[0], row_bytes * image->height, name, module, __LINE__);
    for (uint32_t i = 0; i < image->height; ++i) {
        const uint32_t row = flip ? image->height - 1 - i : i;
        if (!vek_io::write_exact(file, image->rows[row], row_bytes, name, module, __LINE__)) return false;
    }
    return true;
}

bool write_header(FILE* file, const char* magic, const Vek_Image* image, const char* maxval, const char* name,
                  const char* module) {
    if (std::fprintf(file, "%s\n#Constructed by Vekmath\n%u %u\n%s", magic, unsigned(image->width), unsigned(image->height),
                     maxval) >= 0)
        return true;
    vek_err_raise(name, VEK_ERR_WRITE, module, __LINE__, "short write");
    return false;
}

} // namespace vek_pnm
