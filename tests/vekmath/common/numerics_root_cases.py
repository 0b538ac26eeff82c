#!/usr/bin/python3
# Generates the quadratic and cubic root cases of test_numerics.cpp with numpy.roots as the oracle.
# Run with no argument to print the tables, or with --update to rewrite them in test_numerics.cpp.
import os
import sys

import numpy as np

BEGIN = "// BEGIN GENERATED ROOT CASES"
END = "// END GENERATED ROOT CASES"


def num(x):
    return repr(float(x))


def tolerance(roots):
    # A root of multiplicity m moves by about eps^(1/m) under rounding, in numpy as in the solver.
    if len(roots) < 2:
        return 1e-9
    scale = max(1.0, max(abs(r) for r in roots))
    multiplicity = 1
    for r in roots:
        near = sum(1 for s in roots if abs(r - s) <= 1e-4 * scale)
        multiplicity = max(multiplicity, near)
    return {1: 1e-9, 2: 1e-6, 3: 1e-4}[multiplicity]


def oracle(coefficients):
    if all(c == 0 for c in coefficients):
        return -1, []
    roots = np.roots(coefficients)
    return len(roots), [complex(r) for r in roots]


def case_line(coefficients, width):
    n, roots = oracle(coefficients)
    pairs = [(r.real, r.imag) for r in roots] + [(0.0, 0.0)] * (width - len(roots))
    root_text = ", ".join("{%s, %s}" % (num(re), num(im)) for re, im in pairs)
    return "    {{%s}, %d, {%s}, %s}," % (", ".join(num(c) for c in coefficients), n, root_text,
                                         repr(tolerance(roots)))


def quadratic_cases(rng):
    cases = [(1, -3, 2), (1, 2, 5), (1, 0, -4), (1, 0, 4), (-1, 0, 4), (0, 2, 4), (0, 0, 1), (0, 0, 0),
             (1, 0, 0), (1, -2, 1), (2, 4, 2), (-3, 5, 7), (1, 1e8, 1), (1e-3, 1, -1), (-2, -3, 0), (5, -1, 3)]
    for _ in range(16):
        a, b, c = rng.integers(-9, 10, size=3)
        cases.append((a if a else 1, b if b else -1, c))
    for _ in range(8):
        cases.append(tuple(rng.uniform(-1, 1, size=3) * 10.0 ** rng.integers(-3, 4, size=3)))
    return cases


def cubic_cases(rng):
    cases = [(1, -6, 11, -6), (2, -12, 22, -12), (1, 0, 0, -8), (1, -3, 3, -1), (0, 1, -3, 2), (0, 0, 2, 4),
             (0, 0, 0, 1), (0, 0, 0, 0), (1, 0, 0, 0), (1, -4, 5, -2), (-1, 6, -11, 6), (1, 0, -1, 0),
             (1, 1, 1, 1), (3, -2, 5, 7), (1, 0, 3, 0), (0.5, -1.5, 0, 2), (1, -1000, 1, -1)]
    for _ in range(24):
        a, b, c, d = rng.integers(-9, 10, size=4)
        cases.append((a if a else 1, b, c, d))
    for _ in range(8):
        # Three distinct real roots.
        roots = rng.uniform(-5, 5, size=3)
        a = rng.choice([-2.0, 0.5, 1.0, 3.0])
        cases.append(tuple(a * np.poly(roots)))
    for _ in range(8):
        # One real root and a complex pair.
        re, im, real = rng.uniform(-5, 5, size=3)
        a = rng.choice([-2.0, 0.5, 1.0, 3.0])
        cases.append(tuple(a * np.real(np.poly([real, complex(re, im), complex(re, -im)]))))
    return cases


def tables():
    rng = np.random.default_rng(20240611)
    lines = [BEGIN, "const QuadraticCase kQuadraticCases[] = {"]
    lines += [case_line(c, 2) for c in quadratic_cases(rng)]
    lines += ["};", "const CubicCase kCubicCases[] = {"]
    lines += [case_line(c, 3) for c in cubic_cases(rng)]
    lines += ["};", END]
    return "\n".join(lines)


def main():
    text = tables()
    if sys.argv[1:] != ["--update"]:
        print(text)
        return
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "test_numerics.cpp")
    with open(path) as f:
        source = f.read()
    start = source.index(BEGIN)
    stop = source.index(END) + len(END)
    with open(path, "w") as f:
        f.write(source[:start] + text + source[stop:])


if __name__ == "__main__":
    main()
