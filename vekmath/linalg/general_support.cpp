// The text and file helpers shared by the general vectors, matrices and square matrices, and the eigen
// solver's sweep-limit switch for tests.
#include "vekmath/linalg/general_support.h"

#include <cinttypes>

#include "vekmath/linalg/symmetric_eigen_impl.h"
#include "vekmath/linalg/vec_gen_impl.h"

namespace vek_gen {

namespace detail {
int eigen_sweep_limit_override = -1;
}

int64_t bytes_left(FILE* stream) {
    const long here = std::ftell(stream);
    // A result of -1 means the length is unknown; fits_rest then answers true and leaves the check
    // to the read.
    if (here < 0 || std::fseek(stream, 0, SEEK_END) != 0) return -1;
    const long end = std::ftell(stream);
    // Undoes the seek to the end, so that the caller reads on from where it was.
    std::fseek(stream, here, SEEK_SET);
    return end < here ? 0 : int64_t(end - here);
}

bool read_text_prefix(FILE* stream, char* buffer, int size) {
    int c;
    do c = std::fgetc(stream);
    while (c == ' ');
    if (c == EOF) return false;
    std::ungetc(c, stream);
    const bool store = buffer && size > 0;
    const int limit = size > 0 ? size - 1 : 0;
    int stored = 0, taken = 0;
    // The limit is tested before a character is read, so taken == limit below means that the
    // bracket has not been consumed yet.
    while (taken < limit && (c = std::fgetc(stream)) != EOF && c != '(') {
        if (store) buffer[stored++] = char(c);
        ++taken;
    }
    // With size 8, "ab (" stores "ab " and ends as "ab"; with size 4, "abcdef (" stores "abc" and
    // also ends as "ab".
    if (store) buffer[stored > 0 ? stored - 1 : 0] = '\0';
    if (taken == limit)
        while ((c = std::fgetc(stream)) != EOF && c != '(') {
        }
    return true;
}

void write_spaces(FILE* stream, int indent) {
    for (int k = 0; k < indent; ++k) std::fputc(' ', stream);
}

bool scan_size(FILE* stream, const char* tail, uint64_t* value) {
    char format[48];
    std::snprintf(format, sizeof format, "%%lld%s", tail);
    long long v = -1;
    // Scanned as signed, so that "-3" is refused here instead of wrapping to a huge unsigned size.
    if (std::fscanf(stream, format, &v) != 1 || v < 0 || uint64_t(v) > kMaxDimension) return false;
    *value = uint64_t(v);
    return true;
}

// `format` must hold two %lld conversions; both outputs stay untouched unless both numbers are in
// range.
bool scan_two_sizes(FILE* stream, const char* format, uint64_t* first, uint64_t* second) {
    long long a = -1, b = -1;
    if (std::fscanf(stream, format, &a, &b) != 2 || a < 0 || b < 0 || uint64_t(a) > kMaxDimension ||
        uint64_t(b) > kMaxDimension)
        return false;
    *first = uint64_t(a);
    *second = uint64_t(b);
    return true;
}

} // namespace vek_gen
