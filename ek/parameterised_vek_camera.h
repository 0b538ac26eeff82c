// One camera record as animatable parameters: type, homogeneous coordinate, focal lengths, principal point,
// four model coefficients and the 17 x 17 control grid of the cubic B-spline models.
#pragma once

#include <cstdint>

#include "ek/ek_export.h"
#include "prm/numeric_parameter.h"
#include "prm/parameter.h"
#include "prm/parameter_set.h"
#include "vekmath/vision/camera.h"

class EK_EXPORT Ek_ParameterisedVekCamera : public Prm::ParameterSet {
public:
    // Two components per node of the 17 x 17 grid.
    static const int kWeightCount = 578;

    Ek_ParameterisedVekCamera();
    // Both names are the source's display name.
    Ek_ParameterisedVekCamera(const Ek_ParameterisedVekCamera& other);
    // Takes the source's parameters, ranges and names.
    Ek_ParameterisedVekCamera& operator=(const Ek_ParameterisedVekCamera& other);
    ~Ek_ParameterisedVekCamera() override;

    // Writes the values at `time` into the record: the common fields, then the coefficients or grid the
    // record's type uses. Nothing else is written, so the record still has to be built. A B-spline record
    // without a grid gets none.
    void populateVekCamera(Vek_Camera& camera, float time) const;
    // Writes the record's values into the parameters at `time`, the same fields as populateVekCamera reads.
    void setFromVekCamera(const Vek_Camera& camera, float time);

    Prm::Parameter<Vek_CameraType> m_Type;
    Prm::NumericParameter<double> m_Z;
    Prm::NumericParameter<double> m_Fx;
    Prm::NumericParameter<double> m_Fy;
    Prm::NumericParameter<double> m_X0;
    Prm::NumericParameter<double> m_Y0;
    Prm::NumericParameter<double> m_Distortion1;
    Prm::NumericParameter<double> m_Distortion2;
    Prm::NumericParameter<double> m_Distortion3;
    Prm::NumericParameter<double> m_Distortion4;
    // Grid order, row outer and column inner, x before y: Weight-0-0X, Weight-0-0Y, ... Weight-16-16Y.
    Prm::NumericParameter<float> m_Weights[kWeightCount];

private:
    void nameWeights();
    void init();
};
