// What the general vector, matrix and square-matrix templates share: the registered names and source modules
// of each precision (Names<T>, the double ones in general_names.h), error helpers, allocation of records and
// blocks, and the pieces of the text and file forms.
#pragma once

#include <climits>
#include <cstdint>
#include <cstdio>

#include "vekmath/common/endian_io.h"
#include "vekmath/common/vek_alloc.h"
#include "vekmath/common/vek_err.h"
#include "vekmath/linalg/general_records.h"

namespace vek_gen {

// Registered names and modules of one precision; specialised in general_names.h.
template <class T> struct Names;

// The number field of a registration is an int: larger byte counts are clamped.
inline int clamp_number(uint64_t v) { return v > uint64_t(INT_MAX) ? INT_MAX : int(v); }

inline void raise(const char* name, int code, const char* module, int line, const char* message = "",
                  uint64_t number = 0) {
    vek_err_raise(name, code, module, line, message, clamp_number(number));
}
inline void pass(const char* name, const char* module, int line, const char* message = "") {
    vek_err_pass(name, module, line, message);
}

// A block of `count` scalars, or null (also when the byte count overflows).
template <class T> T* alloc_block(uint64_t count) {
    if (count > SIZE_MAX / sizeof(T)) return nullptr;
    return static_cast<T*>(vek_alloc(size_t(count) * sizeof(T)));
}

// Scalar scan conversions of the text forms.
template <class T> struct ScanFormat;
template <> struct ScanFormat<double> { static constexpr const char* element = "%lf"; };
template <> struct ScanFormat<float> { static constexpr const char* element = "%f"; };

// The little-endian element transfers of each precision.
inline int write_scalars(FILE* f, const double* e, uint64_t n) { return vek_fwrite_lendian_f64(f, e, n); }
inline int write_scalars(FILE* f, const float* e, uint64_t n) { return vek_fwrite_lendian_f32(f, e, n); }
inline int read_scalars(FILE* f, double* e, uint64_t n) { return vek_fread_lendian_f64(f, e, n); }
inline int read_scalars(FILE* f, float* e, uint64_t n) { return vek_fread_lendian_f32(f, e, n); }

// Bytes between the position and the end of a seekable stream; -1 when it cannot seek.
int64_t bytes_left(FILE* stream);

// Whether `count` items of `item_bytes` each can still come from the stream (always true when it cannot
// seek: the read itself then finds the end).
inline bool fits_rest(FILE* stream, uint64_t count, uint64_t item_bytes) {
    const int64_t left = bytes_left(stream);
    return left < 0 || (item_bytes == 0 ? true : count <= uint64_t(left) / item_bytes);
}

// The prefix of the text forms: skips spaces (end of file there gives false), steps back one character,
// reads up to size - 1 characters stopping at '(' or end of file, storing them when a buffer is given; the
// last stored character (the space before the bracket) becomes the terminating zero. When the limit was
// reached the rest up to and including '(' is skipped. A buffer of size <= 0 receives nothing.
bool read_text_prefix(FILE* stream, char* buffer, int size);

// Writes `indent` spaces.
void write_spaces(FILE* stream, int indent);

} // namespace vek_gen
