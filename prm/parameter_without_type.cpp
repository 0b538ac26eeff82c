// The untyped parameter base: names, master relation, observers and the untyped edits.
#include "prm/parameter_without_type.h"

#include "bsc/logger.h"
#include "prm/parameter_edit.h"

namespace Prm {

// Holds what a parameter has whatever its value type: names, flags, the master relation, observers
// and the edits that change these. The relation has two sides, a guarded pointer in the
// constrained parameter and a plain list in the master, and code that binds or releases must keep
// both in step. The command methods append edits to a composite; the state changes when an edit's
// doIt runs, and what it records there is what undoIt puts back. Observers hear of changes by
// direct signal, inside the call that caused them.
bool ParameterWithoutType::_processNotifications = true;

ParameterWithoutType::ParameterWithoutType() : QObject(nullptr), _locked(false), _hidden(false) {}

// The copy keeps the source's lock, names and master pointer, but starts visible, with an empty
// parent descriptor, master id and constrained list. This constructor does not enter the copy in
// the master's list.
ParameterWithoutType::ParameterWithoutType(const ParameterWithoutType& source)
    : QObject(nullptr),
      _locked(source._locked),
      _additionalScriptNames(source._additionalScriptNames),
      _displayName(source._displayName),
      _scriptName(source._scriptName),
      _master(source._master),
      _hidden(false)
{
}

ParameterWithoutType::~ParameterWithoutType()
{
    // The typed parts are gone by now: receivers may read names and flags, nothing typed.
    notify(ParameterChange::PARAMETER_DELETED, 0);
}

void ParameterWithoutType::setDisplayName(const QString& name) { _displayName = name; }

void ParameterWithoutType::setScriptName(const QString& name)
{
    // "Bob's key" becomes "Bob_s_key", so that the name holds no blank or apostrophe where script
    // lines are matched against it.
    _scriptName = name;
    _scriptName.replace(QLatin1Char(' '), QLatin1Char('_'));
    _scriptName.replace(QLatin1Char('\''), QLatin1Char('_'));
}

QString ParameterWithoutType::extendedName() const
{
    return _parentDescriptor + QLatin1Char('.') + _scriptName;
}

bool ParameterWithoutType::setFromScriptString(const QString& line)
{
    // The point belongs to the match: "Zoom." accepts "Zoom.value" but not "Zoom2.value", which a
    // bare name would also take.
    const QString prefix = _scriptName + QLatin1Char('.');
    if (line.startsWith(prefix))
        return streamInValue(line.mid(prefix.size()), Converter());
    // Alternatives are tried in the map's key order, and the first match decides the result even
    // if its value is rejected. They are compared as registered, without the replacements of
    // setScriptName.
    for (auto it = _additionalScriptNames.constBegin(); it != _additionalScriptNames.constEnd(); ++it) {
        const QString alternative = it.key() + QLatin1Char('.');
        if (line.startsWith(alternative))
            return streamInValue(line.mid(alternative.size()), it.value());
    }
    return false;
}

void ParameterWithoutType::addAdditionalScriptName(const QString& name, Converter converter)
{
    // A name that is already registered gets the new converter in place of the old one.
    _additionalScriptNames.insert(name, converter);
}

ParameterWithoutType* ParameterWithoutType::masterParameter()
{
    // The guarded pointer turns null when the master is destroyed, and the cast passes null
    // through, so callers must test the result.
    return dynamic_cast<ParameterWithoutType*>(_master.data());
}

const ParameterWithoutType* ParameterWithoutType::masterParameter() const
{
    return dynamic_cast<const ParameterWithoutType*>(_master.data());
}

bool ParameterWithoutType::bAddConstrainedParameter(ParameterWithoutType* parameter)
{
    // Null, a different value type and a second entry of the same parameter are refused. On
    // success only this list changes; the parameter's own master pointer is left to the caller.
    if (!parameter || parameter->valueTypeInfo() != valueTypeInfo() || _constrainedParameters.contains(parameter))
        return false;
    _constrainedParameters.append(parameter);
    return true;
}

bool ParameterWithoutType::bRemoveConstrainedParameter(ParameterWithoutType* parameter)
{
    if (!parameter)
        return false;
    bool removed = false;
    for (int i = 0; i < _constrainedParameters.size(); ++i) {
        if (_constrainedParameters[i] != parameter)
            continue;
        parameter->copyFrom(this); // the released parameter keeps the master's content
        // A listed parameter may have no master pointer, since adding fills the list alone.
        if (!parameter->_master.isNull())
            parameter->_master = nullptr;
        _constrainedParameters.removeAt(i);
        --i; // the next entry moved into this place
        removed = true;
    }
    return removed;
}

bool ParameterWithoutType::bUnconstrain()
{
    ParameterWithoutType* master = masterParameter();
    if (!master)
        return false;
    // The master does the release because it owns the list and supplies the content to copy. If it
    // does not list this parameter, the result is false and the master pointer stays.
    return master->bRemoveConstrainedParameter(this);
}

void ParameterWithoutType::attachObserver(const QObject* observer, const char* slot) const
{
    // The signal carries a reference to an object on notify's stack, so receivers must run before
    // the emit returns; a queued call would come too late.
    if (observer)
        connect(this, SIGNAL(changed(Prm::ParameterChange&)), observer, slot, Qt::DirectConnection);
}

void ParameterWithoutType::detachObserver(const QObject* observer) const
{
    // To Qt a null receiver means every receiver, so without this test a null observer would cut
    // off all of them.
    if (observer)
        disconnect(this, SIGNAL(changed(Prm::ParameterChange&)), observer, nullptr);
}

void ParameterWithoutType::AttachCommandRegistrationObserver(QObject* observer, const char* slot)
{
    connect(this, SIGNAL(commandRegistrationChanged(Prm::ParameterChange&)), observer, slot,
            Qt::DirectConnection);
}

void ParameterWithoutType::DetachCommandRegistrationObserver(QObject* observer)
{
    disconnect(this, SIGNAL(commandRegistrationChanged(Prm::ParameterChange&)), observer, nullptr);
}

Bsc::CompositeCommand& ParameterWithoutType::hideCommand(bool hidden, Bsc::CompositeCommand& command)
{
    command.push_back(new ParameterWithoutTypeHideEdit(this, hidden));
    return command;
}

Bsc::CompositeCommand& ParameterWithoutType::bUnconstrainCommand(Bsc::CompositeCommand& command)
{
    command.push_back(new ParameterWithoutTypeUnconstrainEdit(this));
    return command;
}

Bsc::CompositeCommand& ParameterWithoutType::bRemoveConstrainedParameterCommand(ParameterWithoutType* parameter,
                                                                                Bsc::CompositeCommand& command)
{
    if (parameter && _constrainedParameters.contains(parameter))
        parameter->bUnconstrainCommand(command); // the edit works on the constrained parameter
    return command;
}

void ParameterWithoutType::setProcessNotificationCommand(bool process, Bsc::CompositeCommand& command)
{
    command.push_back(new ProcessNotificationSet(process));
}

void ParameterWithoutType::registerCompositeCommand(Bsc::CompositeCommand& command, float time)
{
    if (receivers(SIGNAL(commandRegistrationChanged(Prm::ParameterChange&))) > 0) {
        // With observers present the command is only handed over, so the caller cannot count on it
        // being done on return.
        ParameterChange change(ParameterChange::COMMAND_REGISTERED, &command, time);
        emit commandRegistrationChanged(change);
        return;
    }
    command.doIt();
}

void ParameterWithoutType::forEachKeyframeTime(boost::function<void(float)> function) const
{
    for (unsigned int i = 0; i < keyCount(); ++i)
        function(keyTime(int(i)));
}

void ParameterWithoutType::notify(ParameterChange::ParameterChanges kind, unsigned int index)
{
    ParameterChange change(kind, this, index);
    emit changed(change);
}

void ParameterWithoutType::log(const QString& message) { Bsc::Logger::instance()->Log(message.toUtf8().toStdString()); }

ParameterEdit::~ParameterEdit() = default;

void ParameterWithoutTypeHideEdit::doIt()
{
    if (!_parameter)
        return;
    // Only the first do reads the old flag; a redo keeps the value that undoIt has to restore.
    if (!_done) {
        _oldHidden = _parameter->bHidden();
        _done = true;
    }
    _parameter->hide(_newHidden);
}

void ParameterWithoutTypeHideEdit::undoIt()
{
    if (_parameter && _done)
        _parameter->hide(_oldHidden);
}

void ParameterWithoutTypeUnconstrainEdit::doIt()
{
    if (!_done) {
        _master = _parameter->masterParameter();
        // Without a master at the first do, this edit stays without effect, for undo and redo as
        // well.
        _skip = !_master;
        _done = true;
    }
    if (!_skip)
        _parameter->bUnconstrain();
}

void ParameterWithoutTypeUnconstrainEdit::undoIt()
{
    if (!_done || _skip)
        return;
    _master->bAddConstrainedParameter(_parameter);
    // Bound again, the parameter follows its master as before the do; listing it alone would leave it in
    // the master's list yet free of it.
    _parameter->setMasterObject(_master);
}

void ParameterWithoutType::ProcessNotificationSet::doIt()
{
    // Read on every do, so nested edits must be undone in reverse order. From true, edit A sets
    // false and stores true, then B sets true and stores false; undoing B gives false, undoing A
    // gives true.
    _oldFlag = ParameterWithoutType::_processNotifications;
    ParameterWithoutType::_processNotifications = _newFlag;
}

void ParameterWithoutType::ProcessNotificationSet::undoIt() { ParameterWithoutType::_processNotifications = _oldFlag; }

} // namespace Prm
