// Numeric parameters: a range applied on every read and write, constant, linear, Bezier and custom
// interpolation, linear and custom extrapolation, and the untyped double interface.
#pragma once

#include <QVector>
#include <boost/shared_ptr.hpp>

#include "prm/numeric_parameter_without_type.h"
#include "prm/parameter.h"

namespace Prm {

template <typename T> class TERVO_EXPORT NumericParameter : public Parameter<T>, public NumericParameterWithoutType {
public:
    // Keyframed, value and default 0, kinds 0, display name "Not Set", the full range of T.
    NumericParameter();
    NumericParameter(bool keyframed, const char* name, const T& defaultValue, int interpolation, int extrapolation,
                     T minimum, T maximum);
    // The range comes along; custom interpolators and methods do not.
    NumericParameter(const NumericParameter& source);
    // Also takes the source's minimum and maximum.
    NumericParameter& operator=(const NumericParameter& source);
    ~NumericParameter() override;

    void copyFrom(const ParameterWithoutType* source) override;

    // Overrides of the typed parameter.
    T valueAt(float time, Cache* cache = nullptr) const override;
    int setValue(const T& value, float time) override;
    T segmentValue(int index, float time, Cache* cache) const override;
    T extrapolatedValue(bool before, float time, Cache* cache) const override;
    InterpolationData defaultInterpolationData(const Keyframe<T>& from, const Keyframe<T>& to,
                                               Interpolation kind) const override;
    bool customExtrapolationFlag() const override;

    // The untyped interface.
    double numericValueAt(float time, Cache* cache = nullptr) const override;
    double numericKeyValue(int index) const override;
    int setNumericValue(double value, float time) override;
    int changeNumericKey(double value, float oldTime, float newTime) override;
    Bsc::CompositeCommand& setNumericValueCommand(double value, float time, Bsc::CompositeCommand& command) override;
    Bsc::CompositeCommand& moveChangeKeyCommand(double value, float oldTime, float newTime,
                                                Bsc::CompositeCommand& command) override;
    double minimum() const override;
    double maximum() const override;
    bool isIntegral() const override;
    double numericValueHookA(double value) const override;
    double numericValueHookB(double value) const override;
    bool hasCustomInterpolators() const override;
    bool hasCustomExtrapolationMethods() const override;
    const QVector<QString>& customInterpolatorTexts() const override;
    const QVector<QString>& customExtrapolationTexts() const override;
    int customInterpolationType(int n) const override;
    int customExtrapolationType(int n) const override;
    InterpolatorBase* customInterpolator(int kind) const override;
    CustomExtrapolationMethodWithoutType* customExtrapolationMethod(int kind) const override;

    // The range in the value type (the const forms above answer in double).
    virtual T minimum();
    virtual T maximum();
    virtual void setMinimum(const T& minimum);
    virtual void setMaximum(const T& maximum);
    // Reads one text line.
    virtual bool streamIn(const QString& line);

    // Maximum first, then minimum: NaN and every value when minimum > maximum give the minimum.
    T clamp(T value) const;
    double clampNumeric(double value) const;

protected:
    T _minimum;
    T _maximum;
    QVector<QString> _customInterpolatorTexts;
    QVector<QString> _customExtrapolationTexts;
    QVector<boost::shared_ptr<InterpolatorBase>> _customInterpolators;
    QVector<CustomExtrapolationMethodWithoutType*> _customExtrapolationMethods; // not owned
};

#define PRM_DECLARE_NUMERIC_PARAMETER(T) extern template class NumericParameter<T>;
PRM_NUMERIC_TYPES(PRM_DECLARE_NUMERIC_PARAMETER)
#undef PRM_DECLARE_NUMERIC_PARAMETER

} // namespace Prm
