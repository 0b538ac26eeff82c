#!/usr/bin/env python3
"""Plain transcription of the numeric parameters' interpolation and extrapolation rules, used as a test oracle.

Reads cases (one per line, numbers in hexadecimal float form): precision ('d' or 'f'), key count n, then for each
key: time value kind a b c d; then extrapolation before and after, then the time. Writes the value at that time
in hexadecimal float form, one per line. The operations keep the order of the rules so that the doubles are
bit-identical on the same libm.
"""
import math
import struct
import sys


def f32(x):
    """Rounds a double to the nearest float."""
    return struct.unpack('f', struct.pack('f', x))[0]


def cuberoots(c0, c1, c2):
    s = c2 / 3.0
    q = c1 / 3.0 - math.pow(s, 2.0)
    r = (c1 * s - c0) / 2.0 - math.pow(s, 3.0)
    D = math.pow(q, 3.0) + math.pow(r, 2.0)
    if c0 == 0.0:
        h = c2 / 2.0
        e = math.pow(h, 2.0) - c1
        if e >= 0.0:
            r2 = math.sqrt(e) - h
            return [0.0, r2, -c2 - r2]
        return [0.0]
    if D > 0.0:
        def cube_root(w):
            return -math.pow(-w, 0.3333333333333333) if w < 0.0 else math.pow(w, 0.3333333333333333)
        f = cube_root(math.sqrt(D) + r)
        if f == 0.0:
            f = cube_root(r - math.sqrt(D))
        g = -q / f
        return [g + f - s]
    theta = math.atan2(math.sqrt(-D), r)
    f = math.pow(math.pow(r, 2.0) - D, 0.16666666666666666)
    C = f * math.cos(theta / 3.0) - f * math.cos(theta / 3.0) * q / math.pow(f, 2.0)
    S = f * math.sin(theta / 3.0) - f * math.sin(theta / 3.0) * q / math.pow(f, 2.0)
    r1 = C - s
    r2 = (S * 1.7320508075688772 + C) * (-0.5) - s
    return [r1, r2, -c2 - r1 - r2]


def bezier_parameter(t0, at, bt, gt, t):
    if gt != 0.0:
        candidates = cuberoots((t0 - t) / gt, at / gt, bt / gt)
    elif bt != 0.0:
        disc = at * at - 4.0 * bt * (t0 - t)
        if disc < 0.0:
            return None
        root = math.sqrt(disc)
        candidates = [(-at - root) / (2.0 * bt), (-at + root) / (2.0 * bt)]
    elif at != 0.0:
        candidates = [(t - t0) / at]
    else:
        candidates = []
    for u in candidates:
        if 0.0 < u < 1.0:
            return u
    return None


def segment(keys, i, kind, t):
    n = len(keys)
    if n == 0:
        return 0.0
    t0, y0 = keys[i][0], keys[i][1]
    last = i >= n - 1
    if kind == 4 or kind == 1 or (last and 1 <= kind <= 3):
        return y0
    t1, y1 = keys[i + 1][0], keys[i + 1][1]
    if kind == 2:
        if t1 == t0:
            return y0
        return y0 + (y1 - y0) / (t1 - t0) * (t - t0)
    if kind == 3:
        a, b, c, d = keys[i][3:7]
        at = 3.0 * a
        bt = 3.0 * ((t1 + c) - (t0 + a)) - 3.0 * a
        gt = (t1 - t0) - 3.0 * a - bt
        u = bezier_parameter(t0, at, bt, gt, t)
        if u is None:
            return 0.0
        ay = 3.0 * b
        by = 3.0 * ((y1 + d) - (y0 + b)) - 3.0 * b
        gy = (y1 - y0) - 3.0 * b - by
        return u * gy * u * u + u * by * u + u * ay + y0
    return 0.0


def extrapolation(keys, before, kind, t):
    n = len(keys)
    if n == 0:
        return 0.0
    e = 0 if before else n - 1
    yE = keys[e][1]
    if kind == 1 or (kind == 2 and n < 2):
        return yE
    if kind != 2:
        return 0.0
    nb = 1 if before else n - 2
    s = 0 if before else n - 2
    skind = keys[s][2]
    tE = keys[e][0]
    if skind == 1:
        return yE
    if skind == 2:
        tP, yP = keys[nb][0], keys[nb][1]
    elif skind == 3:
        a, b, c, d = keys[s][3:7]
        tP, yP = (tE + a, yE + b) if before else (tE + c, yE + d)
    else:
        span = f32(keys[nb][0] - keys[e][0])  # float difference: exact rounding through double
        tP = f32(keys[e][0] + 0.1 * span)
        yP = segment(keys, s, skind, tP)
    if tP == tE:
        return yE
    return yE + (yP - yE) / (tP - tE) * (t - tE)


def value_at(precision, keys, before, after, t):
    n = len(keys)
    convert = f32 if precision == 'f' else float
    # Custom kinds without a registered method hold the key's value (Constant).
    before = 1 if before >= 3 else before
    after = 1 if after >= 3 else after
    if t < keys[0][0]:
        v = convert(extrapolation(keys, True, before, t))
    elif t > keys[n - 1][0]:
        v = convert(extrapolation(keys, False, after, t))
    elif t == keys[0][0]:
        v = keys[0][1]
    elif n > 1 and t == keys[n - 1][0]:
        v = keys[n - 1][1]
    else:
        lo, hi = 0, n - 1
        while lo + 1 < hi:
            mid = (lo + hi) // 2
            if keys[mid][0] == t:
                return keys[mid][1]
            if keys[mid][0] > t:
                hi = mid
            else:
                lo = mid
        kind = keys[lo][2]
        v = keys[lo][1] if kind >= 4 else convert(segment(keys, lo, kind, t))
    return v  # the full range of the type: clamping changes nothing finite


def main():
    out = []
    for line in open(sys.argv[1]):
        fields = line.split()
        precision = fields[0]
        n = int(fields[1])
        keys = []
        pos = 2
        for _ in range(n):
            t, y = float.fromhex(fields[pos]), float.fromhex(fields[pos + 1])
            kind = int(fields[pos + 2])
            a, b, c, d = (float.fromhex(x) for x in fields[pos + 3:pos + 7])
            keys.append((t, y, kind, a, b, c, d))
            pos += 7
        before, after = int(fields[pos]), int(fields[pos + 1])
        t = float.fromhex(fields[pos + 2])
        out.append(float(value_at(precision, keys, before, after, t)).hex())
    with open(sys.argv[2], 'w') as f:
        f.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
