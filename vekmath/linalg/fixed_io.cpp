// Text and file forms shared by the fixed-size vectors and matrices.
#include "vekmath/linalg/fixed_io.h"

#include <cstring>

#include "vekmath/common/endian_io.h"
#include "vekmath/common/vek_err.h"

namespace vek_fixed {

namespace {

// Created once and never freed: every scope of every thread shares it.
locale_t c_locale() {
    // Initialization of the static runs once even when several threads arrive together. If
    // newlocale fails, the zero is kept and returned on every later call, and CLocaleScope then
    // leaves the locale as it was.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}

// One row's scan format: "\n" before the first row, "\n" after every row but the last; `conversion` per
// element ("%lf" or "%f").
void row_format(char* out, int row, int rows, int cols, const char* conversion) {
    // strcat needs a terminated string to append to. The longest result is "\n%lf%lf%lf\n", 12
    // bytes with its zero, which fits the caller's 24. In a scan format "\n" matches a run of any
    // white space, so it also absorbs the next row's indentation.
    out[0] = '\0';
    if (row == 0) std::strcat(out, "\n");
    for (int c = 0; c < cols; ++c) std::strcat(out, conversion);
    if (row + 1 < rows) std::strcat(out, "\n");
}

template <typename T>
int read_matrix_text_impl(FILE* stream, char* prefix, int size, T* const* places, int rows, int cols,
                          const char* name, const char* module, const char* conversion) {
    // The common text form has two or three columns; anything else is not a layout the printer writes.
    const bool layout_ok = rows >= 1 && rows <= 3 && cols >= 2 && cols <= 3;
    // The layout is tested first, so a rejected one consumes nothing from the stream. A null
    // stream stops here too, because read_prefix reports it as ended. The other end statuses pass
    // on purpose: the scans then convert too little and the count below fails.
    if (!layout_ok || read_prefix(stream, prefix, size, '\n') == PrefixStatus::end_before_text) {
        vek_err_raise(name, VEK_ERR_FILE_DATA, module, __LINE__);
        return 0;
    }
    // One slot per column gives fscanf a valid target wherever the caller passed a null place.
    T dropped[3];
    int converted = 0;
    {
        // The inner block restores the thread's locale before any error is raised.
        CLocaleScope c_numbers;
        for (int r = 0; r < rows; ++r) {
            T* p[3];
            for (int c = 0; c < cols; ++c) p[c] = places[r * cols + c] ? places[r * cols + c] : &dropped[c];
            char format[24];
            row_format(format, r, rows, cols, conversion);
            // A character that is no number stays in the stream and stops the later rows as well:
            // for a 2x2 matrix, "1 x" then "3 4" yields 1 and 0, so 1 of 4 converted.
            const int got = cols == 2 ? std::fscanf(stream, format, p[0], p[1])
                                      : std::fscanf(stream, format, p[0], p[1], p[2]);
            if (got > 0) converted += got; // EOF (-1) converted nothing
        }
    }
    std::fgetc(stream); // the line end after the last row
    if (converted < rows * cols) {
        vek_err_raise(name, VEK_ERR_FILE_DATA, module, __LINE__);
        return 0;
    }
    return 1;
}

// The little-endian element transfers of each precision.
bool write_elements(FILE* stream, const double* e, int count) {
    return vek_fwrite_lendian_f64(stream, e, uint64_t(count));
}
bool write_elements(FILE* stream, const float* e, int count) {
    return vek_fwrite_lendian_f32(stream, e, uint64_t(count));
}
bool read_elements(FILE* stream, double* e, int count) { return vek_fread_lendian_f64(stream, e, uint64_t(count)); }
bool read_elements(FILE* stream, float* e, int count) { return vek_fread_lendian_f32(stream, e, uint64_t(count)); }

template <typename T>
int write_file_form_impl(FILE* stream, uint32_t word, const T* elements, int count, const char* name,
                         const char* module) {
    // The && keeps the elements from being written after a failed word.
    if (vek_fwrite_lendian_ui32(stream, &word, 1) && write_elements(stream, elements, count)) return 1;
    vek_err_register(name, VEK_ERR_FILE_DATA, module, __LINE__, "", 0);
    return 0;
}

template <typename T>
int read_file_form_impl(FILE* stream, uint32_t* word, T* elements, int count, const char* name,
                        const char* module) {
    uint32_t dropped = 0;
    // When only the elements fail, the caller's word may already have been overwritten although 0
    // is returned.
    if (vek_fread_lendian_ui32(stream, word ? word : &dropped, 1) && read_elements(stream, elements, count)) return 1;
    vek_err_register(name, VEK_ERR_FILE_DATA, module, __LINE__, "", 0);
    return 0;
}

} // namespace

CLocaleScope::CLocaleScope() : previous_(locale_t(0)) {
    // previous_ stays zero if there is no "C" locale to switch to, and the destructor then
    // restores nothing.
    if (locale_t c = c_locale()) previous_ = uselocale(c);
}

CLocaleScope::~CLocaleScope() {
    // uselocale acts on the calling thread only, so a scope must end on the thread that began it.
    // Nested scopes unwind in reverse order.
    if (previous_) uselocale(previous_);
}

PrefixStatus read_prefix(FILE* stream, char* buffer, int size, int terminator) {
    if (!stream) return PrefixStatus::end_before_text;
    // An int, so that EOF stays distinct from every character value.
    int c;
    do {
        c = std::fgetc(stream);
    } while (c == ' ');
    if (c == EOF) return PrefixStatus::end_before_text;
    std::ungetc(c, stream); // the prefix starts with this character
    if (size <= 0) return PrefixStatus::ok; // no room even for the terminating zero: store nothing

    int stored = 0;
    bool terminated = false;
    // stored advances even with a null buffer, so the stream position afterwards doesn't depend on
    // it. With size 4, "abcdef\n" stores "abc" and leaves the rest to the skip loop below.
    while (stored < size - 1) {
        c = std::fgetc(stream);
        if (c == EOF) {
            if (buffer) buffer[stored] = '\0';
            return PrefixStatus::end_in_prefix;
        }
        if (c == terminator) {
            terminated = true;
            break;
        }
        if (buffer) buffer[stored] = char(c);
        ++stored;
    }
    if (buffer) buffer[stored] = '\0';
    // A prefix of exactly size - 1 characters also gets here, since its terminator is still
    // unread; the loop then takes just that one character.
    if (!terminated) {
        do {
            c = std::fgetc(stream);
        } while (c != EOF && c != terminator);
        if (c == EOF) return PrefixStatus::end_in_skip;
    }
    return PrefixStatus::ok;
}

void write_indent(FILE* stream, int indent) {
    for (int n = 0; n < indent; ++n) std::fputc(' ', stream);
}

int print_matrix_text(FILE* stream, const char* prefix, int indent, const char* format, const double* values,
                      int rows, int cols) {
    if (!stream) return 0;
    CLocaleScope c_numbers;
    write_indent(stream, indent);
    // A null prefix still produces a line, which read_matrix_text expects before the rows.
    std::fprintf(stream, "%s\n", prefix ? prefix : "");
    for (int r = 0; r < rows; ++r) {
        write_indent(stream, indent);
        for (int c = 0; c < cols; ++c) {
            // This space separates the numbers for the scan. With indent 2, a row of 1 and 2 under
            // "%g" becomes three spaces, "1", a space and "2".
            std::fputc(' ', stream);
            std::fprintf(stream, format, values[r * cols + c]);
        }
        std::fputc('\n', stream);
    }
    return 1;
}

int read_matrix_text(FILE* stream, char* prefix, int size, double* const* places, int rows, int cols,
                     const char* name, const char* module) {
    // The conversion must match the element type, because fscanf writes through the pointer by it:
    // "%lf" stores a double, "%f" a float.
    return read_matrix_text_impl(stream, prefix, size, places, rows, cols, name, module, "%lf");
}

int read_matrix_text(FILE* stream, char* prefix, int size, float* const* places, int rows, int cols,
                     const char* name, const char* module) {
    return read_matrix_text_impl(stream, prefix, size, places, rows, cols, name, module, "%f");
}

int write_file_form(FILE* stream, uint32_t word, const double* elements, int count, const char* name,
                    const char* module) {
    return write_file_form_impl(stream, word, elements, count, name, module);
}

int write_file_form(FILE* stream, uint32_t word, const float* elements, int count, const char* name,
                    const char* module) {
    return write_file_form_impl(stream, word, elements, count, name, module);
}

// Neither count nor precision is stored in the stream, so both must match the write: nine doubles
// take 4 + 72 = 76 bytes, nine floats 4 + 36 = 40.
int read_file_form(FILE* stream, uint32_t* word, double* elements, int count, const char* name,
                   const char* module) {
    return read_file_form_impl(stream, word, elements, count, name, module);
}

int read_file_form(FILE* stream, uint32_t* word, float* elements, int count, const char* name,
                   const char* module) {
    return read_file_form_impl(stream, word, elements, count, name, module);
}

} // namespace vek_fixed
