// Definitions of the numeric parameter, for the unit that instantiates it.
#pragma once

#include <type_traits>

#include "prm/numeric_evaluation.h"
#include "prm/numeric_parameter.h"
#include "prm/parameter_impl.h"

namespace Prm {

// The lower bound is lowest(), not min(): for floating types min() is the smallest positive number
// and would cut off zero and all negative values.
template <typename T>
NumericParameter<T>::NumericParameter()
    : _minimum(std::numeric_limits<T>::lowest()), _maximum(std::numeric_limits<T>::max())
{
}

template <typename T>
NumericParameter<T>::NumericParameter(bool keyframed, const char* name, const T& defaultValue, int interpolation,
                                      int extrapolation, T minimum, T maximum)
    : Parameter<T>(keyframed, name, defaultValue, Interpolation(interpolation), Extrapolation(extrapolation)),
      _minimum(minimum),
      _maximum(maximum)
{
}

// The virtual base has to be named here, because the most derived class initialises it; left out,
// it would be default-constructed instead of copied. A custom kind that comes along finds no
// interpolator in the copy, so its segments hold their key's value.
template <typename T>
NumericParameter<T>::NumericParameter(const NumericParameter& source)
    : ParameterWithoutType(source),
      Parameter<T>(source),
      NumericParameterWithoutType(source),
      _minimum(source._minimum),
      _maximum(source._maximum)
{
}

template <typename T> NumericParameter<T>& NumericParameter<T>::operator=(const NumericParameter& source)
{
    // The range goes first so that a valueAt call made during the base's announcement already
    // clamps with the new bounds.
    _minimum = source._minimum;
    _maximum = source._maximum;
    Parameter<T>::operator=(source); // announces the copy once everything is in place
    return *this;
}

template <typename T> NumericParameter<T>::~NumericParameter() = default;

template <typename T> void NumericParameter<T>::copyFrom(const ParameterWithoutType* source)
{
    // A null source or one of another value type fails the cast and skips this step. The static
    // value is taken as stored, unclamped, and the range stays this parameter's own, unlike in
    // operator=.
    if (const NumericParameter<T>* numeric = dynamic_cast<const NumericParameter<T>*>(source))
        this->_staticValue = numeric->_staticValue;
    Parameter<T>::copyFrom(source);
}

template <typename T> T NumericParameter<T>::clamp(T value) const
{
    if (value > _maximum)
        value = _maximum;
    // The negated test is what catches NaN, which fails every comparison. With a range of 0 to 10,
    // 12 gives 10, while -3 and NaN give 0.
    if (!(value > _minimum))
        value = _minimum;
    return value;
}

// Works like clamp, but before the value is narrowed to T, so a number T cannot hold is brought
// into range first.
template <typename T> double NumericParameter<T>::clampNumeric(double value) const
{
    if (value > double(_maximum))
        value = double(_maximum);
    if (!(value > double(_minimum)))
        value = double(_minimum);
    return value;
}

template <typename T> T NumericParameter<T>::valueAt(float time, Cache* cache) const
{
    // Clamps the result, not the keys: a Bezier curve that overshoots its keys is cut off at the
    // bounds, and stored values outside a changed range stay as they are.
    return clamp(Parameter<T>::valueAt(time, cache));
}

template <typename T> int NumericParameter<T>::setValue(const T& value, float time)
{
    return Parameter<T>::setValue(clamp(value), time);
}

// `index` must be a valid key index; it is not checked here. The result is not clamped either,
// which is left to valueAt.
template <typename T> T NumericParameter<T>::segmentValue(int index, float time, Cache* cache) const
{
    const int kind = this->_interpolationData[index].kind;
    if (kind >= INTERPOLATION_CUSTOM) {
        // The cast gives null both when nothing is registered for the kind and when the
        // interpolator is for another value type.
        const Interpolator<T>* interpolator = dynamic_cast<const Interpolator<T>*>(customInterpolator(kind));
        if (!interpolator)
            return this->_keys[index].value; // a custom kind without its interpolator holds the key's value
        return interpolator->interpolate(*this, time, index, cache);
    }
    // The computation runs in double and is converted once at the end. For unsigned int, linear
    // keys 0 at time 0 and 5 at time 10 give 2.5 at time 5, returned as 2.
    return numeric::convert<T>(numeric::segment(this->_keys, this->_interpolationData, index, kind, time));
}

template <typename T> T NumericParameter<T>::extrapolatedValue(bool before, float time, Cache* cache) const
{
    const int kind = before ? this->_extrapolationBefore : this->_extrapolationAfter;
    if (kind >= EXTRAPOLATION_CUSTOM) {
        const CustomExtrapolationMethod<T>* method =
            dynamic_cast<const CustomExtrapolationMethod<T>*>(customExtrapolationMethod(kind));
        if (method)
            return method->extrapolate(*this, time, before, cache);
        // Without its method a custom kind holds the end key's value.
        return numeric::convert<T>(
            numeric::extrapolation(this->_keys, this->_interpolationData, before, EXTRAPOLATION_CONSTANT, time));
    }
    // With those same two linear keys, time 14 gives 5 + 0.5 * 4 = 7. Time -4 gives -2, which
    // unsigned int saturates to 0.
    return numeric::convert<T>(numeric::extrapolation(this->_keys, this->_interpolationData, before, kind, time));
}

template <typename T>
InterpolationData NumericParameter<T>::defaultInterpolationData(const Keyframe<T>& from, const Keyframe<T>& to,
                                                                Interpolation kind) const
{
    InterpolationData data{kind, 0.0, 0.0, 0.0, 0.0};
    if (kind == INTERPOLATION_BEZIER) {
        // Each handle a tenth of the way along the chord, towards the other key.
        const float span = to.time - from.time;
        data.a = 0.1 * double(span);
        // The signed difference keeps falling unsigned values from wrapping: from 5 to 2 it is -3,
        // so b is -0.3 and d is 0.3.
        data.b = 0.1 * numeric::difference(from.value, to.value);
        data.c = -data.a;
        data.d = -data.b;
    }
    return data;
}

template <typename T> bool NumericParameter<T>::customExtrapolationFlag() const
{
    // Only the kind after the last key is consulted. A built-in kind finds no method and so gives
    // false.
    const CustomExtrapolationMethodWithoutType* method = customExtrapolationMethod(this->_extrapolationAfter);
    return method && method->keyless();
}

template <typename T> double NumericParameter<T>::numericValueAt(float time, Cache* cache) const
{
    return double(valueAt(time, cache));
}

template <typename T> double NumericParameter<T>::numericKeyValue(int index) const
{
    if (!this->_keyframed || this->_keys.isEmpty())
        return double(this->_staticValue);
    // As unsigned, a negative index becomes a huge one, so a single comparison sends both -1 and
    // an index past the end to the last key.
    if (unsigned(index) >= unsigned(this->_keys.size()))
        return double(this->_keys.last().value);
    return double(this->_keys[index].value);
}

template <typename T> int NumericParameter<T>::setNumericValue(double value, float time)
{
    // No clamp is needed before the call, since setValue applies the range.
    return setValue(numeric::convert<T>(value), time);
}

template <typename T> int NumericParameter<T>::changeNumericKey(double value, float oldTime, float newTime)
{
    // This class does not override changeKey, so the range has to be applied here.
    return this->changeKey(numeric::convert<T>(clampNumeric(value)), oldTime, newTime);
}

template <typename T>
Bsc::CompositeCommand& NumericParameter<T>::setNumericValueCommand(double value, float time,
                                                                  Bsc::CompositeCommand& command)
{
    // The value is clamped against the range in force when the edit is built, not when it is
    // carried out.
    command.push_back(new ParameterValueEdit<T>(this, numeric::convert<T>(clampNumeric(value)), time));
    return command;
}

template <typename T>
Bsc::CompositeCommand& NumericParameter<T>::moveChangeKeyCommand(double value, float oldTime, float newTime,
                                                                Bsc::CompositeCommand& command)
{
    command.push_back(new MoveChangeKeyframeEdit<T>(this, numeric::convert<T>(clampNumeric(value)), oldTime, newTime));
    return command;
}

// Constness picks the overload: a const object or the untyped interface gets double, a non-const
// typed parameter gets T.
template <typename T> double NumericParameter<T>::minimum() const { return double(_minimum); }
template <typename T> double NumericParameter<T>::maximum() const { return double(_maximum); }
template <typename T> T NumericParameter<T>::minimum() { return _minimum; }
template <typename T> T NumericParameter<T>::maximum() { return _maximum; }
// Only the bound is stored. It is not compared with the maximum, and keys and static value are
// left untouched.
template <typename T> void NumericParameter<T>::setMinimum(const T& minimum) { _minimum = minimum; }
template <typename T> void NumericParameter<T>::setMaximum(const T& maximum) { _maximum = maximum; }
template <typename T> bool NumericParameter<T>::isIntegral() const { return std::is_integral<T>::value; }

template <typename T> double NumericParameter<T>::numericValueHookA(double value) const
{
    // The hook sees the value after conversion to T, so 3.7 reaches it as 3 for unsigned int.
    return double(this->valueHookA(numeric::convert<T>(value)));
}

template <typename T> double NumericParameter<T>::numericValueHookB(double value) const
{
    return double(this->valueHookB(numeric::convert<T>(value)));
}

template <typename T>
bool NumericParameter<T>::hasCustomInterpolators() const {
    return !_customInterpolators.isEmpty();
}

template <typename T> bool NumericParameter<T>::hasCustomExtrapolationMethods() const
{
    return !_customExtrapolationMethods.isEmpty();
}

template <typename T> const QVector<QString>& NumericParameter<T>::customInterpolatorTexts() const
{
    return _customInterpolatorTexts;
}

template <typename T> const QVector<QString>& NumericParameter<T>::customExtrapolationTexts() const
{
    return _customExtrapolationTexts;
}

// The inverse of the index computed in customInterpolator: method 2 is kind 6, and kind 6 leads
// back to index 2. `n` is not checked against the registered methods.
template <typename T> int NumericParameter<T>::customInterpolationType(int n) const { return n + 4; }
template <typename T> int NumericParameter<T>::customExtrapolationType(int n) const { return n + 3; }

template <typename T> InterpolatorBase* NumericParameter<T>::customInterpolator(int kind) const
{
    // Subtracted in 64 bits, because a kind close to the lowest 32-bit value would overflow.
    const int64_t index = int64_t(kind) - INTERPOLATION_CUSTOM;
    if (index < 0 || index >= _customInterpolators.size())
        return nullptr;
    // The shared pointer stays in the vector, so the caller gets a plain pointer it does not own.
    return _customInterpolators[int(index)].get();
}

template <typename T>
CustomExtrapolationMethodWithoutType* NumericParameter<T>::customExtrapolationMethod(int kind) const {
    const int64_t index = int64_t(kind) - EXTRAPOLATION_CUSTOM;
    if (index < 0 || index >= _customExtrapolationMethods.size())
        return nullptr;
    // The vector does not own its methods, so whoever registers one must keep it alive for as long
    // as this parameter may use it.
    return _customExtrapolationMethods[int(index)];
}

template <typename T> bool NumericParameter<T>::streamIn(const QString& line)
{
    // The qualified call runs the base reader directly, passing over any override of streamInValue
    // in a derived class.
    return Parameter<T>::streamInValue(line, Converter());
}

} // namespace Prm
