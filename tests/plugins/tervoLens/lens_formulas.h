// The render tests' lens: its parameters as the effect takes them, its focal lengths and centre in pixels by the
// render's formulas, and the lens formulas of docs/lenshost.md "Lens models" in double precision, solved where
// they give a point only implicitly: the radial ones on the branch where r_d still grows, Anamorphic by Newton.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace effect_test {

using Params = std::vector<std::pair<std::string, std::string>>;

// A lens as the effect's parameters set it: the type's menu text and the values.
struct LensSettings {
    const char* type = "2-Parameter";
    double focal = 25, cx = 0.5, cy = 0.5, k1 = 0, k2 = 0, cxx = 0, cxy = 0, cyx = 0, cyy = 0, filmWidth = 36,
           filmHeight = 20.25;
};

inline std::string numberText(double v) {
    char s[32];
    std::snprintf(s, sizeof s, "%.17g", v);
    return s;
}

// The parameters of a lens for one operation, at comp size or under "Footage size" with a 96 x 72 footage.
inline Params paramsOf(const LensSettings& l, bool apply, bool footage = false) {
    return {{"Type", l.type},
            {"FocalDistance", numberText(l.focal)},
            {"ImageCentreX", numberText(l.cx)},
            {"ImageCentreY", numberText(l.cy)},
            {"RadialK1", numberText(l.k1)},
            {"RadialK2", numberText(l.k2)},
            {"CXX", numberText(l.cxx)},
            {"CXY", numberText(l.cxy)},
            {"CYX", numberText(l.cyx)},
            {"CYY", numberText(l.cyy)},
            {"FilmBackWidth", numberText(l.filmWidth)},
            {"FilmBackHeight", numberText(l.filmHeight)},
            {"Operation", apply ? "Apply distortion" : "Remove distortion"},
            {"Footage width", "96"},
            {"Footage height", "72"},
            {"Size mode", footage ? "Footage size" : "Comp size"}};
}

inline double f32(double v) { return double(float(v)); }

// Focal lengths, centre and depth in pixels of a lens on a W x H frame, as the camera definition forms them
// from the single-precision parameters; `scale` multiplies the focal distance ("Footage size").
struct LensGeometry {
    double fx, fy, x0, y0, zh;
};
inline LensGeometry geometryOf(const LensSettings& l, int32_t width, int32_t height, float scale = 1.0f) {
    const double w = width, h = height;
    const double fbw = f32(l.filmWidth), fbh = f32(l.filmHeight);
    const double fx = double(float(l.focal) * scale) * w / fbw;
    return {fx, fx * (fbw / fbh * h / w), f32(l.cx) * w, h * f32(l.cy), w * 0.5};
}

// The formulas in focal lengths, the coefficients as the effect's single-precision parameters hold them.
// `distort` takes an undistorted point to its distorted one and `undistort` back; each is false where the lens
// has no such point.
class LensFormula {
public:
    explicit LensFormula(const LensSettings& l)
        : k1_(f32(l.k1)), k2_(std::string(l.type) == "2-Parameter" ? f32(l.k2) : 0), cxx_(f32(l.cxx)), cxy_(f32(l.cxy)),
          cyx_(f32(l.cyx)), cyy_(f32(l.cyy)), inverse_(std::string(l.type) == "1-Parameter Inv"),
          anamorphic_(std::string(l.type) == "Anamorphic") {
        // Where r_d stops growing, 5 K2 s^2 + 3 K1 s + 1 = 0 with s = r^2: the 2-Parameter formula holds up to
        // it; without K2 a negative K1 is followed up to 0.9025 of that s and along the tangent line beyond.
        if (k2_ != 0) {
            const double a = 5 * k2_, b = 3 * k1_, disc = b * b - 4 * a;
            if (disc >= 0) {
                const double q = -0.5 * (b + std::copysign(std::sqrt(disc), b));
                for (const double s : {q / a, 1 / q})
                    if (s > 0 && (limit_ == 0 || std::sqrt(s) < limit_)) limit_ = std::sqrt(s);
            }
            flat_ = limit_ != 0;
        } else if (k1_ < 0) {
            limit_ = std::sqrt(0.9025 / (3 * -k1_));
        }
    }

    bool distort(double x, double y, double* ox, double* oy) const {
        if (anamorphic_) {
            anamorphic(x, y, ox, oy);
            return true;
        }
        return inverse_ ? scaled(x, y, solveRadius(std::hypot(x, y)), ox, oy)
                        : scaled(x, y, explicitRadius(std::hypot(x, y)), ox, oy);
    }
    // `start`, where given, is where Anamorphic's Newton starts (else at the distorted point).
    bool undistort(double x, double y, double* ox, double* oy, const double* start = nullptr) const {
        if (anamorphic_) return anamorphicPoint(x, y, start ? start[0] : x, start ? start[1] : y, ox, oy);
        // 1-Parameter Inv evaluates its formula at any radius, past its fold too.
        return inverse_ ? scaled(x, y, polynomial(std::hypot(x, y)), ox, oy)
                        : scaled(x, y, solveRadius(std::hypot(x, y)), ox, oy);
    }

    // The radial formula's r_d of r_u (r_u of r_d for 1-Parameter Inv) as the lens follows it, and its slope.
    double explicitRadius(double r) const {
        if (limit_ != 0 && r > limit_) return flat_ ? polynomial(limit_) : polynomial(limit_) + 0.0975 * (r - limit_);
        return polynomial(r);
    }
    double slope(double r) const {
        if (limit_ != 0 && r > limit_) return flat_ ? 0 : 0.0975;
        const double s = r * r;
        return 1 + s * (3 * k1_ + s * 5 * k2_);
    }
    // r with explicitRadius(r) = t on the growing branch, by bisection; NaN where the formula has none.
    double solveRadius(double t) const {
        double hi = limit_;
        if (flat_ && t > polynomial(limit_)) return NAN;
        if (hi == 0 || t > polynomial(limit_))
            for (hi = std::max(t, 1.0); explicitRadius(hi) < t; hi *= 2) {}
        double lo = 0;
        for (int i = 0; i < 200 && lo < hi; ++i) {
            const double mid = 0.5 * (lo + hi);
            if (mid == lo || mid == hi) break;
            (explicitRadius(mid) < t ? lo : hi) = mid;
        }
        return 0.5 * (lo + hi);
    }

    // The Anamorphic formula's Jacobian at (x, y), rows x then y.
    void anamorphicJacobian(double x, double y, double j[4]) const {
        const double a = x * x, b = y * y;
        j[0] = 1 + 3 * cxx_ * a + cxy_ * b, j[1] = 2 * cxy_ * x * y;
        j[2] = 2 * cyx_ * x * y, j[3] = 1 + cyx_ * a + 3 * cyy_ * b;
    }

private:
    void anamorphic(double x, double y, double* ox, double* oy) const {
        *ox = x * (1 + cxx_ * x * x + cxy_ * y * y);
        *oy = y * (1 + cyx_ * x * x + cyy_ * y * y);
    }
    double polynomial(double r) const {
        const double s = r * r;
        return r * (1 + s * (k1_ + s * k2_));
    }
    static bool scaled(double x, double y, double radius, double* ox, double* oy) {
        if (radius != radius) return false;
        const double r = std::hypot(x, y), f = r > 0 ? radius / r : 1;
        *ox = x * f;
        *oy = y * f;
        return true;
    }
    // Newton's method with its step halved until the residual falls, from (u, v); a point counts where the
    // residual comes within 1e-12 focal lengths, on the distorted point's side of the centre in both axes, where
    // the formula keeps the plane's orientation.
    bool anamorphicPoint(double x, double y, double u, double v, double* ox, double* oy) const {
        auto residual = [&](double p, double q) {
            double fx, fy;
            anamorphic(p, q, &fx, &fy);
            return std::make_pair(fx - x, fy - y);
        };
        auto size = [](const std::pair<double, double>& e) { return std::hypot(e.first, e.second); };
        auto e = residual(u, v);
        double j[4];
        for (int n = 0; n < 60 && size(e) > 1e-15; ++n) {
            anamorphicJacobian(u, v, j);
            const double det = j[0] * j[3] - j[1] * j[2];
            if (!(std::fabs(det) > 0)) break;
            const double du = (j[3] * e.first - j[1] * e.second) / det, dv = (j[0] * e.second - j[2] * e.first) / det;
            double part = 1;
            bool fell = false;
            for (int h = 0; h < 40 && !fell; ++h, part *= 0.5) {
                const auto t = residual(u - part * du, v - part * dv);
                if (size(t) < size(e)) { u -= part * du, v -= part * dv, e = t, fell = true; }
            }
            if (!fell) break;
        }
        anamorphicJacobian(u, v, j);
        if (!(size(e) < 1e-12) || u * x < 0 || v * y < 0 || !(j[0] * j[3] - j[1] * j[2] > 0)) return false;
        *ox = u;
        *oy = v;
        return true;
    }

    double k1_, k2_, cxx_, cxy_, cyx_, cyy_;
    bool inverse_, anamorphic_;
    double limit_ = 0;  // r_u up to which the radial polynomial holds; 0: no limit
    bool flat_ = false; // beyond the limit r_d stays at the limit's (2-Parameter), else grows 0.0975 as fast
};

} // namespace effect_test
