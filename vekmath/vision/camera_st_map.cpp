// The ST-map camera in both precisions: one template over the camera record; the map lookup is shared by the
// distortion step, the Jacobians of the projection and the single-precision runs.
#include "vekmath/vision/camera_st_map.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "vekmath/common/vek_err.h"
#include "vekmath/image/image_defs.h"
#include "vekmath/vision/camera_lanes.h"
#include "vekmath/vision/camera_model_ops.h"
#include "vekmath/vision/camera_st_map_detail.h"

namespace {

using vek_st_map_detail::MapLookup;
using vek_st_map_detail::look_up;

template <class Camera> struct StMap : Vek_CameraModelOps<StMap<Camera>, Camera> {
    using Base = Vek_CameraModelOps<StMap<Camera>, Camera>;
    using Base::fail;
    using Base::outside_unless_finite;
    using P = Vek_CameraPrecision<Camera>;
    using Real = typename P::Real;
    using Vector3 = typename P::Vector3;
    using Matrix22 = typename P::Matrix22;
    using State = typename P::State;
    static constexpr bool single = std::is_same_v<Real, float>;

    static const char* module() { return single ? "vision\\cameraf_ST_map" : "vision\\camera_ST_map"; }

    static int set_common_fields(Vek_Camera* c, double zh, double fx, double fy, double x0, double y0) {
        return vek_camera_set_common_fields(c, VEK_CAMERA_ST_MAP, zh, fx, fy, x0, y0);
    }
    static int set_common_fields(Vek_Camera_f* c, float zh, float fx, float fy, float x0, float y0) {
        return vek_cameraf_set_common_fields(c, VEK_CAMERA_ST_MAP, zh, fx, fy, x0, y0);
    }

    // The code that refuses a map, or 0: the lookup reads three elements of type us, f or d per pixel through
    // the row pointers.
    static int map_fault(const Vek_Image* map) {
        if (map->type != VEK_TYPE_US && map->type != VEK_TYPE_F && map->type != VEK_TYPE_D)
            return VEK_ERR_ILLEGAL_IMAGE_TYPE;
        // The layouts of three elements per pixel.
        if (map->format != VEK_FORMAT_RGB && map->format != VEK_FORMAT_BGR && map->format != VEK_FORMAT_VFIELD3D)
            return VEK_ERR_ILLEGAL_IMAGE_FORMAT;
        if (!map->rows || map->width == 0 || map->height == 0) return VEK_ERR_ILLEGAL_ARGUMENT;
        return 0;
    }

    static int build(Camera* c, Real zh, Real fx, Real fy, Real x0, Real y0, Vek_Image* distortion,
                     Vek_Image* undistortion, const char* name) {
        if (!set_common_fields(c, zh, fx, fy, x0, y0)) {
            vek_err_pass(name, module(), __LINE__);
            return 0;
        }
        if (!distortion || !undistortion) {
            vek_err_pass(name, module(), __LINE__, "ST maps must be provided");
            return 0;
        }
        for (const Vek_Image* map : {distortion, undistortion}) {
            if (const int code = map_fault(map)) {
                vek_err_raise(name, code, module(), __LINE__);
                return 0;
            }
        }
        c->model.st_map.distortion_map = distortion;
        c->model.st_map.undistortion_map = undistortion;
        c->point_project = &point_project;
        c->point_backproject = &point_backproject;
        c->point_add_distortion = &point_add_distortion;
        c->point_remove_distortion = &point_remove_distortion;
        c->line_project = &Base::line_project_not_implemented;
        c->line_backproject = &Base::line_backproject_not_implemented;
        return 1;
    }

    // The map position of image position (X, Y), interpolated where its four corners lie inside the map and
    // returned unchanged where they do not.
    static int point_distort(const Camera* c, const Vek_Image* map, const Vector3* in, Vector3* out, int* error) {
        const Vector3 p = *in;
        if (p.z == 0) return fail(error, VEK_ERR_DIVISION_BY_ZERO, "point_distort", __LINE__);
        const Real X = c->zh * p.x / p.z, Y = c->zh * p.y / p.z;
        const MapLookup<Real> m = look_up(*c, *map, X, Y, Real(map->width) / 2 - c->x0,
                                          Real(map->height) / 2 - c->y0);
        const Vector3 q = m.complete ? Vector3{m.interpolated_s(), m.interpolated_t(), c->zh}
                                     : Vector3{m.mx, m.my, c->zh};
        if (!outside_unless_finite(p, q, error, "point_distort", __LINE__)) return 0;
        *out = q;
        return 1;
    }
    static int point_add_distortion(const Camera* c, const Vector3* in, Vector3* out, State*, int* error) {
        return point_distort(c, c->model.st_map.distortion_map, in, out, error);
    }
    static int point_remove_distortion(const Camera* c, const Vector3* in, Vector3* out, State*, int* error) {
        return point_distort(c, c->model.st_map.undistortion_map, in, out, error);
    }

    static int point_project(const Camera* c, const Vector3* scene, Vector3* image, State* state, Matrix22* jacobian,
                             Camera* camera_jacobian, int* error) {
        const Vector3 s = *scene;
        if (s.z == 0) return fail(error, VEK_ERR_DIVISION_BY_ZERO, "point_project", __LINE__);
        Real u = s.x, v = s.y;
        if (s.z != 1) {
            u = s.x / s.z;
            v = s.y / s.z;
        }
        const Real X = c->x0 + c->fx * u, Y = c->y0 + c->fy * v;
        Vector3 q{X, Y, c->zh};
        if (!point_add_distortion(c, &q, &q, state, error)) return 0;
        if (!outside_unless_finite(s, q, error, "point_project", __LINE__)) return 0;
        if (jacobian || camera_jacobian) {
            // Derivatives of the bilinear interpolation at the undistorted position; corners outside the
            // map count as zero.
            const Vek_Image& map = *c->model.st_map.distortion_map;
            const Real shift_x = Real(double(map.width) / 2 - double(c->x0));
            const Real shift_y = Real(double(map.height) / 2 - double(c->y0));
            const MapLookup<Real> m = look_up(*c, map, X, Y, shift_x, shift_y);
            Real Sx = 0, Sy = 0, Tx = 0, Ty = 0;
            if (m.indexed) m.derivatives(&Sx, &Sy, &Tx, &Ty);
            if (jacobian) *jacobian = Matrix22{Sx * c->fx, Sy * c->fy, Tx * c->fx, Ty * c->fy};
            if (camera_jacobian) {
                Camera& row_x = camera_jacobian[0];
                Camera& row_y = camera_jacobian[1];
                // The rows carry the linear type: the maps themselves have no derivatives.
                row_x.type = row_y.type = VEK_CAMERA_LINEAR;
                row_x.fx = Sx * u, row_x.fy = Sy * v, row_x.x0 = 1, row_x.y0 = 0, row_x.zh = 0;
                row_y.fx = Tx * u, row_y.fy = Ty * v, row_y.x0 = 0, row_y.y0 = 1, row_y.zh = 0;
            }
        }
        *image = q;
        return 1;
    }

    static int point_backproject(const Camera* c, const Vector3* image, Vector3* scene, State* state, int* error) {
        const Vector3 p = *image;
        Vector3 d;
        if (!point_remove_distortion(c, &p, &d, state, error)) return 0;
        if (c->fx == 0 || c->fy == 0 || c->zh == 0)
            return fail(error, VEK_ERR_DIVISION_BY_ZERO, "point_backproject", __LINE__);
        const Vector3 q{(c->zh * d.x - c->x0 * d.z) / (c->fx * d.z), (c->zh * d.y - c->y0 * d.z) / (c->fy * d.z),
                        Real(1)};
        if (!outside_unless_finite(p, q, error, "point_backproject", __LINE__)) return 0;
        *scene = q;
        return 1;
    }
};

using Single = StMap<Vek_Camera_f>;

#if defined(__SSE2__)
namespace lanes = vek_camera_lanes;

// What a run's lookups read, taken from the record once per run.
struct StMapTerms {
    const Vek_Image* map;
    float zh, shift_x, shift_y, scale_s, scale_t;
};

// point_distort in lanes: positions, weights and sums in lanes, the four corners of each lane read one by one.
template <class Element> struct StMapLanes {
    template <int G> static VEK_LANES_INLINE void lanes(const StMapTerms& t, float* px, float* py, float* pz,
                                                        int32_t* code) {
        const __m128 zh = _mm_set1_ps(t.zh), half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f);
        const Vek_Image& map = *t.map;
        const int64_t w = map.width, h = map.height;
        for (int g = 0; g < G; ++g) {
            const __m128 X = _mm_loadu_ps(px + 4 * g), Y = _mm_loadu_ps(py + 4 * g), Z = _mm_loadu_ps(pz + 4 * g);
            const __m128 mx = _mm_add_ps(_mm_div_ps(_mm_mul_ps(zh, X), Z), _mm_set1_ps(t.shift_x));
            const __m128 my = _mm_add_ps(_mm_div_ps(_mm_mul_ps(zh, Y), Z), _mm_set1_ps(t.shift_y));
            alignas(16) float mxs[4], mys[4], fi1[4], fj1[4], s[4][4], tt[4][4];
            alignas(16) int32_t complete[4];
            _mm_store_ps(mxs, mx);
            _mm_store_ps(mys, my);
            for (int l = 0; l < 4; ++l) {
                int32_t i0 = 0, j0 = 0;
                complete[l] = 0;
                fi1[l] = fj1[l] = 0;
                for (int k = 0; k < 4; ++k) s[k][l] = tt[k][l] = 0;
                if (!vek_st_map_detail::corner_index(mxs[l], &i0) || !vek_st_map_detail::corner_index(mys[l], &j0))
                    continue;
                const int64_t i1 = int64_t(i0) + 1, j1 = int64_t(j0) + 1;
                fi1[l] = float(i1);
                fj1[l] = float(j1);
                bool inside = true;
                for (int k = 0; k < 4; ++k) {
                    const int64_t i = k & 1 ? i1 : i0, j = k & 2 ? j1 : j0;
                    if (j < 0 || j >= h || i < 0 || i >= w) {
                        inside = false;
                        continue;
                    }
                    vek_st_map_detail::read_pixel<float, Element>(map, i, j, t.scale_s, t.scale_t, &s[k][l],
                                                                  &tt[k][l]);
                }
                complete[l] = inside ? -1 : 0;
            }
            // Weights of columns i0, i1 and rows j0, j1; the sums run over rows, then columns, from 0.
            const __m128 wx0 = _mm_add_ps(_mm_sub_ps(_mm_load_ps(fi1), mx), half), wx1 = _mm_sub_ps(one, wx0);
            const __m128 wy0 = _mm_add_ps(_mm_sub_ps(_mm_load_ps(fj1), my), half), wy1 = _mm_sub_ps(one, wy0);
            const __m128 wx[2] = {wx0, wx1}, wy[2] = {wy0, wy1};
            __m128 qs = _mm_setzero_ps(), qt = _mm_setzero_ps();
            for (int k = 0; k < 4; ++k) {
                const __m128 weight = _mm_mul_ps(wx[k & 1], wy[k >> 1]);
                qs = _mm_add_ps(qs, _mm_mul_ps(weight, _mm_load_ps(s[k])));
                qt = _mm_add_ps(qt, _mm_mul_ps(weight, _mm_load_ps(tt[k])));
            }
            const __m128 inside = _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(complete)));
            const __m128 x = lanes::select(inside, qs, mx), y = lanes::select(inside, qt, my);
            const __m128 flat = _mm_cmpeq_ps(Z, _mm_setzero_ps());
            __m128i codes = lanes::set_code(_mm_setzero_si128(), flat, VEK_ERR_DIVISION_BY_ZERO);
            codes = lanes::set_code(codes, _mm_andnot_ps(flat, lanes::not_finite_from_finite(X, Y, Z, x, y, t.zh)),
                                    VEK_ERR_OUTSIDE_MODEL);
            lanes::store_group(g, px, py, pz, code, codes, x, y, t.zh, X, Y, Z);
        }
    }
};

void run_lanes(const Vek_Camera_f* c, const Vek_Image* map, int n, float* x, float* y, float* z,
               const uint8_t* active, int* code) {
    const StMapTerms t{map, c->zh, float(map->width) / 2 - c->x0, float(map->height) / 2 - c->y0, 2 * c->x0,
                       2 * c->y0};
    switch (map->type) {
    case VEK_TYPE_US: lanes::run<1, StMapLanes<uint16_t>>(t, n, x, y, z, active, code); break;
    case VEK_TYPE_F: lanes::run<1, StMapLanes<float>>(t, n, x, y, z, active, code); break;
    default: lanes::run<1, StMapLanes<double>>(t, n, x, y, z, active, code); break;
    }
}
#endif

struct StMapRuns {
    static void remove(const Vek_Camera_f* c, int n, float* x, float* y, float* z, const uint8_t* active,
                       int* code) {
#if defined(__SSE2__)
        run_lanes(c, c->model.st_map.undistortion_map, n, x, y, z, active, code);
#else
        vek_camera_point_by_point<&Single::point_remove_distortion>(c, n, x, y, z, active, code);
#endif
    }
    static void add(const Vek_Camera_f* c, int n, float* x, float* y, float* z, const uint8_t* active, int* code) {
#if defined(__SSE2__)
        run_lanes(c, c->model.st_map.distortion_map, n, x, y, z, active, code);
#else
        vek_camera_point_by_point<&Single::point_add_distortion>(c, n, x, y, z, active, code);
#endif
    }
    static constexpr Vek_CameraRuns_f runs{&Single::point_remove_distortion, &remove, &Single::point_add_distortion,
                                           &add};
};

struct StMapModel {
    static constexpr Vek_CameraType type = VEK_CAMERA_ST_MAP;
    static constexpr auto build = &vek_camera_build_ST_map;
    static constexpr auto buildf = &vek_cameraf_build_ST_map;
    template <class Camera> static auto params(const Camera& c) {
        return std::make_tuple(c.model.st_map.distortion_map, c.model.st_map.undistortion_map);
    }
};

// Two ST-map cameras are never compared (not even a camera with itself): the maps' contents would decide.
template <class Camera> int not_comparable(const Camera*, const Camera*) { return -VEK_ERR_NOT_IMPLEMENTED; }

constexpr Vek_CameraModel st_map_hooks() {
    Vek_CameraModel m = vek_camera_model_with_runs(vek_camera_model_hooks<StMapModel>(), &StMapRuns::runs);
    m.identical = &not_comparable<Vek_Camera>;
    m.identicalf = &not_comparable<Vek_Camera_f>;
    return m;
}

} // namespace

#define VEK_CAMERA_ST_MAP_BUILDERS(X)                     \
    X(vek_camera_build_ST_map, Vek_Camera, double)        \
    X(vek_cameraf_build_ST_map, Vek_Camera_f, float)
#define VEK_CAMERA_ST_MAP_DEFINE(name, Camera, Real)                                                          \
    int name(Camera* camera, Real zh, Real fx, Real fy, Real x0, Real y0, Vek_Image* distortion_map,          \
             Vek_Image* undistortion_map) {                                                                   \
        return StMap<Camera>::build(camera, zh, fx, fy, x0, y0, distortion_map, undistortion_map, #name);      \
    }
VEK_CAMERA_ST_MAP_BUILDERS(VEK_CAMERA_ST_MAP_DEFINE)
#undef VEK_CAMERA_ST_MAP_DEFINE
#undef VEK_CAMERA_ST_MAP_BUILDERS

const Vek_CameraModel vek_camera_model_st_map = st_map_hooks();
