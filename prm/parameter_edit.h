// The base of every undoable parameter change, and the edits that need no value type.
#pragma once

#include "bsc/command.h"
#include "bsc/export.h"
#include "prm/parameter_without_type.h"

namespace Prm {

// The edited parameter is neither owned nor guarded: it must outlive the edit.
class TERVO_EXPORT ParameterEdit : public Bsc::Command {
public:
    explicit ParameterEdit(ParameterWithoutType* parameter) : _parameter(parameter) {}
    ParameterEdit(const ParameterEdit&) = default;
    ParameterEdit& operator=(const ParameterEdit&) = default;
    ~ParameterEdit() override;

    const ParameterWithoutType* targetParameter() const { return _parameter; }

protected:
    ParameterWithoutType* _parameter;
};

class TERVO_EXPORT ParameterWithoutTypeHideEdit : public ParameterEdit {
public:
    // Without a parameter the edit does nothing until one is assigned.
    ParameterWithoutTypeHideEdit() : ParameterEdit(nullptr) {}
    ParameterWithoutTypeHideEdit(ParameterWithoutType* parameter, bool hide)
        : ParameterEdit(parameter), _newHidden(hide)
    {
    }
    ParameterWithoutTypeHideEdit(const ParameterWithoutTypeHideEdit&) = default;
    ParameterWithoutTypeHideEdit& operator=(const ParameterWithoutTypeHideEdit&) = default;

    void doIt() override;
    void undoIt() override;

private:
    bool _oldHidden = false;
    bool _newHidden = false;
};

class TERVO_EXPORT ParameterWithoutTypeUnconstrainEdit : public ParameterEdit {
public:
    explicit ParameterWithoutTypeUnconstrainEdit(ParameterWithoutType* parameter) : ParameterEdit(parameter) {}
    ParameterWithoutTypeUnconstrainEdit(const ParameterWithoutTypeUnconstrainEdit&) = default;
    ParameterWithoutTypeUnconstrainEdit& operator=(const ParameterWithoutTypeUnconstrainEdit&) = default;

    void doIt() override;
    // Puts the parameter back into the master's list and binds it to the master again. The typed form of the
    // edit (what parameters append) also gives back the parameter's own data that the release overwrote.
    void undoIt() override;

protected:
    bool _skip = false;
    ParameterWithoutType* _master = nullptr;
};

// Sets the framework's notification flag; saves the flag anew on every do.
class TERVO_EXPORT ParameterWithoutType::ProcessNotificationSet : public Bsc::Command {
public:
    explicit ProcessNotificationSet(bool process) : _newFlag(process) {}

    void doIt() override;
    void undoIt() override;

private:
    bool _oldFlag = true;
    bool _newFlag;
};

} // namespace Prm
