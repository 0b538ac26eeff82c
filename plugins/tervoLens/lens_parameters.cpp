// The lens values' names, ranges and defaults and the camera-type parameter's name, from a camera parameter set
// built for the length of the call.
#include "plugins/tervoLens/lens_parameters.h"

#include "ek/camera_parameter_set.h"

namespace plugin {

LensParameterSpecs lensParameterSpecs() {
    Ek_CameraParameterSet set;
    Prm::NumericParameter<float>* const sliders[9] = {&set.m_FocalDistance, &set.m_ImageCentreX, &set.m_ImageCentreY,
                                                      &set.m_RadialK1,      &set.m_RadialK2,     &set.m_CXX,
                                                      &set.m_CXY,           &set.m_CYX,          &set.m_CYY};
    LensParameterSpecs specs;
    for (size_t i = 0; i < 9; ++i)
        specs.sliders[i] = {sliders[i]->displayName(), sliders[i]->minimum(), sliders[i]->maximum(),
                            sliders[i]->defaultValue()};
    // The set's own "Type" holds a camera model; only its name is taken.
    specs.typeName = set.m_Type.displayName();
    return specs;
}

} // namespace plugin
