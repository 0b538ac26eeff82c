# ST-map lookup oracle: bilinear interpolation by scipy.ndimage.map_coordinates(order=1) between map pixel
# centres, (mx, my) unchanged where the four corners are not all inside the map.
# Input: w h x0 y0 us, then w*h (s, t) pairs row by row, then (X, Y) points. Output: (qx, qy) per point.
import sys

import numpy as np
from scipy.ndimage import map_coordinates

v = np.loadtxt(sys.argv[1])
w, h, x0, y0, us = int(v[0]), int(v[1]), v[2], v[3], v[4] != 0
pairs = v[5:5 + 2 * w * h].reshape(h, w, 2)
points = v[5 + 2 * w * h:].reshape(-1, 2)
scale = 65535.0 if us else 1.0
S = 2 * x0 * pairs[:, :, 0] / scale
T = 2 * y0 * pairs[:, :, 1] / scale
mx = points[:, 0] + (w / 2 - x0)
my = points[:, 1] + (h / 2 - y0)
inside = (mx >= 0.5) & (mx < w - 0.5) & (my >= 0.5) & (my < h - 0.5)
at = np.array([my - 0.5, mx - 0.5])
qx = np.where(inside, map_coordinates(S, at, order=1, mode='nearest'), mx)
qy = np.where(inside, map_coordinates(T, at, order=1, mode='nearest'), my)
np.savetxt(sys.argv[2], np.column_stack([qx, qy]), fmt='%.17g')
