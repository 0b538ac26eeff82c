// The parameterised frame warp: registration, copies, the text of its two cameras, and the transfer to and
// from a frame warp.
#include "ek/parameterised_frame_warp.h"

#include <limits>

#include "prm/basic_parameter.h"

namespace {

// These two names serve both as the names of the camera sets and as the markers that bStreamIn
// looks for in name lines.
const QString kBackprojectionName = QStringLiteral("BackprojectionCamera");
const QString kProjectionName = QStringLiteral("ProjectionCamera");
const QString kCommonCameraPrefix = QStringLiteral("VekCamera.");
const double kLargest = std::numeric_limits<double>::max();

// The limits span the whole finite double range, so negative elements are within it.
Prm::NumericParameter<double> homographyValue(const char* name) {
    return Prm::NumericParameter<double>(true, name, 0.0, Prm::INTERPOLATION_LINEAR, Prm::EXTRAPOLATION_LINEAR,
                                         -kLargest, kLargest);
}

void nameCameraSet(Ek_ParameterisedVekCamera& set, const QString& name) {
    set.setDisplayName(name);
    set.setScriptName(name);
}

} // namespace

// Each expansion ends in a comma, which is why m_Type follows the list in the initialisers without
// one of its own.
#define LCAM_CONSTRUCT_HOMOGRAPHY_PARAMETER(member, name) member(homographyValue(name)),
LCAM_ParameterisedFrameWarp::LCAM_ParameterisedFrameWarp()
    : Prm::ParameterSet(QString(), nullptr),
      m_LayerID(true, "LayerID", 0u, Prm::INTERPOLATION_CONSTANT, Prm::EXTRAPOLATION_CONSTANT, 0u, 4294967295u),
      m_ClipID(true, "ClipID", 0u, Prm::INTERPOLATION_CONSTANT, Prm::EXTRAPOLATION_CONSTANT),
      m_UseBackprojectionCamera(true, "UseBackprojectionCamera", false, Prm::INTERPOLATION_CONSTANT,
                                Prm::EXTRAPOLATION_CONSTANT),
      m_UseProjectionCamera(true, "UseProjectionCamera", false, Prm::INTERPOLATION_CONSTANT,
                            Prm::EXTRAPOLATION_CONSTANT),
      LCAM_HOMOGRAPHY_PARAMETERS(LCAM_CONSTRUCT_HOMOGRAPHY_PARAMETER) m_Type(Ek_FrameWarp::_Type(0)),
      m_CommonPrefixTarget(&m_BackprojectionCamera) {
    registerMembers();
}
#undef LCAM_CONSTRUCT_HOMOGRAPHY_PARAMETER

#define LCAM_COPY_HOMOGRAPHY_PARAMETER(member, name) member(other.member),
// The prefix target is set to this object's own camera rather than copied, since the source's
// pointer would send lines into the source's camera. Registration runs again for the same reason:
// it records addresses of members, and those differ for each object.
LCAM_ParameterisedFrameWarp::LCAM_ParameterisedFrameWarp(const LCAM_ParameterisedFrameWarp& other)
    : Prm::ParameterSet(other), m_LayerID(other.m_LayerID), m_ClipID(other.m_ClipID),
      m_UseBackprojectionCamera(other.m_UseBackprojectionCamera), m_BackprojectionCamera(other.m_BackprojectionCamera),
      m_UseProjectionCamera(other.m_UseProjectionCamera), m_ProjectionCamera(other.m_ProjectionCamera),
      LCAM_HOMOGRAPHY_PARAMETERS(LCAM_COPY_HOMOGRAPHY_PARAMETER) m_Type(other.m_Type),
      m_CommonPrefixTarget(&m_BackprojectionCamera) {
    registerMembers();
}
#undef LCAM_COPY_HOMOGRAPHY_PARAMETER

// Members are assigned in place, so the addresses recorded by registerMembers stay valid and
// nothing is registered again here. m_CommonPrefixTarget is left out on purpose of the same rule:
// it must point into this object, and it keeps the routing reached so far.
LCAM_ParameterisedFrameWarp& LCAM_ParameterisedFrameWarp::operator=(const LCAM_ParameterisedFrameWarp& other) {
    if (this == &other) return *this;
    Prm::ParameterSet::operator=(other);
    m_LayerID = other.m_LayerID;
    m_ClipID = other.m_ClipID;
    m_UseBackprojectionCamera = other.m_UseBackprojectionCamera;
    m_BackprojectionCamera = other.m_BackprojectionCamera;
    m_UseProjectionCamera = other.m_UseProjectionCamera;
    m_ProjectionCamera = other.m_ProjectionCamera;
#define LCAM_ASSIGN_HOMOGRAPHY_PARAMETER(member, name) member = other.member;
    LCAM_HOMOGRAPHY_PARAMETERS(LCAM_ASSIGN_HOMOGRAPHY_PARAMETER)
#undef LCAM_ASSIGN_HOMOGRAPHY_PARAMETER
    m_Type = other.m_Type;
    return *this;
}

LCAM_ParameterisedFrameWarp::~LCAM_ParameterisedFrameWarp() = default;

// Meant to run once per object, from a constructor, as each call appends to the lists again. What
// it records are pointers to members, including m_Type, so later changes to those members are seen
// through the lists.
void LCAM_ParameterisedFrameWarp::registerMembers() {
    // Both sets start out named "VekCamera"; without these distinct names their groups could not
    // be told apart in the text.
    nameCameraSet(m_BackprojectionCamera, kBackprojectionName);
    nameCameraSet(m_ProjectionCamera, kProjectionName);
    m_Subsets.append(&m_BackprojectionCamera);
    m_Subsets.append(&m_ProjectionCamera);
    for (Prm::ParameterWithoutType* p : std::initializer_list<Prm::ParameterWithoutType*>{
             &m_LayerID, &m_ClipID, &m_UseBackprojectionCamera, &m_UseProjectionCamera})
        addParameter(p);
#define LCAM_ADD_HOMOGRAPHY_PARAMETER(member, name) addParameter(&member);
    LCAM_HOMOGRAPHY_PARAMETERS(LCAM_ADD_HOMOGRAPHY_PARAMETER)
#undef LCAM_ADD_HOMOGRAPHY_PARAMETER
    m_BasicParameters.append(new Prm::VirtualParameter<Ek_FrameWarp::_Type>(QStringLiteral("Type"), &m_Type));
}

// The routing is kept between calls: a name line picks the camera, and the prefixed lines after it
// follow until another name line. The order of lines therefore matters. Lines without the common
// prefix go straight to the base class.
bool LCAM_ParameterisedFrameWarp::bStreamIn(const QString& line) {
    if (!line.startsWith(kCommonCameraPrefix)) return Prm::ParameterSet::bStreamIn(line);
    const QString rest = line.mid(kCommonCameraPrefix.size());
    if (rest.startsWith(QLatin1String("name="))) {
        // The search is case-sensitive, so "BackprojectionCamera", with its small p, does not
        // match "ProjectionCamera". For a line holding both names the second test wins and the
        // back-projection camera is chosen.
        if (rest.contains(kProjectionName)) m_CommonPrefixTarget = &m_ProjectionCamera;
        if (rest.contains(kBackprojectionName)) m_CommonPrefixTarget = &m_BackprojectionCamera;
    }
    // The name line itself is passed on too, with the prefix removed:
    // "VekCamera.name=ProjectionCamera" reaches the projection camera as "name=ProjectionCamera".
    return m_CommonPrefixTarget->bStreamIn(rest);
}

// The prefix target is not touched either, so common-prefix lines read after a reset go on to the
// camera chosen last.
void LCAM_ParameterisedFrameWarp::reset() {
    for (Prm::ParameterWithoutType* p : std::initializer_list<Prm::ParameterWithoutType*>{
             &m_LayerID, &m_ClipID, &m_UseBackprojectionCamera, &m_UseProjectionCamera})
        p->deleteAllKeys();
#define LCAM_RESET_HOMOGRAPHY_PARAMETER(member, name) member.deleteAllKeys();
    LCAM_HOMOGRAPHY_PARAMETERS(LCAM_RESET_HOMOGRAPHY_PARAMETER)
#undef LCAM_RESET_HOMOGRAPHY_PARAMETER
}

// Writes straight into the fields of the warp, so completeDirectWrites has to come last, once both
// cameras and all nine homography elements are in place.
void LCAM_ParameterisedFrameWarp::populateFrameWarp(Ek_FrameWarp& warp, float time) const {
    // The id 4294967295 turns into -1 here, the counterpart of the mapping in setFromFrameWarp. A
    // selection of -5 stored there thus comes back as -1.
    warp.m_selectionId = int32_t(m_LayerID.valueAt(time));
    warp.m_referenceClipId = m_ClipID.valueAt(time);
    warp.m_useBackprojectionCamera = m_UseBackprojectionCamera.valueAt(time);
    // Must precede populateVekCamera, which writes grid weights only if the record already has a
    // grid. The type is read at the same time value, so the preparation matches the type written
    // next.
    warp.prepareWeights(true, m_BackprojectionCamera.m_Type.valueAt(time));
    m_BackprojectionCamera.populateVekCamera(warp.m_backprojectionCamera, time);
    warp.m_useProjectionCamera = m_UseProjectionCamera.valueAt(time);
    warp.prepareWeights(false, m_ProjectionCamera.m_Type.valueAt(time));
    m_ProjectionCamera.populateVekCamera(warp.m_projectionCamera, time);
    // The order has to match LCAM_HOMOGRAPHY_PARAMETERS, row by row, because the expansion below
    // pairs parameters and elements by position alone. A swap here would need the same swap in
    // setFromFrameWarp.
    double* const elements[9] = {&warp.m_homography.xx, &warp.m_homography.xy, &warp.m_homography.xz,
                                 &warp.m_homography.yx, &warp.m_homography.yy, &warp.m_homography.yz,
                                 &warp.m_homography.zx, &warp.m_homography.zy, &warp.m_homography.zz};
    int element = 0;
#define LCAM_READ_HOMOGRAPHY_PARAMETER(member, name) *elements[element++] = member.valueAt(time);
    LCAM_HOMOGRAPHY_PARAMETERS(LCAM_READ_HOMOGRAPHY_PARAMETER)
#undef LCAM_READ_HOMOGRAPHY_PARAMETER
    warp.completeDirectWrites();
}

void LCAM_ParameterisedFrameWarp::setFromFrameWarp(const Ek_FrameWarp& warp, float time) {
    const int32_t selection = warp.iGetSelectionID();
    m_LayerID.setValue(selection < 0 ? 4294967295u : uint32_t(selection), time);
    m_ClipID.setValue(warp.eGetReferenceClipID(), time);
    m_UseBackprojectionCamera.setValue(warp.bGetUsingBackprojectionCamera(), time);
    // Both cameras are stored whether or not their use flags are set, so a camera that is switched
    // off keeps its values.
    m_BackprojectionCamera.setFromVekCamera(warp.cgcGetBackprojectionCamera(), time);
    m_UseProjectionCamera.setValue(warp.bGetUsingProjectionCamera(), time);
    m_ProjectionCamera.setFromVekCamera(warp.cgcGetProjectionCamera(), time);
    const Vek_Matrix33& h = *warp.pcgmat33GetHomography();
    // Same row-by-row order as the pointer table in populateFrameWarp; the ninth value, zz, goes
    // to the last parameter in the list.
    const double elements[9] = {h.xx, h.xy, h.xz, h.yx, h.yy, h.yz, h.zx, h.zy, h.zz};
    int element = 0;
#define LCAM_WRITE_HOMOGRAPHY_PARAMETER(member, name) member.setValue(elements[element++], time);
    LCAM_HOMOGRAPHY_PARAMETERS(LCAM_WRITE_HOMOGRAPHY_PARAMETER)
#undef LCAM_WRITE_HOMOGRAPHY_PARAMETER
}
