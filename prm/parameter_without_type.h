// The untyped base of every animatable parameter: names, flags, master and constrained parameters, observers,
// and the virtual interface that each typed parameter implements.
#pragma once

#include <typeinfo>

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTextStream>
#include <QVariant>
#include <boost/function.hpp>

#include "bsc/abstract_data.h"
#include "bsc/command.h"
#include "bsc/export.h"
#include "prm/interpolation.h"
#include "prm/parameter_change.h"

namespace Prm {

// Turns the value text of an alternative script name into the parameter's own.
using Converter = boost::function<QString(const QString&)>;

class TERVO_EXPORT ParameterWithoutType : public QObject {
    Q_OBJECT
public:
    class ProcessNotificationSet;

    ParameterWithoutType();
    ~ParameterWithoutType() override;

    virtual void setDisplayName(const QString& name);
    // Blanks and apostrophes become "_".
    virtual void setScriptName(const QString& name);

    // Text lines.
    virtual QString keyframeScriptAt(float time) const = 0;
    virtual QString valueTextAt(float time, Cache* cache = nullptr) const = 0;
    virtual void setValueFromText(const QString& text, float time) = 0;
    virtual bool streamOutParameter(QTextStream& stream, const QString& prefix, bool withScriptName) = 0;
    virtual bool streamInValue(const QString& line, Converter converter = Converter()) = 0;

    // Interpolation and extrapolation.
    virtual void setExtrapolationBefore(Extrapolation kind) = 0;
    virtual void setExtrapolationAfter(Extrapolation kind) = 0;
    virtual void setKeyInterpolation(Interpolation kind, float time) = 0;
    virtual void setInterpolationData(const InterpolationData& data, int index) = 0;
    virtual void setDefaultInterpolation(Interpolation kind) = 0;
    virtual Extrapolation extrapolationBefore() const = 0;
    virtual Extrapolation extrapolationAfter() const = 0;
    virtual Interpolation keyInterpolation(int index) const = 0;
    virtual Interpolation interpolationAt(float time) const = 0;
    virtual InterpolationData keyInterpolationData(int index) const = 0;
    virtual Bsc::CompositeCommand& setKeyInterpolationCommand(int kind, float time, Bsc::CompositeCommand& command) = 0;
    virtual Bsc::CompositeCommand& setInterpolationDataCommand(const InterpolationData& data, int index,
                                                               Bsc::CompositeCommand& command) = 0;
    virtual Bsc::CompositeCommand& setExtrapolationBeforeCommand(int kind, Bsc::CompositeCommand& command) = 0;
    virtual Bsc::CompositeCommand& setExtrapolationAfterCommand(int kind, Bsc::CompositeCommand& command) = 0;

    // Keys.
    virtual bool isKeyframed() const = 0;
    virtual unsigned int keyCount() const = 0;
    virtual float keyTime(int index) const = 0;
    virtual bool hasKeyAt(float time) const = 0;
    virtual bool nearestKeyTime(float time, float& out) const = 0;
    virtual bool nearestKeyIndex(float time, int& out) const = 0;
    virtual bool previousKeyTime(float time, float& out) const = 0;
    virtual bool nextKeyTime(float time, float& out) const = 0;
    virtual int addKey(float time) = 0;
    virtual void deleteKey(float time) = 0;
    virtual void deleteAllKeys() = 0;
    virtual void reset(float time) = 0;
    virtual Bsc::CompositeCommand& addKeyCommand(float time, Bsc::CompositeCommand& command) = 0;
    virtual void deleteKeyCommand(float time, Bsc::CompositeCommand& command) = 0;
    virtual Bsc::CompositeCommand& deleteAllKeysCommand(Bsc::CompositeCommand& command) = 0;
    virtual Bsc::CompositeCommand& resetCommand(float time, Bsc::CompositeCommand& command) = 0;

    // The value without its type.
    virtual QVariant variantValue(float time) const = 0;
    virtual void setVariantValue(float time, const QVariant& value) = 0;
    virtual const std::type_info* valueTypeInfo() const = 0;
    virtual void abstractValueAt(float time, Bsc::AbstractData& out) const = 0;
    virtual int setAbstractValue(const Bsc::AbstractData& value, float time) = 0;

    // Master and constrained parameters.
    virtual Bsc::CompositeCommand& bUnconstrainCommand(Bsc::CompositeCommand& command);
    virtual Bsc::CompositeCommand& addConstrainedParameterCommand(ParameterWithoutType* constrained,
                                                                  Bsc::CompositeCommand& command) = 0;
    virtual Bsc::CompositeCommand& bRemoveConstrainedParameterCommand(ParameterWithoutType* parameter,
                                                                      Bsc::CompositeCommand& command);
    // Takes value, keys and extrapolation from a parameter of the same value type; anything else is ignored.
    virtual void copyFrom(const ParameterWithoutType* source) = 0;

    const QString& displayName() const { return _displayName; }
    const QString& scriptName() const { return _scriptName; }
    void setParentDescriptor(const QString& descriptor) { _parentDescriptor = descriptor; }
    // Parent descriptor, ".", script name: the point is there even without a descriptor.
    QString extendedName() const;
    // Takes a line that begins with the script name or an alternative name and a point.
    bool setFromScriptString(const QString& line);
    void addAdditionalScriptName(const QString& name, Converter converter);

    void hide(bool hidden) { _hidden = hidden; }
    bool bHidden() const { return _hidden; }
    void setLocked(bool locked) { _locked = locked; }
    bool isLocked() const { return _locked; }

    bool isConstrained() const { return !_master.isNull(); }
    ParameterWithoutType* masterParameter();
    const ParameterWithoutType* masterParameter() const;
    QString masterParameterId() const { return _masterParameterId; }
    void setMasterParameterId(const QString& id) { _masterParameterId = id; }
    bool bAddConstrainedParameter(ParameterWithoutType* parameter);
    bool bRemoveConstrainedParameter(ParameterWithoutType* parameter);
    bool bUnconstrain();
    const QList<ParameterWithoutType*>& constrainedParameters() const { return _constrainedParameters; }

    void attachObserver(const QObject* observer, const char* slot) const;
    void detachObserver(const QObject* observer) const;
    void AttachCommandRegistrationObserver(QObject* observer, const char* slot);
    // A null observer removes every receiver.
    void DetachCommandRegistrationObserver(QObject* observer);

    Bsc::CompositeCommand& hideCommand(bool hidden, Bsc::CompositeCommand& command);
    static void setProcessNotificationCommand(bool process, Bsc::CompositeCommand& command);
    // Offers the command to the registration observers, or does it at once when there are none.
    void registerCompositeCommand(Bsc::CompositeCommand& command, float time);

    // Calls `function` with each key time; the key count is read again after every call.
    void forEachKeyframeTime(boost::function<void(float)> function) const;

    static bool _processNotifications;

signals:
    void changed(Prm::ParameterChange& changeData);
    void commandRegistrationChanged(Prm::ParameterChange& changeData);

protected:
    friend class ParameterWithoutTypeUnconstrainEdit; // its undo binds the master again

    // A new object without connections; see the copy table of the typed parameters.
    ParameterWithoutType(const ParameterWithoutType& source);
    ParameterWithoutType& operator=(const ParameterWithoutType&) = delete;

    void notify(ParameterChange::ParameterChanges kind, unsigned int index);
    // Messages of the text reader go to the process log.
    static void log(const QString& message);
    // The master as a QObject; null once it is gone.
    QObject* masterObject() const { return _master.data(); }
    void setMasterObject(QObject* master) { _master = master; }

    bool _locked;
    QMap<QString, Converter> _additionalScriptNames;
    QString _displayName;
    QString _scriptName;
    QString _parentDescriptor;
    QPointer<QObject> _master;
    QString _masterParameterId;
    bool _hidden;
    QList<ParameterWithoutType*> _constrainedParameters;
};

// Blocks a parameter's signals for a scope and unblocks them on every way out, whatever they were before.
class SignalBlock {
public:
    explicit SignalBlock(QObject* object) : _object(object) { _object->blockSignals(true); }
    ~SignalBlock() { _object->blockSignals(false); }
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

private:
    QObject* _object;
};

} // namespace Prm
