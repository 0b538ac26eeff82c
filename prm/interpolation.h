// Keys, interpolation and extrapolation kinds of the animatable parameters, and their names in text lines.
#pragma once

#include <cstdint>

#include <QString>

#include "bsc/export.h"

namespace Prm {

// Kinds are stored unchecked: 0, negative values and custom kinds beyond any registered method all occur.
enum Interpolation : int32_t {
    INTERPOLATION_CONSTANT = 1,
    INTERPOLATION_LINEAR = 2,
    INTERPOLATION_BEZIER = 3,
    INTERPOLATION_CUSTOM = 4, // custom method n is 4 + n
};

enum Extrapolation : int32_t {
    EXTRAPOLATION_CONSTANT = 1,
    EXTRAPOLATION_LINEAR = 2,
    EXTRAPOLATION_CUSTOM = 3, // custom method n is 3 + n
};

template <typename T> struct Keyframe {
    float time;
    T value;
};

// The segment that starts at a key: its kind, and for Bezier the handles (a, b) leaving the key and (c, d)
// arriving at the next key, each relative to its key.
struct InterpolationData {
    Interpolation kind;
    double a;
    double b;
    double c;
    double d;
};

inline bool operator==(const InterpolationData& x, const InterpolationData& y)
{
    return x.kind == y.kind && x.a == y.a && x.b == y.b && x.c == y.c && x.d == y.d;
}
inline bool operator!=(const InterpolationData& x, const InterpolationData& y) { return !(x == y); }

// Handed unchanged to custom interpolators and extrapolation methods; the framework itself passes null.
class TERVO_EXPORT Cache {
public:
    Cache() = default;
    Cache(const Cache&) = default;
    Cache& operator=(const Cache&) { return *this; }
    virtual ~Cache();
};

TERVO_EXPORT QString qstrInterpolationTypeString(Interpolation kind);
TERVO_EXPORT QString qstrExtrapolationTypeString(Extrapolation kind);
// `out` is written only when the name is recognised.
TERVO_EXPORT bool bStringToInterpolationType(const QString& name, Interpolation& out);
TERVO_EXPORT bool bStringToExtrapolationType(const QString& name, Extrapolation& out);

} // namespace Prm
