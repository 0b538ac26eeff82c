// Change notices and the names of their kinds.
#include "prm/parameter_change.h"

namespace Prm {

// The fields this form has no argument for get neutral values: null pointers and time 0. Index 0
// is also a real key index, so the kind has to tell whether it means anything.
ParameterChange::ParameterChange(ParameterChanges kind, ParameterWithoutType* subject, unsigned int index)
    : _subject(subject), _kind(kind), _index(index), _indices(nullptr), _command(nullptr), _time(0.0f)
{
}

// Keeps the caller's pointer without copying the list, so the list must outlive the notice.
ParameterChange::ParameterChange(ParameterChanges kind, ParameterWithoutType* subject,
                                 const QList<unsigned int>* indices)
    : _subject(subject), _kind(kind), _index(0), _indices(indices), _command(nullptr), _time(0.0f)
{
}

// The subject is null here; a receiver must test it before use.
ParameterChange::ParameterChange(ParameterChanges kind, const Bsc::CompositeCommand* command, float time)
    : _subject(nullptr), _kind(kind), _index(0), _indices(nullptr), _command(command), _time(time)
{
}

QString ParameterChange::typeToString() const
{
    // Same order as the enum, with no gaps, because the kind is used as the index.
    static const char* const names[] = {
        "KEYFRAME_ADDED", "KEYFRAME_REMOVED", "KEYFRAME_CHANGED_VALUE", "KEYFRAME_CHANGED_TIME_VALUE",
        "KEYFRAME_CHANGED_INTERPOLATION", "PARAMETER_CHANGED_EXTRAPOLATION_BEFORE",
        "PARAMETER_CHANGED_EXTRAPOLATION_AFTER", "PARAMETER_COPIED", "PARAMETER_RESET", "PARAMETER_CLEARED",
        "PARAMETER_CHANGED_NAME", "PARAMETER_CHANGED_VALUE", "KEYFRAME_MOVED", "COMMAND_REGISTERED",
        "PARAMETER_DELETED",
    };
    if (_kind < KEYFRAME_ADDED || _kind > PARAMETER_DELETED)
        return QStringLiteral("Unknown parameterchange type, forgot to add?");
    // The first kind is 1, hence the subtraction: KEYFRAME_MOVED is 13 and reads names[12].
    return QString::fromLatin1(names[_kind - KEYFRAME_ADDED]);
}

} // namespace Prm
