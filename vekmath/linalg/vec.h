// 2- and 3-vectors of doubles and floats: arithmetic, dot and cross products, one-line text form and the
// little-endian file form. Every named function comes from the name table VEK_VEC_NAMES.
#pragma once

#include <cstdint>
#include <cstdio>

#include "vekmath/linalg/fixed_generic.h"
#include "vekmath/linalg/fixed_records.h"

namespace vek_fixed {

// One line: indentation, the prefix with ": ", the elements separated by single spaces, a line end.
template <class V> int print_vector_text(FILE* stream, const V& v, const char* prefix, int indent, const char* format) {
    // A null stream is refused before anything is written. The vector comes by reference, so the
    // named wrappers, which pass *v, need a non-null v even when the stream is null.
    if (!stream) return 0;
    // Held until the return, so every number below is written under it; scan_vector_impl opens the
    // same scope around its fscanf, which keeps writer and reader agreed on the decimal point.
    CLocaleScope c_numbers;
    write_indent(stream, indent);
    // A null prefix prints as empty, but the colon is still written because the reader is given
    // ':' as the end of the prefix.
    std::fprintf(stream, "%s: ", prefix ? prefix : "");
    VEK_FIXED_UNROLL for (int k = 0; k < Traits<V>::count; ++k) {
        // The space goes before each element but the first, so none trails the last number. The
        // reader takes exactly one character after the numbers as the line end; a trailing space
        // would be taken instead and leave the newline for the next read. With "%g", prefix "v"
        // and elements 1 and 2.5, the text after the indentation is "v: 1 2.5".
        if (k > 0) std::fputc(' ', stream);
        // The format is used once per element and must consume exactly one double, for float
        // vectors too. Its precision decides what survives a round trip: 17 significant digits
        // keep a double, 9 keep a float.
        std::fprintf(stream, format, double(at(v, k)));
    }
    std::fputc('\n', stream);
    return 1;
}

// Reads what print_vector_text writes: the prefix up to its colon, then the numbers and the one line end
// after them, so the next line is left whole.
int scan_vector_text(FILE* stream, double* const* places, int count, char* prefix, int size, const char* name,
                     const char* module);
// Separate from the double overload because fscanf must match the pointer type: "%f" stores a
// float, "%lf" a double. The element type of places selects the overload.
int scan_vector_text(FILE* stream, float* const* places, int count, char* prefix, int size, const char* name,
                     const char* module);

// Returns 1 when all elements were converted; otherwise 0, after raising an error under name. The
// numbers go straight into *v, so a failure part way keeps those already read: "v: 1 x" read into
// a 3-vector sets the first element to 1 and leaves the other two as they were.
template <class V> int scan_vector(FILE* stream, V* v, char* prefix, int size, const char* name) {
    ScalarOf<V>* places[Traits<V>::count];
    VEK_FIXED_UNROLL for (int k = 0; k < Traits<V>::count; ++k) places[k] = &at(*v, k);
    return scan_vector_text(stream, places, Traits<V>::count, prefix, size, name, shape_module<V, Reading::general>());
}

// Right-handed: (1,0,0) with (0,1,0) gives (0,0,1), and swapping the operands flips the sign. The
// result is a new record, so the caller may assign it over p or q.
template <class V> inline V vec3_cross(const V& p, const V& q) {
    return V{p.y * q.z - p.z * q.y, p.z * q.x - p.x * q.z, p.x * q.y - p.y * q.x};
}

} // namespace vek_fixed

// Families of the vectors alone; R is the vector record.
#define VEK_FIXED_DECL_vec_fprint(R, name) \
    int name(FILE* stream, const R* v, const char* prefix, int indent, const char* format);
#define VEK_FIXED_DEF_vec_fprint(R, name)                                                      \
    int name(FILE* stream, const R* v, const char* prefix, int indent, const char* format) {   \
        return vek_fixed::print_vector_text(stream, *v, prefix, indent, format);               \
    }
#define VEK_FIXED_DECL_vec_print(R, name) int name(const R* v, const char* prefix, int indent, const char* format);
#define VEK_FIXED_DEF_vec_print(R, name)                                                       \
    int name(const R* v, const char* prefix, int indent, const char* format) {                 \
        return vek_fixed::print_vector_text(stdout, *v, prefix, indent, format);               \
    }
#define VEK_FIXED_DECL_vec_fscanf(R, name) int name(FILE* stream, R* v, char* prefix, int size);
// #name turns the generated function's own name into the string handed to the error report, so a
// failed read is reported under the function that was called, such as vek_vec2_fscanf.
#define VEK_FIXED_DEF_vec_fscanf(R, name)                                                                              \
    int name(FILE* stream, R* v, char* prefix, int size) {                                                             \
        return vek_fixed::scan_vector(stream, v, prefix, size, #name);                                                 \
    }
#define VEK_FIXED_DECL_vec2_fill(R, name) \
    inline R name(VEK_FIXED_S(R) x, VEK_FIXED_S(R) y) { return R{x, y}; }
// Empty because the inline body already stands in the declaration; the macro must still exist,
// since vec.cpp expands the whole name table a second time for definitions.
#define VEK_FIXED_DEF_vec2_fill(R, name)
#define VEK_FIXED_DECL_vec3_fill(R, name) \
    inline R name(VEK_FIXED_S(R) x, VEK_FIXED_S(R) y, VEK_FIXED_S(R) z) { return R{x, y, z}; }
#define VEK_FIXED_DEF_vec3_fill(R, name)
#define VEK_FIXED_DECL_vec3_cross(R, name)                                                                             \
    inline R name(const R* p, const R* q) { return vek_fixed::vec3_cross(*p, *q); }
#define VEK_FIXED_DEF_vec3_cross(R, name)
// Drops z; the result has the scalar type of R, so precision is kept.
#define VEK_FIXED_DECL_vec3_get_v2(R, name) \
    inline vek_fixed::Vec<VEK_FIXED_S(R), 2> name(const R* p) { return {p->x, p->y}; }
#define VEK_FIXED_DEF_vec3_get_v2(R, name)
// The counterpart of vec3_get_v2: {1, 2} with z = 3 gives {1, 2, 3}. The 2-vector must have the
// same precision as R.
#define VEK_FIXED_DECL_vec3_set_parts(R, name) \
    inline R name(const vek_fixed::Vec<VEK_FIXED_S(R), 2>* v, VEK_FIXED_S(R) z) { return R{v->x, v->y, z}; }
#define VEK_FIXED_DEF_vec3_set_parts(R, name)

// Both sizes of one generic operation: X(family, Vek_Vector2, 2-name, Vek_Vector2_f, 2f-name) then the same for 3.
#define VEK_VEC_BOTH(X, family, op)                                                       \
    X(family, Vek_Vector2, vek_vec2_##op, Vek_Vector2_f, vek_vec2f_##op)                  \
    X(family, Vek_Vector3, vek_vec3_##op, Vek_Vector3_f, vek_vec3f_##op)

// The name table of the vectors: rows X(family, DoubleRecord, double_name, FloatRecord, float_name).
#define VEK_VEC_NAMES(X)                                                                           \
    VEK_VEC_BOTH(X, vec_fprint, fprint)                                                           \
    VEK_VEC_BOTH(X, vec_print, print)                                                             \
    VEK_VEC_BOTH(X, fwrite, fwrite)                                                               \
    VEK_VEC_BOTH(X, fread, fread)                                                                 \
    VEK_VEC_BOTH(X, zero, zero_s)                                                                 \
    VEK_VEC_BOTH(X, copy, copy_s)                                                                 \
    VEK_VEC_BOTH(X, scale, scale_s)                                                               \
    VEK_VEC_BOTH(X, divide, divide_s)                                                             \
    VEK_VEC_BOTH(X, negate, negate_s)                                                             \
    VEK_VEC_BOTH(X, unit_q, unit_q)                                                               \
    VEK_VEC_BOTH(X, unit_s, unit_s)                                                               \
    VEK_VEC_BOTH(X, add, add_s)                                                                   \
    VEK_VEC_BOTH(X, sub, sub_s)                                                                   \
    VEK_VEC_BOTH(X, dot, dot_s)                                                                   \
    VEK_VEC_BOTH(X, sumsqr, sumsqr_s)                                                             \
    VEK_VEC_BOTH(X, vec_fscanf, fscanf)                                                           \
    X(vec2_fill, Vek_Vector2, vek_vec2_fill_s, Vek_Vector2_f, vek_vec2f_fill_s)                    \
    X(vec3_fill, Vek_Vector3, vek_vec3_fill_s, Vek_Vector3_f, vek_vec3f_fill_s)                    \
    X(vec3_cross, Vek_Vector3, vek_vec3_cross_s, Vek_Vector3_f, vek_vec3f_cross_s)                 \
    X(vec3_get_v2, Vek_Vector3, vek_vec3_get_v2_s, Vek_Vector3_f, vek_vec3f_get_v2_s)              \
    X(vec3_set_parts, Vek_Vector3, vek_vec3_set_parts_s, Vek_Vector3_f, vek_vec3f_set_parts_s)

// Must come after the family macros above, which are expanded here. A new row in the table is
// picked up both here and in vec.cpp; a new family needs its DECL and its DEF macro.
VEK_VEC_NAMES(VEK_FIXED_DECLARE)
