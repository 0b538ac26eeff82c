// The four fisheye cameras in both precisions: one template over the camera record and the radius law.
// Standard functions run in double on the record's reals; a chain of them (atan then sin, asin then tan) is
// rounded to the record's precision only at its end.
#include "vekmath/vision/camera_fisheye.h"

#include <cmath>
#include <tuple>

#include "vekmath/common/vek_err.h"
#include "vekmath/vision/camera_model_ops.h"

namespace {

// The root is taken in double and rounded once on return, so a float record and a double record
// share one code path. A negative argument gives NaN rather than an error.
template <class Real> Real root(Real v) { return Real(std::sqrt(double(v))); }

// Radius laws of the angle models: the forward factor F(r) = rho / r and the inverse factor G(rho) = r / rho.
template <Vek_CameraType Type> struct Law;
// Both factors divide by their argument, so 0 gives NaN and the callers must keep it out. For r =
// 1, F = atan(1) / 1 = 0.7854, and G(0.7854) = 1 / 0.7854 = 1.2732 undoes it.
template <> struct Law<VEK_CAMERA_EQUIDISTANT> {
    template <class Real> static Real forward(Real r) { return Real(std::atan(double(r))) / r; }
    template <class Real> static Real inverse(Real rho) { return Real(std::tan(double(rho))) / rho; }
};
// For r = 1 the angle is 45 degrees and F = 0.7071; G(0.7071) = 1 / 0.7071 = 1.4142. Past rho = 1
// asin returns NaN, which the finite check in point_backproject turns into a failure.
template <> struct Law<VEK_CAMERA_SINE_LAW> {
    template <class Real> static Real forward(Real r) { return Real(std::sin(std::atan(double(r)))) / r; }
    template <class Real> static Real inverse(Real rho) { return Real(std::tan(std::asin(double(rho)))) / rho; }
};
template <> struct Law<VEK_CAMERA_EQUI_SOLID_ANGLE> {
    template <class Real> static Real forward(Real r) {
        // For r = 1 the half angle is 22.5 degrees, s = 0.3827 and F = 0.7654. Rounding s here
        // loses nothing further in the doubling below, which is exact.
        const Real s = Real(std::sin(0.5 * std::atan(double(r))));
        return Real(2) * s / r;
    }
    // Halving rho before asin puts the limit at rho = 2, beyond which the result is NaN.
    template <class Real> static Real inverse(Real rho) {
        return Real(std::tan(2 * std::asin(0.5 * double(rho)))) / rho;
    }
};

// The struct passes itself to its base, which supplies fail, outside_unless_finite and install. A
// builder enters through build, which fills the record and installs the operations; the operations
// then read only the common fields and ignore their State argument.
template <class Camera, Vek_CameraType Type> struct Fisheye : Vek_CameraModelOps<Fisheye<Camera, Type>, Camera> {
    using Base = Vek_CameraModelOps<Fisheye<Camera, Type>, Camera>;
    using Base::fail;
    using Base::outside_unless_finite;
    using P = Vek_CameraPrecision<Camera>;
    using Real = typename P::Real;
    using Vector3 = typename P::Vector3;
    using Matrix22 = typename P::Matrix22;
    using State = typename P::State;
    static constexpr bool single = std::is_same_v<Real, float>;
    // Law has no stereographic specialisation, so the code that uses it must stay in the discarded
    // branch of an `if constexpr` on this flag.
    static constexpr bool stereographic = Type == VEK_CAMERA_STEREOGRAPHIC;

    // The path goes into the error trace. The default case serves the equi-solid angle camera, so
    // a further type needs a case of its own.
    static const char* module() {
        switch (Type) {
        case VEK_CAMERA_STEREOGRAPHIC: return single ? "vision\\cameraf_stereographic" : "vision\\camera_stereographic";
        case VEK_CAMERA_EQUIDISTANT: return single ? "vision\\cameraf_equidistant" : "vision\\camera_equidistant";
        case VEK_CAMERA_SINE_LAW: return single ? "vision\\cameraf_sine_law" : "vision\\camera_sine_law";
        default: return single ? "vision\\cameraf_equi_solid_angle" : "vision\\camera_equi_solid_angle";
        }
    }
    // Below this squared radius the angle models project linearly, without trigonometry.
    static constexpr Real small_radius2 = single ? Real(1e-4f) : Real(1e-6);

    static int set_common_fields(Vek_Camera* c, double zh, double fx, double fy, double x0, double y0) {
        return vek_camera_set_common_fields(c, Type, zh, fx, fy, x0, y0);
    }
    static int set_common_fields(Vek_Camera_f* c, float zh, float fx, float fy, float x0, float y0) {
        return vek_cameraf_set_common_fields(c, Type, zh, fx, fy, x0, y0);
    }

    // The setter runs first: when it refuses the values, the builder's public name is added to the
    // trace and nothing is installed.
    static int build(Camera* c, Real zh, Real fx, Real fy, Real x0, Real y0, const char* name) {
        if (!set_common_fields(c, zh, fx, fy, x0, y0)) {
            vek_err_pass(name, module(), __LINE__);
            return 0;
        }
        Base::install(c);
        return 1;
    }

    static int point_project(const Camera* c, const Vector3* scene, Vector3* image, State*, Matrix22* jacobian,
                             Camera* camera_jacobian, int* error) {
        // The copy lets `image` be the same vector as `scene`.
        const Vector3 s = *scene;
        if (s.z == 0) return fail(error, VEK_ERR_DIVISION_BY_ZERO, "point_project", __LINE__);
        const Real x = s.x / s.z, y = s.y / s.z;
        if constexpr (stereographic) {
            // l = 2 / (1 + sqrt(1 + r^2)) is exactly 1 at the centre: no separate branch.
            const Real d = root(Real(1) + (x * x + y * y));
            // Scene (4, 0, 3) has x = 4/3 and d = 5/3, so l = 0.75 and l * x = 1: the point lands
            // one focal length from the centre.
            const Real l = Real(2) / (Real(1) + d);
            const Vector3 q{c->x0 + (l * c->fx) * x, c->y0 + (l * c->fy) * y, c->zh};
            if (!outside_unless_finite(s, q, error, "point_project", __LINE__)) return 0;
            // The derivatives are with respect to x = X/Z and y = Y/Z, not the scene coordinates.
            // They follow from dl/dx = -l * l * x / (2 * d); at x = 4/3, y = 0 the first entry is
            // 0.45 * fx.
            if (jacobian) {
                const Real half = Real(0.5), minus_half = Real(-0.5);
                *jacobian = Matrix22{(l * c->fx) * (Real(1) - half * x * x * l / d),
                                     minus_half * c->fx * x * y * l * l / d,
                                     minus_half * c->fy * x * y * l * l / d,
                                     (l * c->fy) * (Real(1) - half * y * y * l / d)};
            }
            // The caller supplies two records, one per image coordinate. Only the type and these
            // five fields are written, and zh gets 0 because it sets the image point's z and
            // enters neither coordinate.
            if (camera_jacobian) {
                Camera& row_x = camera_jacobian[0];
                Camera& row_y = camera_jacobian[1];
                row_x.type = row_y.type = Type;
                row_x.fx = l * x, row_x.fy = 0, row_x.x0 = 1, row_x.y0 = 0, row_x.zh = 0;
                row_y.fx = 0, row_y.fy = l * y, row_y.x0 = 0, row_y.y0 = 1, row_y.zh = 0;
            }
            *image = q;
            return 1;
        } else {
            const Real r2 = x * x + y * y;
            Vector3 q{c->x0 + c->fx * x, c->y0 + c->fy * y, c->zh};
            // The linear result above stands for small radii, which also keeps r = 0 away from the
            // division in F. The negated test sends a NaN radius through the law as well.
            if (!(r2 < small_radius2)) {
                const Real F = Law<Type>::forward(root(r2));
                q.x = c->x0 + (F * c->fx) * x;
                q.y = c->y0 + (F * c->fy) * y;
            }
            // These models have no derivatives.
            if (jacobian || camera_jacobian) return fail(error, VEK_ERR_FAILURE, "point_project", __LINE__);
            // The derivative refusal comes first, so such a request fails whatever the point.
            // `image` is written only after both checks.
            if (!outside_unless_finite(s, q, error, "point_project", __LINE__)) return 0;
            *image = q;
            return 1;
        }
    }

    static int point_backproject(const Camera* c, const Vector3* image, Vector3* scene, State*, int* error) {
        // With zh = 0 the image coordinates would drop out of the formulas below, so it is refused
        // along with the zero divisors.
        if (c->fx == 0 || c->fy == 0 || c->zh == 0)
            return fail(error, VEK_ERR_DIVISION_BY_ZERO, "point_backproject", __LINE__);
        const Vector3 p = *image;
        if (p.z == 0) return fail(error, VEK_ERR_DIVISION_BY_ZERO, "point_backproject", __LINE__);
        // The image point is homogeneous with scale zh. With zh = 1, x0 = 320 and fx = 500, both
        // (820, y, 1) and (1640, 2y, 2) give x = 1.
        const Real x = (c->zh * p.x - c->x0 * p.z) / (c->fx * p.z);
        const Real y = (c->zh * p.y - c->y0 * p.z) / (c->fy * p.z);
        Vector3 q;
        if constexpr (stereographic) {
            // With rho = 2 tan(theta / 2), g is 1 - tan^2(theta / 2), which has the sign of
            // cos(theta), and rho / g is tan(theta). At rho = 1, g = 0.75 and the ray's radius is
            // 4/3.
            const Real g = Real(1) - Real(0.25) * (x * x + y * y);
            if (g == 0) {
                q = Vector3{x, y, Real(0)}; // a ray at 90 degrees: a point at infinity
            } else if (g < 0) {
                // Dividing by -g keeps the signs of x and y while z becomes -1: (3, 0) has g =
                // -1.25 and k = 0.8, giving the ray (2.4, 0, -1).
                const Real k = Real(-1) / g; // beyond 90 degrees: behind the camera
                q = Vector3{x * k, y * k, Real(-1)};
            } else {
                q = Vector3{x / g, y / g, Real(1)};
            }
        } else {
            const Real rho = root(x * x + y * y);
            // At the centre x and y contribute nothing, so a factor of 0 gives the axis ray (0, 0,
            // 1) and avoids 0 / 0.
            const Real s = rho != 0 ? Law<Type>::inverse(rho) : Real(0);
            q = Vector3{s * x, s * y, Real(1)};
        }
        // Sine law beyond radius 1 and equi-solid angle beyond radius 2 have no ray.
        if (!outside_unless_finite(p, q, error, "point_backproject", __LINE__)) return 0;
        *scene = q;
        return 1;
    }

    // Neither distortion step exists; both register even when given a slot.
    static int point_add_distortion(const Camera*, const Vector3* in, Vector3*, State*, int* error) {
        // Only a zero z is passed on with the caller's slot; for other points the slot is left
        // unwritten.
        if (in->z == 0) return fail(error, VEK_ERR_DIVISION_BY_ZERO, "point_add_distortion", __LINE__);
        vek_err_raise("point_add_distortion", VEK_ERR_NOT_IMPLEMENTED, module(), __LINE__);
        return 0;
    }
    static int point_remove_distortion(const Camera*, const Vector3* in, Vector3*, State*, int*) {
        vek_err_raise("point_remove_distortion", in->z == 0 ? VEK_ERR_DIVISION_BY_ZERO : VEK_ERR_NOT_IMPLEMENTED,
                      module(), __LINE__);
        return 0;
    }
};

// The hooks: nothing is stored beyond the common fields, so two cameras of one type compare by those alone.
template <Vek_CameraType Type, auto Build, auto BuildF> struct FisheyeModel {
    static constexpr Vek_CameraType type = Type;
    static constexpr auto build = Build;
    static constexpr auto buildf = BuildF;
    template <class Camera> static auto params(const Camera&) { return std::tuple<>(); }
};

} // namespace

// `#name` hands build the public function's name for the error trace.
#define VEK_CAMERA_FISHEYE_DEFINE(type, name, Camera, Real)                              \
    int name(Camera* camera, Real zh, Real fx, Real fy, Real x0, Real y0) {              \
        return Fisheye<Camera, type>::build(camera, zh, fx, fy, x0, y0, #name);          \
    }
// The header declares the builders from this same list, so a new row yields both declaration and
// definition; a new angle type also needs a Law specialisation.
VEK_CAMERA_FISHEYE_BUILDERS(VEK_CAMERA_FISHEYE_DEFINE)
#undef VEK_CAMERA_FISHEYE_DEFINE

const Vek_CameraModel vek_camera_model_stereographic = vek_camera_model_hooks<
    FisheyeModel<VEK_CAMERA_STEREOGRAPHIC, &vek_camera_build_stereographic, &vek_cameraf_build_stereographic>>();
// The header's extern declaration gives this const object external linkage.
const Vek_CameraModel vek_camera_model_equidistant = vek_camera_model_hooks<
    FisheyeModel<VEK_CAMERA_EQUIDISTANT, &vek_camera_build_equidistant, &vek_cameraf_build_equidistant>>();
const Vek_CameraModel vek_camera_model_sine_law = vek_camera_model_hooks<
    FisheyeModel<VEK_CAMERA_SINE_LAW, &vek_camera_build_sine_law, &vek_cameraf_build_sine_law>>();
// The type and the two builders are separate arguments that FisheyeModel does not compare, so they
// must be kept in step by hand.
const Vek_CameraModel vek_camera_model_equi_solid_angle = vek_camera_model_hooks<FisheyeModel<
    VEK_CAMERA_EQUI_SOLID_ANGLE, &vek_camera_build_equi_solid_angle, &vek_cameraf_build_equi_solid_angle>>();
