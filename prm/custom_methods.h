// Bases of custom interpolators and extrapolation methods, which a numeric parameter asks for custom kinds.
#pragma once

#include <QString>

#include "bsc/export.h"
#include "prm/interpolation.h"

namespace Prm {

template <typename T> class NumericParameter;

class TERVO_EXPORT InterpolatorBase {
public:
    InterpolatorBase() = default;
    InterpolatorBase(const InterpolatorBase&) = default;
    InterpolatorBase& operator=(const InterpolatorBase&) = default;
    virtual ~InterpolatorBase();
    // A short description for users; the framework never asks for it.
    virtual QString description() const = 0;

protected:
    QString _text;
};

template <typename T> class Interpolator : public InterpolatorBase {
public:
    // The value inside the segment that starts at key `index`.
    virtual T interpolate(const NumericParameter<T>& parameter, float time, int index, Cache* cache) const = 0;
};

class TERVO_EXPORT CustomExtrapolationMethodWithoutType {
public:
    CustomExtrapolationMethodWithoutType() = default;
    CustomExtrapolationMethodWithoutType(const CustomExtrapolationMethodWithoutType&) = default;
    CustomExtrapolationMethodWithoutType& operator=(const CustomExtrapolationMethodWithoutType&) = default;
    virtual ~CustomExtrapolationMethodWithoutType();
    virtual QString description() const = 0;

    // True when the method also gives the value of a keyframed parameter without keys.
    bool keyless() const { return _keyless; }

protected:
    QString _text;
    bool _keyless = false;
};

template <typename T> class CustomExtrapolationMethod : public CustomExtrapolationMethodWithoutType {
public:
    // `before` is true for times before the first key.
    virtual T extrapolate(const NumericParameter<T>& parameter, float time, bool before, Cache* cache) const = 0;
};

} // namespace Prm
