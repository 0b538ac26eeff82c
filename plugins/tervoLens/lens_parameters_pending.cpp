// Built only while the camera parameter set is not yet part of the lens model library: the effect's own table of
// the lens values, equal to that set's names, ranges and defaults. lens_parameters.cpp replaces it.
#include "plugins/tervoLens/lens_parameters.h"

namespace plugin {

LensParameterSpecs lensParameterSpecs() {
    return LensParameterSpecs{{{{QStringLiteral("FocalDistance"), 0.001f, 10000000.0f, 25.0f},
                                {QStringLiteral("ImageCentreX"), -10.0f, 10.0f, 0.5f},
                                {QStringLiteral("ImageCentreY"), -10.0f, 10.0f, 0.5f},
                                {QStringLiteral("RadialK1"), -100.0f, 100.0f, 0.0f},
                                {QStringLiteral("RadialK2"), -100.0f, 100.0f, 0.0f},
                                {QStringLiteral("CXX"), -100.0f, 100.0f, 0.0f},
                                {QStringLiteral("CXY"), -100.0f, 100.0f, 0.0f},
                                {QStringLiteral("CYX"), -100.0f, 100.0f, 0.0f},
                                {QStringLiteral("CYY"), -100.0f, 100.0f, 0.0f}}},
                              QStringLiteral("Type")};
}

} // namespace plugin
