# Matrix inverse oracle: numpy.linalg.inv of each 3x3 matrix. Input: nine elements per matrix, row by row.
# Output: the nine elements of each inverse.
import sys

import numpy as np

m = np.loadtxt(sys.argv[1]).reshape(-1, 3, 3)
np.savetxt(sys.argv[2], np.linalg.inv(m).reshape(-1, 9), fmt='%.17g')
