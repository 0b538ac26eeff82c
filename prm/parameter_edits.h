// The undoable edits of the typed parameters and the command builders that append them. Each edit saves what
// its undo needs on its first do. Included by the instantiation units only.
#pragma once

#include "prm/parameter.h"
#include "prm/parameter_edit.h"

namespace Prm {

// The parameter's own data, as the edits save and restore it.
template <typename T> struct EditAccess {
    static const QVector<Keyframe<T>>& keys(const Parameter<T>& p) { return p._keys; }
    static const QVector<InterpolationData>& data(const Parameter<T>& p) { return p._interpolationData; }
    static int keyIndexAt(const Parameter<T>& p, float time) { return p._keyframed ? p.keyIndexAt(time) : -1; }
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
};

// The interpolation data of every key, by key time, so that an undo can put back what adding, moving or
// re-creating keys recomputed.
template <typename T> class InterpolationDataSnapshot {
public:
    void take(const Parameter<T>& p)
    {
        _keys = EditAccess<T>::keys(p);
        _data = EditAccess<T>::data(p);
    }
    // Both key lists are in ascending time, so one merge walk pairs each key with the first saved one at its time.
    void restore(Parameter<T>& p) const
    {
        if (!p.isKeyframed())
            return;
        const QVector<Keyframe<T>>& keys = EditAccess<T>::keys(p);
        int j = 0;
        for (int i = 0; i < keys.size(); ++i) {
            if (i > 0 && keys[i].time == keys[i - 1].time)
                continue; // only the first of keys sharing a time
            while (j < _keys.size() && _keys[j].time < keys[i].time)
                ++j;
            if (j < _keys.size() && _keys[j].time == keys[i].time && _data[j] != EditAccess<T>::data(p)[i])
                p.setInterpolationData(_data[j], i);
        }
    }

private:
    QVector<Keyframe<T>> _keys;
    QVector<InterpolationData> _data;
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
        _before.restore(*this->_typed);
    }

private:
    T _newValue;
    float _time;
    bool _keyExisted;
    T _oldValue;
    InterpolationDataSnapshot<T> _before;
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
        _before.restore(*this->_typed);
    }

private:
    bool _skip = false;
    float _time;
    bool _added = false;
    InterpolationDataSnapshot<T> _before;
};

// Saves the deleted key whole; the undo re-creates it with its value, kind and numbers, and puts back the
// previous key's numbers that appending it recomputes.
template <typename T> class ParameterDeleteKeyEdit : public TypedParameterEdit<T> {
public:
    ParameterDeleteKeyEdit(Parameter<T>* parameter, float time)
        : TypedParameterEdit<T>(parameter), _time(time), _oldValue(T(0))
    {
    }
    void doIt() override
    {
        if (_skip)
            return;
        if (!this->_done) {
            const int i = EditAccess<T>::keyIndexAt(*this->_typed, _time);
            if (i < 0) {
                _skip = true;
                return;
            }
            _oldValue = EditAccess<T>::keys(*this->_typed)[i].value;
            _oldData = EditAccess<T>::data(*this->_typed)[i];
            _oldStaticValue = EditAccess<T>::staticValue(*this->_typed);
            this->_done = true;
        }
        this->_typed->deleteKey(_time);
    }
    void undoIt() override
    {
        if (_skip || !this->_done)
            return;
        // Appending the key recomputes the key before it: remember that key's data.
        const QVector<Keyframe<T>>& keys = EditAccess<T>::keys(*this->_typed);
        const int previous = keys.isEmpty() || !(_time > keys.last().time) ? -1 : keys.size() - 1;
        const InterpolationData previousData = previous < 0 ? InterpolationData{} : EditAccess<T>::data(*this->_typed)[previous];
        this->_typed->addKey(_time);
        this->_typed->setValue(_oldValue, _time);
        const int i = EditAccess<T>::keyIndexAt(*this->_typed, _time);
        if (i < 0)
            return;
        if (EditAccess<T>::data(*this->_typed)[i] != _oldData)
            this->_typed->setInterpolationData(_oldData, i);
        if (previous >= 0 && EditAccess<T>::data(*this->_typed)[previous] != previousData)
            this->_typed->setInterpolationData(previousData, previous);
        EditAccess<T>::setStaticValueSilently(*this->_typed, _oldStaticValue);
    }

private:
    bool _skip = false;
    float _time;
    T _oldValue;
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
    void undoIt() override
    {
        for (ParameterDeleteKeyEdit<T>* edit : _edits)
            edit->undoIt();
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

template <typename T> class MoveChangeKeyframeEdit : public TypedParameterEdit<T> {
public:
    MoveChangeKeyframeEdit(Parameter<T>* parameter, const T& value, float oldTime, float newTime)
        : TypedParameterEdit<T>(parameter),
          _oldTime(oldTime),
          _newTime(newTime),
          _newValue(value),
          _oldValue(EditAccess<T>::ownValueAt(*parameter, oldTime))
    {
    }
    void doIt() override
    {
        _before.take(*this->_typed);
        this->_typed->changeKey(_newValue, _oldTime, _newTime);
        this->_done = true;
    }
    void undoIt() override
    {
        if (!this->_done)
            return;
        this->_typed->changeKey(_oldValue, _newTime, _oldTime);
        _before.restore(*this->_typed);
    }

private:
    float _oldTime;
    float _newTime;
    T _newValue;
    T _oldValue;
    InterpolationDataSnapshot<T> _before;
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
