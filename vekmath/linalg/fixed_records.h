// Fixed-size vectors and matrices: plain records of doubles and their single-precision twins (suffix _f).
// Matrices are stored in row order; packed records hold the lower triangle row by row, (i, j) at j + i(i + 1)/2.
#pragma once

#include <cstddef>

struct Vek_Vector2 { double x, y; };
struct Vek_Vector3 { double x, y, z; };
struct Vek_Matrix22 { double xx, xy, yx, yy; };
struct Vek_Matrix23 { double xx, xy, xz, yx, yy, yz; };
struct Vek_Matrix33 { double xx, xy, xz, yx, yy, yz, zx, zy, zz; };
struct Vek_SquMatrix22 { double xx, yx, yy; };
struct Vek_SquMatrix33 { double xx, yx, yy, zx, zy, zz; };

struct Vek_Vector2_f { float x, y; };
struct Vek_Vector3_f { float x, y, z; };
struct Vek_Matrix22_f { float xx, xy, yx, yy; };
struct Vek_Matrix23_f { float xx, xy, xz, yx, yy, yz; };
struct Vek_Matrix33_f { float xx, xy, xz, yx, yy, yz, zx, zy, zz; };
struct Vek_SquMatrix22_f { float xx, yx, yy; };
struct Vek_SquMatrix33_f { float xx, yx, yy, zx, zy, zz; };

// The records are read and written element by element in storage order (file form, packing): no padding anywhere.
#define VEK_FIXED_RECORD_LAYOUT(R, S, n, last) \
    static_assert(sizeof(R) == (n) * sizeof(S), #R " holds exactly its elements"); \
    static_assert(offsetof(R, last) == ((n) - 1) * sizeof(S), #R " stores its elements in order");
VEK_FIXED_RECORD_LAYOUT(Vek_Vector2, double, 2, y)
VEK_FIXED_RECORD_LAYOUT(Vek_Vector3, double, 3, z)
VEK_FIXED_RECORD_LAYOUT(Vek_Matrix22, double, 4, yy)
VEK_FIXED_RECORD_LAYOUT(Vek_Matrix23, double, 6, yz)
VEK_FIXED_RECORD_LAYOUT(Vek_Matrix33, double, 9, zz)
VEK_FIXED_RECORD_LAYOUT(Vek_SquMatrix22, double, 3, yy)
VEK_FIXED_RECORD_LAYOUT(Vek_SquMatrix33, double, 6, zz)
VEK_FIXED_RECORD_LAYOUT(Vek_Vector2_f, float, 2, y)
VEK_FIXED_RECORD_LAYOUT(Vek_Vector3_f, float, 3, z)
VEK_FIXED_RECORD_LAYOUT(Vek_Matrix22_f, float, 4, yy)
VEK_FIXED_RECORD_LAYOUT(Vek_Matrix23_f, float, 6, yz)
VEK_FIXED_RECORD_LAYOUT(Vek_Matrix33_f, float, 9, zz)
VEK_FIXED_RECORD_LAYOUT(Vek_SquMatrix22_f, float, 3, yy)
VEK_FIXED_RECORD_LAYOUT(Vek_SquMatrix33_f, float, 6, zz)
#undef VEK_FIXED_RECORD_LAYOUT
