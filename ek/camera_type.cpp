// The camera types and their registry.
#include "ek/camera_type.h"

#include <QtGlobal>

namespace Ek {

CameraType::CameraType(int32_t numericId, const QString& name, Vek_CameraType vekCameraType)
    : m_numericId(numericId), m_name(name), m_vekCameraType(vekCameraType) {}

// Function-local objects: C++ builds each exactly once, also when several threads make the first call at once.
#define EK_DEFINE_CAMERA_TYPE_ACCESSOR(accessor, id, text, model)                                  \
    const CameraType& CameraType::accessor() {                                                     \
        static const CameraType type(id, QStringLiteral(text), model);                             \
        return type;                                                                               \
    }
EK_CAMERA_TYPE_TABLE(EK_DEFINE_CAMERA_TYPE_ACCESSOR)
#undef EK_DEFINE_CAMERA_TYPE_ACCESSOR

QMap<int, CameraType>& CameraType::s_allTypes() {
    // Filled whole inside the initialiser, so no caller ever sees a partly filled registry.
    static QMap<int, CameraType> registry = [] {
        QMap<int, CameraType> all;
// Each insert calls its accessor, which builds that type on the way, and stores a copy under the
// type's own id. The accessors never ask for the registry, so its initialiser cannot re-enter
// itself.
#define EK_REGISTER_CAMERA_TYPE(accessor, id, text, model) all.insert(id, accessor());
        EK_CAMERA_TYPE_TABLE(EK_REGISTER_CAMERA_TYPE)
#undef EK_REGISTER_CAMERA_TYPE
        return all;
    }();
    return registry;
}

// A found type is a reference into the registry, while the fallback is the accessor's own object.
// The same type can therefore have two addresses, so compare numericId() and not pointers. The
// reference stays good because the map does not change once built.
const CameraType& CameraType::fromId(int32_t id) {
    const QMap<int, CameraType>& registry = s_allTypes();
    const auto found = registry.constFind(id);
    if (found != registry.constEnd()) return *found;
    qWarning("CameraType::fromId(): invalid id %d", int(id));
    return LINEAR();
}

const CameraType& CameraType::fromVekmath(Vek_CameraType type) {
    const QMap<int, CameraType>& registry = s_allTypes();
    // Scans in ascending id order and the first match wins: VEK_CAMERA_ST_MAP passes ids 0 to 4
    // and stops at 5. Two rows sharing a model would make the higher id unreachable here.
    for (auto it = registry.constBegin(); it != registry.constEnd(); ++it)
        if (it->vekCameraType() == type) return *it;
    qWarning("CameraType::fromVekmath(): no camera type found for Vekmathtype %d", int(type));
    return LINEAR();
}

QStringList CameraType::ALL_NAMES() {
    const QMap<int, CameraType>& registry = s_allTypes();
    QStringList names;
    // QMap iterates by key, so the order follows the ids even if the table rows were shuffled.
    for (auto it = registry.constBegin(); it != registry.constEnd(); ++it) names << it->name();
    return names;
}

} // namespace Ek
