// The ST-map lookup: the four map pixels around an image position, their weights and values in image
// coordinates, in the precision of the camera that reads them.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "vekmath/image/image_defs.h"

namespace vek_st_map_detail {

// The corner index floor(m - 1/2) of a map position, when it and the next index fit 32 bits (a position that
// is not a number fits nowhere). In single precision the difference is formed in float and widened.
template <class Real> inline bool corner_index(Real m, int32_t* index) {
    const double f = std::floor(double(m - Real(0.5)));
    if (!(f >= double(INT32_MIN) && f <= double(INT32_MAX) - 1)) return false;
    *index = int32_t(f);
    return true;
}

// Map element e of a pixel as an image coordinate, scale being 2 x0 (for s) or 2 y0 (for t): us elements are
// fractions of 65535 (product first); d elements in a single-precision camera are scaled in double.
template <class Real, class Element> inline Real map_value(Real scale, Element e) {
    if constexpr (std::is_same_v<Element, uint16_t>) {
        return scale * Real(e) / Real(65535);
    } else if constexpr (std::is_same_v<Real, float> && std::is_same_v<Element, double>) {
        return float(double(scale) * e);
    } else {
        return scale * Real(e);
    }
}

template <class Real> struct MapLookup {
    Real mx, my;         // the map position
    bool indexed;        // both corner indices fit 32 bits
    bool complete;       // all four corners lie inside the map
    Real wx[2], wy[2];   // weights of columns i0, i0 + 1 and rows j0, j0 + 1
    Real s[2][2], t[2][2]; // corner values [row][column]; (0, 0) for a corner outside

    // Sum over rows (outer) and columns (inner) of wx wy V, from 0.
    Real interpolated_s() const { return interpolate(s); }
    Real interpolated_t() const { return interpolate(t); }
    Real interpolate(const Real (&v)[2][2]) const {
        Real sum = 0;
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c) sum = sum + wx[c] * wy[r] * v[r][c];
        return sum;
    }
    // Derivatives of the interpolation with respect to the image position; the weights' derivatives are -1, +1.
    void derivatives(Real* sx, Real* sy, Real* tx, Real* ty) const {
        const Real dw[2] = {-1, 1};
        Real a = 0, b = 0, c = 0, d = 0;
        for (int r = 0; r < 2; ++r)
            for (int k = 0; k < 2; ++k) {
                a = a + dw[k] * wy[r] * s[r][k];
                c = c + dw[k] * wy[r] * t[r][k];
                b = b + wx[k] * dw[r] * s[r][k];
                d = d + wx[k] * dw[r] * t[r][k];
            }
        *sx = a, *sy = b, *tx = c, *ty = d;
    }
};

// Reads the two used elements of map pixel (i, j).
template <class Real, class Element>
inline void read_pixel(const Vek_Image& map, int64_t i, int64_t j, Real scale_s, Real scale_t, Real* s, Real* t) {
    Element e[2];
    std::memcpy(e, map.rows[j] + uint64_t(i) * 3 * sizeof(Element), sizeof e);
    *s = map_value<Real>(scale_s, e[0]);
    *t = map_value<Real>(scale_t, e[1]);
}

// The lookup of image position (X, Y) in the map, shifted to map coordinates by (shift_x, shift_y).
template <class Camera, class Real>
inline MapLookup<Real> look_up(const Camera& c, const Vek_Image& map, Real X, Real Y, Real shift_x, Real shift_y) {
    MapLookup<Real> m{};
    m.mx = X + shift_x;
    m.my = Y + shift_y;
    int32_t i0 = 0, j0 = 0;
    m.indexed = corner_index(m.mx, &i0) && corner_index(m.my, &j0);
    if (!m.indexed) return m;
    const int64_t i1 = int64_t(i0) + 1, j1 = int64_t(j0) + 1;
    m.wx[0] = Real(i1) - m.mx + Real(0.5);
    m.wx[1] = 1 - m.wx[0];
    m.wy[0] = Real(j1) - m.my + Real(0.5);
    m.wy[1] = 1 - m.wy[0];
    const Real scale_s = 2 * c.x0, scale_t = 2 * c.y0;
    m.complete = true;
    for (int r = 0; r < 2; ++r) {
        const int64_t j = r == 0 ? j0 : j1;
        for (int k = 0; k < 2; ++k) {
            const int64_t i = k == 0 ? i0 : i1;
            if (j < 0 || j >= int64_t(map.height) || i < 0 || i >= int64_t(map.width)) {
                m.complete = false;
                continue;
            }
            switch (map.type) {
            case VEK_TYPE_US: read_pixel<Real, uint16_t>(map, i, j, scale_s, scale_t, &m.s[r][k], &m.t[r][k]); break;
            case VEK_TYPE_F: read_pixel<Real, float>(map, i, j, scale_s, scale_t, &m.s[r][k], &m.t[r][k]); break;
            default: read_pixel<Real, double>(map, i, j, scale_s, scale_t, &m.s[r][k], &m.t[r][k]); break;
            }
        }
    }
    return m;
}

} // namespace vek_st_map_detail
