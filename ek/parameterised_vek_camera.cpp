// The parameterised camera: its 588 parameters and the transfer to and from a camera record.
#include "ek/parameterised_vek_camera.h"

#include <limits>

namespace {

const double kLargest = std::numeric_limits<double>::max();

// How many of the four model coefficients a camera type uses; -1 for the two grid types.
int coefficientsOf(Vek_CameraType type) {
    // The result also steers both transfer methods: with -1 their coefficient loops run zero times
    // and they go on to the grid, while 0 or more ends them after the coefficients. A new grid
    // type must be added to the -1 cases, or its weights would not be transferred.
    switch (type) {
    case VEK_CAMERA_RADIAL_DISTORTION_1:
    case VEK_CAMERA_RADIAL_DISTORTION_1_INV: return 1;
    case VEK_CAMERA_RADIAL_DISTORTION_2:
    case VEK_CAMERA_AFFINE: return 2;
    case VEK_CAMERA_RADIAL_DISTORTION_3: return 3;
    case VEK_CAMERA_XY_DISTORTION_4: return 4;
    case VEK_CAMERA_CUBIC_BSPLINE:
    case VEK_CAMERA_CUBIC_BSPLINE_INV: return -1;
    default: return 0;
    }
}

// Views the grid as one flat run of doubles, x and y in turn, which the callers index from 0 to
// 577. It is null for a record without a grid. Both callers use it only after coefficientsOf has
// returned -1.
double* gridOf(const Vek_Camera& camera) { return reinterpret_cast<double*>(camera.model.bspline.weights); }

// Coefficients and the principal point may be negative (barrel distortion is); lengths are never negative.
Prm::NumericParameter<double> signedValue(const char* name) {
    return Prm::NumericParameter<double>(true, name, 0.0, Prm::INTERPOLATION_LINEAR, Prm::EXTRAPOLATION_LINEAR,
                                         -kLargest, kLargest);
}
// The lower limit of 0 is the one difference from signedValue. The homogeneous coordinate m_Z
// takes this range as well as the focal lengths.
Prm::NumericParameter<double> length(const char* name) {
    return Prm::NumericParameter<double>(true, name, 0.0, Prm::INTERPOLATION_LINEAR, Prm::EXTRAPOLATION_LINEAR, 0.0,
                                         kLargest);
}

} // namespace

Ek_ParameterisedVekCamera::Ek_ParameterisedVekCamera()
    : Prm::ParameterSet(QStringLiteral("VekCamera"), nullptr),
      m_Type(true, "Type", VEK_CAMERA_LINEAR, Prm::INTERPOLATION_CONSTANT, Prm::EXTRAPOLATION_CONSTANT),
      m_Z(length("Z")), m_Fx(length("Fx")), m_Fy(length("Fy")), m_X0(signedValue("X0")), m_Y0(signedValue("Y0")),
      m_Distortion1(signedValue("Distortion1")), m_Distortion2(signedValue("Distortion2")),
      m_Distortion3(signedValue("Distortion3")), m_Distortion4(signedValue("Distortion4")) {
    // The elements of the weight array get their names and ranges by assignment, not in the
    // initialiser list, and this is done before init hands them to the set.
    nameWeights();
    init();
}

// The base is built from the display name instead of being copied, and init then registers this
// object's own members. nameWeights is not needed, as assigning a weight brings its name along,
// which nameWeights itself relies on.
Ek_ParameterisedVekCamera::Ek_ParameterisedVekCamera(const Ek_ParameterisedVekCamera& other)
    : Prm::ParameterSet(other.displayName(), nullptr), m_Type(other.m_Type), m_Z(other.m_Z), m_Fx(other.m_Fx),
      m_Fy(other.m_Fy), m_X0(other.m_X0), m_Y0(other.m_Y0), m_Distortion1(other.m_Distortion1),
      m_Distortion2(other.m_Distortion2), m_Distortion3(other.m_Distortion3), m_Distortion4(other.m_Distortion4) {
    for (int k = 0; k < kWeightCount; ++k) m_Weights[k] = other.m_Weights[k];
    init();
}

// The base class assignment is not called; the two names are carried over by hand at the end.
// Registration is left alone because the members keep their addresses.
Ek_ParameterisedVekCamera& Ek_ParameterisedVekCamera::operator=(const Ek_ParameterisedVekCamera& other) {
    if (this == &other) return *this;
    m_Type = other.m_Type;
    m_Z = other.m_Z;
    m_Fx = other.m_Fx;
    m_Fy = other.m_Fy;
    m_X0 = other.m_X0;
    m_Y0 = other.m_Y0;
    m_Distortion1 = other.m_Distortion1;
    m_Distortion2 = other.m_Distortion2;
    m_Distortion3 = other.m_Distortion3;
    m_Distortion4 = other.m_Distortion4;
    for (int k = 0; k < kWeightCount; ++k) m_Weights[k] = other.m_Weights[k];
    setDisplayName(other.displayName());
    setScriptName(other.scriptName());
    return *this;
}

Ek_ParameterisedVekCamera::~Ek_ParameterisedVekCamera() = default;

// Index k equals 34 * row + 2 * column, plus 1 for Y. Row 1, column 2, Y gives 39, named
// "Weight-1-2Y"; the last one, row 16, column 16, Y, gives 577, which fills the array exactly.
void Ek_ParameterisedVekCamera::nameWeights() {
    for (int row = 0, k = 0; row < 17; ++row) {
        for (int column = 0; column < 17; ++column) {
            for (const char* axis : {"X", "Y"}) {
                // Held in a named variable so that the characters behind constData() are still
                // there while the parameter is constructed.
                const QByteArray name = QStringLiteral("Weight-%1-%2%3").arg(row).arg(column).arg(axis).toLatin1();
                m_Weights[k++] = Prm::NumericParameter<float>(true, name.constData(), 0.0f, Prm::INTERPOLATION_LINEAR,
                                                              Prm::EXTRAPOLATION_LINEAR, -100.0f, 100.0f);
            }
        }
    }
}

// Records the addresses of 10 single parameters and 578 weights, so each constructor calls it
// once, on its own members.
void Ek_ParameterisedVekCamera::init() {
    for (Prm::ParameterWithoutType* p : std::initializer_list<Prm::ParameterWithoutType*>{
             &m_Type, &m_Z, &m_Fx, &m_Fy, &m_X0, &m_Y0, &m_Distortion1, &m_Distortion2, &m_Distortion3,
             &m_Distortion4})
        addParameter(p);
    for (Prm::NumericParameter<float>& weight : m_Weights) addParameter(&weight);
}

void Ek_ParameterisedVekCamera::populateVekCamera(Vek_Camera& camera, float time) const {
    // The type is written first because the choice between coefficients and grid below is made
    // from the record's new type, not the one it had before.
    camera.type = m_Type.valueAt(time);
    camera.zh = m_Z.valueAt(time);
    camera.fx = m_Fx.valueAt(time);
    camera.fy = m_Fy.valueAt(time);
    camera.x0 = m_X0.valueAt(time);
    camera.y0 = m_Y0.valueAt(time);
    // Position in this array is the index in model.param, so m_Distortion1 goes with param[0].
    // setFromVekCamera uses the same pairing.
    const Prm::NumericParameter<double>* coefficients[4] = {&m_Distortion1, &m_Distortion2, &m_Distortion3,
                                                            &m_Distortion4};
    const int used = coefficientsOf(camera.type);
    // A type with two coefficients writes param[0] and param[1] and leaves the other two as they
    // were.
    for (int i = 0; i < used; ++i) camera.model.param[i] = coefficients[i]->valueAt(time);
    if (used >= 0) return;
    // With no grid the weights are skipped silently, so a caller that wants them must have the
    // grid in place beforehand, as populateFrameWarp arranges with prepareWeights.
    if (double* grid = gridOf(camera))
        for (int k = 0; k < kWeightCount; ++k) grid[k] = m_Weights[k].valueAt(time);
}

void Ek_ParameterisedVekCamera::setFromVekCamera(const Vek_Camera& camera, float time) {
    m_Type.setValue(camera.type, time);
    m_Z.setValue(camera.zh, time);
    m_Fx.setValue(camera.fx, time);
    m_Fy.setValue(camera.fy, time);
    m_X0.setValue(camera.x0, time);
    m_Y0.setValue(camera.y0, time);
    Prm::NumericParameter<double>* coefficients[4] = {&m_Distortion1, &m_Distortion2, &m_Distortion3,
                                                      &m_Distortion4};
    const int used = coefficientsOf(camera.type);
    // Coefficients that the type does not use keep whatever their parameters held, and so do the
    // weights when the type has no grid.
    for (int i = 0; i < used; ++i) coefficients[i]->setValue(camera.model.param[i], time);
    if (used >= 0) return;
    // Grid values are doubles but the parameters hold floats, so a round trip loses precision: 0.1
    // comes back as about 0.1000000015.
    if (const double* grid = gridOf(camera))
        for (int k = 0; k < kWeightCount; ++k) m_Weights[k].setValue(float(grid[k]), time);
}
