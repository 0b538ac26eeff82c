// The effect's seventeen parameters: their indices (also their ids) and their registration at parameter set-up.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

#include "host/effect_host.h"

namespace plugin {

enum ParamIndex : int32_t {
    kInputLayer = 0,
    kFocalDistance = 1,
    kImageCentreX,
    kImageCentreY,
    kRadialK1,
    kRadialK2,
    kCXX,
    kCXY,
    kCYX,
    kCYY,
    kType = 10,
    kFilmBackWidth,
    kFilmBackHeight,
    kOperation,
    kFootageWidth,
    kFootageHeight,
    kSizeMode,
    kParamCount = 17
};

// Popup positions.
enum : int32_t { kApplyDistortion = 1, kRemoveDistortion = 2 };
enum : int32_t { kFootageSize = 1, kCompSize = 2 };

// The kind each index is registered with.
int32_t paramKind(int32_t index);

extern const QString kFilmBackWidthName;
extern const QString kFilmBackHeightName;
extern const QString kOperationName;
extern const QString kProductKey;

// Each answers the host's code of the registration (or of the name copy).
EH_Err addFloatSlider(const EH_InData* in, const QString& name, int32_t id, float minimum, float maximum,
                      float defaultValue);
EH_Err addIntegerSlider(const EH_InData* in, const QString& name, int32_t id);
EH_Err addPopup(const EH_InData* in, const QString& name, const QStringList& items, int16_t defaultValue,
                int32_t id, bool shown);

// Declares 17 parameters and registers 1 to 16 in order; the first refused registration ends set-up with its code.
EH_Err paramsSetup(const EH_InData* in, EH_OutData* out);

} // namespace plugin
