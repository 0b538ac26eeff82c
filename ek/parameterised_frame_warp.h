// A whole frame warp as keyframed parameters: ids, use flags, the two cameras as nested sets and the nine
// homography values, written and read as parameter-set text.
#pragma once

#include <QString>

#include "ek/ek_export.h"
#include "ek/frame_warp.h"
#include "ek/parameterised_vek_camera.h"
#include "prm/numeric_parameter.h"
#include "prm/parameter.h"
#include "prm/parameter_set.h"

// member, name; the ninth bears the seventh's name and carries row 2, column 2.
#define LCAM_HOMOGRAPHY_PARAMETERS(X)                                                                             \
    X(m_HomograpyXX, "HomograpyXX")                                                                               \
    X(m_HomograpyXY, "HomograpyXY")                                                                               \
    X(m_HomograpyXZ, "HomograpyXZ")                                                                               \
    X(m_HomograpyYX, "HomograpyYX")                                                                               \
    X(m_HomograpyYY, "HomograpyYY")                                                                               \
    X(m_HomograpyYZ, "HomograpyYZ")                                                                               \
    X(m_HomograpyZX, "HomograpyZX")                                                                               \
    X(m_HomograpyZY, "HomograpyZY")                                                                               \
    X(m_HomograpyZZ, "HomograpyZX")

// The camera sets are registered under the script names "BackprojectionCamera" and "ProjectionCamera", so the
// two groups of the text are told apart by their prefixes. Text with both groups under the older common prefix
// "VekCamera." is routed by the groups' name lines: to the back-projection camera until a name line carrying
// "ProjectionCamera" comes.
class EK_EXPORT LCAM_ParameterisedFrameWarp : public Prm::ParameterSet {
public:
    LCAM_ParameterisedFrameWarp();
    LCAM_ParameterisedFrameWarp(const LCAM_ParameterisedFrameWarp& other);
    LCAM_ParameterisedFrameWarp& operator=(const LCAM_ParameterisedFrameWarp& other);
    ~LCAM_ParameterisedFrameWarp() override;

    bool bStreamIn(const QString& line) override;

    // Deletes the keys of the thirteen own parameters; the camera sets and the type stay.
    void reset();
    // Fills the warp with the values at `time` and leaves it working: the inverse homography recomputed and
    // both camera records rebuilt (a record that cannot be rebuilt keeps no operations). The original
    // homography, the reference frame size and the type are not written.
    void populateFrameWarp(Ek_FrameWarp& warp, float time) const;
    // Writes the warp's values at `time`; a negative selection id is written as 4294967295.
    void setFromFrameWarp(const Ek_FrameWarp& warp, float time);

    Prm::NumericParameter<unsigned int> m_LayerID;
    Prm::Parameter<unsigned int> m_ClipID;
    Prm::Parameter<bool> m_UseBackprojectionCamera;
    Ek_ParameterisedVekCamera m_BackprojectionCamera;
    Prm::Parameter<bool> m_UseProjectionCamera;
    Ek_ParameterisedVekCamera m_ProjectionCamera;
#define LCAM_DECLARE_HOMOGRAPHY_PARAMETER(member, name) Prm::NumericParameter<double> member;
    LCAM_HOMOGRAPHY_PARAMETERS(LCAM_DECLARE_HOMOGRAPHY_PARAMETER)
#undef LCAM_DECLARE_HOMOGRAPHY_PARAMETER
    Ek_FrameWarp::_Type m_Type;

private:
    void registerMembers();

    // Where lines of the older common camera prefix go.
    Ek_ParameterisedVekCamera* m_CommonPrefixTarget;
};
