# Cubic B-spline warp oracle: W by scipy.ndimage.map_coordinates(order=3, mode='grid-constant', cval=0,
# prefilter=False) on the 17x17 control grid at grid coordinates u = 1 + 14(x + 0.5), and its inverse by
# scipy.optimize.root started at the target.
# Input: mode (0 forward, 1 inverse), 17*17 (Px, Py) pairs row by row, then (x, y) points.
# Output: the warped (forward) or unwarped (inverse) point per input point.
import sys

import numpy as np
from scipy.ndimage import map_coordinates
from scipy.optimize import root

v = np.loadtxt(sys.argv[1])
mode = int(v[0])
grid = v[1:1 + 2 * 289].reshape(17, 17, 2)
points = v[1 + 2 * 289:].reshape(-1, 2)


def warp(q):
    q = np.atleast_2d(q)
    at = np.array([1 + 14 * (q[:, 1] + 0.5), 1 + 14 * (q[:, 0] + 0.5)])
    dx = map_coordinates(grid[:, :, 0], at, order=3, mode='grid-constant', cval=0, prefilter=False)
    dy = map_coordinates(grid[:, :, 1], at, order=3, mode='grid-constant', cval=0, prefilter=False)
    return np.column_stack([q[:, 0] + dx / 14, q[:, 1] + dy / 14])


if mode == 0:
    out = warp(points)
else:
    out = np.array([root(lambda q, p=p: warp(q)[0] - p, p, tol=1e-14).x for p in points])
np.savetxt(sys.argv[2], out, fmt='%.17g')
