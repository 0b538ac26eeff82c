// What the camera-model tests share: one point operation of a camera chosen by number.
#pragma once

// Operation `op` of `cam` on `in`: 0 project (no Jacobians), 1 back-project, 2 add distortion, 3 remove
// distortion. Returns the operation's result.
template <class Camera, class Vector3>
int call_point_operation(const Camera& cam, int op, const Vector3* in, Vector3* out, int* error) {
    switch (op) {
    case 0: return cam.point_project(&cam, in, out, nullptr, nullptr, nullptr, error);
    case 1: return cam.point_backproject(&cam, in, out, nullptr, error);
    case 2: return cam.point_add_distortion(&cam, in, out, nullptr, error);
    default: return cam.point_remove_distortion(&cam, in, out, nullptr, error);
    }
}
