// Definitions of the typed parameter's text lines: writing, reading one line, and the small text services.
// Included by the instantiation units only.
#pragma once

#include <QRegExp>

#include "prm/parameter.h"
#include "prm/real_text.h"
#include "prm/value_traits.h"

namespace Prm {

namespace detail {

// Turns a parameter into text lines and reads them back one at a time. streamOutParameter writes
// the parameter's own keys and settings, each line behind the prefix; streamInValue tells lines
// apart by their first word and so needs them without that prefix. A key line goes through
// setValue, which places the key by time, and then its interpolation is set. _loading is on during
// that read, which keeps appendKey from working out the previous key's data again.
template <typename T> QString valueText(const T& value)
{
    QString text;
    QTextStream stream(&text, QIODevice::ReadWrite);
    stream << value;
    stream.flush();
    return text;
}
// Reals as printf writes them, not as the stream would (it rounds ties away from zero).
inline QString valueText(const double& value) { return realText(value); }
// Without this overload a float would fit the template exactly and be written by the stream.
inline QString valueText(const float& value) { return realText(double(value)); }

// Unreadable text gives 0 (the stream's own rule).
template <typename T> T readValue(const QString& text)
{
    QString copy = text;
    QTextStream stream(&copy, QIODevice::ReadOnly);
    T value = T(0);
    stream >> value;
    return value;
}

// Clears the loading flag on every way out of the reader.
class LoadingScope {
public:
    // The destructor sets false rather than the earlier value, so scopes on one flag must not be
    // nested.
    explicit LoadingScope(bool& flag) : _flag(flag) { _flag = true; }
    ~LoadingScope() { _flag = false; }
    // A copy's destructor would clear the flag while the first scope is still open.
    LoadingScope(const LoadingScope&) = delete;
    LoadingScope& operator=(const LoadingScope&) = delete;

private:
    bool& _flag;
};

} // namespace detail

template <typename T> QString Parameter<T>::keyframeScriptLine(int index) const
{
    static const QString handlePattern = QStringLiteral("%1, %2, %3, %4");
    const Keyframe<T>& key = _keys[index];
    const InterpolationData& data = _interpolationData[index];
    // Each arg() fills the lowest marker left, so time and value go in now, while %3 and %4 wait
    // for the key's type and its last part. A plain key ends up with three fields: time, value and
    // kind. A Bezier key has six: time, value and four handles. streamInValue checks for these
    // counts.
    QString line = QStringLiteral("keyframes.append( %3( %1, %2, %4 ) )")
                       .arg(realText(double(key.time)))
                       .arg(detail::valueText(key.value));
    if (data.kind == INTERPOLATION_BEZIER) {
        const QString handles = QString(handlePattern)
                                    .arg(realText(data.a))
                                    .arg(realText(data.b))
                                    .arg(realText(data.c))
                                    .arg(realText(data.d));
        return line.arg(QStringLiteral("BezierKey")).arg(handles);
    }
    return line.arg(QStringLiteral("Key")).arg(qstrInterpolationTypeString(data.kind));
}

template <typename T> QString Parameter<T>::keyframeScriptAt(float time) const
{
    const int i = keyIndexAt(time);
    return i < 0 ? QString() : keyframeScriptLine(i);
}

template <typename T> QString Parameter<T>::valueTextAt(float time, Cache* cache) const
{
    return detail::valueText(valueAt(time, cache));
}

template <typename T> void Parameter<T>::setValueFromText(const QString& text, float time)
{
    QString copy = text;
    QTextStream stream(&copy, QIODevice::ReadOnly);
    T value = T(0);
    stream >> value;
    // Text the stream cannot read leaves the parameter unchanged, where readValue would give 0.
    if (stream.status() == QTextStream::Ok)
        setValue(value, time);
}

template <typename T>
bool Parameter<T>::streamOutParameter(QTextStream& stream, const QString& prefix, bool withScriptName)
{
    QString p = prefix;
    if (withScriptName && !_scriptName.isEmpty())
        p = prefix + _scriptName + QLatin1Char('.');
    // With keys present valueAt does not use the static value, so it is left out. Under a master
    // this is still the parameter's own value, not the one valueTextAt gives.
    if (!isKeyframed() || _keys.isEmpty())
        stream << p << "value=" << detail::valueText(_staticValue) << Qt::endl;
    if (isKeyframed())
        for (int i = 0; i < _keys.size(); ++i)
            stream << p << keyframeScriptLine(i) << Qt::endl;
    stream << p << "hidden=" << (_hidden ? '1' : '0') << Qt::endl;
    stream << p << "keyframed=" << (isKeyframed() ? '1' : '0') << Qt::endl;
    // Takes the field itself, as extrapolationBefore() would give a master's kind, or constant
    // when not keyframed.
    stream << p << "before=" << qstrExtrapolationTypeString(_extrapolationBefore) << Qt::endl;
    stream << p << "after=" << qstrExtrapolationTypeString(_extrapolationAfter) << Qt::endl;
    if (const ParameterWithoutType* master = masterParameter())
        stream << p << "MasterParameterId=" << master->extendedName() << Qt::endl;
    return true;
}

template <typename T> bool Parameter<T>::streamInValue(const QString& line, Converter converter)
{
    detail::LoadingScope loading(_loading);
    SignalBlock block(this); // reading emits no notices
    auto startsWith = [&line](const char* keyword) {
        return line.startsWith(QLatin1String(keyword), Qt::CaseInsensitive);
    };
    if (startsWith("keyframes")) {
        const bool bezier = line.contains(QLatin1String("BezierKey"));
        const QStringList fields = parseKeyframeDeclaration(line);
        if (fields.size() < 3) {
            log(QStringLiteral("Parameter::streamInValue(): failed to parse Key() block: '%1'").arg(line));
            return false;
        }
        const float time = fields[0].toFloat();
        const QString text = converter.empty() ? fields[1] : converter(fields[1]);
        // Gives -1 when the parameter is not keyframed or the time is NaN; setInterpolationData
        // below ignores that index.
        const int index = setValue(detail::readValue<T>(text), time);
        if (!bezier) {
            Interpolation kind;
            // With an unknown kind the key keeps the one it has after setValue, and the line still
            // counts as read.
            if (bStringToInterpolationType(fields[2], kind))
                setKeyInterpolation(kind, time);
            return true;
        }
        if (fields.size() < 6) {
            log(QStringLiteral("Parameter::streamInValue(): failed to parse BezierKey() block: '%1'").arg(line));
            return false;
        }
        // Drops closing brackets left on a field before converting it; text that is no number
        // gives 0.
        auto number = [](QString field) { return field.remove(QLatin1Char(')')).toDouble(); };
        setInterpolationData(
            InterpolationData{INTERPOLATION_BEZIER, number(fields[2]), number(fields[3]), number(fields[4]),
                              number(fields[5])},
            index);
        return true;
    }
    // Takes what lies between the first and second equals signs: hidden=1 gives 1. Without an
    // equals sign the text is empty.
    const QString text = line.section(QLatin1Char('='), 1, 1);
    if (startsWith("value")) {
        _staticValue = detail::readValue<T>(converter.empty() ? text : converter(text));
        return true;
    }
    if (startsWith("hidden")) {
        _hidden = text.toInt(nullptr, 10) != 0;
        return true;
    }
    if (startsWith("keyframed")) {
        // Only the flag changes. Stored keys stay in the list, and valueAt passes over them while
        // the flag is off.
        _keyframed = text.toInt(nullptr, 10) != 0;
        return true;
    }
    if (startsWith("before")) {
        bStringToExtrapolationType(text, _extrapolationBefore);
        return true;
    }
    if (startsWith("after")) {
        bStringToExtrapolationType(text, _extrapolationAfter);
        return true;
    }
    if (startsWith("MasterParameterId")) {
        setMasterParameterId(text);
        return true;
    }
    return false;
}

} // namespace Prm
