// A point warp from one frame onto a reference frame: back-projection through one camera, a homography, and
// projection through a second camera; the unwarp runs the chain backwards.
#pragma once

#include <QPointF>
#include <QTextStream>

#include <cstdint>

#include "ek/ek_export.h"
#include "vekmath/linalg/fixed_records.h"
#include "vekmath/vision/camera.h"

class LCAM_ParameterisedFrameWarp;

// A value class. It owns the cubic B-spline weight blocks it points to (exactly one owner per block: copies get
// copies) and, for a B-spline camera in use, a derived table of its own built from those weights. A camera step
// whose operation is missing or fails leaves the point as it was; nothing is thrown or returned.
class EK_EXPORT Ek_FrameWarp {
public:
    // Stored, copied and streamed as a number only.
    enum _Type : int32_t {};

    Ek_FrameWarp();
    Ek_FrameWarp(const Ek_FrameWarp& other);
    Ek_FrameWarp& operator=(const Ek_FrameWarp& other);
    ~Ek_FrameWarp();

    // Sets the whole warp. The use flags are kept as passed. A weights block passed is taken over and later
    // released with vek_release, so it must come from vek_alloc (a block passed for both cameras goes to the
    // back-projection camera, and the projection camera gets a copy); a block held before is released unless
    // it is passed again. A homography that cannot be inverted is replaced by the identity in both directions;
    // the original homography keeps the matrix given.
    void vSetAttributes(uint32_t referenceClipId, int32_t selectionId, uint32_t referenceWidth,
                        uint32_t referenceHeight, bool useBackprojectionCamera,
                        const Vek_Camera& backprojectionCamera, Vek_CubicBSplineWeights* backprojectionWeights,
                        const Vek_Matrix33& homography, bool useProjectionCamera, const Vek_Camera& projectionCamera,
                        Vek_CubicBSplineWeights* projectionWeights);
    void vSetUsingBackprojectionCamera(bool use);

    // In place. Two-coordinate forms take the back-projection camera's zh as third coordinate.
    void vWarpPoint(Vek_Vector3& point) const;
    void vWarpPoint(Vek_Vector2& point) const;
    void vWarpPoint(float& x, float& y) const;
    void vWarpPoint(double& x, double& y) const;
    void vWarpPoint(float* xy) const;
    // The warped point truncated toward zero; NaN gives 0 and values beyond 32 bits saturate.
    QPointF getPointWarped(const QPointF& point) const;
    QPointF operator()(const QPointF& point) const;
    // The inverse mapping, in place, with the projection camera's zh as third coordinate.
    void vUnwarpPoint(float& x, float& y) const;
    void vUnwarpPoint(double& x, double& y) const;

    uint32_t eGetReferenceClipID() const { return m_referenceClipId; }
    uint32_t uiGetReferenceFrameWidth() const { return m_referenceWidth; }
    uint32_t uiGetReferenceFrameHeight() const { return m_referenceHeight; }
    int32_t iGetSelectionID() const { return m_selectionId; }
    bool bGetUsingBackprojectionCamera() const { return m_useBackprojectionCamera; }
    bool bGetUsingProjectionCamera() const { return m_useProjectionCamera; }
    Vek_Camera* pgcGetBackprojectionCamera() { return &m_backprojectionCamera; }
    const Vek_Camera& cgcGetBackprojectionCamera() const { return m_backprojectionCamera; }
    Vek_Camera* pgcGetProjectionCamera() { return &m_projectionCamera; }
    const Vek_Camera& cgcGetProjectionCamera() const { return m_projectionCamera; }
    const Vek_Matrix33* pcgmat33GetHomography() const { return &m_homography; }
    const Vek_Matrix33* pcgmat33GetInverseHomography() const { return &m_inverseHomography; }
    const Vek_Matrix33* pcgmat33GetOriginalHomography() const { return &m_originalHomography; }
    Vek_CubicBSplineWeights* pstctGetProjectionWeight() const { return m_projectionWeights; }
    Vek_CubicBSplineWeights* pstctGetBackprojectionWeight() const { return m_backprojectionWeights; }

private:
    // Writes single fields directly when it fills a warp from its parameters.
    friend class LCAM_ParameterisedFrameWarp;

    void vUnwarpPoint(Vek_Vector3& point) const;
    // For fields written directly: points a camera record that is to become a B-spline camera at the warp's
    // own weights block (allocated when missing), so that its grid can be written into it.
    void prepareWeights(bool backprojection, Vek_CameraType type);
    // Makes a warp whose fields were written directly work: the inverse homography recomputed (the identity
    // for both on a singular matrix) and both camera records rebuilt; a record that cannot be rebuilt keeps
    // no operations.
    void completeDirectWrites();
    void copyFrom(const Ek_FrameWarp& other);
    void releaseBlocks();

    uint32_t m_referenceClipId;
    uint32_t m_referenceWidth;
    uint32_t m_referenceHeight;
    int32_t m_selectionId;
    bool m_useBackprojectionCamera;
    Vek_Camera m_backprojectionCamera;
    Vek_Matrix33 m_homography;
    Vek_Matrix33 m_inverseHomography;
    bool m_useProjectionCamera;
    Vek_Camera m_projectionCamera;
    Vek_Matrix33 m_originalHomography;
    Vek_CubicBSplineWeights* m_projectionWeights;
    Vek_CubicBSplineWeights* m_backprojectionWeights;
    // Derived tables of the B-spline cameras in use, built from the weights above.
    Vek_CubicBSplineTable* m_projectionTable;
    Vek_CubicBSplineTable* m_backprojectionTable;
};

EK_EXPORT QTextStream& operator<<(QTextStream& stream, const Ek_FrameWarp::_Type& value);
EK_EXPORT QTextStream& operator>>(QTextStream& stream, Ek_FrameWarp::_Type& value);
