// Records the change notices of the parameters it observes, in order.
#pragma once

#include <ostream>

#include <QObject>
#include <QVector>

#include "prm/parameter_without_type.h"

struct Notice {
    int kind;
    unsigned int index;
    QList<unsigned int> indices;
    Prm::ParameterWithoutType* subject;
    // Leaves out subject, so that an expected value from notice(), whose subject is null, can
    // equal a recorded one.
    bool operator==(const Notice& other) const
    {
        return kind == other.kind && index == other.index && indices == other.indices;
    }
};

class NoticeRecorder : public QObject {
    Q_OBJECT
public:
    explicit NoticeRecorder(const Prm::ParameterWithoutType* parameter = nullptr)
    {
        if (parameter)
            observe(*parameter);
    }
    void observe(const Prm::ParameterWithoutType& parameter)
    {
        // SLOT turns the signature into text that Qt looks up at run time, so renaming onChanged
        // or altering its argument compiles but breaks the connection.
        parameter.attachObserver(this, SLOT(onChanged(Prm::ParameterChange&)));
    }
    // The kinds and indices seen since the last call, then forgets them.
    QVector<Notice> take()
    {
        QVector<Notice> seen = notices;
        notices.clear();
        return seen;
    }
    QVector<Notice> notices;
    // Holds copies, which stay readable after the slot's reference has ended; take() does not
    // clear them.
    QVector<Prm::ParameterChange> registered;

public slots:
    void onChanged(Prm::ParameterChange& change)
    {
        QList<unsigned int> indices;
        // A null list is recorded as an empty one.
        if (change.getAffectedIndices())
            indices = *change.getAffectedIndices();
        notices.append(Notice{change.getType(), change.getAffectedIndex(), indices, change.getSubject()});
    }
    // observe() does not connect this slot; a test has to attach it itself.
    void onRegistered(Prm::ParameterChange& change) { registered.append(change); }
};

// GoogleTest finds this by its name and argument type. The index is shown as int, so 4294967295
// prints as -1.
inline void PrintTo(const Notice& n, std::ostream* os)
{
    *os << "{" << n.kind << ", " << int(n.index);
    for (unsigned int i : n.indices)
        *os << ", " << i;
    *os << "}";
}

inline Notice notice(int kind, unsigned int index, QList<unsigned int> indices = {})
{
    return Notice{kind, index, indices, nullptr};
}
