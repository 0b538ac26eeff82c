// The change notice that a parameter's signals carry.
#pragma once

#include <cstdint>

#include <QList>
#include <QString>

#include "bsc/export.h"

namespace Bsc {
class CompositeCommand;
}

namespace Prm {

class ParameterWithoutType;

// Describes one change through a kind and the few fields that kind needs: a subject with one
// index, a subject with a list of indices, or a command with a time. Which constructor ran decides
// which fields are filled, and nothing can be altered through the getters afterwards.
class TERVO_EXPORT ParameterChange {
public:
    enum ParameterChanges : int32_t {
        // Numbering starts at 1 and runs on without gaps. typeToString relies on this, so a new
        // kind needs its name at the same place in that table, and a new last kind also moves the
        // range check.
        KEYFRAME_ADDED = 1,
        KEYFRAME_REMOVED,
        KEYFRAME_CHANGED_VALUE,
        KEYFRAME_CHANGED_TIME_VALUE,
        KEYFRAME_CHANGED_INTERPOLATION,
        PARAMETER_CHANGED_EXTRAPOLATION_BEFORE,
        PARAMETER_CHANGED_EXTRAPOLATION_AFTER,
        PARAMETER_COPIED,
        PARAMETER_RESET,
        PARAMETER_CLEARED,
        PARAMETER_CHANGED_NAME,
        PARAMETER_CHANGED_VALUE,
        KEYFRAME_MOVED,
        COMMAND_REGISTERED,
        PARAMETER_DELETED,
    };

    ParameterChange(ParameterChanges kind, ParameterWithoutType* subject, unsigned int index);
    ParameterChange(ParameterChanges kind, ParameterWithoutType* subject, const QList<unsigned int>* indices);
    ParameterChange(ParameterChanges kind, const Bsc::CompositeCommand* command, float time);

    ParameterChanges getType() const { return _kind; }
    ParameterWithoutType* getSubject() const { return _subject; }
    unsigned int getAffectedIndex() const { return _index; }
    const QList<unsigned int>* getAffectedIndices() const { return _indices; }
    const Bsc::CompositeCommand* getCommand() const { return _command; }
    float getTime() const { return _time; }

    QString typeToString() const;

private:
    ParameterWithoutType* _subject;
    ParameterChanges _kind;
    uint32_t _index;
    // Borrowed, like the other pointers: the class has no destructor that frees them.
    const QList<unsigned int>* _indices;
    const Bsc::CompositeCommand* _command;
    float _time;
};

} // namespace Prm
