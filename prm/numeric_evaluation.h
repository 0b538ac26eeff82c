// The built-in interpolation and extrapolation of numeric parameters, in double with the operations in a fixed
// order, and the conversions between double and each numeric value type.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include <QVector>

#include "prm/cuberoots.h"
#include "prm/interpolation.h"

namespace Prm {
namespace numeric {

// Conversion of a computed double to the value type: unchanged, rounded to float, or truncated toward zero.
// NaN gives 0 for unsigned int and values beyond its range saturate: no conversion it cannot hold is made.
inline double toValue(double value, double*) { return value; }
inline float toValue(double value, float*) { return float(value); }
inline unsigned int toValue(double value, unsigned int*)
{
    if (std::isnan(value) || value <= 0.0)
        return 0u;
    if (value >= 4294967295.0)
        return 4294967295u;
    return static_cast<unsigned int>(value);
}
template <typename T> T convert(double value) { return toValue(value, static_cast<T*>(nullptr)); }

// The difference of two values as a signed number, taken in the value type's own precision.
inline double difference(double from, double to) { return to - from; }
inline double difference(float from, float to) { return double(to - from); }
inline double difference(unsigned int from, unsigned int to) { return double(int64_t(to) - int64_t(from)); }

// The first root strictly between 0 and 1 of the Bezier time curve t0 + at u + bt u^2 + gt u^3 = t.
inline bool bezierParameter(double t0, double at, double bt, double gt, double t, double& u)
{
    auto inside = [&u](double candidate) {
        if (candidate > 0.0 && candidate < 1.0) {
            u = candidate;
            return true;
        }
        return false;
    };
    if (gt != 0.0) {
        const double coefficients[3] = {(t0 - t) / gt, at / gt, bt / gt};
        double roots[3][2];
        const int real = cuberoots(coefficients, roots);
        for (int k = 0; k < real; ++k)
            if (inside(roots[k][0]))
                return true;
        return false;
    }
    // No cubic term: the lower-degree equation, where the cubic form would divide by zero.
    if (bt != 0.0) {
        const double discriminant = at * at - 4.0 * bt * (t0 - t);
        if (discriminant < 0.0)
            return false;
        const double root = std::sqrt(discriminant);
        return inside((-at - root) / (2.0 * bt)) || inside((-at + root) / (2.0 * bt));
    }
    if (at != 0.0)
        return inside((t - t0) / at);
    return false;
}

// The value inside the segment from key i to key i + 1 for a built-in kind; kinds without a rule give 0.
template <typename T>
double segment(const QVector<Keyframe<T>>& keys, const QVector<InterpolationData>& data, int i, int kind, float time)
{
    const int n = keys.size();
    if (n == 0)
        return 0.0;
    const double y0 = double(keys[i].value);
    const bool last = i >= n - 1;
    if (kind == INTERPOLATION_CUSTOM || kind == INTERPOLATION_CONSTANT || (last && kind >= 1 && kind <= 3))
        return y0; // a segment without a next key holds its value
    const double t = double(time);
    const double t0 = double(keys[i].time);
    const double t1 = double(keys[i + 1].time);
    const double y1 = double(keys[i + 1].value);
    if (kind == INTERPOLATION_LINEAR) {
        if (t1 == t0)
            return y0; // keys sharing a time
        return y0 + (y1 - y0) / (t1 - t0) * (t - t0);
    }
    if (kind == INTERPOLATION_BEZIER) {
        const InterpolationData& h = data[i];
        const double at = 3.0 * h.a;
        const double bt = 3.0 * ((t1 + h.c) - (t0 + h.a)) - 3.0 * h.a;
        const double gt = (t1 - t0) - 3.0 * h.a - bt;
        double u = 0.0;
        if (!bezierParameter(t0, at, bt, gt, t, u))
            return 0.0;
        const double ay = 3.0 * h.b;
        const double by = 3.0 * ((y1 + h.d) - (y0 + h.b)) - 3.0 * h.b;
        const double gy = (y1 - y0) - 3.0 * h.b - by;
        return u * gy * u * u + u * by * u + u * ay + y0;
    }
    return 0.0;
}

// The value before the first key (`before`) or after the last for a built-in kind.
template <typename T>
double extrapolation(const QVector<Keyframe<T>>& keys, const QVector<InterpolationData>& data, bool before, int kind,
                     float time)
{
    const int n = keys.size();
    if (n == 0)
        return 0.0;
    const int e = before ? 0 : n - 1;
    const double yE = double(keys[e].value);
    if (kind == EXTRAPOLATION_CONSTANT || (kind == EXTRAPOLATION_LINEAR && n < 2))
        return yE;
    if (kind != EXTRAPOLATION_LINEAR)
        return 0.0;
    const int neighbour = before ? 1 : n - 2;
    const int s = before ? 0 : n - 2;
    const InterpolationData& segmentData = data[s];
    const double tE = double(keys[e].time);
    double tP;
    double yP;
    switch (segmentData.kind) {
    case INTERPOLATION_CONSTANT: return yE;
    case INTERPOLATION_LINEAR:
        tP = double(keys[neighbour].time);
        yP = double(keys[neighbour].value);
        break;
    case INTERPOLATION_BEZIER:
        if (before) {
            tP = tE + segmentData.a;
            yP = yE + segmentData.b;
        } else {
            tP = tE + segmentData.c;
            yP = yE + segmentData.d;
        }
        break;
    default: {
        // A tenth of the segment away from the end key, by the segment's own built-in rule.
        const float span = keys[neighbour].time - keys[e].time;
        const float pointTime = float(double(keys[e].time) + 0.1 * double(span));
        tP = double(pointTime);
        yP = segment(keys, data, s, segmentData.kind, pointTime);
        break;
    }
    }
    if (tP == tE)
        return yE; // no direction to follow
    return yE + (yP - yE) / (tP - tE) * (double(time) - tE);
}

} // namespace numeric
} // namespace Prm
