// The undoable edits of the typed parameters and the command builders that append them. Each edit saves what
// its undo needs on its first do. Included by the instantiation units only.
#pragma once

#include <algorithm>
#include <cmath>

#include "prm/parameter.h"
#include "prm/parameter_edit.h"

namespace Prm {

// The parameter's own data, as the edits save and restore it.
template <typename T> struct EditAccess {
    static const QVector<Keyframe<T>>& keys(const Parameter<T>& p) { return p._keys; }
    static const QVector<InterpolationData>& data(const Parameter<T>& p) { return p._interpolationData; }
    static int keyIndexAt(const Parameter<T>& p, float time) { return p._keyframed ? p.keyIndexAt(time) : -1; }
    // The key a move takes: moving keys does not ask whether the parameter is keyframed.
    static int movedKeyIndex(const Parameter<T>& p, float time) { return p.keyIndexAt(time); }
    static T staticValue(const Parameter<T>& p) { return p._staticValue; }
    static void setStaticValueSilently(Parameter<T>& p, const T& value) { p._staticValue = value; }
    static void restoreStaticValue(Parameter<T>& p, const T& value) { p.restoreStaticValue(value); }
    static Extrapolation storedBefore(const Parameter<T>& p) { return p._extrapolationBefore; }
    static Extrapolation storedAfter(const Parameter<T>& p) { return p._extrapolationAfter; }
    // The value a change at `time` replaces: the key's own value, else the static value.
    static T ownValueAt(const Parameter<T>& p, float time)
    {
        const int i = keyIndexAt(p, time);
        if (i >= 0)
            return p._keys[i].value;
        if (!p._keyframed || p._keys.isEmpty())
            return p._staticValue;
        return p.valueAt(time, nullptr);
    }
    // Puts a deleted key back whole at the place it left, announced as adding a key and setting its value. Adding
    // by time could not: another key may stand at the same time, and appending recomputes the key before.
    static void reinsertKey(Parameter<T>& p, int index, const Keyframe<T>& key, const InterpolationData& data)
    {
        const int n = p._keys.size();
        const bool inOrder = index >= 0 && index <= n && (index == 0 || !(key.time < p._keys[index - 1].time)) &&
                             (index == n || !(p._keys[index].time < key.time));
        if (!inOrder) { // the keys changed behind the edit's back: keep them ordered
            const auto later = std::lower_bound(p._keys.cbegin(), p._keys.cend(), key.time,
                                                [](const Keyframe<T>& k, float time) { return k.time < time; });
            index = int(later - p._keys.cbegin());
        }
        p._keys.insert(index, key);
        p._interpolationData.insert(index, data);
        p.notify(ParameterChange::KEYFRAME_ADDED, unsigned(index));
        p.notify(ParameterChange::KEYFRAME_CHANGED_VALUE, unsigned(index));
    }
    // As a move announces itself: in place (same index) its time and value, else a move between the indices.
    static void announceMove(Parameter<T>& p, int from, int to)
    {
        if (from == to) {
            p.notify(ParameterChange::KEYFRAME_CHANGED_TIME_VALUE, unsigned(to));
            return;
        }
        const QList<unsigned int> indices{unsigned(from), unsigned(to)};
        ParameterChange change(ParameterChange::KEYFRAME_MOVED, &p, &indices);
        emit p.changed(change);
    }
    static void replaceKeys(Parameter<T>& p, const QVector<Keyframe<T>>& keys, const QVector<InterpolationData>& data)
    {
        p._keys = keys;
        p._interpolationData = data;
    }
};

// The keys, their interpolation data and the static value as they stood before an edit. The vectors are
// implicitly shared, so taking them copies nothing until the parameter writes.
template <typename T> class KeySnapshot {
public:
    void take(const Parameter<T>& p)
    {
        _keys = EditAccess<T>::keys(p);
        _data = EditAccess<T>::data(p);
        _staticValue = EditAccess<T>::staticValue(p);
    }
    // For an undo that has put every key back at its place: gives each key the data saved at its own index, so
    // that what adding keys recomputed comes back, for keys that share a time too.
    void restoreData(Parameter<T>& p) const
    {
        if (!p.isKeyframed())
            return;
        const QVector<Keyframe<T>>& keys = EditAccess<T>::keys(p);
        for (int i = 0; i < keys.size() && i < _keys.size(); ++i)
            if (keys[i].time == _keys[i].time && EditAccess<T>::data(p)[i] != _data[i])
                p.setInterpolationData(_data[i], i);
    }
    // Everything back at once, silently; the caller announces the change.
    void restoreAll(Parameter<T>& p) const
    {
        EditAccess<T>::replaceKeys(p, _keys, _data);
        EditAccess<T>::setStaticValueSilently(p, _staticValue);
    }

private:
    QVector<Keyframe<T>> _keys;
    QVector<InterpolationData> _data;
    T _staticValue{};
};

template <typename T> class TypedParameterEdit : public ParameterEdit {
protected:
    explicit TypedParameterEdit(Parameter<T>* parameter) : ParameterEdit(parameter), _typed(parameter) {}
    Parameter<T>* _typed;
};

template <typename T> class ParameterValueEdit : public TypedParameterEdit<T> {
public:
    ParameterValueEdit(Parameter<T>* parameter, const T& value, float time)
        : TypedParameterEdit<T>(parameter), _newValue(value), _time(time), _keyExisted(false), _oldValue(value)
    {
    }
    void doIt() override
    {
        if (!this->_done) {
            _keyExisted = this->_typed->hasKeyAt(_time);
            _oldValue = EditAccess<T>::ownValueAt(*this->_typed, _time);
            this->_done = true;
        }
        _before.take(*this->_typed);
        this->_typed->setValue(_newValue, _time);
    }
    void undoIt() override
    {
        if (!this->_done)
            return;
        this->_typed->setValue(_oldValue, _time);
        if (!_keyExisted)
            this->_typed->deleteKey(_time);
        _before.restoreData(*this->_typed);
    }

private:
    T _newValue;
    float _time;
    bool _keyExisted;
    T _oldValue;
    KeySnapshot<T> _before;
};

template <typename T> class ParameterDefaultValueEdit : public TypedParameterEdit<T> {
public:
    ParameterDefaultValueEdit(Parameter<T>* parameter, const T& value)
        : TypedParameterEdit<T>(parameter), _oldValue(value), _newValue(value)
    {
    }
    void doIt() override
    {
        if (!this->_done) {
            _oldValue = this->_typed->defaultValue();
            this->_done = true;
        }
        this->_typed->setDefaultValue(_newValue);
    }
    void undoIt() override
    {
        if (this->_done)
            this->_typed->setDefaultValue(_oldValue);
    }

private:
    T _oldValue;
    T _newValue;
};

// The undo puts back the key's whole data, handles included, not only its kind.
template <typename T> class ParameterInterpolationEdit : public TypedParameterEdit<T> {
public:
    ParameterInterpolationEdit(Parameter<T>* parameter, int kind, float time)
        : TypedParameterEdit<T>(parameter), _time(time), _oldKind(0), _newKind(kind)
    {
    }
    void doIt() override
    {
        if (!this->_done) {
            _oldKind = this->_typed->interpolationAt(_time);
            const int i = EditAccess<T>::keyIndexAt(*this->_typed, _time);
            _hadKey = i >= 0;
            if (_hadKey)
                _oldData = EditAccess<T>::data(*this->_typed)[i];
            this->_done = true;
        }
        this->_typed->setKeyInterpolation(Interpolation(_newKind), _time);
    }
    void undoIt() override
    {
        if (!this->_done)
            return;
        const int i = EditAccess<T>::keyIndexAt(*this->_typed, _time);
        if (_hadKey && i >= 0)
            this->_typed->setInterpolationData(_oldData, i);
        else
            this->_typed->setKeyInterpolation(Interpolation(_oldKind), _time);
    }

private:
    float _time;
    int _oldKind;
    int _newKind;
    bool _hadKey = false;
    InterpolationData _oldData{};
};

template <typename T> class ParameterInterpolationDataEdit : public TypedParameterEdit<T> {
public:
    ParameterInterpolationDataEdit(Parameter<T>* parameter, const InterpolationData& data, int index)
        : TypedParameterEdit<T>(parameter), _index(index), _oldData(data), _newData(data)
    {
    }
    void doIt() override
    {
        if (!this->_done) {
            const QVector<InterpolationData>& own = EditAccess<T>::data(*this->_typed);
            _oldData = (_index >= 0 && _index < own.size()) ? own[_index] : this->_typed->keyInterpolationData(_index);
            this->_done = true;
        }
        this->_typed->setInterpolationData(_newData, _index);
    }
    void undoIt() override
    {
        if (this->_done)
            this->_typed->setInterpolationData(_oldData, _index);
    }

private:
    int _index;
    InterpolationData _oldData;
    InterpolationData _newData;
};

template <typename T, bool Before> class ParameterExtrapolationEditOf : public TypedParameterEdit<T> {
public:
    ParameterExtrapolationEditOf(Parameter<T>* parameter, int kind)
        : TypedParameterEdit<T>(parameter), _oldKind(0), _newKind(kind)
    {
    }
    void doIt() override
    {
        if (!this->_done) {
            // The stored kind: a master's kind is what the query answers, not what the do replaces.
            _oldKind = Before ? EditAccess<T>::storedBefore(*this->_typed) : EditAccess<T>::storedAfter(*this->_typed);
            this->_done = true;
        }
        set(_newKind);
    }
    void undoIt() override
    {
        if (this->_done)
            set(_oldKind);
    }

private:
    void set(int kind)
    {
        if (Before)
            this->_typed->setExtrapolationBefore(Extrapolation(kind));
        else
            this->_typed->setExtrapolationAfter(Extrapolation(kind));
    }
    int _oldKind;
    int _newKind;
};

template <typename T> class ParameterExtrapolationBeforeEdit : public ParameterExtrapolationEditOf<T, true> {
public:
    using ParameterExtrapolationEditOf<T, true>::ParameterExtrapolationEditOf;
};

template <typename T> class ParameterExtrapolationAfterEdit : public ParameterExtrapolationEditOf<T, false> {
public:
    using ParameterExtrapolationEditOf<T, false>::ParameterExtrapolationEditOf;
};

template <typename T> class ParameterAddKeyEdit : public TypedParameterEdit<T> {
public:
    ParameterAddKeyEdit(Parameter<T>* parameter, float time) : TypedParameterEdit<T>(parameter), _time(time) {}
    void doIt() override
    {
        if (_skip)
            return;
        if (!this->_done) {
            if (this->_typed->hasKeyAt(_time)) {
                _skip = true;
                return;
            }
            this->_done = true;
        }
        _before.take(*this->_typed);
        _added = !this->_typed->isConstrained() && this->_typed->addKey(_time) >= 0;
    }
    void undoIt() override
    {
        if (_skip || !_added)
            return;
        this->_typed->deleteKey(_time);
        _added = false;
        _before.restoreData(*this->_typed);
    }

private:
    bool _skip = false;
    float _time;
    bool _added = false;
    KeySnapshot<T> _before;
};

// Saves the deleted key whole; the undo puts it back at its index with its value, kind and numbers.
template <typename T> class ParameterDeleteKeyEdit : public TypedParameterEdit<T> {
public:
    ParameterDeleteKeyEdit(Parameter<T>* parameter, float time)
        : TypedParameterEdit<T>(parameter), _time(time), _oldKey{time, T(0)}
    {
    }
    void doIt() override
    {
        if (_skip)
            return;
        if (!this->_done) {
            _index = EditAccess<T>::keyIndexAt(*this->_typed, _time);
            if (_index < 0) {
                _skip = true;
                return;
            }
            _oldKey = EditAccess<T>::keys(*this->_typed)[_index];
            _oldData = EditAccess<T>::data(*this->_typed)[_index];
            _oldStaticValue = EditAccess<T>::staticValue(*this->_typed);
            this->_done = true;
        }
        this->_typed->deleteKey(_time);
    }
    void undoIt() override
    {
        if (_skip || !this->_done)
            return;
        EditAccess<T>::reinsertKey(*this->_typed, _index, _oldKey, _oldData);
        EditAccess<T>::setStaticValueSilently(*this->_typed, _oldStaticValue);
    }

private:
    bool _skip = false;
    float _time;
    int _index = -1;
    Keyframe<T> _oldKey;
    InterpolationData _oldData{};
    T _oldStaticValue{};
};

template <typename T> class ParameterResetEdit : public TypedParameterEdit<T> {
public:
    ParameterResetEdit(Parameter<T>* parameter, float time)
        : TypedParameterEdit<T>(parameter), _time(time), _keyEdit(parameter, time)
    {
    }
    void doIt() override
    {
        if (_skip)
            return;
        if (!this->_done) {
            if (this->_typed->keyCount() != 0 && !this->_typed->hasKeyAt(_time)) {
                _skip = true;
                return;
            }
            _noKeys = this->_typed->keyCount() == 0;
            this->_typed->abstractValueAt(_time, _oldValue);
            _oldStatic = EditAccess<T>::staticValue(*this->_typed);
            this->_done = true;
        }
        if (_noKeys)
            this->_typed->reset(_time);
        else
            _keyEdit.doIt();
    }
    void undoIt() override
    {
        if (_skip || !this->_done)
            return;
        if (_noKeys)
            EditAccess<T>::restoreStaticValue(*this->_typed, _oldStatic); // never a key at time 0
        else
            _keyEdit.undoIt();
    }

private:
    bool _skip = false;
    bool _noKeys = false;
    float _time;
    Bsc::AbstractData _oldValue;
    T _oldStatic{};
    ParameterDeleteKeyEdit<T> _keyEdit; // deleting a key and putting it back whole
};

template <typename T> class ParameterDeleteAllKeysEdit : public TypedParameterEdit<T> {
public:
    explicit ParameterDeleteAllKeysEdit(Parameter<T>* parameter) : TypedParameterEdit<T>(parameter) {}
    ~ParameterDeleteAllKeysEdit() override { qDeleteAll(_edits); }
    ParameterDeleteAllKeysEdit(const ParameterDeleteAllKeysEdit&) = delete;
    ParameterDeleteAllKeysEdit& operator=(const ParameterDeleteAllKeysEdit&) = delete;

    void doIt() override
    {
        if (!this->_done) {
            for (unsigned int i = 0; i < this->_typed->keyCount(); ++i)
                _edits.append(new ParameterDeleteKeyEdit<T>(this->_typed, this->_typed->keyTime(int(i))));
            this->_done = true;
        }
        for (ParameterDeleteKeyEdit<T>* edit : _edits)
            edit->doIt();
    }
    // Last to first, so that each key goes back into the keys its deletion left: keys that share a time come
    // back in their order.
    void undoIt() override
    {
        for (int i = _edits.size() - 1; i >= 0; --i)
            _edits[i]->undoIt();
    }

private:
    QVector<ParameterDeleteKeyEdit<T>*> _edits;
};

template <typename T> class ParameterAddConstrainedParameterEdit : public TypedParameterEdit<T> {
public:
    ParameterAddConstrainedParameterEdit(ParameterWithoutType* master, ParameterWithoutType* constrained)
        : TypedParameterEdit<T>(dynamic_cast<Parameter<T>*>(master)),
          _master(dynamic_cast<Parameter<T>*>(master)),
          _constrained(dynamic_cast<Parameter<T>*>(constrained)),
          _copy(true, "")
    {
    }
    void doIt() override
    {
        if (!this->_done) {
            _copy.copyFrom(_constrained);
            this->_done = true;
        }
        _previousMaster = _constrained ? dynamic_cast<Parameter<T>*>(_constrained->masterParameter()) : nullptr;
        _failed = !_master || !_master->bAddConstrainedParameter(_constrained);
    }
    // Takes the parameter out of the list the do put it in (releasing it through its own master pointer would
    // miss a parameter not yet bound, or reach another master's list), then restores its data and binding.
    void undoIt() override
    {
        if (!this->_done || _failed)
            return;
        _master->bRemoveConstrainedParameter(_constrained);
        _constrained->copyFrom(&_copy);
        if (_previousMaster)
            _constrained->setMaster(_previousMaster);
    }

private:
    Parameter<T>* _previousMaster = nullptr;
    Parameter<T>* _master;
    Parameter<T>* _constrained;
    bool _failed = false;
    Parameter<T> _copy;
};

// The undo puts back the keys as they stood, not a move back by time: the move may have landed on another
// key's time, replacing that key or sharing its time, and a move back would take the wrong key or lose one.
template <typename T> class MoveChangeKeyframeEdit : public TypedParameterEdit<T> {
public:
    MoveChangeKeyframeEdit(Parameter<T>* parameter, const T& value, float oldTime, float newTime)
        : TypedParameterEdit<T>(parameter), _oldTime(oldTime), _newTime(newTime), _newValue(value)
    {
    }
    void doIt() override
    {
        if (!this->_done) {
            _before.take(*this->_typed);
            _from = EditAccess<T>::movedKeyIndex(*this->_typed, _oldTime);
            this->_done = true;
        }
        _to = this->_typed->changeKey(_newValue, _oldTime, _newTime);
    }
    // Announced as the move back, from where the key went to where it was.
    void undoIt() override
    {
        if (!this->_done || _from < 0 || std::isnan(_newTime))
            return;
        _before.restoreAll(*this->_typed);
        EditAccess<T>::announceMove(*this->_typed, _to, _from);
    }

private:
    float _oldTime;
    float _newTime;
    T _newValue;
    int _from = -1;
    int _to = -1;
    KeySnapshot<T> _before;
};

// The release from the master with the parameter's own data saved, so that the undo gives it back.
template <typename T> class ParameterUnconstrainEdit : public ParameterWithoutTypeUnconstrainEdit {
public:
    explicit ParameterUnconstrainEdit(Parameter<T>* parameter)
        : ParameterWithoutTypeUnconstrainEdit(parameter), _typed(parameter), _own(true, "")
    {
    }
    void doIt() override
    {
        if (!this->_done)
            _own.copyFrom(_typed); // before the release overwrites it with the master's
        ParameterWithoutTypeUnconstrainEdit::doIt();
    }
    void undoIt() override
    {
        ParameterWithoutTypeUnconstrainEdit::undoIt();
        if (this->_done && !this->_skip)
            _typed->copyFrom(&_own);
    }

private:
    Parameter<T>* _typed;
    Parameter<T> _own;
};

template <typename T>
Bsc::CompositeCommand& Parameter<T>::setValueCommand(const T& value, float time, Bsc::CompositeCommand& command)
{
    command.push_back(new ParameterValueEdit<T>(this, value, time));
    return command;
}

template <typename T>
Bsc::CompositeCommand& Parameter<T>::setDefaultValueCommand(const T& value, Bsc::CompositeCommand& command)
{
    command.push_back(new ParameterDefaultValueEdit<T>(this, value));
    return command;
}

template <typename T>
Bsc::CompositeCommand& Parameter<T>::setKeyInterpolationCommand(int kind, float time, Bsc::CompositeCommand& command)
{
    command.push_back(new ParameterInterpolationEdit<T>(this, kind, time));
    return command;
}

template <typename T>
Bsc::CompositeCommand& Parameter<T>::setInterpolationDataCommand(const InterpolationData& data, int index,
                                                                 Bsc::CompositeCommand& command)
{
    command.push_back(new ParameterInterpolationDataEdit<T>(this, data, index));
    return command;
}

template <typename T>
Bsc::CompositeCommand& Parameter<T>::setExtrapolationBeforeCommand(int kind, Bsc::CompositeCommand& command)
{
    command.push_back(new ParameterExtrapolationBeforeEdit<T>(this, kind));
    return command;
}

template <typename T>
Bsc::CompositeCommand& Parameter<T>::setExtrapolationAfterCommand(int kind, Bsc::CompositeCommand& command)
{
    command.push_back(new ParameterExtrapolationAfterEdit<T>(this, kind));
    return command;
}

template <typename T> Bsc::CompositeCommand& Parameter<T>::addKeyCommand(float time, Bsc::CompositeCommand& command)
{
    command.push_back(new ParameterAddKeyEdit<T>(this, time));
    return command;
}

template <typename T> void Parameter<T>::deleteKeyCommand(float time, Bsc::CompositeCommand& command)
{
    command.push_back(new ParameterDeleteKeyEdit<T>(this, time));
}

template <typename T> Bsc::CompositeCommand& Parameter<T>::deleteAllKeysCommand(Bsc::CompositeCommand& command)
{
    command.push_back(new ParameterDeleteAllKeysEdit<T>(this));
    return command;
}

template <typename T> Bsc::CompositeCommand& Parameter<T>::resetCommand(float time, Bsc::CompositeCommand& command)
{
    command.push_back(new ParameterResetEdit<T>(this, time));
    return command;
}

template <typename T> Bsc::CompositeCommand& Parameter<T>::bUnconstrainCommand(Bsc::CompositeCommand& command)
{
    command.push_back(new ParameterUnconstrainEdit<T>(this));
    return command;
}

template <typename T>
Bsc::CompositeCommand& Parameter<T>::addConstrainedParameterCommand(ParameterWithoutType* constrained,
                                                                    Bsc::CompositeCommand& command)
{
    command.push_back(new ParameterAddConstrainedParameterEdit<T>(this, constrained));
    return command;
}

} // namespace Prm
