// Names of the interpolation and extrapolation kinds, both ways, and the reader of key declarations.
#include <limits>

#include "prm/interpolation.h"

namespace Prm {

Cache::~Cache() = default;

namespace {

// The number after the first "Custom", up to the next "Custom" or the end, added to `first`; false when the
// sum would leave the 32-bit kinds.
bool customKind(const QString& name, int32_t first, int32_t& kind)
{
    // The search finds the word anywhere, so text in front of it is ignored: "MyCustom2" reads
    // like "Custom2".
    const int start = name.indexOf(QLatin1String("Custom"));
    if (start < 0)
        return false;
    const int from = start + 6;
    const int next = name.indexOf(QLatin1String("Custom"), from);
    const QString digits = next < 0 ? name.mid(from) : name.mid(from, next - from);
    bool readable = false;
    const qulonglong n = digits.toULongLong(&readable);
    // Tells two failed conversions apart: digits alone that cannot be read are too large, while
    // other text or an empty rest counts as method 0 below, so plain "Custom" gives `first`
    // itself.
    bool allDigits = !digits.isEmpty();
    for (const QChar c : digits)
        allDigits = allDigits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (!readable && allDigits)
        return false; // beyond 64 bits, so beyond every kind
    const qulonglong number = readable ? n : 0;
    // Compared in 64 bits before the addition, which therefore cannot overflow: with `first` 4 the
    // largest number accepted is 2147483643.
    if (number > qulonglong(std::numeric_limits<int32_t>::max() - first))
        return false;
    kind = first + int32_t(number);
    return true;
}

} // namespace

QString qstrInterpolationTypeString(Interpolation kind)
{
    switch (kind) {
    case INTERPOLATION_LINEAR: return QStringLiteral("Linear");
    case INTERPOLATION_BEZIER: return QStringLiteral("Bezier");
    default: break;
    }
    // Kind 6 becomes "Custom2". Zero and negative kinds fall through to "Constant", so reading the
    // name back gives 1, not the stored number.
    if (kind >= INTERPOLATION_CUSTOM)
        return QStringLiteral("Custom") + QString::number(int32_t(kind) - INTERPOLATION_CUSTOM);
    return QStringLiteral("Constant");
}

QString qstrExtrapolationTypeString(Extrapolation kind)
{
    if (kind == EXTRAPOLATION_LINEAR)
        return QStringLiteral("Linear");
    // Custom kinds start one lower than for interpolation, so here "Custom2" stands for 5.
    if (kind >= EXTRAPOLATION_CUSTOM)
        return QStringLiteral("Custom") + QString::number(int32_t(kind) - EXTRAPOLATION_CUSTOM);
    return QStringLiteral("Constant");
}

bool bStringToInterpolationType(const QString& name, Interpolation& out)
{
    if (name == QLatin1String("Constant")) {
        out = INTERPOLATION_CONSTANT;
        return true;
    }
    if (name == QLatin1String("Linear")) {
        out = INTERPOLATION_LINEAR;
        return true;
    }
    if (name == QLatin1String("Bezier")) {
        out = INTERPOLATION_BEZIER;
        return true;
    }
    // A local takes the number, so `out` keeps its value when the name is refused.
    int32_t kind = 0;
    if (!customKind(name, INTERPOLATION_CUSTOM, kind))
        return false;
    out = Interpolation(kind);
    return true;
}

bool bStringToExtrapolationType(const QString& name, Extrapolation& out)
{
    if (name == QLatin1String("Constant")) {
        out = EXTRAPOLATION_CONSTANT;
        return true;
    }
    if (name == QLatin1String("Linear")) {
        out = EXTRAPOLATION_LINEAR;
        return true;
    }
    int32_t kind = 0;
    if (!customKind(name, EXTRAPOLATION_CUSTOM, kind))
        return false;
    out = Extrapolation(kind);
    return true;
}

} // namespace Prm

#include <QRegExp>
#include <QStringList>

namespace Prm {

QStringList parseKeyframeDeclaration(const QString& line)
{
    QRegExp declaration(QStringLiteral("Key\\((.*)\\)"));
    // Stops at the first closing bracket; a greedy match would run on to the last one in the line.
    declaration.setMinimal(true);
    QString captured;
    if (declaration.indexIn(line) >= 0)
        captured = declaration.cap(1);
    // Dropping empty parts makes ", " a single separator: "0, 1.5" gives two fields. An omitted
    // field vanishes too, and those after it move up. Without a match the list is empty.
    return captured.split(QRegExp(QStringLiteral("[, ]")), Qt::SkipEmptyParts);
}

} // namespace Prm
