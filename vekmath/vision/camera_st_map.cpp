// The ST-map camera in both precisions: one template over the camera record; the map lookup is shared by the
// distortion step, the Jacobians of the projection and the single-precision runs.
#include "vekmath/vision/camera_st_map.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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
        Base::install(c);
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
        return Base::backproject_after_removal(c, image, scene, state, error);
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
    // floor of each lane (values in [-2^31, 2^31)): truncation, one less where it rounded up.
    static VEK_LANES_INLINE __m128i floor_lanes(__m128 v) {
        const __m128i t = _mm_cvttps_epi32(v);
        const __m128 up = _mm_cmpgt_ps(_mm_cvtepi32_ps(t), v);
        return _mm_add_epi32(t, _mm_castps_si128(up)); // -1 where truncation went up
    }
    // The values of the four corners (i0, j0) to (i0 + 1, j0 + 1) of every lane, all inside the map, as lanes
    // (built from registers: a vector loaded from four scalar stores would wait for them). Float and us elements
    // are scaled in lanes (the products and quotients of map_value), double ones one by one.
    static VEK_LANES_INLINE void gather(const Vek_Image& map, const StMapTerms& t, const int32_t* i0s,
                                        const int32_t* j0s, __m128 (&S)[4], __m128 (&T)[4]) {
        if constexpr (std::is_same_v<Element, float>) {
            // Per lane and row, (s0, t0, -, s1) and (-, s1, t1, -) of columns i0 and i0 + 1, both loads within
            // the two pixels; transposed, they are the corners' lanes.
            __m128 top[4], top2[4], bottom[4], bottom2[4];
            // Points of a run walk along the map: its two rows are asked for a few dozen pixels ahead.
            const uint64_t ahead = uint64_t(3 * int64_t(i0s[0]) + 3 * 48) * sizeof(float);
            if (ahead + 64 <= uint64_t(map.width) * 3 * sizeof(float)) {
                _mm_prefetch(reinterpret_cast<const char*>(map.rows[j0s[0]] + ahead), _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char*>(map.rows[j0s[0] + 1] + ahead), _MM_HINT_T0);
            }
            for (int l = 0; l < 4; ++l) {
                const float* a = reinterpret_cast<const float*>(map.rows[j0s[l]]) + 3 * int64_t(i0s[l]);
                const float* b = reinterpret_cast<const float*>(map.rows[j0s[l] + 1]) + 3 * int64_t(i0s[l]);
                top[l] = _mm_loadu_ps(a), top2[l] = _mm_loadu_ps(a + 2);
                bottom[l] = _mm_loadu_ps(b), bottom2[l] = _mm_loadu_ps(b + 2);
            }
            _MM_TRANSPOSE4_PS(top[0], top[1], top[2], top[3]);
            _MM_TRANSPOSE4_PS(top2[0], top2[1], top2[2], top2[3]);
            _MM_TRANSPOSE4_PS(bottom[0], bottom[1], bottom[2], bottom[3]);
            _MM_TRANSPOSE4_PS(bottom2[0], bottom2[1], bottom2[2], bottom2[3]);
            const __m128 scale_s = _mm_set1_ps(t.scale_s), scale_t = _mm_set1_ps(t.scale_t);
            S[0] = _mm_mul_ps(scale_s, top[0]), T[0] = _mm_mul_ps(scale_t, top[1]);
            S[1] = _mm_mul_ps(scale_s, top[3]), T[1] = _mm_mul_ps(scale_t, top2[2]);
            S[2] = _mm_mul_ps(scale_s, bottom[0]), T[2] = _mm_mul_ps(scale_t, bottom[1]);
            S[3] = _mm_mul_ps(scale_s, bottom[3]), T[3] = _mm_mul_ps(scale_t, bottom2[2]);
            return;
        }
        float s[4][4], tt[4][4];
        for (int l = 0; l < 4; ++l) {
            if constexpr (std::is_same_v<Element, double>) {
                for (int k = 0; k < 4; ++k)
                    vek_st_map_detail::read_pixel<float, Element>(map, int64_t(i0s[l]) + (k & 1),
                                                                  int64_t(j0s[l]) + (k >> 1), t.scale_s, t.scale_t,
                                                                  &s[k][l], &tt[k][l]);
            } else {
                Element top[5], bottom[5]; // s, t, unused, s, t of columns i0 and i0 + 1
                const uint64_t at = uint64_t(i0s[l]) * 3 * sizeof(Element);
                std::memcpy(top, map.rows[j0s[l]] + at, sizeof top);
                std::memcpy(bottom, map.rows[j0s[l] + 1] + at, sizeof bottom);
                s[0][l] = float(top[0]), tt[0][l] = float(top[1]);
                s[1][l] = float(top[3]), tt[1][l] = float(top[4]);
                s[2][l] = float(bottom[0]), tt[2][l] = float(bottom[1]);
                s[3][l] = float(bottom[3]), tt[3][l] = float(bottom[4]);
            }
        }
        const __m128 scale_s = _mm_set1_ps(t.scale_s), scale_t = _mm_set1_ps(t.scale_t);
        for (int k = 0; k < 4; ++k) {
            S[k] = _mm_setr_ps(s[k][0], s[k][1], s[k][2], s[k][3]);
            T[k] = _mm_setr_ps(tt[k][0], tt[k][1], tt[k][2], tt[k][3]);
            if constexpr (!std::is_same_v<Element, double>) {
                S[k] = _mm_mul_ps(scale_s, S[k]);
                T[k] = _mm_mul_ps(scale_t, T[k]);
            }
            if constexpr (std::is_same_v<Element, uint16_t>) {
                S[k] = _mm_div_ps(S[k], _mm_set1_ps(65535.0f));
                T[k] = _mm_div_ps(T[k], _mm_set1_ps(65535.0f));
            }
        }
    }

    // The lookup of one lane as look_up() makes it: corner indices, the corners inside and their values.
    static void corners(const Vek_Image& map, const StMapTerms& t, float mx, float my, int l, float* fi1,
                        float* fj1, float (&s)[4][4], float (&tt)[4][4], int32_t* complete) {
        const int64_t w = map.width, h = map.height;
        int32_t i0 = 0, j0 = 0;
        complete[l] = 0;
        fi1[l] = fj1[l] = 0;
        for (int k = 0; k < 4; ++k) s[k][l] = tt[k][l] = 0;
        if (!vek_st_map_detail::corner_index(mx, &i0) || !vek_st_map_detail::corner_index(my, &j0)) return;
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
            vek_st_map_detail::read_pixel<float, Element>(map, i, j, t.scale_s, t.scale_t, &s[k][l], &tt[k][l]);
        }
        complete[l] = inside ? -1 : 0;
    }

    template <int G> static VEK_LANES_INLINE void lanes(const StMapTerms& t, float* px, float* py, float* pz,
                                                        int32_t* code) {
        const __m128 zh = _mm_set1_ps(t.zh), half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f);
        const Vek_Image& map = *t.map;
        const int64_t w = map.width, h = map.height;
        const bool small = w <= INT32_MAX && h <= INT32_MAX; // indices and sizes compare as 32-bit lanes
        for (int g = 0; g < G; ++g) {
            const __m128 X = _mm_loadu_ps(px + 4 * g), Y = _mm_loadu_ps(py + 4 * g), Z = _mm_loadu_ps(pz + 4 * g);
            const bool unit = lanes::unit_depth(Z);
            const __m128 qx = lanes::over_depth(zh, X, Z, unit);
            const __m128 qy = lanes::over_depth(zh, Y, Z, unit);
            const __m128 mx = _mm_add_ps(qx, _mm_set1_ps(t.shift_x));
            const __m128 my = _mm_add_ps(qy, _mm_set1_ps(t.shift_y));
            alignas(16) float mxs[4], mys[4], fi1[4], fj1[4], s[4][4], tt[4][4];
            alignas(16) int32_t complete[4], i0s[4], j0s[4];
            // The corner indices floor(m - 1/2) in lanes, where m - 1/2 lies in [-2^31, 2^31) (floor of a float
            // is a float, so this is the scalar floor taken in double); all four corners inside in every lane
            // is the common case, read without further tests.
            const __m128 vx = _mm_sub_ps(mx, half), vy = _mm_sub_ps(my, half);
            const __m128 low = _mm_set1_ps(-2147483648.0f), high = _mm_set1_ps(2147483648.0f);
            const __m128 in_range = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(vx, low), _mm_cmplt_ps(vx, high)),
                                               _mm_and_ps(_mm_cmpge_ps(vy, low), _mm_cmplt_ps(vy, high)));
            const __m128i i0 = floor_lanes(_mm_and_ps(in_range, vx)), j0 = floor_lanes(_mm_and_ps(in_range, vy));
            const __m128i inside_x = _mm_and_si128(_mm_cmpgt_epi32(i0, _mm_set1_epi32(-1)),
                                                   _mm_cmplt_epi32(i0, _mm_set1_epi32(int32_t(w - 1))));
            const __m128i inside_y = _mm_and_si128(_mm_cmpgt_epi32(j0, _mm_set1_epi32(-1)),
                                                   _mm_cmplt_epi32(j0, _mm_set1_epi32(int32_t(h - 1))));
            const __m128 all_inside = _mm_and_ps(in_range, _mm_castsi128_ps(_mm_and_si128(inside_x, inside_y)));
            __m128 S[4], T[4], FI1, FJ1, inside;
            if (small && _mm_movemask_ps(all_inside) == 0xF) {
                _mm_store_si128(reinterpret_cast<__m128i*>(i0s), i0);
                _mm_store_si128(reinterpret_cast<__m128i*>(j0s), j0);
                gather(map, t, i0s, j0s, S, T);
                inside = all_inside;
                FI1 = _mm_cvtepi32_ps(_mm_add_epi32(i0, _mm_set1_epi32(1)));
                FJ1 = _mm_cvtepi32_ps(_mm_add_epi32(j0, _mm_set1_epi32(1)));
            } else {
                _mm_store_ps(mxs, mx);
                _mm_store_ps(mys, my);
                for (int l = 0; l < 4; ++l) corners(map, t, mxs[l], mys[l], l, fi1, fj1, s, tt, complete);
                for (int k = 0; k < 4; ++k) S[k] = _mm_load_ps(s[k]), T[k] = _mm_load_ps(tt[k]);
                FI1 = _mm_load_ps(fi1);
                FJ1 = _mm_load_ps(fj1);
                inside = _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(complete)));
            }
            // Weights of columns i0, i1 and rows j0, j1; the sums run over rows, then columns, from 0.
            const __m128 wx0 = _mm_add_ps(_mm_sub_ps(FI1, mx), half), wx1 = _mm_sub_ps(one, wx0);
            const __m128 wy0 = _mm_add_ps(_mm_sub_ps(FJ1, my), half), wy1 = _mm_sub_ps(one, wy0);
            const __m128 wx[2] = {wx0, wx1}, wy[2] = {wy0, wy1};
            __m128 qs = _mm_setzero_ps(), qt = _mm_setzero_ps();
            for (int k = 0; k < 4; ++k) {
                const __m128 weight = _mm_mul_ps(wx[k & 1], wy[k >> 1]);
                qs = _mm_add_ps(qs, _mm_mul_ps(weight, S[k]));
                qt = _mm_add_ps(qt, _mm_mul_ps(weight, T[k]));
            }
            const __m128 x = lanes::select(inside, qs, mx), y = lanes::select(inside, qt, my);
            const __m128 flat = _mm_cmpeq_ps(Z, _mm_setzero_ps());
            __m128i codes = lanes::set_code(_mm_setzero_si128(), flat, VEK_ERR_DIVISION_BY_ZERO);
            codes = lanes::set_code(codes, _mm_andnot_ps(flat, lanes::not_finite_from_finite(X, Y, Z, x, y, t.zh)),
                                    VEK_ERR_OUTSIDE_MODEL);
            lanes::store_group(g, px, py, pz, code, codes, x, y, t.zh, X, Y, Z);
        }
    }
};

StMapTerms terms_of(const Vek_Camera_f* c, const Vek_Image* map) {
    return StMapTerms{map, c->zh, float(map->width) / 2 - c->x0, float(map->height) / 2 - c->y0, 2 * c->x0,
                      2 * c->y0};
}

void run_lanes(const Vek_Camera_f* c, const Vek_Image* map, int n, float* x, float* y, float* z,
               const uint8_t* active, int* code) {
    const StMapTerms t = terms_of(c, map);
    switch (map->type) {
    case VEK_TYPE_US: lanes::run<2, StMapLanes<uint16_t>>(t, n, x, y, z, active, code); break;
    case VEK_TYPE_F: lanes::run<2, StMapLanes<float>>(t, n, x, y, z, active, code); break;
    default: lanes::run<2, StMapLanes<double>>(t, n, x, y, z, active, code); break;
    }
}

#if defined(__x86_64__) || defined(__i386__)
#define VEK_ST_MAP_WIDE 1
#define VEK_AVX2 __attribute__((target("avx2")))
#define VEK_AVX2_INLINE __attribute__((always_inline, target("avx2"))) inline

// Eight points of a float map in AVX2 lanes where all four corners of every point lie inside the map: the
// operations of StMapLanes in their order on eight lanes (no FMA: each rounds alike). Other groups take the
// four-point lanes, lane for lane the same.
struct StMapWideLanes {
    using Narrow = StMapLanes<float>;

    static VEK_AVX2_INLINE __m256 select(__m256 mask, __m256 a, __m256 b) {
        return _mm256_or_ps(_mm256_and_ps(mask, a), _mm256_andnot_ps(mask, b));
    }
    static VEK_AVX2_INLINE __m256 finite(__m256 v) {
        return _mm256_cmp_ps(_mm256_sub_ps(v, v), _mm256_setzero_ps(), _CMP_EQ_OQ);
    }
    static VEK_AVX2_INLINE __m256i floor_lanes(__m256 v) {
        const __m256i t = _mm256_cvttps_epi32(v);
        const __m256 up = _mm256_cmp_ps(_mm256_cvtepi32_ps(t), v, _CMP_GT_OQ);
        return _mm256_add_epi32(t, _mm256_castps_si256(up));
    }
    // (a, b, c, d) of lanes 0-3 in the low halves and of lanes 4-7 in the high ones, transposed per half.
    static VEK_AVX2_INLINE void transpose(__m256 (&r)[4]) {
        const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
        const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
        r[0] = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(t0), _mm256_castps_pd(t2)));
        r[1] = _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(t0), _mm256_castps_pd(t2)));
        r[2] = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(t1), _mm256_castps_pd(t3)));
        r[3] = _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(t1), _mm256_castps_pd(t3)));
    }
    // The first elements of four registers, per half.
    static VEK_AVX2_INLINE __m256 element0(const __m256 (&r)[4]) {
        return _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(_mm256_unpacklo_ps(r[0], r[1])),
                                                   _mm256_castps_pd(_mm256_unpacklo_ps(r[2], r[3]))));
    }
    static VEK_AVX2_INLINE __m256 pair(const float* low, const float* high) {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(low)), _mm_loadu_ps(high), 1);
    }

    template <int G> static VEK_AVX2 __attribute__((noinline)) void lanes(const StMapTerms& t, float* px,
                                                                           float* py, float* pz, int32_t* code) {
        static_assert(G == 2, "eight points at once");
        const Vek_Image& map = *t.map;
        const int64_t w = map.width, h = map.height;
        const __m256 X = _mm256_loadu_ps(px), Y = _mm256_loadu_ps(py), Z = _mm256_loadu_ps(pz);
        const __m256 zh = _mm256_set1_ps(t.zh), half = _mm256_set1_ps(0.5f), one = _mm256_set1_ps(1.0f);
        const bool unit = _mm256_movemask_ps(_mm256_cmp_ps(Z, one, _CMP_EQ_OQ)) == 0xFF;
        const __m256 qx = unit ? _mm256_mul_ps(zh, X) : _mm256_div_ps(_mm256_mul_ps(zh, X), Z);
        const __m256 qy = unit ? _mm256_mul_ps(zh, Y) : _mm256_div_ps(_mm256_mul_ps(zh, Y), Z);
        const __m256 mx = _mm256_add_ps(qx, _mm256_set1_ps(t.shift_x));
        const __m256 my = _mm256_add_ps(qy, _mm256_set1_ps(t.shift_y));
        const __m256 vx = _mm256_sub_ps(mx, half), vy = _mm256_sub_ps(my, half);
        const __m256 low = _mm256_set1_ps(-2147483648.0f), high = _mm256_set1_ps(2147483648.0f);
        const __m256 in_range = _mm256_and_ps(
            _mm256_and_ps(_mm256_cmp_ps(vx, low, _CMP_GE_OQ), _mm256_cmp_ps(vx, high, _CMP_LT_OQ)),
            _mm256_and_ps(_mm256_cmp_ps(vy, low, _CMP_GE_OQ), _mm256_cmp_ps(vy, high, _CMP_LT_OQ)));
        const __m256i i0 = floor_lanes(_mm256_and_ps(in_range, vx)), j0 = floor_lanes(_mm256_and_ps(in_range, vy));
        const __m256i minus_one = _mm256_set1_epi32(-1);
        const __m256i inside_x = _mm256_and_si256(_mm256_cmpgt_epi32(i0, minus_one),
                                                  _mm256_cmpgt_epi32(_mm256_set1_epi32(int32_t(w - 1)), i0));
        const __m256i inside_y = _mm256_and_si256(_mm256_cmpgt_epi32(j0, minus_one),
                                                  _mm256_cmpgt_epi32(_mm256_set1_epi32(int32_t(h - 1)), j0));
        const __m256 all_inside = _mm256_and_ps(in_range, _mm256_castsi256_ps(_mm256_and_si256(inside_x, inside_y)));
        if (!(w <= INT32_MAX && h <= INT32_MAX) || _mm256_movemask_ps(all_inside) != 0xFF) {
            Narrow::lanes<1>(t, px, py, pz, code);
            Narrow::lanes<1>(t, px + 4, py + 4, pz + 4, code + 4);
            return;
        }
        // The common walk along one map row, column after column, finds every lane's corners from the first
        // lane's: no index is read back from memory before the loads.
        const int32_t i_first = _mm256_cvtsi256_si32(i0), j_first = _mm256_cvtsi256_si32(j0);
        const __m256i along = _mm256_add_epi32(_mm256_set1_epi32(i_first), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        const __m256i same_row = _mm256_cmpeq_epi32(j0, _mm256_set1_epi32(j_first));
        const bool walk = _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi32(i0, along), same_row)) == -1;
        alignas(32) int32_t i0s[8], j0s[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(i0s), i0);
        _mm256_store_si256(reinterpret_cast<__m256i*>(j0s), j0);
        // Points of a run walk along the map: its two rows are asked for a few dozen pixels ahead.
        const uint64_t ahead = uint64_t(3 * int64_t(i_first) + 3 * 48) * sizeof(float);
        if (ahead + 64 <= uint64_t(w) * 3 * sizeof(float)) {
            _mm_prefetch(reinterpret_cast<const char*>(map.rows[j_first] + ahead), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(map.rows[j_first + 1] + ahead), _MM_HINT_T0);
        }
        // Per lane and row, (s0, t0, -, s1) and (t0, -, s1, t1) of columns i0 and i0 + 1, lanes l and l + 4
        // in one register; transposed, they are the corners' lanes.
        const __m256 scale_s = _mm256_set1_ps(t.scale_s), scale_t = _mm256_set1_ps(t.scale_t);
        __m256 S[4], T[4];
        for (int row = 0; row < 2; ++row) {
            __m256 first[4], rest[4];
            const float* start = reinterpret_cast<const float*>(map.rows[j_first + row]) + 3 * int64_t(i_first);
#pragma GCC unroll 4
            for (int l = 0; l < 4; ++l) {
                const float* a =
                    walk ? start + 3 * l
                         : reinterpret_cast<const float*>(map.rows[j0s[l] + row]) + 3 * int64_t(i0s[l]);
                const float* b =
                    walk ? start + 3 * (l + 4)
                         : reinterpret_cast<const float*>(map.rows[j0s[l + 4] + row]) + 3 * int64_t(i0s[l + 4]);
                first[l] = pair(a, b);
                rest[l] = pair(a + 1, b + 1);
            }
            const __m256 s0 = element0(first);
            transpose(rest);
            S[2 * row] = _mm256_mul_ps(scale_s, s0), T[2 * row] = _mm256_mul_ps(scale_t, rest[0]);
            S[2 * row + 1] = _mm256_mul_ps(scale_s, rest[2]), T[2 * row + 1] = _mm256_mul_ps(scale_t, rest[3]);
        }
        const __m256i plus_one = _mm256_set1_epi32(1);
        const __m256 FI1 = _mm256_cvtepi32_ps(_mm256_add_epi32(i0, plus_one));
        const __m256 FJ1 = _mm256_cvtepi32_ps(_mm256_add_epi32(j0, plus_one));
        const __m256 wx0 = _mm256_add_ps(_mm256_sub_ps(FI1, mx), half), wx1 = _mm256_sub_ps(one, wx0);
        const __m256 wy0 = _mm256_add_ps(_mm256_sub_ps(FJ1, my), half), wy1 = _mm256_sub_ps(one, wy0);
        const __m256 wx[2] = {wx0, wx1}, wy[2] = {wy0, wy1};
        __m256 qs = _mm256_setzero_ps(), qt = _mm256_setzero_ps();
        for (int k = 0; k < 4; ++k) {
            const __m256 weight = _mm256_mul_ps(wx[k & 1], wy[k >> 1]);
            qs = _mm256_add_ps(qs, _mm256_mul_ps(weight, S[k]));
            qt = _mm256_add_ps(qt, _mm256_mul_ps(weight, T[k]));
        }
        // Every lane is inside: a zero depth has no position in range, and the result replaces the point
        // unless a finite point led to a value that is not.
        const __m256 in = _mm256_and_ps(_mm256_and_ps(finite(X), finite(Y)), finite(Z));
        const __m256 out = _mm256_and_ps(_mm256_and_ps(finite(qs), finite(qt)), finite(zh));
        const __m256 flat = _mm256_cmp_ps(Z, _mm256_setzero_ps(), _CMP_EQ_OQ);
        const __m256 outside = _mm256_andnot_ps(flat, _mm256_andnot_ps(out, in));
        if (_mm256_movemask_ps(_mm256_or_ps(flat, outside)) == 0) {
            _mm256_storeu_ps(px, qs);
            _mm256_storeu_ps(py, qt);
            _mm256_storeu_ps(pz, zh);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(code), _mm256_setzero_si256());
            return;
        }
        __m256i codes = _mm256_and_si256(_mm256_castps_si256(flat), _mm256_set1_epi32(VEK_ERR_DIVISION_BY_ZERO));
        codes = _mm256_castps_si256(select(outside, _mm256_castsi256_ps(_mm256_set1_epi32(VEK_ERR_OUTSIDE_MODEL)),
                                           _mm256_castsi256_ps(codes)));
        const __m256 ok = _mm256_castsi256_ps(_mm256_cmpeq_epi32(codes, _mm256_setzero_si256()));
        _mm256_storeu_ps(px, select(ok, qs, X));
        _mm256_storeu_ps(py, select(ok, qt, Y));
        _mm256_storeu_ps(pz, select(ok, zh, Z));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(code), codes);
    }
};

// The wide runs: float maps in eight-point lanes, other maps as the four-point runs take them.
void run_lanes_wide(const Vek_Camera_f* c, const Vek_Image* map, int n, float* x, float* y, float* z,
                    const uint8_t* active, int* code) {
    if (map->type != VEK_TYPE_F) return run_lanes(c, map, n, x, y, z, active, code);
    lanes::run<2, StMapWideLanes>(terms_of(c, map), n, x, y, z, active, code);
}
#endif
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
#if defined(VEK_ST_MAP_WIDE)
    static void remove_wide(const Vek_Camera_f* c, int n, float* x, float* y, float* z, const uint8_t* active,
                            int* code) {
        run_lanes_wide(c, c->model.st_map.undistortion_map, n, x, y, z, active, code);
    }
    static void add_wide(const Vek_Camera_f* c, int n, float* x, float* y, float* z, const uint8_t* active,
                         int* code) {
        run_lanes_wide(c, c->model.st_map.distortion_map, n, x, y, z, active, code);
    }
    static constexpr Vek_CameraRuns_f runs{&Single::point_remove_distortion, &remove, &Single::point_add_distortion,
                                           &add, &remove_wide, &add_wide};
#else
    static constexpr Vek_CameraRuns_f runs{&Single::point_remove_distortion, &remove, &Single::point_add_distortion,
                                           &add};
#endif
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
