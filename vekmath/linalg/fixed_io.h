// Text and file forms shared by every fixed-size vector and matrix: the "C"-locale scope, the prefix-line
// reader, the matrix text printer and reader, and the little-endian file form (word, then the elements).
#pragma once

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <locale.h>

namespace vek_fixed {

// Switches the calling thread to the "C" locale for the life of the object, so numbers are always printed
// and scanned with '.' whatever the process locale.
class CLocaleScope {
public:
    CLocaleScope();
    ~CLocaleScope();
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous_;
};

// How reading a prefix ended.
enum class PrefixStatus {
    ok,              // the prefix was read (or a size of 0 or less read none)
    end_before_text, // the stream ended before any character other than a space
    end_in_prefix,   // the stream ended before the terminator, within size - 1 characters
    end_in_skip      // the stream ended while the rest of an over-long prefix was being dropped
};

// Skips space characters (only ' '), puts the first other character back, then reads the prefix up to the
// terminator (consumed, not stored), taking at most size - 1 characters; when those run out first, the rest
// up to and including the terminator is dropped. With a buffer the characters are stored and a zero byte
// ends them; a null buffer discards them. A size of 0 or less reads no prefix and writes nothing into the
// buffer. A null stream counts as one that has ended.
PrefixStatus read_prefix(FILE* stream, char* buffer, int size, int terminator);

// Writes `indent` spaces (none when it is 0 or negative).
void write_indent(FILE* stream, int indent);

// The common matrix text form: indentation and prefix ("%s\n"), then per row the indentation and, for each
// element, a space and the element through `format`. `values` holds rows * cols elements in row order.
// Returns 1 (0 only for a null stream, which receives nothing).
int print_matrix_text(FILE* stream, const char* prefix, int indent, const char* format, const double* values,
                      int rows, int cols);

// Reads what print_matrix_text writes: prefix line (terminator '\n', only a stream that ends before any
// non-space counts as failure), then the rows with "\n%lf%lf[%lf]\n", "%lf..\n" and a last "%lf.." without
// the newline ("%f" for floats), then drops one character. `places` holds rows * cols destinations in row
// order; a null place reads its number and drops it. A stream that ends early or fewer numbers than
// rows * cols clear the trace and register VEK_ERR_FILE_DATA under `name`; numbers converted before stay.
int read_matrix_text(FILE* stream, char* prefix, int size, double* const* places, int rows, int cols,
                     const char* name, const char* module);
int read_matrix_text(FILE* stream, char* prefix, int size, float* const* places, int rows, int cols,
                     const char* name, const char* module);

// The file form: the caller's 32-bit word, then `count` elements, all little-endian. A failed transfer
// (registered by the little-endian routine) gets VEK_ERR_FILE_DATA under `name` on top, trace kept; the
// elements are not transferred when the word failed. A null word pointer reads the word and drops it.
int write_file_form(FILE* stream, uint32_t word, const double* elements, int count, const char* name,
                    const char* module);
int write_file_form(FILE* stream, uint32_t word, const float* elements, int count, const char* name,
                    const char* module);
int read_file_form(FILE* stream, uint32_t* word, double* elements, int count, const char* name,
                   const char* module);
int read_file_form(FILE* stream, uint32_t* word, float* elements, int count, const char* name,
                   const char* module);

// Registration names and module of the generic operations.
constexpr const char* kMatWriteName = "VEK_MAT_FWRITE";
constexpr const char* kMatReadName = "VEK_MAT_FREAD";
constexpr const char* kMatUnitName = "VEK_MAT_UNIT_Q";
constexpr const char* kMatModule = "vekmath/linalg/matrixf_noc";
constexpr const char* kVecWriteName = "VEK_VEC_FWRITE";
constexpr const char* kVecReadName = "VEK_VEC_FREAD";
constexpr const char* kVecUnitName = "VEK_VEC_UNIT_Q";
constexpr const char* kVecModule = "vekmath/linalg/vectorf_noc";

} // namespace vek_fixed
