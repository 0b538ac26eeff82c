// The lens camera the effect's parameters describe: a camera definition of the chosen type, the pixel aspect
// ratio of a film back of the parameters' size, and the definition's camera for the frame.
#include "ek/camera_definition.h"
#include "ek/camera_type.h"
#include "ek/film_type.h"
#include "plugins/tervoLens/effect_params.h"
#include "plugins/tervoLens/frame_render.h"

namespace plugin {

namespace {

float floatValue(const EH_ParamDef* copies, int32_t index) { return float(copies[index].u.float_slider.value); }

} // namespace

Vek_Camera cameraFromParams(const EH_ParamDef* copies, const QSize& size, float scale) {
    Ek_CameraDefinition definition;
    // An invalid popup value warns and gives the linear type.
    definition.cameraModel = Ek::CameraType::fromId(copies[kType].u.popup.value - 1).vekCameraType();
    definition.focalDistance = floatValue(copies, kFocalDistance) * scale;
    definition.imageCentreX = floatValue(copies, kImageCentreX);
    definition.imageCentreY = floatValue(copies, kImageCentreY);
    definition.distortionActive = true;
    definition.K1 = floatValue(copies, kRadialK1);
    definition.K2 = floatValue(copies, kRadialK2);
    definition.CXX = floatValue(copies, kCXX);
    definition.CXY = floatValue(copies, kCXY);
    definition.CYX = floatValue(copies, kCYX);
    definition.CYY = floatValue(copies, kCYY);
    const Ek::FilmType film(double(floatValue(copies, kFilmBackWidth)), double(floatValue(copies, kFilmBackHeight)));
    return definition.toVekCamera(size, film.filmBackWidth, film.pixelAspectRatio(size), false, false);
}

} // namespace plugin
