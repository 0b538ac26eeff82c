// The typed animatable parameter: a static value or keys in time, the value at any time, key editing, kinds,
// text lines, copies, variants and the command builders of its undoable edits.
#pragma once

#include <QVector>

#include "bsc/export.h"
#include "prm/parameter_types.h"
#include "prm/parameter_without_type.h"

namespace Prm {

template <typename T> class TERVO_EXPORT Parameter : public virtual ParameterWithoutType {
public:
    using ValueType = T;

    // Keyframed, value and default 0, kinds 0, display name "Not Set", no script name.
    Parameter();
    Parameter(bool keyframed, const char* name, const T& defaultValue, Interpolation interpolation,
              Extrapolation extrapolation);
    // Value 0 and kinds 0.
    Parameter(bool keyframed, const char* name);
    Parameter(const Parameter& source);
    // Emits PARAMETER_COPIED, even on itself.
    Parameter& operator=(const Parameter& source);
    ~Parameter() override;

    // Text lines.
    QString keyframeScriptAt(float time) const override;
    QString valueTextAt(float time, Cache* cache = nullptr) const override;
    void setValueFromText(const QString& text, float time) override;
    bool streamOutParameter(QTextStream& stream, const QString& prefix, bool withScriptName) override;
    bool streamInValue(const QString& line, Converter converter = Converter()) override;

    // Interpolation and extrapolation.
    void setExtrapolationBefore(Extrapolation kind) override;
    void setExtrapolationAfter(Extrapolation kind) override;
    void setKeyInterpolation(Interpolation kind, float time) override;
    void setInterpolationData(const InterpolationData& data, int index) override;
    void setDefaultInterpolation(Interpolation kind) override;
    Extrapolation extrapolationBefore() const override;
    Extrapolation extrapolationAfter() const override;
    Interpolation keyInterpolation(int index) const override;
    Interpolation interpolationAt(float time) const override;
    InterpolationData keyInterpolationData(int index) const override;
    Bsc::CompositeCommand& setKeyInterpolationCommand(int kind, float time, Bsc::CompositeCommand& command) override;
    Bsc::CompositeCommand& setInterpolationDataCommand(const InterpolationData& data, int index,
                                                       Bsc::CompositeCommand& command) override;
    Bsc::CompositeCommand& setExtrapolationBeforeCommand(int kind, Bsc::CompositeCommand& command) override;
    Bsc::CompositeCommand& setExtrapolationAfterCommand(int kind, Bsc::CompositeCommand& command) override;

    // Keys.
    bool isKeyframed() const override;
    unsigned int keyCount() const override;
    float keyTime(int index) const override;
    bool hasKeyAt(float time) const override;
    bool nearestKeyTime(float time, float& out) const override;
    bool nearestKeyIndex(float time, int& out) const override;
    bool previousKeyTime(float time, float& out) const override;
    bool nextKeyTime(float time, float& out) const override;
    int addKey(float time) override;
    void deleteKey(float time) override;
    void deleteAllKeys() override;
    void reset(float time) override;
    Bsc::CompositeCommand& addKeyCommand(float time, Bsc::CompositeCommand& command) override;
    void deleteKeyCommand(float time, Bsc::CompositeCommand& command) override;
    Bsc::CompositeCommand& deleteAllKeysCommand(Bsc::CompositeCommand& command) override;
    Bsc::CompositeCommand& resetCommand(float time, Bsc::CompositeCommand& command) override;

    // The value without its type.
    QVariant variantValue(float time) const override;
    void setVariantValue(float time, const QVariant& value) override;
    const std::type_info* valueTypeInfo() const override;
    void abstractValueAt(float time, Bsc::AbstractData& out) const override;
    int setAbstractValue(const Bsc::AbstractData& value, float time) override;

    Bsc::CompositeCommand& bUnconstrainCommand(Bsc::CompositeCommand& command) override;
    Bsc::CompositeCommand& addConstrainedParameterCommand(ParameterWithoutType* constrained,
                                                          Bsc::CompositeCommand& command) override;
    void copyFrom(const ParameterWithoutType* source) override;

    // The template's own operations.
    virtual T valueAt(float time, Cache* cache = nullptr) const;
    // Sets the static value, or the key at that time (adding one); the key index or -1.
    virtual int setValue(const T& value, float time);
    // Moves the key at `oldTime` to `newTime` with a new value; the new index or -1.
    virtual int changeKey(const T& value, float oldTime, float newTime);
    virtual T defaultValue() const;
    virtual T staticValue() const;
    virtual void setDefaultValue(const T& value);
    virtual T valueHookA(T value) const;
    virtual T valueHookB(T value) const;
    virtual Bsc::CompositeCommand& setValueCommand(const T& value, float time, Bsc::CompositeCommand& command);
    virtual Bsc::CompositeCommand& setDefaultValueCommand(const T& value, Bsc::CompositeCommand& command);
    virtual T keyValue(int index) const;
    // Refuses (false) a master that is this parameter or whose chain of masters leads back to it.
    virtual bool setMaster(Parameter<T>* master, const QString& id = QString());
    virtual T segmentValue(int index, float time, Cache* cache) const;
    virtual T extrapolatedValue(bool before, float time, Cache* cache) const;
    virtual InterpolationData defaultInterpolationData(const Keyframe<T>& from, const Keyframe<T>& to,
                                                       Interpolation kind) const;
    virtual bool customExtrapolationFlag() const;

    // The key line of key `index` (0 <= index < number of keys), without prefix or line feed.
    QString keyframeScriptLine(int index) const;

protected:
    // The master as a typed parameter; null when there is none or it is being destroyed.
    const Parameter<T>* typedMaster() const;
    // Index of the first key at exactly this time, or -1.
    int keyIndexAt(float time) const;
    // Index of the first key later than `time`, or the key count.
    int insertionIndex(float time) const;
    // Appends a key; the previous last key's data is recomputed unless loading.
    void appendKey(const Keyframe<T>& key, Interpolation kind);
    bool nearestIndex(float time, int& out) const;
    // Sets the static value directly and announces PARAMETER_CHANGED_VALUE.
    void restoreStaticValue(const T& value);

    bool _keyframed;
    T _staticValue;
    T _defaultValue;
    Extrapolation _extrapolationBefore;
    Extrapolation _extrapolationAfter;
    Interpolation _defaultInterpolation;
    QVector<Keyframe<T>> _keys;
    QVector<InterpolationData> _interpolationData;
    bool _loading;

    // The edits read the parameter's own data, never its master's, to put back exactly what they took.
    template <typename> friend struct EditAccess;
};

// Reads a key declaration: the fields inside the first "Key( ... )", split at commas and blanks.
TERVO_EXPORT QStringList parseKeyframeDeclaration(const QString& line);

#define PRM_DECLARE_PARAMETER(T) extern template class Parameter<T>;
PRM_VALUE_TYPES(PRM_DECLARE_PARAMETER)
#undef PRM_DECLARE_PARAMETER

} // namespace Prm
