// The six lens camera types the user chooses from, each pairing a numeric id and a display name with the
// Vekmath camera model that renders it, and the registry that finds them by id or by model.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>

#include "ek/ek_export.h"
#include "vekmath/vision/camera.h"

// accessor, numeric id, display name, camera model; in registry order.
#define EK_CAMERA_TYPE_TABLE(X)                                                      \
    X(LINEAR, 0, "No distortion", VEK_CAMERA_LINEAR)                                 \
    X(ONE_PARAMETER, 1, "1-Parameter", VEK_CAMERA_RADIAL_DISTORTION_1)               \
    X(TWO_PARAMETER, 2, "2-Parameter", VEK_CAMERA_RADIAL_DISTORTION_2)               \
    X(ONE_PARAMETER_INV, 3, "1-Parameter Inv", VEK_CAMERA_RADIAL_DISTORTION_1_INV)   \
    X(ANAMORPHIC, 4, "Anamorphic", VEK_CAMERA_XY_DISTORTION_4)                       \
    X(DISTORTION_MAP, 5, "Distortion Map", VEK_CAMERA_ST_MAP)

namespace Ek {

// A value naming one camera type. Only the static accessors make new ones; every later use copies them.
// The types and the registry are built on first use by whichever thread comes first, and never change after.
class EK_EXPORT CameraType {
public:
    CameraType(const CameraType& other) = default;
    CameraType& operator=(const CameraType& other) = default;
    ~CameraType() = default;

    int32_t numericId() const { return m_numericId; }
    const QString& name() const { return m_name; }
    Vek_CameraType vekCameraType() const { return m_vekCameraType; }

#define EK_DECLARE_CAMERA_TYPE_ACCESSOR(accessor, id, text, model) static const CameraType& accessor();
    EK_CAMERA_TYPE_TABLE(EK_DECLARE_CAMERA_TYPE_ACCESSOR)
#undef EK_DECLARE_CAMERA_TYPE_ACCESSOR

    // An unknown id or model warns and gives LINEAR().
    static const CameraType& fromId(int32_t id);
    static const CameraType& fromVekmath(Vek_CameraType type);
    // The display names in numeric-id order: popup position p names the type with id p - 1.
    static QStringList ALL_NAMES();

private:
    CameraType(int32_t numericId, const QString& name, Vek_CameraType vekCameraType);
    // Callers only read the registry; a write would need a lock.
    static QMap<int, CameraType>& s_allTypes();

    int32_t m_numericId;
    QString m_name;
    Vek_CameraType m_vekCameraType;
};

} // namespace Ek
