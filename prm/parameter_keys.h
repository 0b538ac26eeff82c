// Definitions of the typed parameter's construction, value lookup, key editing and kinds. Included by the
// instantiation units only.
#pragma once

#include <cmath>

#include "prm/parameter.h"

namespace Prm {

// Keeps a value over time, as one static value or as keys sorted by time, and works out the value
// for a given time. _keys and _interpolationData run in parallel, entry for entry, so an insert,
// append or removal must touch both. Edits find their key by exact time, change the lists and then
// notify. valueAt asks a master of the same value type first, then looks through its own keys, and
// hands times between or outside them to segmentValue and extrapolatedValue. The static value
// stands in when there are no keys to use.
template <typename T>
Parameter<T>::Parameter()
    : _keyframed(true),
      _staticValue(T(0)),
      _defaultValue(T(0)),
      _extrapolationBefore(Extrapolation(0)),
      _extrapolationAfter(Extrapolation(0)),
      _defaultInterpolation(Interpolation(0)),
      _loading(false)
{
    setDisplayName(QStringLiteral("Not Set"));
}

template <typename T>
Parameter<T>::Parameter(bool keyframed, const char* name, const T& defaultValue, Interpolation interpolation,
                        Extrapolation extrapolation)
    : _keyframed(keyframed),
      _staticValue(defaultValue),
      _defaultValue(defaultValue),
      _extrapolationBefore(extrapolation),
      _extrapolationAfter(extrapolation),
      _defaultInterpolation(interpolation),
      _loading(false)
{
    const QString text = QString::fromUtf8(name);
    setDisplayName(text);
    setScriptName(text);
}

template <typename T>
Parameter<T>::Parameter(bool keyframed, const char* name)
    : Parameter(keyframed, name, T(0), Interpolation(0), Extrapolation(0))
{
}

template <typename T> Parameter<T>::~Parameter() = default;

// Null without a master, and also when the master holds another value type, since the cast then
// fails; callers then answer from their own data.
template <typename T> const Parameter<T>* Parameter<T>::typedMaster() const
{
    return dynamic_cast<const Parameter<T>*>(masterObject());
}

// Compares times exactly: a key at 10 is not found at 10.001. NaN equals nothing and gives -1.
template <typename T> int Parameter<T>::keyIndexAt(float time) const
{
    for (int i = 0; i < _keys.size(); ++i)
        if (_keys[i].time == time)
            return i;
    return -1;
}

// Gives the index of the first key later than the time, past a key at the same time. With keys at
// 0, 10 and 20, time 10 gives 2 and time 25 gives 3, the list size, which callers take as the sign
// to append.
template <typename T> int Parameter<T>::insertionIndex(float time) const
{
    int i = 0;
    while (i < _keys.size() && !(_keys[i].time > time))
        ++i;
    return i;
}

template <typename T> void Parameter<T>::appendKey(const Keyframe<T>& key, Interpolation kind)
{
    // The old last key gains a follower here, so its data is worked out anew, keeping its kind.
    // While loading this is skipped, or the handles just read for that key would be overwritten
    // when the next key arrives.
    if (!_keys.isEmpty() && !_loading) {
        const int last = _keys.size() - 1;
        _interpolationData[last] = defaultInterpolationData(_keys[last], key, _interpolationData[last].kind);
    }
    _keys.append(key);
    _interpolationData.append(InterpolationData{kind, 0.0, 0.0, 0.0, 0.0});
}

template <typename T> T Parameter<T>::valueAt(float time, Cache* cache) const
{
    if (const Parameter<T>* master = typedMaster())
        return master->valueAt(time, nullptr);
    // Must come before the static fallback, so that a type with its own extrapolation can give a
    // value even without keys.
    if (_keyframed && _keys.isEmpty() && customExtrapolationFlag())
        return extrapolatedValue(false, time, cache);
    if (!_keyframed || _keys.isEmpty())
        return _staticValue;
    const int n = _keys.size();
    if (time < _keys[0].time)
        return extrapolatedValue(true, time, cache);
    if (time > _keys[n - 1].time)
        return extrapolatedValue(false, time, cache);
    if (time == _keys[0].time)
        return _keys[0].value;
    if (n > 1 && time == _keys[n - 1].time)
        return _keys[n - 1].value;
    // Halves the range while lo stays at or before the time and hi after it. With keys at 0, 10,
    // 20 and 30 and time 12, mid 1 moves lo to 1, mid 2 moves hi to 2, and the search ends with
    // segment 1.
    unsigned int lo = 0;
    unsigned int hi = unsigned(n - 1);
    while (lo + 1 < hi) {
        const unsigned int mid = (lo + hi) / 2;
        if (_keys[int(mid)].time == time)
            return _keys[int(mid)].value;
        if (_keys[int(mid)].time > time)
            hi = mid;
        else
            lo = mid;
    }
    // With a single key only a NaN time gets this far, as it fails every comparison above.
    if (n == 1)
        return _keys[0].value;
    return segmentValue(int(lo), time, cache);
}

// Returns the index of the key written, or -1 when none was. It edits this parameter's own data
// even while a master supplies the values that valueAt gives.
template <typename T> int Parameter<T>::setValue(const T& value, float time)
{
    if (!_keyframed) {
        _staticValue = value;
        notify(ParameterChange::KEYFRAME_CHANGED_VALUE, unsigned(-1));
        return -1;
    }
    if (std::isnan(time))
        return -1; // keys stay ordered
    const int existing = keyIndexAt(time);
    if (existing >= 0) {
        _keys[existing].value = value;
        notify(ParameterChange::KEYFRAME_CHANGED_VALUE, unsigned(existing));
        return existing;
    }
    const Keyframe<T> key{time, value};
    int i = insertionIndex(time);
    if (i == _keys.size()) {
        appendKey(key, _defaultInterpolation);
    } else {
        const Interpolation kind = _interpolationData[i].kind; // the following key's kind
        // Worked out before the insertion, while _keys[i] is still the key that will follow the
        // new one.
        const InterpolationData data = defaultInterpolationData(key, _keys[i], kind);
        _keys.insert(i, key);
        _interpolationData.insert(i, data);
    }
    notify(ParameterChange::KEYFRAME_ADDED, unsigned(i));
    notify(ParameterChange::KEYFRAME_CHANGED_VALUE, unsigned(i));
    return i;
}

template <typename T> int Parameter<T>::addKey(float time)
{
    if (!_keyframed || std::isnan(time) || keyIndexAt(time) >= 0)
        return -1;
    // The new key takes the value already shown at this time: a master's if one is set, or the
    // static value when there are no keys yet.
    const Keyframe<T> key{time, valueAt(time, nullptr)};
    const int i = insertionIndex(time);
    if (i == _keys.size()) {
        appendKey(key, _defaultInterpolation);
    } else {
        // A key put inside a segment takes that segment's kind, which the key before it holds.
        const Interpolation kind = i > 0 ? _interpolationData[i - 1].kind : _defaultInterpolation;
        const InterpolationData data = defaultInterpolationData(key, _keys[i], kind);
        _keys.insert(i, key);
        _interpolationData.insert(i, data);
    }
    notify(ParameterChange::KEYFRAME_ADDED, unsigned(i));
    return i;
}

template <typename T> void Parameter<T>::deleteKey(float time)
{
    if (!_keyframed)
        return;
    const int i = keyIndexAt(time);
    if (i < 0)
        return;
    if (_keys.size() == 1)
        _staticValue = _keys[0].value; // the parameter keeps showing the value
    _keys.remove(i);
    _interpolationData.remove(i);
    notify(ParameterChange::KEYFRAME_REMOVED, unsigned(i));
}

template <typename T> void Parameter<T>::deleteAllKeys()
{
    if (!_keyframed)
        return;
    _keys.clear();
    _interpolationData.clear();
    notify(ParameterChange::PARAMETER_CLEARED, 0);
}

// While there are keys, only one at exactly this time is removed and the default is not applied.
// If the single key is at 10 with value 5, reset(10) leaves a static value of 5, and a second
// reset brings the default.
template <typename T> void Parameter<T>::reset(float time)
{
    if (_keyframed && !_keys.isEmpty()) {
        if (hasKeyAt(time))
            deleteKey(time);
        return;
    }
    _staticValue = _defaultValue;
    notify(ParameterChange::PARAMETER_RESET, 0);
}

template <typename T> int Parameter<T>::changeKey(const T& value, float oldTime, float newTime)
{
    const int i = keyIndexAt(oldTime);
    if (i < 0 || std::isnan(newTime))
        return -1;
    const int last = _keys.size() - 1;
    // The key may keep its index only while newTime lies between its neighbours, their own times
    // included; a missing neighbour sets no limit. With keys at 0, 10 and 20, moving 10 to 15
    // stays in place, while moving it to 25 takes the path below.
    const bool staysInPlace =
        (i == 0 || !(newTime < _keys[i - 1].time)) && (i == last || !(_keys[i + 1].time < newTime));
    if (staysInPlace) {
        _keys[i].time = newTime;
        _keys[i].value = value;
        notify(ParameterChange::KEYFRAME_CHANGED_TIME_VALUE, unsigned(i));
        return i;
    }
    // setValue then places the key as a new one, or overwrites a key already at newTime. i counts
    // in the list before the removal and r in the list after it: moving 0 to 15 among 0, 10 and 20
    // reports 0 and 1.
    _keys.remove(i);
    _interpolationData.remove(i);
    int r;
    {
        // Holds back setValue's own notices. The scope must close before the emit below, so that
        // the one KEYFRAME_MOVED gets out.
        SignalBlock block(this);
        r = setValue(value, newTime);
    }
    const QList<unsigned int> indices{unsigned(i), unsigned(r)};
    ParameterChange change(ParameterChange::KEYFRAME_MOVED, this, &indices);
    emit changed(change);
    return r;
}

template <typename T> T Parameter<T>::defaultValue() const { return _defaultValue; }
template <typename T> T Parameter<T>::staticValue() const { return _staticValue; }
template <typename T> void Parameter<T>::setDefaultValue(const T& value) { _defaultValue = value; }
template <typename T> T Parameter<T>::valueHookA(T value) const { return value; }
template <typename T> T Parameter<T>::valueHookB(T value) const { return value; }

template <typename T> void Parameter<T>::restoreStaticValue(const T& value)
{
    _staticValue = value;
    notify(ParameterChange::PARAMETER_CHANGED_VALUE, 0);
}

// Reads this parameter's own keys, not a master's. An index out of range on either side, -1
// included, gives the last key's value.
template <typename T> T Parameter<T>::keyValue(int index) const
{
    if (!_keyframed || _keys.isEmpty())
        return _staticValue;
    if (index < 0 || index >= _keys.size())
        return _keys.last().value;
    return _keys[index].value;
}

template <typename T> bool Parameter<T>::setMaster(Parameter<T>* master, const QString& id)
{
    for (const ParameterWithoutType* link = master; link; link = link->masterParameter())
        if (link == this)
            return false; // a cycle would make every value query recurse without end
    setMasterObject(master);
    // A null string keeps the stored id, while an empty but non-null one replaces it.
    if (!id.isNull())
        _masterParameterId = id;
    return true;
}

// Holds the earlier key's value up to the next key: with 1 at time 0 and 5 at time 10, time 9
// gives 1.
template <typename T> T Parameter<T>::segmentValue(int index, float, Cache*) const { return _keys[index].value; }

// Needs at least one key. valueAt calls it without keys only when customExtrapolationFlag() is
// true, which the definition below never is.
template <typename T> T Parameter<T>::extrapolatedValue(bool before, float, Cache*) const
{
    return before ? _keys.first().value : _keys.last().value;
}

template <typename T>
InterpolationData Parameter<T>::defaultInterpolationData(const Keyframe<T>&, const Keyframe<T>&,
                                                         Interpolation kind) const
{
    return InterpolationData{kind, 0.0, 0.0, 0.0, 0.0};
}

template <typename T> bool Parameter<T>::customExtrapolationFlag() const { return false; }

template <typename T> void Parameter<T>::setExtrapolationBefore(Extrapolation kind)
{
    if (!_keyframed)
        return;
    _extrapolationBefore = kind;
    notify(ParameterChange::PARAMETER_CHANGED_EXTRAPOLATION_BEFORE, 0);
}

template <typename T> void Parameter<T>::setExtrapolationAfter(Extrapolation kind)
{
    if (!_keyframed)
        return;
    _extrapolationAfter = kind;
    notify(ParameterChange::PARAMETER_CHANGED_EXTRAPOLATION_AFTER, 0);
}

template <typename T> Extrapolation Parameter<T>::extrapolationBefore() const
{
    if (const Parameter<T>* master = typedMaster())
        return master->extrapolationBefore();
    return _keyframed ? _extrapolationBefore : EXTRAPOLATION_CONSTANT;
}

template <typename T> Extrapolation Parameter<T>::extrapolationAfter() const
{
    if (const Parameter<T>* master = typedMaster())
        return master->extrapolationAfter();
    return _keyframed ? _extrapolationAfter : EXTRAPOLATION_CONSTANT;
}

template <typename T> void Parameter<T>::setDefaultInterpolation(Interpolation kind) { _defaultInterpolation = kind; }

template <typename T> void Parameter<T>::setKeyInterpolation(Interpolation kind, float time)
{
    if (!_keyframed)
        return;
    const int i = keyIndexAt(time);
    if (i < 0)
        return;
    // The last key has no follower to work out data from, so only its kind can change.
    if (i == _keys.size() - 1)
        _interpolationData[i].kind = kind; // the last key keeps its numbers
    else
        _interpolationData[i] = defaultInterpolationData(_keys[i], _keys[i + 1], kind);
    notify(ParameterChange::KEYFRAME_CHANGED_INTERPOLATION, unsigned(i));
}

// The range check also turns away the -1 that setValue returns when it writes no key, which
// streamInValue passes straight on.
template <typename T> void Parameter<T>::setInterpolationData(const InterpolationData& data, int index)
{
    if (!_keyframed || index < 0 || index >= _keys.size())
        return;
    _interpolationData[index] = data;
    notify(ParameterChange::KEYFRAME_CHANGED_INTERPOLATION, unsigned(index));
}

template <typename T> Interpolation Parameter<T>::keyInterpolation(int index) const
{
    if (!_keyframed || index < 0 || index >= _keys.size())
        return INTERPOLATION_CONSTANT;
    return _interpolationData[index].kind;
}

// A key's kind rules from its own time up to the next key: with keys at 0 and 10, time 9 gives the
// first key's kind and time 10 the second's. Times before the first key get the first key's kind.
template <typename T> Interpolation Parameter<T>::interpolationAt(float time) const
{
    if (const Parameter<T>* master = typedMaster())
        return master->interpolationAt(time);
    if (!_keyframed)
        return INTERPOLATION_CONSTANT;
    if (_keys.isEmpty())
        return _defaultInterpolation;
    for (int i = 0; i < _keys.size(); ++i) {
        if (_keys[i].time == time)
            return _interpolationData[i].kind;
        if (_keys[i].time > time)
            return _interpolationData[i == 0 ? 0 : i - 1].kind;
    }
    return _interpolationData.last().kind;
}

template <typename T> InterpolationData Parameter<T>::keyInterpolationData(int index) const
{
    if (const Parameter<T>* master = typedMaster())
        return master->keyInterpolationData(index);
    if (!_keyframed)
        return InterpolationData{INTERPOLATION_CONSTANT, 0.0, 0.0, 0.0, 0.0};
    if (index < 0 || index >= _keys.size())
        return InterpolationData{_defaultInterpolation, 0.0, 0.0, 0.0, 0.0};
    return _interpolationData[index];
}

template <typename T> bool Parameter<T>::isKeyframed() const { return _keyframed; }

template <typename T> unsigned int Parameter<T>::keyCount() const { return _keyframed ? unsigned(_keys.size()) : 0u; }

// A bad index gives 0, which may also be a real key's time, so callers that must tell them apart
// check keyCount() first.
template <typename T> float Parameter<T>::keyTime(int index) const
{
    if (index < 0 || unsigned(index) >= keyCount())
        return 0.0f;
    return _keys[index].time;
}

template <typename T> bool Parameter<T>::hasKeyAt(float time) const { return _keyframed && keyIndexAt(time) >= 0; }

template <typename T> bool Parameter<T>::nearestIndex(float time, int& out) const
{
    if (!_keyframed || _keys.isEmpty())
        return false;
    const int later = insertionIndex(time);
    if (later == _keys.size())
        out = later - 1;
    else if (later == 0)
        out = 0;
    else {
        // On a tie the later key wins: keys at 0 and 10 with time 5 give index 1. A key exactly at
        // the time counts as the earlier one, at distance 0, since insertionIndex goes past it.
        const float toLater = _keys[later].time - time;
        const float toEarlier = time - _keys[later - 1].time;
        out = toLater > toEarlier ? later - 1 : later;
    }
    return true;
}

template <typename T> bool Parameter<T>::nearestKeyTime(float time, float& out) const
{
    int index = 0;
    if (!nearestIndex(time, index))
        return false;
    out = _keys[index].time;
    return true;
}

template <typename T> bool Parameter<T>::nearestKeyIndex(float time, int& out) const { return nearestIndex(time, out); }

template <typename T> bool Parameter<T>::previousKeyTime(float time, float& out) const
{
    if (!_keyframed)
        return false;
    // Walking from the end makes the first strictly earlier key the closest one; standing on a key
    // gives the one before it.
    for (int i = _keys.size() - 1; i >= 0; --i) {
        if (_keys[i].time < time) {
            out = _keys[i].time;
            return true;
        }
    }
    return false;
}

template <typename T> bool Parameter<T>::nextKeyTime(float time, float& out) const
{
    if (!_keyframed)
        return false;
    for (int i = 0; i < _keys.size(); ++i) {
        // On a key the next one is the following entry, if there is one; between keys it is the
        // first key later than the time.
        if (_keys[i].time == time) {
            if (i == _keys.size() - 1)
                return false;
            out = _keys[i + 1].time;
            return true;
        }
        if (_keys[i].time > time) {
            out = _keys[i].time;
            return true;
        }
    }
    return false;
}

} // namespace Prm
