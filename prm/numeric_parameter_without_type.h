// The untyped interface of the numeric parameters: values, range and custom methods in double.
#pragma once

#include <QVector>

#include "prm/custom_methods.h"
#include "prm/parameter_without_type.h"

namespace Prm {

class TERVO_EXPORT NumericParameterWithoutType : public virtual ParameterWithoutType {
public:
    NumericParameterWithoutType() = default;
    ~NumericParameterWithoutType() override;

    virtual double numericValueAt(float time, Cache* cache = nullptr) const = 0;
    // Not clamped.
    virtual double numericKeyValue(int index) const = 0;
    virtual int setNumericValue(double value, float time) = 0;
    virtual int changeNumericKey(double value, float oldTime, float newTime) = 0;
    virtual Bsc::CompositeCommand& setNumericValueCommand(double value, float time, Bsc::CompositeCommand& command) = 0;
    virtual Bsc::CompositeCommand& moveChangeKeyCommand(double value, float oldTime, float newTime,
                                                        Bsc::CompositeCommand& command) = 0;
    // The typed parameter's non-const `minimum()` and `maximum()` answer in its value type.
    virtual double minimum() const = 0;
    virtual double maximum() const = 0;
    virtual bool isIntegral() const = 0;
    virtual double numericValueHookA(double value) const = 0;
    virtual double numericValueHookB(double value) const = 0;
    virtual bool hasCustomInterpolators() const = 0;
    virtual bool hasCustomExtrapolationMethods() const = 0;
    virtual const QVector<QString>& customInterpolatorTexts() const = 0;
    virtual const QVector<QString>& customExtrapolationTexts() const = 0;
    virtual int customInterpolationType(int n) const = 0;
    virtual int customExtrapolationType(int n) const = 0;
    // Null when no interpolator or method is registered for the kind.
    virtual InterpolatorBase* customInterpolator(int kind) const = 0;
    virtual CustomExtrapolationMethodWithoutType* customExtrapolationMethod(int kind) const = 0;
    virtual bool customExtrapolationFlag() const = 0;

protected:
    NumericParameterWithoutType(const NumericParameterWithoutType&) = default;
};

} // namespace Prm
