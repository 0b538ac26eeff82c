// Names, ranges and defaults of the lens values (parameters 1 to 9) and the name of the camera-type parameter,
// taken from a camera parameter set built for the length of the call, so that they are kept in one place.
#pragma once

#include <QString>

#include <array>

namespace plugin {

struct LensSliderSpec {
    QString name;
    float minimum;
    float maximum;
    float defaultValue;
};

struct LensParameterSpecs {
    // "FocalDistance", "ImageCentreX", "ImageCentreY", "RadialK1", "RadialK2", "CXX", "CXY", "CYX", "CYY"
    std::array<LensSliderSpec, 9> sliders;
    QString typeName;
};

LensParameterSpecs lensParameterSpecs();

} // namespace plugin
