// Meta-type registration of the two enumerations used as parameter values.
#include "prm/value_traits.h"

#include <QMetaType>

namespace Prm {

int cameraTypeMetaTypeId()
{
    static const int id = qRegisterMetaType<Vek_CameraType>("Vek_CameraType");
    return id;
}

int distortionAlgorithmMetaTypeId()
{
    static const int id = qRegisterMetaType<_DISTORTION_ALGORITHM>("DISTORTION_ALGORITHM");
    return id;
}

} // namespace Prm
