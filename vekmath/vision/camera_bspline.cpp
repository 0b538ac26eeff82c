// The cubic B-spline cameras (types 12 and 13) in both precisions: one template over the camera record and the
// direction, with the hooks that rebuild, compare and convert them with their grid and table.
#include "vekmath/vision/camera_bspline.h"

#include <cstring>

#include "vekmath/common/vek_alloc.h"
#include "vekmath/common/vek_err.h"
#include "vekmath/linalg/mat22.h"
#include "vekmath/linalg/mat33.h"
#include "vekmath/vision/camera_bspline_runs.h"
#include "vekmath/vision/camera_model_ops.h"

namespace {

// Maps points between scene and image through a 3x3 camera matrix K and a planar warp given by a
// grid of nodes. Type 12 evaluates the grid when projecting and solves for its inverse, with the
// help of a table, when back-projecting; type 13 swaps the two. Adding and removing distortion are
// put together from those operations and K. The camera holds only pointers to the grid and table,
// and the table can cache the last solution, so inverting operations share state through it and
// the order of points matters. The hooks at the end rebuild, compare, convert and run these
// cameras by type.
Vek_Vector3 multv(const Vek_Matrix33& m, const Vek_Vector3& v) { return vek_mat33_multv3_s(&m, &v); }
Vek_Vector3_f multv(const Vek_Matrix33_f& m, const Vek_Vector3_f& v) { return vek_mat33f_multv3_s(&m, &v); }
Vek_Matrix22 rmult(const Vek_Matrix22& a, const Vek_Matrix22& b) { return vek_mat22_rmult22_s(&a, &b); }
Vek_Matrix22_f rmult(const Vek_Matrix22_f& a, const Vek_Matrix22_f& b) { return vek_mat22f_rmult22_s(&a, &b); }
// On failure slot receives the error code, which build then registers under the name of the
// builder.
bool invert(const Vek_Matrix33& m, Vek_Matrix33* inverse, int* slot) {
    return vek_mat33_invert_q(&m, inverse, slot) != nullptr;
}
bool invert(const Vek_Matrix33_f& m, Vek_Matrix33_f* inverse, int* slot) {
    return vek_mat33f_invert_q(&m, inverse, slot) != nullptr;
}
// The type is a parameter here because the same template builds both camera types.
int set_common_fields(Vek_Camera* c, Vek_CameraType type, double zh, double fx, double fy, double x0, double y0) {
    return vek_camera_set_common_fields(c, type, zh, fx, fy, x0, y0);
}
int set_common_fields(Vek_Camera_f* c, Vek_CameraType type, float zh, float fx, float fy, float x0, float y0) {
    return vek_cameraf_set_common_fields(c, type, zh, fx, fy, x0, y0);
}

// Inverse = false is type 12 and true is type 13. The direction that evaluates the grid needs only
// the weights; the one that inverts it needs the table as well.
template <class Camera, bool Inverse>
struct BSpline : Vek_CameraModelOps<BSpline<Camera, Inverse>, Camera> {
    using Base = Vek_CameraModelOps<BSpline<Camera, Inverse>, Camera>;
    using Base::fail;
    using Base::outside_unless_finite;
    using P = Vek_CameraPrecision<Camera>;
    using Real = typename P::Real;
    using Vector2 = typename P::Vector2;
    using Vector3 = typename P::Vector3;
    using Matrix22 = typename P::Matrix22;
    using State = typename P::State;
    using Params = decltype(Camera{}.model.bspline);
    using Grid = std::remove_pointer_t<decltype(Params{}.weights)>;
    using Table = std::remove_pointer_t<decltype(Params{}.table)>;
    static constexpr bool single = std::is_same_v<Real, float>;
    static constexpr Vek_CameraType type = Inverse ? VEK_CAMERA_CUBIC_BSPLINE_INV : VEK_CAMERA_CUBIC_BSPLINE;

    // The operations of all four share one module; the builders have their own.
    static const char* module() { return "vision\\camera_cubic_Bspline_noc"; }
    static const char* builder_module() {
        if (single) return Inverse ? "vision\\cameraf_cubic_Bspline_inv" : "vision\\cameraf_cubic_Bspline";
        return Inverse ? "vision\\camera_cubic_Bspline_inv" : "vision\\camera_cubic_Bspline";
    }

    // The k arguments are elements of K itself, not the fractions the record stores. The weights
    // and table are kept by pointer, so they must outlive the camera and copies of the record
    // share them.
    static int build(Camera* c, Real zh, Real fx, Real fy, Real x0, Real y0, Real kxy, Real kyx, Real kzx,
                     Real kzy, Grid* weights, Table* table, const char* name) {
        // The stored terms are K's elements over zh: zero would make them infinite and a rebuild change K.
        if (zh == 0) {
            vek_err_raise(name, VEK_ERR_DIVISION_BY_ZERO, builder_module(), __LINE__);
            return 0;
        }
        if (!set_common_fields(c, type, zh, fx, fy, x0, y0)) {
            vek_err_pass(name, builder_module(), __LINE__);
            return 0;
        }
        Params& m = c->model.bspline;
        // K is filled row by row: (fx, kxy, x0), (kyx, fy, y0), (kzx, kzy, zh).
        m.camera_matrix = {fx, kxy, x0, kyx, fy, y0, kzx, kzy, zh};
        // The model hooks multiply these terms by zh again before calling a builder: kxy = 3 with
        // zh = 2 is stored as 1.5 and handed back as 3.
        m.kxy = kxy / zh;
        m.kyx = kyx / zh;
        m.kzx = kzx / zh;
        m.kzy = kzy / zh;
        int slot = 0;
        // By now the fields and K have been overwritten, while the block pointers are still the
        // old ones. A record whose build failed here must be built again before use.
        if (!invert(m.camera_matrix, &m.inverse_camera_matrix, &slot)) {
            vek_err_register(name, slot, builder_module(), __LINE__, "", 0);
            return 0;
        }
        // The grid must hold its nodes before the build, since the support table is computed from
        // them; a table given without a grid only has its cached solution dropped.
        m.weights = weights;
        m.table = table;
        // A record may be built without its blocks (frame warps hold such records); the operations that
        // need a missing block refuse.
        if (weights && table) vek_bspline::compute_support_table(weights, table);
        else if (table) table->last_solution = nullptr;
        Base::install(c);
        return 1;
    }

    // The image point (a zh / w, b zh / w, zh) of (a, b, w) = K (mx, my, 1).
    static int image_of(const Camera* c, const Vector2& m, Vector3* k, Vector3* out, int* error, const char* name,
                        int line) {
        *k = multv(c->model.bspline.camera_matrix, Vector3{m.x, m.y, Real(1)});
        // On failure k has been written but out has not. On success k is still useful to the
        // caller, since the jacobians need its third element. With zh = 2, k = (6, 4, 4) gives out
        // = (3, 2, 2).
        if (k->z == 0) return fail(error, VEK_ERR_DIVISION_BY_ZERO, name, line);
        *out = Vector3{k->x * c->zh / k->z, k->y * c->zh / k->z, c->zh};
        return 1;
    }

    // Jacobian records receive derivatives in grids of their own: a missing grid, or one they share with each
    // other or with the camera, would be cleared and overwritten.
    static bool jacobian_records_usable(const Camera* c, const Camera* records) {
        const Grid* gx = records[0].model.bspline.weights;
        const Grid* gy = records[1].model.bspline.weights;
        return gx && gy && gx != gy && gx != c->model.bspline.weights && gy != c->model.bspline.weights;
    }

    // The image is written last, so it keeps its value on failure and may be the same record as
    // scene. The grids of camera_jacobian are filled earlier, by the warp, and hold valid
    // derivatives only after a return of 1.
    static int point_project(const Camera* c, const Vector3* scene, Vector3* image, State*, Matrix22* jacobian,
                             Camera* camera_jacobian, int* error) {
        const Vector3 s = *scene;
        if (s.z == 0) return fail(error, VEK_ERR_DIVISION_BY_ZERO, "point_project", __LINE__);
        const Vector2 n = s.z == 1 ? Vector2{s.x, s.y} : Vector2{s.x / s.z, s.y / s.z};
        const Params& m = c->model.bspline;
        // Type 13 has to invert the grid here and so needs the table too; type 12 works without
        // one.
        if (!m.weights || (Inverse && !m.table))
            return fail(error, VEK_ERR_ILLEGAL_ARGUMENT, "point_project", __LINE__);
        Vector2 q;
        Matrix22 jw;
        // Derivatives are computed for type 12 only; with type 13 both jacobian outputs stay as
        // they came in.
        const bool jacobians = !Inverse && (jacobian || camera_jacobian);
        if constexpr (Inverse) {
            if (!vek_bspline::compute_unwarped_coordinates(&n, m.weights, m.table, &q, error)) {
                // With an error pointer the code goes back through it; without one this operation
                // adds itself to the error already recorded by the solver.
                if (!error) vek_err_pass("point_project", module(), __LINE__);
                return 0;
            }
        } else {
            // This must come before the warp, which already writes into the grids of the records.
            if (camera_jacobian && !jacobian_records_usable(c, camera_jacobian))
                return fail(error, VEK_ERR_ILLEGAL_ARGUMENT, "point_project", __LINE__);
            vek_bspline::compute_warped_coordinates(&n, m.weights, &q, jacobian ? &jw : nullptr, camera_jacobian);
        }
        Vector3 k, out;
        if (!image_of(c, q, &k, &out, error, "point_project", __LINE__)) return 0;
        if (!outside_unless_finite(s, out, error, "point_project", __LINE__)) return 0;
        if (jacobians) {
            const auto& K = m.camera_matrix;
            const Real zh = c->zh, w = k.z;
            // A is the derivative of the image point by the warped point q, from the quotient rule
            // with out already substituted. For K.xx = 2, K.zx = 0.5, zh = 1 and k = (4, ., 2),
            // out.x is 2 and A.xx is (2 - 2 * 0.5) / 2 = 0.5.
            const Matrix22 A{(zh * K.xx - out.x * K.zx) / w, (zh * K.xy - out.x * K.zy) / w,
                             (zh * K.yx - out.y * K.zx) / w, (zh * K.yy - out.y * K.zy) / w};
            // Chain rule: jw is the derivative of the warp by (x / z, y / z), so the result refers
            // to those coordinates and not to the scene point.
            if (jacobian) *jacobian = rmult(A, jw);
            if (camera_jacobian) {
                // The warp left the derivatives of q.x by each node in hx and those of q.y in hy;
                // multiplying by A turns them into derivatives of the image x and y.
                Grid& hx = *camera_jacobian[0].model.bspline.weights;
                Grid& hy = *camera_jacobian[1].model.bspline.weights;
                for (int j = 0; j < VEK_BSPLINE_NODES; ++j)
                    for (int i = 0; i < VEK_BSPLINE_NODES; ++i) {
                        // Both old values are copied first because each of the two writes needs
                        // both. With A = (2, 1; 0, 3), h = (0.5, 0) and g = (0, 0.5), hx becomes
                        // (1, 0.5) and hy (0, 1.5).
                        const Vector2 h = hx.node[j][i], g = hy.node[j][i];
                        hx.node[j][i] = {A.xx * h.x + A.xy * g.x, A.xx * h.y + A.xy * g.y};
                        hy.node[j][i] = {A.yx * h.x + A.yy * g.x, A.yx * h.y + A.yy * g.y};
                    }
            }
        }
        *image = out;
        return 1;
    }

    // Unlike projection, this writes its output before the checks: after a failure scene holds the
    // point multiplied by the inverse of K, without the warp. Callers that must keep their output
    // on failure pass a local, as point_remove_distortion does.
    static int point_backproject(const Camera* c, const Vector3* image, Vector3* scene, State*, int* error) {
        const Params& m = c->model.bspline;
        const Vector3 v = multv(m.inverse_camera_matrix, *image);
        *scene = v;
        if (v.z == 0) return fail(error, VEK_ERR_DIVISION_BY_ZERO, "point_backproject", __LINE__);
        const Vector2 n{v.x / v.z, v.y / v.z};
        // The mirror image of the test in projection: here it is type 12 that inverts the grid and
        // needs the table.
        if (!m.weights || (!Inverse && !m.table))
            return fail(error, VEK_ERR_ILLEGAL_ARGUMENT, "point_backproject", __LINE__);
        Vector2 q;
        if constexpr (Inverse) {
            vek_bspline::compute_warped_coordinates(&n, m.weights, &q, nullptr, nullptr);
        } else {
            if (!vek_bspline::compute_unwarped_coordinates(&n, m.weights, m.table, &q, error)) {
                if (!error) vek_err_pass("point_backproject", module(), __LINE__);
                return 0;
            }
        }
        const Vector3 out{q.x, q.y, Real(1)};
        // The finiteness check compares the result with v, the point after the inverse matrix, and
        // not with the image point passed in.
        if (!outside_unless_finite(v, out, error, "point_backproject", __LINE__)) return 0;
        *scene = out;
        return 1;
    }

    // Undoes K and then projects with the warp. The undistorted point equals K (mx, my, 1) up to a
    // factor, and that factor drops out when point_project divides by the third coordinate.
    static int point_add_distortion(const Camera* c, const Vector3* undistorted, Vector3* distorted, State* state,
                                    int* error) {
        const Vector3 v = multv(c->model.bspline.inverse_camera_matrix, *undistorted);
        if (!point_project(c, &v, distorted, state, nullptr, nullptr, error)) {
            // Without an error pointer the failure is registered under this operation's name with
            // the division code, whichever check failed below.
            if (!error) vek_err_register("point_add_distortion", VEK_ERR_DIVISION_BY_ZERO, module(), __LINE__, "", 0);
            return 0;
        }
        return 1;
    }

    // Back-projects through the warp and applies K alone to the result. The third coordinate of v
    // is 1 after a success, so only x and y go on to image_of. As v is local, undistorted keeps
    // its value when any step fails.
    static int point_remove_distortion(const Camera* c, const Vector3* distorted, Vector3* undistorted,
                                       State* state, int* error) {
        const Vector3 p = *distorted;
        Vector3 v;
        if (!point_backproject(c, &p, &v, state, error)) {
            if (!error)
                vek_err_register("point_remove_distortion", VEK_ERR_DIVISION_BY_ZERO, module(), __LINE__, "", 0);
            return 0;
        }
        Vector3 k, out;
        if (!image_of(c, Vector2{v.x, v.y}, &k, &out, error, "point_remove_distortion", __LINE__)) return 0;
        if (!outside_unless_finite(p, out, error, "point_remove_distortion", __LINE__)) return 0;
        *undistorted = out;
        return 1;
    }

    // The warp generally bends a straight line into a curve, which a three-component line cannot
    // express. Both line operations therefore raise an error and leave the output unwritten.
    static int line_project(const Camera*, const Vector3*, Vector3*) {
        vek_err_raise("line_project", VEK_ERR_NOT_IMPLEMENTED, module(), __LINE__);
        return 0;
    }
    static int line_backproject(const Camera*, const Vector3*, Vector3*) {
        vek_err_raise("line_backproject", VEK_ERR_NOT_IMPLEMENTED, module(), __LINE__);
        return 0;
    }
};

// ---- Hooks: rebuild and build by type pass the stored terms times zh; comparison reads the grids;
// conversion allocates the blocks of the target precision.

template <bool Inverse> int build_d(Vek_Camera* c, double zh, double fx, double fy, double x0, double y0,
                                    double kxy, double kyx, double kzx, double kzy, Vek_CubicBSplineWeights* w,
                                    Vek_CubicBSplineTable* t) {
    // Going through the named builders gives the hooks one signature per precision and keeps the
    // builder's own name in error reports.
    return Inverse ? vek_camera_build_cubic_Bspline_inv(c, zh, fx, fy, x0, y0, kxy, kyx, kzx, kzy, w, t)
                   : vek_camera_build_cubic_Bspline(c, zh, fx, fy, x0, y0, kxy, kyx, kzx, kzy, w, t);
}
template <bool Inverse> int build_f(Vek_Camera_f* c, float zh, float fx, float fy, float x0, float y0, float kxy,
                                    float kyx, float kzx, float kzy, Vek_CubicBSplineWeights_f* w,
                                    Vek_CubicBSplineTable_f* t) {
    return Inverse ? vek_cameraf_build_cubic_Bspline_inv(c, zh, fx, fy, x0, y0, kxy, kyx, kzx, kzy, w, t)
                   : vek_cameraf_build_cubic_Bspline(c, zh, fx, fy, x0, y0, kxy, kyx, kzx, kzy, w, t);
}

template <bool Inverse> struct BSplineModel {
    static constexpr Vek_CameraType type = Inverse ? VEK_CAMERA_CUBIC_BSPLINE_INV : VEK_CAMERA_CUBIC_BSPLINE;
    static constexpr auto build = &build_d<Inverse>;
    static constexpr auto buildf = &build_f<Inverse>;
    // The builder stores the terms divided by zh.
    template <class Camera> static auto params(const Camera& c) {
        const auto& m = c.model.bspline;
        // The order must match the builder parameters after y0. The two pointers are passed on as
        // they are, so a rebuilt camera keeps using the same grid and table.
        return std::make_tuple(m.kxy * c.zh, m.kyx * c.zh, m.kzx * c.zh, m.kzy * c.zh, m.weights, m.table);
    }
};

// The stored terms, then every grid entry; a record without a grid equals only another without one.
template <class Camera> int identical(const Camera* a, const Camera* b) {
    const auto& p = a->model.bspline;
    const auto& q = b->model.bspline;
    // Only the model's own terms are compared here, not the common fields or the tables. A NaN in
    // any term or node makes a record differ even from itself.
    if (!(p.kxy == q.kxy && p.kyx == q.kyx && p.kzx == q.kzx && p.kzy == q.kzy)) return 0;
    if (!p.weights || !q.weights) return p.weights == q.weights ? 1 : 0;
    for (int j = 0; j < VEK_BSPLINE_NODES; ++j)
        for (int i = 0; i < VEK_BSPLINE_NODES; ++i) {
            const auto& e = p.weights->node[j][i];
            const auto& f = q.weights->node[j][i];
            if (!(e.x == f.x && e.y == f.y)) return 0;
        }
    return 1;
}

// Chooses the builder by the precision of the target. The primary template is only declared, so
// any other target type fails to compile.
template <class Target> struct ConversionBuilder;
template <> struct ConversionBuilder<Vek_Camera_f> {
    template <bool Inverse> static constexpr auto build = &build_f<Inverse>;
};
template <> struct ConversionBuilder<Vek_Camera> {
    template <bool Inverse> static constexpr auto build = &build_d<Inverse>;
};

// The source needs a grid but no table, because the builder computes a new table from the
// converted grid. When the first check refuses, the caller's block pointers have not been touched.
template <bool Inverse, class Source, class Target, class Grid, class Table>
int convert(const Source* source, Target* target, Grid** grid, Table** table, Vek_CameraConvertFault* fault) {
    using Real = decltype(target->zh);
    const auto& m = source->model.bspline;
    if (!grid || !table || !m.weights) {
        *fault = {VEK_ERR_ILLEGAL_ARGUMENT, 0};
        return 0;
    }
    // Both blocks are the caller's from here on, whatever follows.
    *grid = static_cast<Grid*>(vek_alloc(sizeof(Grid)));
    *table = static_cast<Table*>(vek_alloc(sizeof(Table)));
    // One of the two allocations may have succeeded; both results are already stored with the
    // caller, who can release whatever is there.
    if (!*grid || !*table) {
        *fault = {VEK_ERR_NO_MEMORY, int(sizeof(Grid))};
        return 0;
    }
    for (int j = 0; j < VEK_BSPLINE_NODES; ++j)
        for (int i = 0; i < VEK_BSPLINE_NODES; ++i)
            (*grid)->node[j][i] = {Real(m.weights->node[j][i].x), Real(m.weights->node[j][i].y)};
    // Clearing the table means that it starts without a cached solution; nothing is carried over
    // from the table of the source.
    std::memset(static_cast<void*>(*table), 0, sizeof(Table));
    // From here a return of 0 comes from the builder, which records its own error, so the fault
    // code stays 0.
    fault->code = 0;
    const auto& K = m.camera_matrix;
    // The elements come straight from K, avoiding the rounding of a division and a multiplication
    // by zh. Narrowing can still make a value zero: zh = 1e-60 becomes 0 in single precision and
    // the builder refuses it.
    return ConversionBuilder<Target>::template build<Inverse>(
        target, Real(source->zh), Real(source->fx), Real(source->fy), Real(source->x0), Real(source->y0),
        Real(K.xy), Real(K.yx), Real(K.zx), Real(K.zy), *grid, *table);
}

// Runs of the single-precision distortion operations for the warp. The forward direction (type 12 adding,
// type 13 removing) and the type-12 removal without a cache run in lanes; an inversion with a cache goes point
// by point, in order, so that the cache carries each solution to the next point.
template <bool Inverse> struct Runs {
    using Single = BSpline<Vek_Camera_f, Inverse>;
    // Op is the single-point operation used as the fallback, and Forward says whether it evaluates
    // the grid directly instead of inverting it.
    template <int (*Op)(const Vek_Camera_f*, const Vek_Vector3_f*, Vek_Vector3_f*, Vek_PositionState_f*, int*),
              bool Forward>
    static void run(const Vek_Camera_f* c, int n, float* x, float* y, float* z, const uint8_t* active, int* code) {
#if defined(__SSE2__)
        const auto& m = c->model.bspline;
        // A camera without a grid falls through to the point-by-point path, where the operation
        // itself refuses each point.
        if (Forward && m.weights) {
            (Inverse ? vek_bspline_runs::remove_through_warp : vek_bspline_runs::add_through_warp)(c, n, x, y, z,
                                                                                                 active, code);
            return;
        }
        // Without a cache the points of a type-12 removal are independent: they are solved side by side.
        if (!Inverse && !Forward && m.weights && m.table && !m.table->last_solution) {
            vek_bspline_runs::remove_through_inverse(c, n, x, y, z, active, code);
            return;
        }
#endif
        vek_camera_point_by_point<Op>(c, n, x, y, z, active, code);
    }
    // Removal is the forward direction for type 13 and adding is for type 12, hence Inverse in one
    // entry and !Inverse in the other.
    static constexpr Vek_CameraRuns_f runs{
        &Single::point_remove_distortion, &run<&Single::point_remove_distortion, Inverse>,
        &Single::point_add_distortion, &run<&Single::point_add_distortion, !Inverse>};
};

template <bool Inverse> constexpr Vek_CameraModel hooks() {
    namespace d = vek_camera_model_detail;
    using Model = BSplineModel<Inverse>;
    // The entries are positional and must follow the member order of Vek_CameraModel; double to
    // single conversion comes before single to double. The comparison and conversion are given
    // here because they must reach the grid behind the pointer.
    return Vek_CameraModel{
        Model::type,
        &d::build_va_d<Model>,
        &d::internalize_d<Model>,
        &d::build_va_f<Model>,
        &d::internalize_f<Model>,
        &identical<Vek_Camera>,
        &identical<Vek_Camera_f>,
        &convert<Inverse, Vek_Camera, Vek_Camera_f, Vek_CubicBSplineWeights_f, Vek_CubicBSplineTable_f>,
        &convert<Inverse, Vek_Camera_f, Vek_Camera, Vek_CubicBSplineWeights, Vek_CubicBSplineTable>,
        0,
        &Runs<Inverse>::runs};
}

} // namespace

// The last column is the Inverse argument. It decides which type the named builder writes into the
// record, so it has to agree with the name.
#define VEK_CAMERA_BSPLINE_BUILDERS(X)                                          \
    X(vek_camera_build_cubic_Bspline, Vek_Camera, double, false)                \
    X(vek_camera_build_cubic_Bspline_inv, Vek_Camera, double, true)             \
    X(vek_cameraf_build_cubic_Bspline, Vek_Camera_f, float, false)              \
    X(vek_cameraf_build_cubic_Bspline_inv, Vek_Camera_f, float, true)
// The grid and table types are taken from the camera record, which gives each builder blocks of
// its own precision.
#define VEK_CAMERA_BSPLINE_DEFINE(name, Camera, Real, Inverse)                                                    \
    int name(Camera* camera, Real zh, Real fx, Real fy, Real x0, Real y0, Real kxy, Real kyx, Real kzx, Real kzy, \
             BSpline<Camera, Inverse>::Grid* weights, BSpline<Camera, Inverse>::Table* table) {                   \
        return BSpline<Camera, Inverse>::build(camera, zh, fx, fy, x0, y0, kxy, kyx, kzx, kzy, weights, table,    \
                                               #name);                                                            \
    }
VEK_CAMERA_BSPLINE_BUILDERS(VEK_CAMERA_BSPLINE_DEFINE)
#undef VEK_CAMERA_BSPLINE_DEFINE
#undef VEK_CAMERA_BSPLINE_BUILDERS

const Vek_CameraModel vek_camera_model_cubic_bspline = hooks<false>();
const Vek_CameraModel vek_camera_model_cubic_bspline_inv = hooks<true>();
