// The cubic B-spline displacement warp of the B-spline cameras: the 17 by 17 control grid, the table derived
// from it, and the three routines over them (evaluation with derivatives, the table, the inversion).
#pragma once

#include "vekmath/vision/camera.h"

// 17 nodes per side; 14 grid steps span the unit square, node i lies at x = (i - 1)/14 - 0.5.
constexpr int VEK_BSPLINE_NODES = 17;

// Control displacements in grid steps, [row j][column i].
struct Vek_CubicBSplineWeights {
    Vek_Vector2 node[VEK_BSPLINE_NODES][VEK_BSPLINE_NODES];
};
struct Vek_CubicBSplineWeights_f {
    Vek_Vector2_f node[VEK_BSPLINE_NODES][VEK_BSPLINE_NODES];
};

// The warp and the inverse of its Jacobian at every node, and an optional cache of the last solution
// (source x, source y, solution x, solution y; empty while its first value is 1e8 or more).
struct Vek_CubicBSplineTable {
    Vek_Vector2 warped_nodes[VEK_BSPLINE_NODES][VEK_BSPLINE_NODES];
    Vek_Matrix22 inverse_jacobians[VEK_BSPLINE_NODES][VEK_BSPLINE_NODES];
    double* last_solution;
};
struct Vek_CubicBSplineTable_f {
    Vek_Vector2_f warped_nodes[VEK_BSPLINE_NODES][VEK_BSPLINE_NODES];
    Vek_Matrix22_f inverse_jacobians[VEK_BSPLINE_NODES][VEK_BSPLINE_NODES];
    float* last_solution;
};

static_assert(sizeof(Vek_CubicBSplineWeights) == 4624 && sizeof(Vek_CubicBSplineWeights_f) == 2312,
              "grid sizes are reported in allocation failures");

// The routines of the B-spline cameras, in both precisions; callable by tests, not part of the library's
// interface.
namespace vek_bspline {

// W of a normalised point, with its Jacobian and its derivatives with respect to the control displacements
// (into the grids of two camera records, row x then row y, each pointing at a writable grid of its own) when
// asked for. `result` may be `point`. Cannot fail.
void compute_warped_coordinates(const Vek_Vector2* point, const Vek_CubicBSplineWeights* grid, Vek_Vector2* result,
                                Vek_Matrix22* jacobian, Vek_Camera* camera_jacobian);
void compute_warped_coordinates(const Vek_Vector2_f* point, const Vek_CubicBSplineWeights_f* grid,
                                Vek_Vector2_f* result, Vek_Matrix22_f* jacobian, Vek_Camera_f* camera_jacobian);

// Fills the warped nodes and inverse Jacobians and detaches the last-solution cache.
void compute_support_table(const Vek_CubicBSplineWeights* grid, Vek_CubicBSplineTable* table);
void compute_support_table(const Vek_CubicBSplineWeights_f* grid, Vek_CubicBSplineTable_f* table);

// q with W(q) = p by Newton's method from a start the table supplies. `result` must not be `target`. With an
// error slot: 27 for a point without a start node, a zero Jacobian, no convergence or a residual left. Without
// one the trace is cleared and 7 (no start node) or 20 registered.
int compute_unwarped_coordinates(const Vek_Vector2* target, const Vek_CubicBSplineWeights* grid,
                                 const Vek_CubicBSplineTable* table, Vek_Vector2* result, int* error);
int compute_unwarped_coordinates(const Vek_Vector2_f* target, const Vek_CubicBSplineWeights_f* grid,
                                 const Vek_CubicBSplineTable_f* table, Vek_Vector2_f* result, int* error);

// The inversion's start node by the grid search (rows 1..15, columns 1..15, first smallest score); the score is
// 1e11 (in the routine's precision) when no node scores lower.
void find_start_node(const Vek_CubicBSplineTable* table, const Vek_Vector2* target, double* score, int* i, int* j);
void find_start_node(const Vek_CubicBSplineTable_f* table, const Vek_Vector2_f* target, float* score, int* i,
                     int* j);

// Type 12, zeroed common fields and matrices, and the record's grid zeroed.
void clear_camera_jacobian(Vek_Camera* record);
void clear_camera_jacobian(Vek_Camera_f* record);

} // namespace vek_bspline
