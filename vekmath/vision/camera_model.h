// How a camera model plugs into build by type, rebuild, comparison and precision conversion: one hook record per
// camera type, and a generator that derives the hooks of a model from its builders and a parameter reader.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <tuple>
#include <type_traits>

#include "vekmath/vision/camera.h"

// A failure that a conversion hook detected itself (not its builder's): the dispatcher registers the code with
// the number under its own name. Code 0: the builder failed and has registered.
struct Vek_CameraConvertFault {
    int code;
    int number;
};

// A single-precision point operation over a run of points, for the warp. Points are given by coordinate arrays
// and changed in place; only points whose `active` byte is non-zero are touched. Each active point gets the
// result, bit for bit, of the per-point operation called on it with an error slot and no state: on success its
// new coordinates and code 0, on failure the operation's error code (VEK_CAMERA_RUN_UNREPORTED when it failed
// without storing one) and its coordinates unchanged. Nothing is registered by the run itself.
constexpr int VEK_CAMERA_RUN_UNREPORTED = -1;
typedef void (*Vek_CameraRun_f)(const Vek_Camera_f* camera, int count, float* x, float* y, float* z,
                                const uint8_t* active, int* code);

// An addition run applied straight to the plain pixel centres (c + 0.5, r + 0.5, zh) of columns c0 ..
// c0 + count - 1 of row r, with |r| and every |c| below 2^23 where those sums are exact: each point's x and y
// are, bit for bit, what Vek_CameraRun_f leaves in an active point at those coordinates; no depths are stored.
// Returns true when a point got a code: `code` then holds every point's (0 for the others); otherwise `code`
// is left as it was.
typedef bool (*Vek_CameraRowRun_f)(const Vek_Camera_f* camera, int32_t row, int32_t c0, int count, float zh,
                                   float* x, float* y, int* code);

// The factor of a one-coefficient cubic (the radial removal of type 1, the inverse radial addition of type 4) by
// the exact single-precision radius it was solved for, kept by one caller over its runs of one camera (a warp
// call's own: never shared between threads or cameras). Mirrored pixels of a centred camera meet the same radius
// bit for bit: the table finds the mirror image across the row, the caller's rows the one down the frame, and
// three cubics in four are looked up. A slot keeps the last radius hashed to it; a radius is remembered only
// once solved.
struct Vek_RadiusMemo_f {
    static constexpr int kSlotBits = 14;
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu; // a NaN's bits: no solved radius has them
    struct Slot {
        uint32_t radius;
        float factor;
    };
    Slot entries[1 << kSlotBits];
    // Optional rows, set by the caller before each run: the radius and factor of each point of the run's
    // mirrored row, solved earlier (read), and where this run's own go (written). A point's entry counts only
    // where its radius bits equal the point's; a radius of +0 (all bits 0) is never solved.
    const Slot* mirror_row = nullptr;
    Slot* own_row = nullptr;
    Vek_RadiusMemo_f() {
        for (Slot& s : entries) s = Slot{kEmpty, 0.0f};
    }
};
// A run of removals or additions as Vek_CameraRun_f, with the caller's memo.
typedef void (*Vek_CameraMemoRun_f)(const Vek_Camera_f* camera, Vek_RadiusMemo_f* memo, int count, float* x,
                                    float* y, float* z, const uint8_t* active, int* code);
// The memo run of a one-coefficient radial camera's removal, or null for any other camera or a record whose
// removal is not the model's own.
Vek_CameraMemoRun_f vek_cameraf_remove_distortion_memo_run(const Vek_Camera_f* camera);
// The memo run of an inverse one-coefficient radial camera's addition, or null for any other camera or a record
// whose addition is not the model's own.
Vek_CameraMemoRun_f vek_cameraf_add_distortion_memo_run(const Vek_Camera_f* camera);

// A model's runs, each with the per-point operation it stands for: a caller takes a run only for a camera whose
// installed operation is that one (a record whose operations were replaced keeps its own).
struct Vek_CameraRuns_f {
    Vek_CameraPointRemoveDistortion_f remove_distortion_point;
    Vek_CameraRun_f remove_distortion;
    Vek_CameraPointAddDistortion_f add_distortion_point;
    Vek_CameraRun_f add_distortion;
    // The same runs in eight-float AVX2 lanes, or null; handed out only where the processor has AVX2.
    Vek_CameraRun_f remove_distortion_wide = nullptr;
    Vek_CameraRun_f add_distortion_wide = nullptr;
    // The addition on a row's plain centres, in four-float and eight-float lanes, or null.
    Vek_CameraRowRun_f add_distortion_row = nullptr;
    Vek_CameraRowRun_f add_distortion_row_wide = nullptr;
};

// One row per camera type. A null hook refuses the type for that operation as an unknown type.
struct Vek_CameraModel {
    Vek_CameraType type;
    // Reads the type's variable arguments and calls the double builder.
    int (*build_va)(Vek_Camera* camera, double zh, double fx, double fy, double x0, double y0, va_list* args);
    // Calls the double builder on the record's own stored fields.
    int (*internalize)(Vek_Camera* camera);
    // Single-precision twins; reals arrive as doubles in the variable arguments.
    int (*buildf_va)(Vek_Camera_f* camera, float zh, float fx, float fy, float x0, float y0, va_list* args);
    int (*internalizef)(Vek_Camera_f* camera);
    // Compares the model parameters of two records of this type (common fields are compared by the caller):
    // 1 identical, 0 different, a negative code when the model cannot compare (registered by the caller).
    int (*identical)(const Vek_Camera* a, const Vek_Camera* b);
    int (*identicalf)(const Vek_Camera_f* a, const Vek_Camera_f* b);
    // Builds the target in the other precision from the source's stored fields; the block outputs are already
    // null (or not given). Non-zero on success; on failure the fault says who reports.
    int (*to_single)(const Vek_Camera* source, Vek_Camera_f* target, Vek_CubicBSplineWeights_f** grid,
                     Vek_CubicBSplineTable_f** table, Vek_CameraConvertFault* fault);
    int (*to_double)(const Vek_Camera_f* source, Vek_Camera* target, Vek_CubicBSplineWeights** grid,
                     Vek_CubicBSplineTable** table, Vek_CameraConvertFault* fault);
    // Set for the fixed-corner types: a double record converts only through the warp's own conversion.
    int single_only;
    // Runs of single-precision points, or null: callers then use the per-point operations.
    const Vek_CameraRuns_f* runs_f;
    // The model's answer for vek_camera_moves_nothing_within (camera.h) with the bound on the distortion factor
    // that the precision asked for gives, or null: the model does not say.
    int (*moves_nothing_within)(const Vek_Camera* camera, double radius, double still_factor) = nullptr;
};

// The runs of a single-precision camera's removal or addition, or null when the camera's type has none or the
// record's operation is not the one the run stands for. `wide`: the AVX2 form where the type has one and the
// processor runs AVX2 (the same bits), else the four-lane run.
Vek_CameraRun_f vek_cameraf_remove_distortion_run(const Vek_Camera_f* camera, bool wide = false);
Vek_CameraRun_f vek_cameraf_add_distortion_run(const Vek_Camera_f* camera, bool wide = false);
// The row form of the addition (Vek_CameraRowRun_f) on the same terms, or null.
Vek_CameraRowRun_f vek_cameraf_add_distortion_row_run(const Vek_Camera_f* camera, bool wide = false);

// The types of a camera record's precision, for code written once for both precisions.
template <class Camera> struct Vek_CameraPrecision;
template <> struct Vek_CameraPrecision<Vek_Camera> {
    using Real = double;
    using Vector2 = Vek_Vector2;
    using Vector3 = Vek_Vector3;
    using Matrix22 = Vek_Matrix22;
    using State = void;
};
template <> struct Vek_CameraPrecision<Vek_Camera_f> {
    using Real = float;
    using Vector2 = Vek_Vector2_f;
    using Vector3 = Vek_Vector3_f;
    using Matrix22 = Vek_Matrix22_f;
    using State = Vek_PositionState_f;
};

// The row of a camera type, or null when no model of that type is built in.
const Vek_CameraModel* vek_camera_model_of(int32_t type);

namespace vek_camera_model_detail {

template <class Builder> struct BuilderTraits : BuilderTraits<std::remove_cv_t<Builder>> {};
template <class Camera, class Real, class... Params>
struct BuilderTraits<int (*)(Camera*, Real, Real, Real, Real, Real, Params...)> {
    using params = std::tuple<Params...>;
};

template <class P> P read_arg(va_list* args) {
    if constexpr (std::is_floating_point_v<P>) {
        return static_cast<P>(va_arg(*args, double)); // reals are promoted to double
    } else if constexpr (std::is_integral_v<P>) {
        static_assert(sizeof(P) <= sizeof(int), "integer parameters travel as int");
        return static_cast<P>(va_arg(*args, int));
    } else {
        static_assert(std::is_pointer_v<P>, "builder parameters are reals, integers or pointers");
        return va_arg(*args, P);
    }
}

template <auto Build, class Camera, class Real, class... Params>
int build_va(Camera* camera, Real zh, Real fx, Real fy, Real x0, Real y0, va_list* args, std::tuple<Params...>*) {
    // Braced initialisation reads the arguments left to right.
    const std::tuple<Params...> params{read_arg<Params>(args)...};
    (void)args; // a model without parameters reads none
    return std::apply([&](auto... p) { return Build(camera, zh, fx, fy, x0, y0, p...); }, params);
}

// Calls a builder with the common fields and the parameters of `from`, each converted to the builder's types.
template <auto Build, class Target, class Source, class... Params, class Stored>
int build_from(Target* target, const Source& from, const Stored& stored, std::tuple<Params...>*) {
    using Real = decltype(target->zh);
    return std::apply(
        [&](auto... p) {
            return Build(target, static_cast<Real>(from.zh), static_cast<Real>(from.fx), static_cast<Real>(from.fy),
                         static_cast<Real>(from.x0), static_cast<Real>(from.y0), static_cast<Params>(p)...);
        },
        stored);
}

template <class Model> int build_va_d(Vek_Camera* c, double zh, double fx, double fy, double x0, double y0,
                                      va_list* args) {
    return build_va<Model::build>(c, zh, fx, fy, x0, y0, args,
                                  static_cast<typename BuilderTraits<decltype(Model::build)>::params*>(nullptr));
}
template <class Model> int build_va_f(Vek_Camera_f* c, float zh, float fx, float fy, float x0, float y0,
                                      va_list* args) {
    return build_va<Model::buildf>(c, zh, fx, fy, x0, y0, args,
                                   static_cast<typename BuilderTraits<decltype(Model::buildf)>::params*>(nullptr));
}
template <class Model> int internalize_d(Vek_Camera* c) {
    // The parameters are read into a tuple before the builder rewrites the record.
    return build_from<Model::build>(c, *c, Model::params(*c),
                                    static_cast<typename BuilderTraits<decltype(Model::build)>::params*>(nullptr));
}
template <class Model> int internalize_f(Vek_Camera_f* c) {
    return build_from<Model::buildf>(c, *c, Model::params(*c),
                                     static_cast<typename BuilderTraits<decltype(Model::buildf)>::params*>(nullptr));
}
// Exact equality, element by element: a NaN makes two cameras differ.
template <class Model, class Camera> int identical(const Camera* a, const Camera* b) {
    return Model::params(*a) == Model::params(*b) ? 1 : 0;
}
template <class Model> int to_single(const Vek_Camera* s, Vek_Camera_f* t, Vek_CubicBSplineWeights_f**,
                                     Vek_CubicBSplineTable_f**, Vek_CameraConvertFault* fault) {
    fault->code = 0;
    return build_from<Model::buildf>(t, *s, Model::params(*s),
                                     static_cast<typename BuilderTraits<decltype(Model::buildf)>::params*>(nullptr));
}
template <class Model> int to_double(const Vek_Camera_f* s, Vek_Camera* t, Vek_CubicBSplineWeights**,
                                     Vek_CubicBSplineTable**, Vek_CameraConvertFault* fault) {
    fault->code = 0;
    return build_from<Model::build>(t, *s, Model::params(*s),
                                    static_cast<typename BuilderTraits<decltype(Model::build)>::params*>(nullptr));
}

} // namespace vek_camera_model_detail

// The hooks of a model whose builder parameters are stored as they are passed. `Model` provides:
//   static constexpr Vek_CameraType type;
//   static constexpr auto build = <double builder>, buildf = <single builder>;
//   template <class Camera> static auto params(const Camera& c); // std::tuple of the builder parameters after
//                                                                // y0, read from c.model in builder order
// Conversion passes reals converted to the target precision and pointers and integers unchanged.
// A model whose stored parameters differ from its builder's (scaled terms, grids) writes its own hooks, or takes
// these and replaces single entries.
//
// Plugging in, all in the model's own files (camera_linear.h/.cpp is the example):
//   header:  extern const Vek_CameraModel vek_camera_model_radial_1;
//            #define VEK_CAMERA_MODELS_RADIAL(ROW) ROW(VEK_CAMERA_RADIAL_DISTORTION_1, vek_camera_model_radial_1)
//   source:  struct Radial1 { type, build, buildf, params as above };
//            const Vek_CameraModel vek_camera_model_radial_1 = vek_camera_model_hooks<Radial1>();
// and camera_models.h lists VEK_CAMERA_MODELS_RADIAL.
template <class Model> constexpr Vek_CameraModel vek_camera_model_hooks() {
    namespace d = vek_camera_model_detail;
    return Vek_CameraModel{Model::type,
                           &d::build_va_d<Model>,
                           &d::internalize_d<Model>,
                           &d::build_va_f<Model>,
                           &d::internalize_f<Model>,
                           &d::identical<Model, Vek_Camera>,
                           &d::identical<Model, Vek_Camera_f>,
                           &d::to_single<Model>,
                           &d::to_double<Model>,
                           0,
                           nullptr};
}

// A hook record with the model's runs added.
constexpr Vek_CameraModel vek_camera_model_with_runs(Vek_CameraModel model, const Vek_CameraRuns_f* runs) {
    model.runs_f = runs;
    return model;
}
// A hook record with the model's answer to whether its distortion moves nothing within a radius added.
constexpr Vek_CameraModel vek_camera_model_moving_nothing(Vek_CameraModel model,
                                                          int (*moves_nothing_within)(const Vek_Camera*, double,
                                                                                      double)) {
    model.moves_nothing_within = moves_nothing_within;
    return model;
}
