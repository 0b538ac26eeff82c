# numpy transcription of the array convolution: every output in the documented order of operations, in the
# form's precision (float32, float64, or 32-bit ints that wrap).
# Input, one number a line, case after case: form (0 f, 1 d, 2 i, 3 uc, 4 us, 5 ui, 6 three-channel uc
# shrink), layout, mode, outside-as-zero flag, size, count n, source length m, the stored mask values, the m
# source samples. Output: the n results of every case, in order.
import sys

import numpy as np


def wrap32(x):
    x &= 0xFFFFFFFF
    return x - (1 << 32) if x >= (1 << 31) else x


def trunc64(x):
    x = float(x)
    if not (-9.2e18 < x < 9.2e18):
        return -(1 << 63)
    return int(x)


class Floating:
    def __init__(self, dtype):
        self.t = dtype

    def sample(self, s):
        return self.t(s)

    def weight(self, v):
        return self.t(v)

    def zero(self):
        return self.t(0)

    def add(self, a, b):
        return self.t(a + b)

    def sub(self, a, b):
        return self.t(a - b)

    def mul(self, a, b):
        return self.t(a * b)


class Int32:
    def sample(self, s):
        return int(s)

    weight = sample

    def zero(self):
        return 0

    def add(self, a, b):
        return wrap32(a + b)

    def sub(self, a, b):
        return wrap32(a - b)

    def mul(self, a, b):
        return wrap32(a * b)


FLOAT, DOUBLE = Floating(np.float32), Floating(np.float64)


def arithmetic(form):
    return {0: FLOAT, 1: DOUBLE, 2: Int32(), 3: FLOAT, 4: FLOAT, 5: DOUBLE, 6: FLOAT}[form]


def store(form, acc):
    if form in (0, 1, 2):
        return float(acc)
    if form == 3:
        return trunc64(float(acc) + 0.5) & 0xFF
    if form == 4:
        return trunc64(float(acc) + 0.5) & 0xFFFF
    if form == 5:
        return trunc64(float(acc) + 0.5) & 0xFFFFFFFF
    return trunc64(float(acc)) & 0xFF


def convolve(form, layout, mode, zero_flag, size, n, src, v):
    A = arithmetic(form)
    w = [A.weight(x) if form != 5 else np.float64(np.float32(x)) for x in v]
    s = [A.sample(x) for x in src]
    h = size // 2
    m = len(src)

    def at(t):
        if mode == 1:
            t = min(max(t, 0), m - 1)
        elif mode == 2:
            t %= m
        elif mode == 3:
            t = min(max(t, 0), m - 1)
        return s[t]

    out = []
    for j in range(n):
        c = j + h if mode == 0 else j - h if mode == 3 else j
        if mode == 3 and (j < 2 * h or j >= n - 2 * h):
            near_start = j < min(2 * h, n)
            acc = A.zero()

            def tap(offset, k):
                nonlocal acc
                t = c + offset
                if (t < 0 or t >= m) and zero_flag:
                    return
                acc = A.add(acc, A.mul(w[k], at(t)))

            if near_start:
                for k in range(h, -1, -1):
                    tap(k, k)
                for k in range(1, h + 1):
                    tap(-k, k)
            else:
                for k in range(0, h + 1):
                    tap(k, k)
                for k in range(h, 0, -1):
                    tap(-k, k)
        elif layout == 0:
            acc = A.mul(w[0], at(c))
            for k in range(h, 0, -1):
                acc = A.add(acc, A.mul(w[k], A.add(at(c + k), at(c - k))))
        elif layout == 1:
            acc = A.zero()
            for k in range(h, 0, -1):
                acc = A.add(acc, A.mul(w[k - 1], A.sub(at(c + k), at(c - k))))
        elif mode == 0:
            acc = A.zero()
            for k in range(size - 1, -1, -1):
                acc = A.add(acc, A.mul(w[k], s[j + size - 1 - k]))
        else:
            acc = A.zero()
            for l in range(-h, h + 1):
                acc = A.add(acc, A.mul(w[h + l], at(c - l)))
        out.append(store(form, acc))
    return out


def main():
    words = open(sys.argv[1]).read().split()
    numbers = [float(x) for x in words]
    pos = 0
    results = []
    while pos < len(numbers):
        form, layout, mode, zero_flag, size, n, m = (int(x) for x in numbers[pos:pos + 7])
        pos += 7
        count = size // 2 + 1 if layout == 0 else size // 2 if layout == 1 else size
        v = numbers[pos:pos + count]
        pos += count
        src = numbers[pos:pos + m]
        pos += m
        results.extend(convolve(form, layout, mode, zero_flag, size, n, src, v))
    with open(sys.argv[2], "w") as out:
        for r in results:
            out.write(repr(float(r)) + "\n")


main()
