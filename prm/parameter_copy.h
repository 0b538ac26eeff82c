// Definitions of the typed parameter's copies, variants and boxed values. Included by the instantiation units
// only.
#pragma once

#include "prm/parameter.h"
#include "prm/value_traits.h"

namespace Prm {

namespace detail {
// This pair lets a box that knows its value only as void* copy and delete it. Both casts are
// unchecked, so the pointer must come from a T, and the two must be instantiated for the same
// type.
template <typename T> void* cloneValue(const void* value) { return new T(*static_cast<const T*>(value)); }
template <typename T> void deleteValue(void* value) { delete static_cast<T*>(value); }
} // namespace detail

// Keys and interpolation data are parallel vectors, one entry per key at the same index, so they
// are copied together. The loading flag starts false whatever the source's state.
template <typename T>
Parameter<T>::Parameter(const Parameter& source)
    : ParameterWithoutType(source),
      _keyframed(source._keyframed),
      _staticValue(source._staticValue),
      _defaultValue(source._defaultValue),
      _extrapolationBefore(source._extrapolationBefore),
      _extrapolationAfter(source._extrapolationAfter),
      _defaultInterpolation(source._defaultInterpolation),
      _keys(source._keys),
      _interpolationData(source._interpolationData),
      _loading(false)
{
    setDisplayName(source._displayName);
    setScriptName(source._scriptName);
    _hidden = source._hidden;
}

// Leaves the base class part alone apart from the names and the hidden flag, and does not touch
// the loading flag.
template <typename T> Parameter<T>& Parameter<T>::operator=(const Parameter& source)
{
    _displayName = source._displayName;
    _scriptName = source._scriptName;
    _hidden = source._hidden;
    _keyframed = source._keyframed;
    _staticValue = source._staticValue;
    _defaultValue = source._defaultValue;
    _defaultInterpolation = source._defaultInterpolation;
    _extrapolationBefore = source._extrapolationBefore;
    _extrapolationAfter = source._extrapolationAfter;
    _keys = source._keys;
    _interpolationData = source._interpolationData;
    // Sent last, so that listeners reading the parameter find every field already replaced.
    notify(ParameterChange::PARAMETER_COPIED, 0);
    return *this;
}

// Takes over the animation data but keeps this parameter's names, hidden flag, default value and
// default interpolation. The edits use it to save a parameter's own data in a spare one and put it
// back on undo.
template <typename T> void Parameter<T>::copyFrom(const ParameterWithoutType* source)
{
    // Null or a parameter of another value type gives null here, and the call ends without a
    // change or a notice.
    const Parameter<T>* typed = dynamic_cast<const Parameter<T>*>(source);
    if (!typed)
        return;
    _keyframed = typed->_keyframed;
    _staticValue = typed->_staticValue;
    _extrapolationBefore = typed->_extrapolationBefore;
    _extrapolationAfter = typed->_extrapolationAfter;
    _keys = typed->_keys;
    _interpolationData = typed->_interpolationData;
    notify(ParameterChange::PARAMETER_COPIED, 0);
}

template <typename T> QVariant Parameter<T>::variantValue(float time) const
{
    return ValueTraits<T>::toVariant(valueAt(time, nullptr));
}

template <typename T> void Parameter<T>::setVariantValue(float time, const QVariant& value)
{
    T converted = T(0);
    // A variant that does not convert leaves the parameter as it was, and the caller is not told.
    if (ValueTraits<T>::fromVariant(value, converted))
        setValue(converted, time);
}

template <typename T> const std::type_info* Parameter<T>::valueTypeInfo() const { return &typeid(T); }

template <typename T> void Parameter<T>::abstractValueAt(float time, Bsc::AbstractData& out) const
{
    // A bound parameter answers with its master's value; the call repeats up a chain of masters
    // until one has none.
    if (const Parameter<T>* master = typedMaster()) {
        master->abstractValueAt(time, out);
        return;
    }
    const T value = _keyframed ? valueAt(time, nullptr) : _staticValue;
    // The box gets its own heap copy, with the functions that match its type.
    out = Bsc::AbstractData(new T(value), &typeid(T), &detail::cloneValue<T>, &detail::deleteValue<T>);
}

// Returns what setValue returns when keyframed. A result of -1 does not mean failure by itself: a
// static value that was stored gives it too.
template <typename T> int Parameter<T>::setAbstractValue(const Bsc::AbstractData& value, float time)
{
    // Must come before the cast below, which trusts the type.
    if (value.Type() != &typeid(T) || value.Empty())
        return -1;
    const T held = *static_cast<const T*>(value.Data());
    if (_keyframed)
        return setValue(held, time);
    restoreStaticValue(held); // no clamping: the boxed value is taken as it is
    return -1;
}

} // namespace Prm
