// What differs between the value types of the typed parameters: the variant form of a value. Text goes through
// each type's stream operators (bool and the enumerations have their own).
#pragma once

#include <QVariant>

#include "bsc/export.h"
#include "ek/enum_text.h"
#include "prm/stream_operators.h"

namespace Prm {

// Registered on first use under the names "Vek_CameraType" and "DISTORTION_ALGORITHM"; one id per process.
TERVO_EXPORT int cameraTypeMetaTypeId();
TERVO_EXPORT int distortionAlgorithmMetaTypeId();

// The built-in variant types: Qt's own conversion rules decide what is accepted.
template <typename T> struct ValueTraits {
    static QVariant toVariant(const T& value) { return QVariant::fromValue(value); }
    static bool fromVariant(const QVariant& variant, T& out)
    {
        if (!variant.canConvert<T>())
            return false;
        out = qvariant_cast<T>(variant);
        return true;
    }
};

// Registered enumerations: Qt 5 would convert any integer or enumeration variant, so only a variant of the
// registered type itself is taken.
template <typename T, int (*MetaTypeId)()> struct EnumerationTraits {
    static QVariant toVariant(const T& value) { return QVariant(MetaTypeId(), &value); }
    static bool fromVariant(const QVariant& variant, T& out)
    {
        if (variant.userType() != MetaTypeId())
            return false;
        out = *static_cast<const T*>(variant.constData());
        return true;
    }
};

template <> struct ValueTraits<Vek_CameraType> : EnumerationTraits<Vek_CameraType, cameraTypeMetaTypeId> {};
template <>
struct ValueTraits<_DISTORTION_ALGORITHM> : EnumerationTraits<_DISTORTION_ALGORITHM, distortionAlgorithmMetaTypeId> {};

} // namespace Prm
