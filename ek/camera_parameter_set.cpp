// The camera parameter set: its thirty parameters, copies, clip references, and the digest-keyed camera cache.
#include "ek/camera_parameter_set.h"

#include "ek/base_clip_info.h"
#include "ek/clip_frames.h"

namespace {
// Holds the camera's parameters and turns them into a lens definition or a finished camera for a
// frame. One parameter table drives construction, copying, assignment and registration, so a new
// table entry reaches all four. getCameraDefinition() samples the parameters directly. getCamera()
// first has inputsOf() choose a cache key and digest everything the camera depends on, and builds
// a new camera only when the digest stored under that key differs.
const QString kSetName = QStringLiteral("Camera");
} // namespace

// No comma stands between kinds and range, so a range has to bring its own. The trailing comma is
// why m_LineParameters closes the initializer list.
#define EK_CONSTRUCT_CAMERA_PARAMETER(member, Class, name, keyframed, value, kinds, range)                      \
    member(keyframed, name, value, kinds range),

Ek_CameraParameterSet::Ek_CameraParameterSet()
    : Ek::ClipBoundParameterSet(kSetName, nullptr),
      EK_CAMERA_PARAMETERS(EK_CONSTRUCT_CAMERA_PARAMETER) m_LineParameters() {
    init();
}
#undef EK_CONSTRUCT_CAMERA_PARAMETER

#define EK_COPY_CAMERA_PARAMETER(member, Class, name, keyframed, value, kinds, range) member(other.member),
// The base is built afresh and init() registers the copy's own members; taking over the source's
// registrations would leave pointers into another object.
Ek_CameraParameterSet::Ek_CameraParameterSet(const Ek_CameraParameterSet& other)
    : Ek::ClipBoundParameterSet(kSetName, nullptr),
      EK_CAMERA_PARAMETERS(EK_COPY_CAMERA_PARAMETER) m_LineParameters(other.m_LineParameters) {
    init();
}
#undef EK_COPY_CAMERA_PARAMETER

Ek_CameraParameterSet& Ek_CameraParameterSet::operator=(const Ek_CameraParameterSet& other) {
    if (this == &other) return *this;
    Ek::ClipBoundParameterSet::operator=(other);
#define EK_ASSIGN_CAMERA_PARAMETER(member, Class, name, keyframed, value, kinds, range) member = other.member;
    // The camera caches need no clearing here, because getCamera() compares digests and rebuilds
    // when the new values differ.
    EK_CAMERA_PARAMETERS(EK_ASSIGN_CAMERA_PARAMETER)
#undef EK_ASSIGN_CAMERA_PARAMETER
    m_LineParameters = other.m_LineParameters;
    setDisplayName(other.displayName());
    setScriptName(other.scriptName());
    return *this;
}

Ek_CameraParameterSet::~Ek_CameraParameterSet() = default;

void Ek_CameraParameterSet::init() {
#define EK_ADD_CAMERA_PARAMETER(member, Class, name, keyframed, value, kinds, range) addParameter(&member);
    EK_CAMERA_PARAMETERS(EK_ADD_CAMERA_PARAMETER)
#undef EK_ADD_CAMERA_PARAMETER
}

// One clip can serve in several roles, so all six references are checked.
void Ek_CameraParameterSet::removeReferencesToClip(uint32_t clipId) {
    forgetClip(m_InputClipID, clipId);
    forgetClip(m_CalibrationClipID, clipId);
    forgetClip(m_UndistortedClipID, clipId);
    forgetClip(m_DistortedClipID, clipId);
    forgetClip(m_directSTMapClipID, clipId);
    forgetClip(m_inverseSTMapClipID, clipId);
}

// The map images are passed in rather than fetched here, so that getCamera() can build from the
// same images it has digested.
Ek_CameraDefinition Ek_CameraParameterSet::definitionAt(float time, const boost::shared_ptr<Vek_Image>& directMap,
                                                        const boost::shared_ptr<Vek_Image>& inverseMap) const {
    Ek_CameraDefinition definition;
    definition.cameraModel = m_Type.valueAt(time);
    definition.focalDistance = m_FocalDistance.valueAt(time);
    definition.imageCentreX = m_ImageCentreX.valueAt(time);
    definition.imageCentreY = m_ImageCentreY.valueAt(time);
    definition.distortionActive = m_DistortionActive.valueAt(time);
    definition.K1 = m_RadialK1.valueAt(time);
    definition.K2 = m_RadialK2.valueAt(time);
    definition.CXX = m_CXX.valueAt(time);
    definition.CXY = m_CXY.valueAt(time);
    definition.CYX = m_CYX.valueAt(time);
    definition.CYY = m_CYY.valueAt(time);
    definition.directMapImage = directMap;
    definition.inverseMapImage = inverseMap;
    return definition;
}

Ek_CameraDefinition Ek_CameraParameterSet::getCameraDefinition(uint32_t frame) const {
    boost::shared_ptr<Vek_Image> directMap, inverseMap;
    const float time = float(frame);
    // For other models, or without an image source, both maps stay null; toVekCamera() then makes
    // an ST map camera linear.
    if (m_Type.valueAt(time) == VEK_CAMERA_ST_MAP && m_MapImageSource) {
        directMap = m_MapImageSource(m_directSTMapClipID.staticValue(), frame, 0, 3);
        inverseMap = m_MapImageSource(m_inverseSTMapClipID.staticValue(), frame, 0, 3);
    }
    return definitionAt(time, directMap, inverseMap);
}

namespace {
// Hashes the raw bytes of the value, so T must have no padding, and a pointer counts by its
// address, not by what it points to.
template <typename T> void hashValue(Bsc::Hash& hash, const T& value) { hash.update(&value, sizeof value); }
} // namespace

Ek_CameraParameterSet::CameraInputs Ek_CameraParameterSet::inputsOf(uint32_t frame,
                                                                   const Ek_BaseClipInfo& clip) const {
    CameraInputs inputs;
    const _EK_INTERLACE_MODE mode = clip.eInterlaceMode;
    // With at most one key, a parameter has the same value at every time, so frames can share a
    // cached camera.
    const bool constant = m_FocalDistance.keyCount() <= 1 && m_ImageCentreX.keyCount() <= 1 &&
                          m_ImageCentreY.keyCount() <= 1 && m_DistortionActive.keyCount() <= 1 &&
                          m_RadialK1.keyCount() <= 1 && m_RadialK2.keyCount() <= 1 && m_CXX.keyCount() <= 1 &&
                          m_CXY.keyCount() <= 1 && m_CYX.keyCount() <= 1 && m_CYY.keyCount() <= 1;
    // Constant parameters in modes 1 and 2 need one camera per field: frame 7 uses key 1 and frame
    // 8 key 0. In other modes every frame uses key 0. With animated parameters frame 7 keeps key
    // 7.
    inputs.keyFrame = constant ? ((mode == 1 || mode == 2) ? (frame & 1u) : 0u) : frame;
    const float time = float(inputs.keyFrame);

    // In their in-memory form: 89 bytes, 105 with the two map-image addresses.
    Bsc::Hash& digest = inputs.digest;
    const Vek_CameraType type = m_Type.valueAt(time);
    hashValue(digest, int32_t(type));
    hashValue(digest, clip.FrameWidth);
    hashValue(digest, clip.FrameHeight);
    hashValue(digest, int32_t(mode));
    hashValue(digest, clip.Film.filmBackWidth);
    // The film-back height and the aspect ratio do not enter toVekCamera(), yet a change in either
    // still causes a rebuild.
    hashValue(digest, clip.Film.filmBackHeight);
    hashValue(digest, int32_t(mode));
    hashValue(digest, clip.AspectRatio);
    hashValue(digest, clip.PixelAspectRatio);
    hashValue(digest, m_FocalDistance.valueAt(time));
    hashValue(digest, m_ImageCentreX.valueAt(time));
    hashValue(digest, m_ImageCentreY.valueAt(time));
    hashValue(digest, m_DistortionActive.valueAt(time));
    hashValue(digest, m_RadialK1.valueAt(time));
    hashValue(digest, m_RadialK2.valueAt(time));
    hashValue(digest, m_CXX.valueAt(time));
    hashValue(digest, m_CXY.valueAt(time));
    hashValue(digest, m_CYX.valueAt(time));
    hashValue(digest, m_CYY.valueAt(time));
    if (type == VEK_CAMERA_ST_MAP && m_MapImageSource) {
        inputs.directMap = m_MapImageSource(m_directSTMapClipID.staticValue(), inputs.keyFrame, 0, 3);
        inputs.inverseMap = m_MapImageSource(m_inverseSTMapClipID.staticValue(), inputs.keyFrame, 0, 3);
        // Another image object changes the digest even if its pixels are equal, while pixels
        // edited in place do not.
        hashValue(digest, inputs.directMap.get());
        hashValue(digest, inputs.inverseMap.get());
    }
    digest.finish();
    return inputs;
}

Vek_Camera Ek_CameraParameterSet::getCamera(uint32_t frame, const Ek_BaseClipInfo* clip) const {
    if (!clip) return Vek_Camera{};
    const CameraInputs inputs = inputsOf(frame, *clip);
    const auto cached = m_CameraCache.constFind(inputs.keyFrame);
    const auto known = m_DigestCache.constFind(inputs.keyFrame);
    // A camera is reused only if its key is in both caches and the digest still matches, so an
    // edited parameter needs no explicit invalidation.
    if (cached != m_CameraCache.constEnd() && known != m_DigestCache.constEnd() && *known == inputs.digest)
        return cached->camera;

    // Built from the very images the digest describes, which the entry then keeps.
    m_DigestCache.insert(inputs.keyFrame, inputs.digest);
    // Sampled at the key frame, like the parameter values, so the entry does not depend on which
    // frame asked first.
    const Ek::FieldSampling sampling = Ek::fieldSampling(clip->eInterlaceMode, inputs.keyFrame);
    CachedCamera entry;
    entry.camera = definitionAt(float(inputs.keyFrame), inputs.directMap, inputs.inverseMap)
                       .toVekCamera(clip->getFrameSize(), clip->Film.filmBackWidth, clip->PixelAspectRatio,
                                    sampling.fieldMode, sampling.oddField);
    // Holding the images keeps the camera's bare map pointers valid while the entry exists. It
    // also stops a new image from reusing a digested address and passing for the old one.
    entry.directMap = inputs.directMap;
    entry.inverseMap = inputs.inverseMap;
    m_CameraCache.insert(inputs.keyFrame, entry);
    // Counts real builds only; cache hits return earlier.
    ++m_CameraBuildCount;
    return entry.camera;
}

Ek_LineParameters* Ek_CameraParameterSet::getLineParameters(uint32_t frame, bool create) {
    auto found = m_LineParameters.find(frame);
    if (found == m_LineParameters.end()) {
        if (!create) return nullptr;
        found = m_LineParameters.insert(frame, Ek_LineParameters());
    }
    // Points into the container, so use it before m_LineParameters changes again; a later change
    // may leave it dangling.
    return &found.value();
}
