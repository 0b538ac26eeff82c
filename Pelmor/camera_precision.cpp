// Camera precision conversion: one template for both directions, dispatching through the model list.
#include "Pelmor/camera_precision.h"

#include "vekmath/common/vek_err.h"
#include "vekmath/vision/camera_model.h"

namespace {

// Converts camera records between double and single precision by looking up the source type's
// model and calling its hook for the wanted direction. convert is the common path: it clears the
// optional spline outputs, refuses types without a usable hook and turns a hook's failure into a
// registered error. The functions that return a camera by value wrap it. gbCamerafFromCamera goes
// round it for the types that exist only in single precision and hands all others to it.
constexpr const char* kModule = "vision\\camera_convert";
constexpr const char* kWarpModule = ".\\Pelmor\\camera_convert";

// Left undefined on purpose for other targets: only the two specialisations below compile, each
// tying a target type to its hook and to the names used in errors.
template <class Target> struct Direction;
template <> struct Direction<Vek_Camera_f> {
    static constexpr const char* name = "vek_cameraf_from_camera_q";
    static constexpr const char* name_s = "vek_cameraf_from_camera_s";
    static auto hook(const Vek_CameraModel* m) { return m->to_single; }
};
template <> struct Direction<Vek_Camera> {
    static constexpr const char* name = "vek_camera_from_cameraf_q";
    static constexpr const char* name_s = "vek_camera_from_cameraf_s";
    static auto hook(const Vek_CameraModel* m) { return m->to_double; }
};

template <class Grid, class Table> void clear_outputs(Grid** grid, Table** table) {
    // Both outputs are optional, so a null argument is skipped. Clearing comes before any check
    // that can fail, so a caller never finds an old pointer after a failure.
    if (grid) *grid = nullptr;
    if (table) *table = nullptr;
}

template <class Source, class Target, class Grid, class Table>
int convert(const Source* source, Target* target, Grid** grid, Table** table) {
    using D = Direction<Target>;
    clear_outputs(grid, table);
    const Vek_CameraModel* model = vek_camera_model_of(source->type);
    // Null for an unknown type, for a single-precision-only type and for a model without this
    // hook. All three are reported as an illegal type.
    const auto to_target = model && !model->single_only ? D::hook(model) : nullptr;
    if (!to_target) {
        vek_err_raise(D::name, VEK_ERR_ILLEGAL_TYPE, kModule, __LINE__);
        return 0;
    }
    Vek_CameraConvertFault fault{0, 0};
    if (to_target(source, target, grid, table, &fault)) return 1;
    // A nonzero code means the hook has described the failure without registering it, so it is
    // raised here with its number. Zero means the hook has registered it already, and only this
    // function's name is passed on.
    if (fault.code != 0) {
        vek_err_raise(D::name, fault.code, kModule, __LINE__, "", fault.number);
    } else {
        vek_err_pass(D::name, kModule, __LINE__);
    }
    return 0;
}

template <class Target, class Source, class Grid, class Table>
Target convert_s(const Source* source, Grid** grid, Table** table) {
    Target target{}; // a failed conversion hands back zeros, never stack garbage
    // The caller gets no status from a return by value, so a failure shows only in the registered
    // error.
    if (!convert(source, &target, grid, table)) vek_err_pass(Direction<Target>::name_s, kModule, __LINE__);
    return target;
}

} // namespace

int vek_cameraf_from_camera_q(const Vek_Camera* source, Vek_Camera_f* target, Vek_CubicBSplineWeights_f** grid,
                              Vek_CubicBSplineTable_f** table) {
    return convert(source, target, grid, table);
}
int vek_camera_from_cameraf_q(const Vek_Camera_f* source, Vek_Camera* target, Vek_CubicBSplineWeights** grid,
                              Vek_CubicBSplineTable** table) {
    return convert(source, target, grid, table);
}

Vek_Camera_f vek_cameraf_from_camera_s(const Vek_Camera* source, Vek_CubicBSplineWeights_f** grid,
                                       Vek_CubicBSplineTable_f** table) {
    return convert_s<Vek_Camera_f>(source, grid, table);
}
Vek_Camera vek_camera_from_cameraf_s(const Vek_Camera_f* source, Vek_CubicBSplineWeights** grid,
                                     Vek_CubicBSplineTable** table) {
    return convert_s<Vek_Camera>(source, grid, table);
}

int gbCamerafFromCamera(const Vek_Camera* source, Vek_Camera_f* target, Vek_CubicBSplineWeights_f** grid,
                        Vek_CubicBSplineTable_f** table) {
    const Vek_CameraModel* model = vek_camera_model_of(source->type);
    int ok = 0;
    // A model that lacks to_single falls through to the general path, which reports it as an
    // illegal type.
    if (model && model->single_only && model->to_single) {
        // The fixed-corner types exist only in single precision: their row converts for this caller alone.
        clear_outputs(grid, table);
        Vek_CameraConvertFault fault{0, 0};
        ok = model->to_single(source, target, grid, table, &fault);
        // An error raised here already carries this function's name, so the return skips the pass
        // below. A failed fixed-corner build leaves the code at 0 and takes that pass instead.
        if (!ok && fault.code != 0) {
            vek_err_raise("gbCamerafFromCamera", fault.code, kWarpModule, __LINE__, "", fault.number);
            return 0;
        }
    } else {
        ok = vek_cameraf_from_camera_q(source, target, grid, table);
    }
    if (!ok) {
        vek_err_pass("gbCamerafFromCamera", kWarpModule, __LINE__);
        return 0;
    }
    return 1;
}
