# Fixed-corner warp inversion oracle: scipy.optimize.fsolve on the warp's formula, started at the target.
# Input: the twelve coefficients, then (u', v') targets. Output: (U, V) per target.
import sys

import numpy as np
from scipy.optimize import fsolve

v = np.loadtxt(sys.argv[1])
c = v[:12]
targets = v[12:].reshape(-1, 2)


def warp(q):
    u, w = q
    bu, bv = 0.25 - u * u, 0.25 - w * w
    x = (u + 4 * (((0.5 + u) * c[3] + (0.5 - u) * c[1]) * bv + ((0.5 + w) * c[6] + (0.5 - w) * c[4]) * bu)
         + c[8] * u * bu + c[9] * w * bv)
    y = (w + 4 * (((0.5 + u) * c[2] + (0.5 - u) * c[0]) * bv + ((0.5 + w) * c[7] + (0.5 - w) * c[5]) * bu)
         + c[10] * u * bu + c[11] * w * bv)
    return np.array([x, y])


out = np.array([fsolve(lambda q, t=t: warp(q) - t, t, xtol=1e-13) for t in targets])
np.savetxt(sys.argv[2], out, fmt='%.17g')
