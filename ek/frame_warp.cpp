// The frame warp: its point chain, and the ownership of the B-spline weight blocks and derived tables.
#include "ek/frame_warp.h"

#include <cmath>
#include <cstring>

#include "ek/enum_text_detail.h"
#include "vekmath/common/array_utils.h"
#include "vekmath/common/numerics.h"
#include "vekmath/common/vek_alloc.h"
#include "vekmath/linalg/mat33.h"
#include "vekmath/vision/camera_bspline_warp.h"

namespace {

// A weights block is the 17 x 17 grid of two-vectors, copied as 578 doubles.
const uint32_t kWeightsDoubles = 2 * vek_sqr_ui(17);
const size_t kTableBytes = sizeof(Vek_CubicBSplineTable);
// copyWeights treats the record as a bare run of doubles, so an added field or padding would leave
// part of it uncopied; the build stops here instead.
static_assert(sizeof(Vek_CubicBSplineWeights) == 578 * sizeof(double), "a grid is 578 doubles");

// Both directions of the B-spline camera keep their grid and table pointers in model.bspline, so
// the helpers test for both before they touch that member.
bool isBSpline(const Vek_Camera& camera) {
    return camera.type == VEK_CAMERA_CUBIC_BSPLINE || camera.type == VEK_CAMERA_CUBIC_BSPLINE_INV;
}

// The grid the record itself points at, which need not be the block the warp owns; settleCamera
// takes it as the source to copy from.
const Vek_CubicBSplineWeights* weightsOf(const Vek_Camera& camera) {
    return isBSpline(camera) ? camera.model.bspline.weights : nullptr;
}

// Zeroed, so a grid for which no source exists holds zeros rather than leftover memory. Null when
// the allocation fails; the callers test for it.
Vek_CubicBSplineWeights* newWeights() {
    void* block = vek_alloc(sizeof(Vek_CubicBSplineWeights));
    if (block) std::memset(block, 0, sizeof(Vek_CubicBSplineWeights));
    return static_cast<Vek_CubicBSplineWeights*>(block);
}

void copyWeights(const Vek_CubicBSplineWeights* source, Vek_CubicBSplineWeights* destination) {
    vek_copy_array_d(reinterpret_cast<const double*>(source), 1, kWeightsDoubles,
                     reinterpret_cast<double*>(destination), 1);
}

// Null means either no source or a failed allocation. settleCamera treats both alike and tries to
// allocate again if the camera needs a block.
Vek_CubicBSplineWeights* duplicateWeights(const Vek_CubicBSplineWeights* source) {
    if (!source) return nullptr;
    Vek_CubicBSplineWeights* copy = newWeights();
    if (copy) copyWeights(source, copy);
    return copy;
}

// project and backproject test their pointer before calling, so a cleared record makes those steps
// report failure and the warp puts the point back.
void clearOperations(Vek_Camera& camera) {
    camera.point_project = nullptr;
    camera.point_backproject = nullptr;
    camera.point_add_distortion = nullptr;
    camera.point_remove_distortion = nullptr;
    camera.line_project = nullptr;
    camera.line_backproject = nullptr;
}

// Points a held B-spline camera at the warp's own weights block (allocated when missing, filled from `source`
// unless it is that block) and, when the camera is in use, rebuilds it over a derived table of the warp's own.
// A camera that cannot be rebuilt keeps no operations, so its steps fail instead of reading a missing table.
void settleCamera(Vek_Camera& camera, bool inUse, const Vek_CubicBSplineWeights* source,
                  Vek_CubicBSplineWeights*& weights, Vek_CubicBSplineTable*& table) {
    if (!isBSpline(camera)) return;
    // A record copied from elsewhere may still carry another warp's table pointer. It is dropped
    // first, so no early return below can leave it in place.
    camera.model.bspline.table = nullptr;
    if (!weights) weights = newWeights();
    camera.model.bspline.weights = weights;
    if (!weights) {
        clearOperations(camera);
        return;
    }
    // The source pointer was passed by value, so it still names the old grid although the record
    // was redirected just above. With no source, the block keeps what it already holds.
    if (source && source != weights) copyWeights(source, weights);
    // The null table left in an unused camera is what vSetUsingBackprojectionCamera looks for when
    // it decides whether to build one.
    if (!inUse) return;
    // A table allocated once is reused by later rebuilds and freed in releaseBlocks. Zeroing
    // happens at allocation only.
    if (!table) {
        table = static_cast<Vek_CubicBSplineTable*>(vek_alloc(kTableBytes));
        if (table) std::memset(static_cast<void*>(table), 0, kTableBytes);
    }
    camera.model.bspline.table = table;
    // Must come after both pointers are set, since the rebuild works from the weights and table
    // found in the record.
    if (!table || !vek_camera_internalize(&camera)) clearOperations(camera);
}

// Input and output are the same vector, so a failing operation may already have changed the point;
// the callers keep the start value and restore it.
bool backproject(const Vek_Camera& camera, Vek_Vector3& point) {
    return camera.point_backproject && camera.point_backproject(&camera, &point, &point, nullptr, nullptr) != 0;
}

bool project(const Vek_Camera& camera, Vek_Vector3& point) {
    return camera.point_project &&
           camera.point_project(&camera, &point, &point, nullptr, nullptr, nullptr, nullptr) != 0;
}

// The product scaled to the given third coordinate; a zero third coordinate restores the start.
void scaleTo(Vek_Vector3& point, double zh, const Vek_Vector3& start) {
    // The test avoids a division by zero for a point that the homography sends to infinity.
    // Otherwise, a product of (4, 6, 2) with zh 1 gives s = 0.5 and the point (2, 3, 1).
    if (point.z == 0) {
        point = start;
        return;
    }
    const double s = zh / point.z;
    point.x = s * point.x;
    point.y = s * point.y;
    point.z = zh;
}

// Truncation toward zero without an undefined conversion: NaN gives 0, values beyond 32 bits saturate.
int32_t truncateToInt32(float value) {
    if (std::isnan(value)) return 0;
    // The limit is 2^31 because INT32_MAX has no exact float value; the largest float below it,
    // 2147483520, still converts without overflow.
    if (value >= 2147483648.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return int32_t(value);
}

Vek_Matrix33 identity() { return Vek_Matrix33{1, 0, 0, 0, 1, 0, 0, 0, 1}; }

} // namespace

// The homography starts as zeros, so a finite point gives a product with third coordinate 0 and
// scaleTo restores it: a default warp leaves points unchanged.
Ek_FrameWarp::Ek_FrameWarp()
    : m_referenceClipId(0), m_referenceWidth(0), m_referenceHeight(0), m_selectionId(0),
      m_useBackprojectionCamera(false), m_backprojectionCamera{}, m_homography{}, m_inverseHomography{},
      m_useProjectionCamera(false), m_projectionCamera{}, m_originalHomography{}, m_projectionWeights(nullptr),
      m_backprojectionWeights(nullptr), m_projectionTable(nullptr), m_backprojectionTable(nullptr) {}

// The pointers must be null before copyFrom runs: settleCamera reads the table pointers to decide
// whether to allocate, and would otherwise take an uninitialised one for a table.
Ek_FrameWarp::Ek_FrameWarp(const Ek_FrameWarp& other)
    : m_projectionWeights(nullptr), m_backprojectionWeights(nullptr), m_projectionTable(nullptr),
      m_backprojectionTable(nullptr) {
    copyFrom(other);
}

Ek_FrameWarp& Ek_FrameWarp::operator=(const Ek_FrameWarp& other) {
    // Without this test, self-assignment would free the blocks that copyFrom is about to read.
    if (this == &other) return *this;
    releaseBlocks();
    copyFrom(other);
    return *this;
}

Ek_FrameWarp::~Ek_FrameWarp() { releaseBlocks(); }

// The camera records still point at the freed blocks afterwards, so a caller must refill them, as
// assignment does through copyFrom, or be ending the object's life.
void Ek_FrameWarp::releaseBlocks() {
    vek_release(m_projectionWeights);
    vek_release(m_backprojectionWeights);
    vek_release(m_projectionTable);
    vek_release(m_backprojectionTable);
    m_projectionWeights = m_backprojectionWeights = nullptr;
    m_projectionTable = m_backprojectionTable = nullptr;
}

// Every field, with copies of the weight blocks; the copied camera records point at the copies and get tables
// of their own. Expects this warp to hold no blocks.
void Ek_FrameWarp::copyFrom(const Ek_FrameWarp& other) {
    m_referenceClipId = other.m_referenceClipId;
    m_referenceWidth = other.m_referenceWidth;
    m_referenceHeight = other.m_referenceHeight;
    m_selectionId = other.m_selectionId;
    m_useBackprojectionCamera = other.m_useBackprojectionCamera;
    m_backprojectionCamera = other.m_backprojectionCamera;
    m_homography = other.m_homography;
    m_inverseHomography = other.m_inverseHomography;
    m_useProjectionCamera = other.m_useProjectionCamera;
    m_projectionCamera = other.m_projectionCamera;
    m_originalHomography = other.m_originalHomography;
    m_backprojectionWeights = duplicateWeights(other.m_backprojectionWeights);
    m_projectionWeights = duplicateWeights(other.m_projectionWeights);
    // The source is the grid the other camera points at, so that grid wins over the duplicate made
    // above if the two ever differ. Until this call the copied record still refers to the other
    // warp's memory.
    settleCamera(m_backprojectionCamera, m_useBackprojectionCamera, weightsOf(other.m_backprojectionCamera),
                 m_backprojectionWeights, m_backprojectionTable);
    settleCamera(m_projectionCamera, m_useProjectionCamera, weightsOf(other.m_projectionCamera),
                 m_projectionWeights, m_projectionTable);
}

void Ek_FrameWarp::vSetAttributes(uint32_t referenceClipId, int32_t selectionId, uint32_t referenceWidth,
                                  uint32_t referenceHeight, bool useBackprojectionCamera,
                                  const Vek_Camera& backprojectionCamera,
                                  Vek_CubicBSplineWeights* backprojectionWeights, const Vek_Matrix33& homography,
                                  bool useProjectionCamera, const Vek_Camera& projectionCamera,
                                  Vek_CubicBSplineWeights* projectionWeights) {
    // The arguments may be this warp's own fields: take copies before anything is written.
    const Vek_Camera backprojection = backprojectionCamera;
    const Vek_Camera projection = projectionCamera;
    const Vek_Matrix33 given = homography;
    // Saved by value, since both members are overwritten below and the old blocks can only be
    // released at the end.
    Vek_CubicBSplineWeights* const heldBefore[2] = {m_backprojectionWeights, m_projectionWeights};

    m_referenceClipId = referenceClipId;
    m_selectionId = selectionId;
    m_referenceWidth = referenceWidth;
    m_referenceHeight = referenceHeight;
    m_useBackprojectionCamera = useBackprojectionCamera;
    m_backprojectionCamera = backprojection;
    // May be null: a B-spline camera then gets a new block in settleCamera, filled from the grid
    // its record points at.
    m_backprojectionWeights = backprojectionWeights;

    m_originalHomography = given;
    m_homography = given;
    // Inverting the local copy lets both members be replaced together, so warp and unwarp stay
    // inverse to each other even when the identity steps in.
    if (!vek_mat33_invert_q(&given, &m_inverseHomography, nullptr)) m_homography = m_inverseHomography = identity();

    m_useProjectionCamera = useProjectionCamera;
    m_projectionCamera = projection;
    // One block has one owner: the projection camera copies a block passed for both.
    m_projectionWeights = projectionWeights == backprojectionWeights ? nullptr : projectionWeights;

    // The weights are taken from the local copy of the record, which still names the caller's
    // grid. Tables from an earlier setup are reused.
    settleCamera(m_backprojectionCamera, m_useBackprojectionCamera, weightsOf(backprojection),
                 m_backprojectionWeights, m_backprojectionTable);
    settleCamera(m_projectionCamera, m_useProjectionCamera, weightsOf(projection), m_projectionWeights,
                 m_projectionTable);

    // Released last: a given camera may have pointed at a block held before.
    for (Vek_CubicBSplineWeights* block : heldBefore)
        if (block && block != m_backprojectionWeights && block != m_projectionWeights) vek_release(block);
}

// The type comes as an argument because the record may not carry it yet. Other types return early
// and leave the camera's model untouched.
void Ek_FrameWarp::prepareWeights(bool backprojection, Vek_CameraType type) {
    if (type != VEK_CAMERA_CUBIC_BSPLINE && type != VEK_CAMERA_CUBIC_BSPLINE_INV) return;
    // A reference to the owning member, so a new block is stored where releaseBlocks finds it.
    // After a failed allocation both the member and the record hold null.
    Vek_CubicBSplineWeights*& block = backprojection ? m_backprojectionWeights : m_projectionWeights;
    if (!block) block = newWeights();
    (backprojection ? m_backprojectionCamera : m_projectionCamera).model.bspline.weights = block;
}

// Must run after the last direct write and before the warp is used. The original homography is
// left as written.
void Ek_FrameWarp::completeDirectWrites() {
    const Vek_Matrix33 given = m_homography;
    if (!vek_mat33_invert_q(&given, &m_inverseHomography, nullptr)) m_homography = m_inverseHomography = identity();
    // References to the members, so that blocks allocated inside the loop end up owned by the
    // warp.
    struct Held {
        Vek_Camera& camera;
        bool inUse;
        Vek_CubicBSplineWeights*& weights;
        Vek_CubicBSplineTable*& table;
    };
    const Held cameras[2] = {
        {m_backprojectionCamera, m_useBackprojectionCamera, m_backprojectionWeights, m_backprojectionTable},
        {m_projectionCamera, m_useProjectionCamera, m_projectionWeights, m_projectionTable}};
    for (const Held& held : cameras) {
        if (isBSpline(held.camera)) {
            clearOperations(held.camera); // rebuilt below when in use, and by the setter when switched on
            settleCamera(held.camera, held.inUse, held.camera.model.bspline.weights, held.weights, held.table);
        } else if (!vek_camera_internalize(&held.camera)) {
            // Other camera types are rebuilt even when not in use, because switching the
            // back-projection camera on later builds B-spline cameras only.
            clearOperations(held.camera);
        }
    }
}

void Ek_FrameWarp::vSetUsingBackprojectionCamera(bool use) {
    m_useBackprojectionCamera = use;
    // The table is missing if the camera has not been in use since it was set, or if its
    // allocation failed, which is then tried again. Switching off keeps the table for the next
    // time.
    if (use && isBSpline(m_backprojectionCamera) && !m_backprojectionCamera.model.bspline.table)
        settleCamera(m_backprojectionCamera, true, m_backprojectionCamera.model.bspline.weights,
                     m_backprojectionWeights, m_backprojectionTable);
}

// Each failing step restores the whole starting point, so a caller never sees a half-finished
// chain.
void Ek_FrameWarp::vWarpPoint(Vek_Vector3& point) const {
    const Vek_Vector3 start = point;
    if (m_useBackprojectionCamera && !backproject(m_backprojectionCamera, point)) {
        point = start;
        return;
    }
    point = vek_mat33_multv3_s(&m_homography, &point);
    if (m_useProjectionCamera) {
        if (!project(m_projectionCamera, point)) point = start;
        return;
    }
    // The projection camera's zh is read even though that camera is switched off, so its record
    // must hold a usable value: a zh of 0 would turn x and y into 0.
    scaleTo(point, m_projectionCamera.zh, start);
}

// The mirror of vWarpPoint: the cameras swap roles, the inverse homography is applied, and without
// a back-projection camera the result is scaled to that camera's zh.
void Ek_FrameWarp::vUnwarpPoint(Vek_Vector3& point) const {
    const Vek_Vector3 start = point;
    if (m_useProjectionCamera && !backproject(m_projectionCamera, point)) {
        point = start;
        return;
    }
    point = vek_mat33_multv3_s(&m_inverseHomography, &point);
    if (m_useBackprojectionCamera) {
        if (!project(m_backprojectionCamera, point)) point = start;
        return;
    }
    scaleTo(point, m_backprojectionCamera.zh, start);
}

void Ek_FrameWarp::vWarpPoint(Vek_Vector2& point) const { vWarpPoint(point.x, point.y); }

// The third coordinate is dropped on return, so a caller that needs it has to use the Vek_Vector3
// form. After a failed step x and y come back unchanged.
void Ek_FrameWarp::vWarpPoint(double& x, double& y) const {
    Vek_Vector3 point{x, y, m_backprojectionCamera.zh};
    vWarpPoint(point);
    x = point.x;
    y = point.y;
}

// The chain runs in double precision and rounds to float once, at the end.
void Ek_FrameWarp::vWarpPoint(float& x, float& y) const {
    Vek_Vector3 point{x, y, m_backprojectionCamera.zh};
    vWarpPoint(point);
    x = float(point.x);
    y = float(point.y);
}

void Ek_FrameWarp::vWarpPoint(float* xy) const { vWarpPoint(xy[0], xy[1]); }

QPointF Ek_FrameWarp::getPointWarped(const QPointF& point) const {
    // Coordinates pass through float before and after the warp, which can change the truncated
    // result: 2.99999999 becomes 3.0 as a float and gives 3, while 2.9 gives 2 and -2.9 gives -2.
    Vek_Vector3 warped{double(float(point.x())), double(float(point.y())), m_backprojectionCamera.zh};
    vWarpPoint(warped);
    return QPointF(truncateToInt32(float(warped.x)), truncateToInt32(float(warped.y)));
}

QPointF Ek_FrameWarp::operator()(const QPointF& point) const { return getPointWarped(point); }

// Starts from the projection camera's zh, the plane on which vWarpPoint leaves its result when no
// projection camera is used.
void Ek_FrameWarp::vUnwarpPoint(double& x, double& y) const {
    Vek_Vector3 point{x, y, m_projectionCamera.zh};
    vUnwarpPoint(point);
    x = point.x;
    y = point.y;
}

void Ek_FrameWarp::vUnwarpPoint(float& x, float& y) const {
    Vek_Vector3 point{x, y, m_projectionCamera.zh};
    vUnwarpPoint(point);
    x = float(point.x);
    y = float(point.y);
}

QTextStream& operator<<(QTextStream& stream, const Ek_FrameWarp::_Type& value) {
    return ek_detail::writeEnumerationAs<qint32>(stream, value);
}

QTextStream& operator>>(QTextStream& stream, Ek_FrameWarp::_Type& value) {
    return ek_detail::readEnumeration(stream, value);
}
