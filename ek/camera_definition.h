// The lens model of one frame in film-back units, and its conversion to and from the pixel-unit camera record
// that the projection and warp code use.
#pragma once

#include <QSize>

#include <boost/shared_ptr.hpp>

#include <cstdint>

#include "ek/ek_export.h"
#include "vekmath/vision/camera.h"

struct Vek_Image;
class Ek_BaseClipInfo;

// A plain record. A default one is an undistorted linear camera with every value 0 and no map images.
class EK_EXPORT Ek_CameraDefinition {
public:
    Ek_CameraDefinition() = default;
    Ek_CameraDefinition(const Ek_CameraDefinition& other) = default;
    Ek_CameraDefinition& operator=(const Ek_CameraDefinition& other) = default;
    ~Ek_CameraDefinition();

    // The camera for a frame of `frameSize` pixels behind a film back `filmBackWidth` wide. In field mode the
    // frame holds one field: fy is halved, and the odd field sits half a line lower. When the record cannot be
    // built (fx or fy is 0, or the model has no builder) its six operations come back null, so that every
    // caller can refuse it; the camera layer has registered the error.
    Vek_Camera toVekCamera(const QSize& frameSize, double filmBackWidth, double pixelAspectRatio, bool fieldMode,
                           bool oddField) const;
    // The camera for a frame of the clip: its frame size, film-back width and pixel aspect ratio, sampling
    // one field of interlaced frames. A null clip gives a record with no operations.
    Vek_Camera getCamera(uint32_t frame, const Ek_BaseClipInfo* clip) const;
    // Takes a camera's values back into film-back units for a frame of the clip. The model, the distortion
    // flag and the map images stay; fy is not read, so no pixel aspect ratio comes back. Null pointers change
    // nothing.
    void update(const Vek_Camera* camera, uint32_t frame, const Ek_BaseClipInfo* clip);

    Vek_CameraType cameraModel = VEK_CAMERA_LINEAR;
    float focalDistance = 0;
    float imageCentreX = 0; // fraction of the frame width
    float imageCentreY = 0; // fraction of the frame height
    bool distortionActive = false; // false: an undistorted (linear) camera
    float K1 = 0;
    float K2 = 0;
    float CXX = 0;
    float CXY = 0;
    float CYX = 0;
    float CYY = 0;
    boost::shared_ptr<Vek_Image> directMapImage;
    boost::shared_ptr<Vek_Image> inverseMapImage;
};
