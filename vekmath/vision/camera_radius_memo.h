// Runs of the one-coefficient cubic through a caller's memo of solved radii: the radial removal (type 1) and
// the inverse radial addition (type 4) both take a factor that depends on the exact float radius alone.
#pragma once

#include <cstring>

#include "vekmath/vision/camera_model.h"
#include "vekmath/vision/camera_model_ops.h"
#include "vekmath/vision/camera_radial_detail.h"

namespace vek_radial_detail {

// FastCubicF through a memo keyed on the exact radius. The radius arrives as the double of a float, so the
// float taken back is the radius itself; a remembered factor is the very one the cubic would give. A radius
// that is not a number is never looked up: the bits of an empty slot are a NaN's.
struct MemoCubic {
    const FastCubicF* cubic;
    Vek_RadiusMemo_f* memo;
    int point; // the run's point being solved, for the memo's rows; negative: a point without rows
    bool factor(double rd, float* f) const {
        const float radius = static_cast<float>(rd);
        if (radius != radius) return cubic->factor(rd, f);
        uint32_t bits;
        std::memcpy(&bits, &radius, sizeof bits);
        const bool rows = point >= 0;
        if (rows && memo->mirror_row && memo->mirror_row[point].radius == bits) {
            *f = memo->mirror_row[point].factor;
            return true;
        }
        Vek_RadiusMemo_f::Slot& slot = memo->entries[(bits * 0x9E3779B1u) >> (32 - Vek_RadiusMemo_f::kSlotBits)];
        if (slot.radius == bits) {
            *f = slot.factor;
        } else {
            if (!cubic->factor(rd, f)) return false;
            slot = Vek_RadiusMemo_f::Slot{bits, *f};
        }
        if (rows && memo->own_row) memo->own_row[point] = Vek_RadiusMemo_f::Slot{bits, *f};
        return true;
    }
};

// The start of a memo run of n points: points that never reach the cubic leave their row entries unsolved.
inline void clear_own_row(Vek_RadiusMemo_f* memo, int n) {
    if (memo->own_row) std::memset(static_cast<void*>(memo->own_row), 0, sizeof(Vek_RadiusMemo_f::Slot) * size_t(n));
}

// A run of the per-point step `op(in, out, slot, cubic)` of a camera with coefficient K1, its cubic solved
// through `memo`: the run of the per-point operation, bit for bit.
template <class Step>
void each_point_with_memo(float K1, Vek_RadiusMemo_f* memo, int n, float* x, float* y, float* z,
                          const uint8_t* active, int* code, const Step& op) {
    const FastCubicF solver(K1);
    MemoCubic cubic{&solver, memo, 0};
    clear_own_row(memo, n);
    int point = 0;
    vek_camera_each_point(n, x, y, z, active, code, [&](const Vek_Vector3_f* in, Vek_Vector3_f* out, int* slot) {
        while (!active[point]) ++point; // the active points come in order
        cubic.point = point++;
        return op(in, out, slot, cubic);
    });
}

} // namespace vek_radial_detail
