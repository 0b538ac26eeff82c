// Built only while the camera definition is not yet part of the lens model library: without it no lens camera
// can be made, so every render reports that it could not distort the image. lens_camera.cpp replaces it.
#include <stdexcept>

#include "plugins/tervoLens/frame_render.h"

namespace plugin {

Vek_Camera cameraFromParams(const EH_ParamDef*, const QSize&, float) {
    throw std::runtime_error("Failed to distort image");
}

} // namespace plugin
