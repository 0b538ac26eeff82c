# Radial card oracle: the distorted radius rho_d of an undistorted radius rho_u as the root of
# (K1 rho_u) x^3 + (K2 rho_u) x^2 + (K3 rho_u - 1) x + e rho_u = 0 (e = 1 - K1 - K2 - K3) by numpy.roots, the
# positive real root closest to rho_u; nan when there is none.
# Input: K1 K2 K3, then the radii. Output: rho_d per radius.
import sys

import numpy as np

v = np.loadtxt(sys.argv[1])
K1, K2, K3 = v[0], v[1], v[2]
e = 1 - K1 - K2 - K3
out = []
for rho_u in v[3:]:
    roots = np.roots([K1 * rho_u, K2 * rho_u, K3 * rho_u - 1, e * rho_u])
    real = [r.real for r in roots if abs(r.imag) <= 1e-12 * max(1.0, abs(r)) and r.real > 0]
    out.append(min(real, key=lambda r: abs(r - rho_u)) if real else float('nan'))
np.savetxt(sys.argv[2], np.array(out), fmt='%.17g')
