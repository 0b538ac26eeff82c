// Non-animated parameters: the untyped base, a named value with a one-line text form, and the one bound to
// another object's value through a pointer.
#pragma once

#include <QObject>
#include <QString>
#include <QTextStream>

#include "bsc/export.h"
#include "ek/enum_text.h"
#include "prm/stream_operators.h"

namespace Prm {

class TERVO_EXPORT BasicParameter : public QObject {
    Q_OBJECT
public:
    BasicParameter();
    ~BasicParameter() override;

    virtual bool streamOut(QTextStream& stream, const QString& prefix, bool withName) = 0;
    virtual bool streamIn(const QString& line) = 0;
    virtual const QString& name() const = 0;

signals:
    void valueChanged();
};

namespace detail {
// The text of one value: strings between double quotes, everything else by its stream operators.
template <typename T> void writeStaticValue(QTextStream& stream, const T& value) { stream << value; }
inline void writeStaticValue(QTextStream& stream, const QString& value) { stream << '"' << value << '"'; }

template <typename T> T readStaticValue(const QString& text)
{
    QString copy = text;
    QTextStream stream(&copy, QIODevice::ReadOnly);
    T value{};
    stream >> value;
    return value;
}
template <> inline QString readStaticValue<QString>(const QString& text)
{
    QString copy = text;
    return copy.remove('"');
}
} // namespace detail

// Keeps the name and the text form; the value lives with the subclass.
template <typename T> class StaticParameter : public BasicParameter {
public:
    explicit StaticParameter(const QString& name) : _name(name) {}

    // "prefix name.value=" or "prefix value=", the value, an end of line.
    bool streamOut(QTextStream& stream, const QString& prefix, bool withName) override
    {
        stream << prefix;
        if (withName)
            stream << _name << ".";
        stream << "value=";
        detail::writeStaticValue(stream, value());
        stream << Qt::endl;
        return true;
    }

    // Takes a line that begins with "value" in any letter case: the text after the first '='.
    bool streamIn(const QString& line) override
    {
        if (line.left(5).compare(QLatin1String("value"), Qt::CaseInsensitive) != 0)
            return false;
        setValue(detail::readStaticValue<T>(line.section('=', 1)));
        emit this->valueChanged();
        return true;
    }

    const QString& name() const override { return _name; }

    virtual void setValue(const T& value) = 0;
    virtual T value() const = 0;

private:
    QString _name;
};

// Reads and writes a value owned by another object; the target must outlive the parameter.
template <typename T> class VirtualParameter : public StaticParameter<T> {
public:
    VirtualParameter(const QString& name, T* target) : StaticParameter<T>(name), _target(target) {}

    void setValue(const T& value) override { *_target = value; }
    T value() const override { return *_target; }

private:
    T* _target;
};

} // namespace Prm
