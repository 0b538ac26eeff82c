#!/usr/bin/env python3
"""Plain transcription of the colour-space look-up table formulas, used as a test oracle.

Each input line holds one setting: colourspace gamma offset white black softclip floatformat, the floats in
hexadecimal form. For each line the tables that exist are written in order 1 to 9 as raw little-endian arrays,
followed by index maps A and B (five floats each), into the output file. The libm functions are called through
ctypes so that the doubles come from the same functions as in the library; single-precision steps round through
struct.
"""
import array
import ctypes
import struct
import sys

libm = ctypes.CDLL('libm.so.6')
for name in ('pow', 'log', 'log10'):
    getattr(libm, name).restype = ctypes.c_double
libm.pow.argtypes = [ctypes.c_double, ctypes.c_double]
libm.log.argtypes = [ctypes.c_double]
libm.log10.argtypes = [ctypes.c_double]
libm.powf.restype = ctypes.c_float
libm.powf.argtypes = [ctypes.c_float, ctypes.c_float]
cpow, clog, clog10, powf = libm.pow, libm.log, libm.log10, libm.powf

INT64_MAX = 2**63 - 1
INT64_MIN = -2**63


def f32(x):
    try:
        return struct.unpack('f', struct.pack('f', x))[0]
    except OverflowError:
        return float('inf') if x > 0 else float('-inf')


def to_int64(v):
    if v != v:
        return 0
    if v >= 9223372036854775807.0:
        return INT64_MAX
    if v <= -9223372036854775808.0:
        return INT64_MIN
    return int(v)


def round_half_up(v):
    return to_int64(v + 0.5)


def bounded(v):
    return max(-(1 << 60), min(v, 1 << 60))


def code_step(bits):
    return f32(1024.0 / (1 << bits))


class Samples:
    def __init__(self, ls, lo, split, hs, hstart):
        self.ls, self.lo, self.split, self.hs, self.hstart = ls, lo, split, hs, hstart

    def at(self, entry):
        if entry < 32768:
            return f32(f32(entry * self.ls) + self.lo)
        return f32(f32((entry - 32768) * self.hs) + self.hstart)

    def map(self):
        return [f32(1.0 / self.ls), self.lo, self.split, f32(1.0 / self.hs), f32(self.hstart - f32(self.hs * 32768.0))]


def decoding_samples(T, sixteen):
    lo = T[0]
    ls = f32((T[64] if sixteen else T[1]) - T[0])
    hstart = T[32768] if sixteen else T[128]
    hs = f32(T[32832] - T[32768]) if sixteen else f32(T[129] - T[128])
    split = f32(f32(32767.0 * ls) + lo)
    return Samples(ls, lo, split, hs, hstart)


# Power law.
def integer_powers(max_index, p, top, mask):
    scale = top / cpow(float(max_index), p)
    return [0] + [round_half_up(cpow(float(i), p) * scale) & mask for i in range(1, max_index + 1)]


def float_powers(max_index, p):
    scale = 1.0 / cpow(float(max_index), p)
    return [0.0] + [f32(cpow(float(i), p) * scale) for i in range(1, max_index + 1)]


def half_powers(gamma):
    exponent = f32(1.0 / gamma)
    out = []
    for h in range(65536):
        v = struct.unpack('<e', struct.pack('<H', h))[0]
        powered = (h & 0x8000) == 0 and (h & 0x7C00) != 0x7C00 and h != 0
        out.append(powf(v, exponent) if powered else v)
    return out


def power_samples(T, last, middle, m):
    d0 = f32(T[1] - T[0])
    dL = f32(T[last] - T[last - 1])
    if d0 > dL:
        hs = f32(dL * m)
        hstart = f32(T[last] - f32(hs * 32767.0))
        split = hstart
        k = middle
        while k < last and not (T[k] > split):
            k += 1
        ls = f32(f32(T[k] - T[k - 1]) * m)
        lo = f32(T[k] - f32(ls * 32768.0))
    else:
        ls = f32(d0 * m)
        lo = T[0]
        split = f32(f32(32767.0 * ls) + T[0])
        k = middle
        while k > 0 and not (T[k] < split):
            k -= 1
        hs = f32(f32(T[k + 1] - T[k]) * m)
        hstart = T[k]
    return Samples(ls, lo, split, hs, hstart)


def power_encoder(samples, p, top, mask):
    return [round_half_up(cpow(samples.at(e), p) * top) & mask for e in range(65536)]


def build_power(s):
    inverse = f32(1.0 / s['gamma'])
    dec, enc = inverse, f32(1.0 / inverse)
    t = {3: integer_powers(255, dec, 65535.0, 0xFFFF), 4: integer_powers(65535, enc, 255.0, 0xFF),
         1: integer_powers(65535, dec, 65535.0, 0xFFFF), 2: integer_powers(65535, enc, 65535.0, 0xFFFF),
         9: half_powers(s['gamma']), 7: float_powers(255, dec)}
    sb = power_samples(t[7], 255, 128, 1.0)
    t[8] = power_encoder(sb, enc, 255.0, 0xFF)
    t[5] = float_powers(65535, dec)
    sa = power_samples(t[5], 65535, 32768, 8.0)
    t[6] = power_encoder(sa, enc, 65535.0, 0xFFFF)
    return t, sa.map(), sb.map()


# Logarithmic encoding.
K = f32(0.002)
LN10 = clog(10.0)


class LogCurve:
    def __init__(self, s, top, float_table):
        W, B, S = s['white'], s['black'], s['softclip']
        if f32(B + 1.0) > W:
            B = f32(W - 1.0)
        W = 0.0 if W < 0.0 else (1024.0 if W > 1024.0 else W)
        B = 0.0 if B < 0.0 else (1024.0 if B > 1024.0 else B)
        if S < 0.0:
            S = 0.0
        if W < 1.0:
            W = 1.0
        if B > f32(W - 1.0):
            B = f32(W - 1.0)
        self.W, self.B, self.G, self.S = W, B, s['gamma'], S
        black_level = powf(10.0, f32(f32(f32(B - W) * K) / self.G))
        self.gain = f32(top / f32(1.0 - black_level))
        self.lift = f32(self.gain - top)
        if S == 0.0 and float_table:
            self.knee, self.kv, self.kg = 1024.0, 1000000000.0, 1000000000.0
            return
        self.knee = f32(W - S)
        self.kv = self.lin(self.knee)
        self.kg = (top - self.kv) / cpow(5.0 * S, S / 100.0)

    def lin(self, c):
        return self.gain * cpow(10.0, (c - self.W) * K / self.G) - self.lift

    def above(self, c):
        return self.kv + self.kg * cpow(c - self.knee, self.S / 100.0)

    def code(self, y):
        if self.S == 0.0 or y <= self.kv:
            return f32(self.W + clog((y + self.lift) / self.gain) * self.G / (LN10 * K))
        return f32(self.knee + cpow((y - self.kv) / self.kg, 100.0 / self.S))


def log_decode(s, curve, bits, is_float):
    st = code_step(bits)
    n = 1 << bits
    o = bounded(to_int64(f32(s['offset'] / st)))
    z = bounded(to_int64(f32(curve.B / st))) + 1 - o
    e = bounded(to_int64(curve.knee / st)) - o
    table = [0.0 if is_float else 0] * n
    if not (max(z, 0) > n - 1 or e < 0):
        for i in range(0 if is_float else max(z, 0), min(e, n - 1) + 1):
            v = curve.lin((i + o) * st)
            table[i] = f32(v) if is_float else round_half_up(v) & 0xFFFF
    for i in range(max(e + 1, 0), n):
        v = curve.above((i + o) * st)
        table[i] = f32(v) if is_float else min(round_half_up(v), 65535) & 0xFFFF
    return table


def log_encode(s, curve, sixteen, samples, mask):
    q = 64.0 if sixteen else 0.25
    oq = bounded(to_int64(f32(s['offset'] * q)))
    out = []
    for e in range(65536):
        y = samples.at(e) if samples else float(e)
        out.append(round_half_up(curve.code(y) * q - oq) & mask)
    return out


def build_log(s):
    ci, cf = LogCurve(s, 65535.0, False), LogCurve(s, 1.0, True)
    t = {3: log_decode(s, ci, 8, False), 4: log_encode(s, ci, False, None, 0xFF),
         1: log_decode(s, ci, 16, False), 2: log_encode(s, ci, True, None, 0xFFFF),
         7: log_decode(s, cf, 8, True)}
    sb = decoding_samples(t[7], False)
    t[8] = log_encode(s, cf, False, sb, 0xFF)
    t[5] = log_decode(s, cf, 16, True)
    sa = decoding_samples(t[5], True)
    t[6] = log_encode(s, cf, True, sa, 0xFFFF)
    return t, sa.map(), sb.map()


# Fixed curve.
A = cpow(10.0, 2.15)
C6 = 6.0 / (A - 1.0)


def fixed_value(c):
    return cpow(10.0, (c - 64.0) / 955.0 * 2.15) / A * (6.0 + C6) - C6


def fixed_code(v):
    return clog10((v + C6) / (6.0 + C6) * A) / 2.15 * 955.0 + 64.0


def build_fixed(_s):
    def dec16(bits):
        st = code_step(bits)
        out = []
        for i in range(1 << bits):
            c = i * st
            v = 0.0 if c <= 64.0 else (6.0 if c > 1019.0 else fixed_value(c))
            out.append(round_half_up(v * 10922.5) & 0xFFFF)
        return out

    def decf(bits):
        st = code_step(bits)
        return [f32(fixed_value(i * st) * 0.1666666716337204) for i in range(1 << bits)]

    def enc16(scale, mask):
        u = f32(6.0 / 65535.0)
        out = []
        for i in range(65536):
            c = fixed_code(f32(i * u))
            c = 64.0 if c < 64.0 else c
            c = 1019.0 if 1019.0 < c else c
            out.append(round_half_up(c * scale) & mask)
        return out

    def encf(samples, scale, mask):
        return [to_int64(fixed_code(6.0 * samples.at(e)) * scale) & mask for e in range(65536)]

    t = {3: dec16(8), 4: enc16(0.25, 0xFF), 1: dec16(16), 2: enc16(64.0, 0xFFFF), 7: decf(8)}
    sb = decoding_samples(t[7], False)
    t[8] = encf(sb, 0.25, 0xFF)
    t[5] = decf(16)
    sa = decoding_samples(t[5], True)
    t[6] = encf(sa, 64.0, 0xFFFF)
    return t, sa.map(), sb.map()


TYPES = {1: 'H', 2: 'H', 3: 'H', 4: 'B', 5: 'f', 6: 'H', 7: 'f', 8: 'B', 9: 'f'}


def main():
    with open(sys.argv[2], 'wb') as out:
        for line in open(sys.argv[1]):
            f = line.split()
            s = {'colourspace': int(f[0]), 'gamma': float.fromhex(f[1]), 'offset': float.fromhex(f[2]),
                 'white': float.fromhex(f[3]), 'black': float.fromhex(f[4]), 'softclip': float.fromhex(f[5])}
            tables, map_a, map_b = (build_power, build_log, build_fixed)[s['colourspace']](s)
            for number in range(1, 10):
                if number in tables:
                    array.array(TYPES[number], tables[number]).tofile(out)
            array.array('f', map_a + map_b).tofile(out)


if __name__ == '__main__':
    main()
