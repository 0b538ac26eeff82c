// The animatable lens model: a "Camera" parameter set whose thirty parameters hold the camera model, focal
// distance, image centre and coefficients over time, with a per-frame camera cache kept current by a digest.
#pragma once

#include <QMap>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>

#include "bsc/hash.h"
#include "ek/camera_definition.h"
#include "ek/clip_bound_parameter_set.h"
#include "ek/ek_export.h"
#include "ek/enumerations.h"
#include "ek/line_parameters.h"
#include "prm/numeric_parameter.h"
#include "prm/parameter.h"

class Ek_BaseClipInfo;
struct Vek_Image;

#define EK_CONSTANT_KINDS Prm::INTERPOLATION_CONSTANT, Prm::EXTRAPOLATION_CONSTANT
#define EK_LINEAR_KINDS Prm::INTERPOLATION_LINEAR, Prm::EXTRAPOLATION_LINEAR
#define EK_RANGE(minimum, maximum) , minimum, maximum
#define EK_NO_RANGE

// member, class, name, keyframed, default, interpolation and extrapolation, range; in the order of the set.
#define EK_CAMERA_PARAMETERS(X)                                                                                   \
    X(m_InputClipID, Prm::Parameter<unsigned int>, "InputClipID", false, 1u, EK_CONSTANT_KINDS, EK_NO_RANGE)     \
    X(m_CalibrationClipID, Prm::Parameter<unsigned int>, "CalibrationClipID", false, 1u, EK_CONSTANT_KINDS,      \
      EK_NO_RANGE)                                                                                                \
    X(m_UndistortedClipID, Prm::Parameter<unsigned int>, "UndistortedClipID", false, 0u, EK_CONSTANT_KINDS,      \
      EK_NO_RANGE)                                                                                                \
    X(m_DistortedClipID, Prm::Parameter<unsigned int>, "DistortedClipID", false, 0u, EK_CONSTANT_KINDS,          \
      EK_NO_RANGE)                                                                                                \
    X(m_directSTMapClipID, Prm::Parameter<unsigned int>, "directSTMapClipID", false, 0u, EK_CONSTANT_KINDS,      \
      EK_NO_RANGE)                                                                                                \
    X(m_inverseSTMapClipID, Prm::Parameter<unsigned int>, "inverseSTMapClipID", false, 0u, EK_CONSTANT_KINDS,    \
      EK_NO_RANGE)                                                                                                \
    X(m_Type, Prm::Parameter<Vek_CameraType>, "Type", false, VEK_CAMERA_LINEAR, EK_CONSTANT_KINDS, EK_NO_RANGE)  \
    X(m_FocalDistance, Prm::NumericParameter<float>, "FocalDistance", true, 25.0f, EK_LINEAR_KINDS,              \
      EK_RANGE(0.001f, 10000000.0f))                                                                              \
    X(m_ImageCentreX, Prm::NumericParameter<float>, "ImageCentreX", true, 0.5f, EK_LINEAR_KINDS,                 \
      EK_RANGE(-10.0f, 10.0f))                                                                                    \
    X(m_ImageCentreY, Prm::NumericParameter<float>, "ImageCentreY", true, 0.5f, EK_LINEAR_KINDS,                 \
      EK_RANGE(-10.0f, 10.0f))                                                                                    \
    X(m_ApplyDistortion, Prm::Parameter<bool>, "ApplyDistortion", false, false, EK_CONSTANT_KINDS, EK_NO_RANGE)  \
    X(m_DistortionActive, Prm::Parameter<bool>, "DistortionActive", false, true, EK_CONSTANT_KINDS, EK_NO_RANGE) \
    X(m_RadialK1, Prm::NumericParameter<float>, "RadialK1", true, 0.0f, EK_LINEAR_KINDS,                         \
      EK_RANGE(-100.0f, 100.0f))                                                                                  \
    X(m_RadialK2, Prm::NumericParameter<float>, "RadialK2", true, 0.0f, EK_LINEAR_KINDS,                         \
      EK_RANGE(-100.0f, 100.0f))                                                                                  \
    X(m_CXX, Prm::NumericParameter<float>, "CXX", true, 0.0f, EK_LINEAR_KINDS, EK_RANGE(-100.0f, 100.0f))        \
    X(m_CXY, Prm::NumericParameter<float>, "CXY", true, 0.0f, EK_LINEAR_KINDS, EK_RANGE(-100.0f, 100.0f))        \
    X(m_CYX, Prm::NumericParameter<float>, "CYX", true, 0.0f, EK_LINEAR_KINDS, EK_RANGE(-100.0f, 100.0f))        \
    X(m_CYY, Prm::NumericParameter<float>, "CYY", true, 0.0f, EK_LINEAR_KINDS, EK_RANGE(-100.0f, 100.0f))        \
    X(m_SceneToCameraTranslationX, Prm::Parameter<double>, "SceneToCamera Translation X", true, 0.0,             \
      EK_CONSTANT_KINDS, EK_NO_RANGE)                                                                             \
    X(m_SceneToCameraTranslationY, Prm::Parameter<double>, "SceneToCamera Translation Y", true, 0.0,             \
      EK_CONSTANT_KINDS, EK_NO_RANGE)                                                                             \
    X(m_SceneToCameraRotation, Prm::Parameter<double>, "SceneToCamera Rotation", true, 0.0, EK_CONSTANT_KINDS,   \
      EK_NO_RANGE)                                                                                                \
    X(m_SceneToCameraScale, Prm::Parameter<double>, "SceneToCamera Scale", true, 1.0, EK_CONSTANT_KINDS,         \
      EK_NO_RANGE)                                                                                                \
    X(m_SceneToCameraShearX, Prm::Parameter<double>, "SceneToCamera Shear X", true, 0.0, EK_CONSTANT_KINDS,      \
      EK_NO_RANGE)                                                                                                \
    X(m_SceneToCameraShearY, Prm::Parameter<double>, "SceneToCamera Shear Y", true, 1.0, EK_CONSTANT_KINDS,      \
      EK_NO_RANGE)                                                                                                \
    X(m_SceneToCameraPerspectiveX, Prm::Parameter<double>, "SceneToCamera Perspective X", true, 0.0,             \
      EK_CONSTANT_KINDS, EK_NO_RANGE)                                                                             \
    X(m_SceneToCameraPerspectiveY, Prm::Parameter<double>, "SceneToCamera Perspective Y", true, 0.0,             \
      EK_CONSTANT_KINDS, EK_NO_RANGE)                                                                             \
    X(m_Algorithm, Prm::Parameter<_DISTORTION_ALGORITHM>, "Algorithm", false, _DISTORTION_ALGORITHM(0),          \
      EK_CONSTANT_KINDS, EK_NO_RANGE)                                                                             \
    X(m_VariableImageCentre, Prm::Parameter<bool>, "VariableImageCentre", false, false, EK_CONSTANT_KINDS,       \
      EK_NO_RANGE)                                                                                                \
    X(m_EquidistantLines, Prm::Parameter<bool>, "EquidistantLines", false, false, EK_CONSTANT_KINDS, EK_NO_RANGE)\
    X(m_LineLengthThreshold, Prm::Parameter<unsigned int>, "LineLengthThreshold", false, 20u, EK_CONSTANT_KINDS, \
      EK_NO_RANGE)

class EK_EXPORT Ek_CameraParameterSet : public Ek::ClipBoundParameterSet {
public:
    // Answers the map images of a clip's frame: (clip id, frame, 0, 3).
    using MapImageSource = boost::function<boost::shared_ptr<Vek_Image>(uint32_t, uint32_t, int32_t, int32_t)>;

    Ek_CameraParameterSet();
    // Named "Camera" again; the line parameters are copied deeply, the source and caches start empty.
    Ek_CameraParameterSet(const Ek_CameraParameterSet& other);
    // Takes the source's parameters, line parameters and names; keeps its own source and caches.
    Ek_CameraParameterSet& operator=(const Ek_CameraParameterSet& other);
    ~Ek_CameraParameterSet() override;

    // Puts every clip id that refers to `clipId` (0: to any clip) back to its default.
    void removeReferencesToClip(uint32_t clipId) override;

    // The lens model at a frame; a distortion-map model gets its images from the source when there is one.
    Ek_CameraDefinition getCameraDefinition(uint32_t frame) const;
    // The camera of a frame of the clip, rebuilt only when its inputs' digest changed. A camera whose values do
    // not vary over time is cached under key frame 0 (and 1 for the second field of interlaced clips). A
    // returned distortion-map camera points at map images that the cache entry holds: the copy stays valid
    // while the set lives and that entry is not rebuilt. A null clip gives a record with no operations.
    Vek_Camera getCamera(uint32_t frame, const Ek_BaseClipInfo* clip) const;
    // The frame's record, inserted when `create` is set; null otherwise. Valid until the next insertion.
    Ek_LineParameters* getLineParameters(uint32_t frame, bool create);

    void setMapImageSource(const MapImageSource& source) { m_MapImageSource = source; }
    // How many cameras getCamera has built; the cached path builds none.
    uint32_t uiGetCameraBuildCount() const { return m_CameraBuildCount; }

#define EK_DECLARE_CAMERA_PARAMETER(member, Class, name, keyframed, value, kinds, range) Class member;
    EK_CAMERA_PARAMETERS(EK_DECLARE_CAMERA_PARAMETER)
#undef EK_DECLARE_CAMERA_PARAMETER

private:
    friend struct CameraParameterSetProbe; // tests read the digest

    // What getCamera asks the parameters and the map-image source for a frame of a clip.
    struct CameraInputs {
        uint32_t keyFrame;
        Bsc::Hash digest;
        boost::shared_ptr<Vek_Image> directMap;
        boost::shared_ptr<Vek_Image> inverseMap;
    };
    CameraInputs inputsOf(uint32_t frame, const Ek_BaseClipInfo& clip) const;

    // A cached camera with the map images it was built from, so that it never points at a released image and
    // no other image takes an address its digest holds.
    struct CachedCamera {
        Vek_Camera camera;
        boost::shared_ptr<Vek_Image> directMap;
        boost::shared_ptr<Vek_Image> inverseMap;
    };

    void init();
    // The definition at a time from the parameters, with the given map images.
    Ek_CameraDefinition definitionAt(float time, const boost::shared_ptr<Vek_Image>& directMap,
                                     const boost::shared_ptr<Vek_Image>& inverseMap) const;

    QMap<uint32_t, Ek_LineParameters> m_LineParameters;
    MapImageSource m_MapImageSource;
    mutable QMap<uint32_t, Bsc::Hash> m_DigestCache;
    mutable QMap<uint32_t, CachedCamera> m_CameraCache;
    mutable uint32_t m_CameraBuildCount = 0;
};
