// Conversion of a camera definition to the camera record.
#include "ek/camera_definition.h"

#include "ek/base_clip_info.h"
#include "ek/clip_frames.h"

// Converts a lens model between film-back units and the pixel-unit camera record. getCamera()
// works out the field sampling for a frame and passes it with the clip's geometry to
// toVekCamera(), which fills the record and lets the camera layer complete it. update() runs the
// same formulas backwards.
Ek_CameraDefinition::~Ek_CameraDefinition() {
    inverseMapImage.reset();
    directMapImage.reset();
}

Vek_Camera Ek_CameraDefinition::toVekCamera(const QSize& frameSize, double filmBackWidth, double pixelAspectRatio,
                                            bool fieldMode, bool oddField) const {
    // Zeroed, so that a parameter slot the model does not use never carries stale contents.
    Vek_Camera camera{};
    const double width = frameSize.width();
    const double height = frameSize.height();

    camera.type = distortionActive ? cameraModel : VEK_CAMERA_LINEAR;
    camera.x0 = double(imageCentreX) * width;
    camera.y0 = height * double(imageCentreY);
    // Film-back units become pixels: focal distance 30 behind a back 24 wide, at 1920 pixels,
    // gives fx = 30 * 1920 / 24 = 2400.
    camera.fx = double(focalDistance) * width / filmBackWidth;
    camera.fy = camera.fx * pixelAspectRatio;
    camera.zh = width * 0.5;

    if (distortionActive) {
        switch (cameraModel) {
        case VEK_CAMERA_RADIAL_DISTORTION_1:
        case VEK_CAMERA_RADIAL_DISTORTION_1_INV:
            camera.model.param[0] = K1;
            break;
        case VEK_CAMERA_RADIAL_DISTORTION_2:
            camera.model.param[0] = K1;
            camera.model.param[1] = K2;
            break;
        case VEK_CAMERA_XY_DISTORTION_4:
            camera.model.param[0] = CXX;
            camera.model.param[1] = CXY;
            camera.model.param[2] = CYX;
            camera.model.param[3] = CYY;
            break;
        case VEK_CAMERA_ST_MAP:
            if (directMapImage && inverseMapImage) {
                // The record gets bare pointers, so someone must keep the shared images alive as
                // long as the record is used.
                camera.model.st_map.distortion_map = directMapImage.get();
                camera.model.st_map.undistortion_map = inverseMapImage.get();
            } else {
                // One map alone is not enough; without both the camera is treated as undistorted.
                camera.type = VEK_CAMERA_LINEAR;
            }
            break;
        default:
            break;
        }
    }

    // Comes after fy is derived from fx, so only the vertical scale is halved: fy 2400 becomes
    // 1200 while fx stays 2400.
    if (fieldMode) {
        camera.fy *= 0.5;
        if (oddField) camera.y0 += 0.5;
    }

    // Runs last because it works on the finished record: type, focal lengths and parameters must
    // be final by now.
    if (!vek_camera_internalize(&camera)) {
        camera.point_project = nullptr;
        camera.point_backproject = nullptr;
        camera.point_add_distortion = nullptr;
        camera.point_remove_distortion = nullptr;
        camera.line_project = nullptr;
        camera.line_backproject = nullptr;
    }
    return camera;
}

Vek_Camera Ek_CameraDefinition::getCamera(uint32_t frame, const Ek_BaseClipInfo* clip) const {
    if (!clip) return Vek_Camera{};
    const Ek::FieldSampling sampling = Ek::fieldSampling(clip->eInterlaceMode, frame);
    return toVekCamera(clip->getFrameSize(), clip->Film.filmBackWidth, clip->PixelAspectRatio, sampling.fieldMode,
                       sampling.oddField);
}

void Ek_CameraDefinition::update(const Vek_Camera* camera, uint32_t frame, const Ek_BaseClipInfo* clip) {
    if (!camera || !clip) return;
    const double width = clip->FrameWidth;
    const double height = clip->FrameHeight;
    double y = camera->y0;
    // Takes off the half line that toVekCamera() added for the odd field, so a round trip keeps
    // the image centre.
    if (Ek::fieldSampling(clip->eInterlaceMode, frame).oddField) y -= 0.5;
    imageCentreX = float(camera->x0 / width);
    imageCentreY = float(y / height);
    // Inverse of the fx formula: 24 * 2400 / 1920 gives 30 again.
    focalDistance = float(clip->Film.filmBackWidth * camera->fx / width);
    // With distortion off the record was built as linear and carries no coefficients, so the
    // stored ones are kept.
    if (!distortionActive) return;
    const double* parameters = camera->model.param;
    switch (cameraModel) {
    case VEK_CAMERA_RADIAL_DISTORTION_1:
    case VEK_CAMERA_RADIAL_DISTORTION_1_INV:
        K1 = float(parameters[0]);
        break;
    case VEK_CAMERA_RADIAL_DISTORTION_2:
        K1 = float(parameters[0]);
        K2 = float(parameters[1]);
        break;
    case VEK_CAMERA_XY_DISTORTION_4:
        CXX = float(parameters[0]);
        CXY = float(parameters[1]);
        CYX = float(parameters[2]);
        CYY = float(parameters[3]);
        break;
    default:
        break;
    }
}
