// The two steps of the smart render: the pre-render asks for the input over the output's own area and widens the
// output's rectangles; the render warps the input layer into the output world through the lens camera.
#pragma once

#include <QSize>

#include "host/effect_host.h"
#include "vekmath/image/image_defs.h"
#include "vekmath/vision/camera.h"

namespace plugin {

// Answers the host's code of the layer checkout; on an error the output rectangles stay as they were.
EH_Err smartPreRender(const EH_InData* in, EH_PreRenderExtra* extra);

// Raises PluginException for a host refusal (its code; 0 becomes the internal-error code at the entry point),
// std::runtime_error "Failed to distort image" or "Missing suite error." otherwise.
void smartRender(const EH_InData* in, EH_RenderExtra* extra);

// An empty target becomes the source; an empty source leaves the target; else the bounding box of both.
void unionRect(const EH_Rect& source, EH_Rect* target);

// 1, or for "Footage size" the mean of the footage-to-layer ratios, in single precision.
float sizeScale(int32_t sizeMode, int32_t footageWidth, int32_t footageHeight, int32_t layerWidth,
                int32_t layerHeight);

// The lens camera the parameter copies (17, index 0 unused) describe, for a frame size and size scale.
Vek_Camera cameraFromParams(const EH_ParamDef* copies, const QSize& size, float scale);

// The lens, or where it moves no point of a frame of this size by more than a rounding (as every lens whose
// coefficients are all 0) the pinhole camera of its fields, the camera "No distortion" gives.
Vek_Camera pinholeWhereStill(const Vek_Camera& lens, const QSize& size);

// The lens, or for the linear camera ("No distortion") whose focal lengths the warp cannot use, as a film back of
// 0 gives, a unit pinhole: it moves nothing at any film back.
Vek_Camera usableWhereLinear(const Vek_Camera& lens);

// Warps with the lens camera on the frame side for "Apply distortion" (1), on the source side otherwise;
// raises "Failed to distort image" when the warp fails or the camera cannot be used.
void distortImage(const Vek_Image* source, const Vek_Image* frame, Vek_Image* result, const Vek_Camera& lens,
                  int32_t operation);

} // namespace plugin
