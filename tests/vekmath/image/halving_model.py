#!/usr/bin/python3
# A numpy transcription of the halving rules and of count-mode pyramids, in the widths and orders the library
# documents: uint32 sums that wrap, float32 and float64 sums in block order, int32 quotients truncated toward
# zero. Reads the cases that the halving tests write and writes the results for them to compare byte for byte.
#
# Usage: halving_model.py CASES RESULTS
#
# Case file: records of little-endian 32-bit words
#   kind (0 halving, 1 pyramid), format, type, channels, height, width, mask kind (0 none, 1 bits, 2 weights),
#   mask mode (signed), count threshold, weight threshold, levels (pyramids)
# then the source (height x width x channels elements, rows packed) and the mask (one byte per pixel for bits,
# uint16 for weights). Results: per level, the image (rows packed) and the mask (one byte per pixel for bits,
# uint16 for weights), for halving one level.
import struct
import sys

import numpy as np

TYPES = {1: np.uint8, 2: np.int16, 3: np.uint16, 5: np.uint32, 8: np.float32, 9: np.float64, 12: np.uint8}
U32 = np.uint32


def blocks(a, h, w):
    return [a[0:2 * h:2, 0:2 * w:2], a[0:2 * h:2, 1:2 * w:2], a[1:2 * h:2, 0:2 * w:2], a[1:2 * h:2, 1:2 * w:2]]


def trunc_div(a, b):
    # int64 quotient truncated toward zero, b > 0
    a = a.astype(np.int64)
    b = np.asarray(b).astype(np.int64)
    return np.sign(a) * (np.abs(a) // b)


def as_int32(u):
    return u.astype(U32).view(np.int32)


class Rounded:
    # uc and us: (sum + 2) / 4 and friends in uint32; the 8-bit count-rule sum in 16 bits (never exceeds it)
    total = U32

    def __init__(self, dtype):
        self.dtype = dtype

    def mean(self, v):
        return ((v[0].astype(U32) + v[1] + v[2] + v[3] + U32(2)) // U32(4)).astype(self.dtype)

    def bit_value(self, v, valid):
        s = sum_valid_u32(v, valid)
        return ((s + U32(2)) // U32(4)).astype(self.dtype)

    def valid_mean(self, v, valid, k):
        s = sum_valid_u32(v, valid)
        kk = np.maximum(k, 1).astype(U32)
        return ((s + kk // U32(2)) // kk).astype(self.dtype)

    def weighted_mean(self, v, weights, total):
        s = np.zeros(v[0].shape, U32)
        for x, wt in zip(v, weights):
            s = s + np.where(wt != 0, wt.astype(U32) * x.astype(U32), U32(0)).astype(U32)
        t = np.maximum(total, 1).astype(U32)
        return ((s + t // U32(2)) // t).astype(self.dtype)


def sum_valid_u32(v, valid):
    s = np.zeros(v[0].shape, U32)
    for x, ok in zip(v, valid):
        s = s + np.where(ok, x.astype(U32), U32(0)).astype(U32)
    return s


class Quarters:
    total = U32
    dtype = np.uint32

    def mean(self, v):
        return v[0] // U32(4) + v[1] // U32(4) + v[2] // U32(4) + v[3] // U32(4)

    def quarter_sum(self, v, valid):
        s = np.zeros(v[0].shape, U32)
        for x, ok in zip(v, valid):
            s = s + np.where(ok, x // U32(4), U32(0)).astype(U32)
        return s

    def bit_value(self, v, valid):
        return self.quarter_sum(v, valid)

    def valid_mean(self, v, valid, k):
        return (U32(4) * (self.quarter_sum(v, valid) // np.maximum(k, 1).astype(U32))).astype(U32)

    def weighted_mean(self, v, weights, total):
        s = np.zeros(v[0].shape, U32)
        for x, wt in zip(v, weights):
            s = s + np.where(wt != 0, wt.astype(U32) * (x >> U32(18)), U32(0)).astype(U32)
        return ((s // np.maximum(total, 1).astype(U32)) << U32(18)).astype(U32)


class Floating:
    # single or double precision, one operation at a time; weight totals in 16 bits
    total = np.uint16

    def __init__(self, dtype):
        self.dtype = dtype

    def mean(self, v):
        f = self.dtype
        return (f(0.25) * (((v[0] + v[1]) + v[2]) + v[3])).astype(f)

    def valid_sum(self, v, valid):
        f = self.dtype
        s = np.zeros(v[0].shape, f)
        for x, ok in zip(v, valid):
            s = np.where(ok, (s + x).astype(f), s)
        return s

    def bit_value(self, v, valid):
        return (self.dtype(0.25) * self.valid_sum(v, valid)).astype(self.dtype)

    def valid_mean(self, v, valid, k):
        f = self.dtype
        return (self.valid_sum(v, valid) / np.maximum(k, 1).astype(np.uint16).astype(f)).astype(f)

    def weighted_mean(self, v, weights, total):
        f = self.dtype
        s = np.zeros(v[0].shape, f)
        for x, wt in zip(v, weights):
            s = np.where(wt != 0, (s + (wt.astype(f) * x).astype(f)).astype(f), s)
        return (s / np.maximum(total, 1).astype(f)).astype(f)


class SignedRounded:
    # signed 16-bit components: int32 sums that wrap, quotients truncated toward zero
    total = U32
    dtype = np.int16

    def mean(self, v):
        s = v[0].astype(np.int32) + v[1] + v[2] + v[3] + 2
        return trunc_div(s, 4).astype(np.int16)

    def valid_sum(self, v, valid):
        s = np.zeros(v[0].shape, np.int32)
        for x, ok in zip(v, valid):
            s = s + np.where(ok, x.astype(np.int32), 0).astype(np.int32)
        return s

    def bit_value(self, v, valid):
        return trunc_div(self.valid_sum(v, valid) + 2, 4).astype(np.int16)

    def valid_mean(self, v, valid, k):
        k = np.maximum(k, 1).astype(np.int32)
        return trunc_div(self.valid_sum(v, valid) + k // 2, k).astype(np.int16)

    def weighted_mean(self, v, weights, total):
        s = np.zeros(v[0].shape, U32)
        for x, wt in zip(v, weights):
            s = s + np.where(wt != 0, wt.astype(U32) * x.astype(np.int32).view(U32), U32(0)).astype(U32)
        t = np.maximum(total, 1).astype(U32)
        return trunc_div(as_int32(s + t // U32(2)), t).astype(np.int16)


def arithmetic(fmt, typ):
    if typ in (1, 3):
        return Rounded(TYPES[typ])
    if typ == 5:
        return Quarters()
    if typ in (8, 9):
        return Floating(TYPES[typ])
    return SignedRounded()


def halve(fmt, typ, src, mask, mask_kind, mode, cthr, wthr):
    """src: H x W x n; mask: H x W bool or uint16, or None. Returns (result, result mask or None)."""
    H, W, n = src.shape
    h, w = H // 2, W // 2
    if typ == 12:  # the one-bit member: its own bits, the mask unread
        v = blocks(src[:, :, 0] != 0, h, w)
        count = sum(x.astype(np.uint32) for x in v) if h and w else np.zeros((h, w), U32)
        res = (count >= min(cthr, 4)).astype(np.uint8)[:, :, None]
        rmask = None if mask is None else np.zeros((h, w), np.uint16 if (mode == 1 and cthr < 4) else np.uint8)
        return res, rmask
    a = arithmetic(fmt, typ)
    res = np.zeros((h, w, n), src.dtype)
    if mask is None:
        if h and w:
            for c in range(n):
                res[:, :, c] = a.mean(blocks(src[:, :, c], h, w))
        return res, None
    weighted = mode == 1 and cthr < 4
    rmask = np.zeros((h, w), np.uint16 if weighted else np.uint8)
    if not (h and w):
        return res, rmask
    if cthr == 4:
        rule = "all4"
    elif mode != 1:
        rule = "bit"
    elif mask_kind == 1:
        rule = "count"
    else:
        rule = "weight"
    if rule == "weight":
        weights = blocks(mask, h, w)
        total = (weights[0].astype(U32) + weights[1] + weights[2] + weights[3]).astype(a.total)
        take = (total != 0) & (total.astype(U32) >= U32(wthr))
        for c in range(n):
            v = blocks(src[:, :, c], h, w)
            res[:, :, c] = np.where(take, a.weighted_mean(v, weights, total), 0)
        rmask[:] = np.where(take, total.astype(U32) & U32(0xFFFF), 0)
        return res, rmask
    valid = blocks(mask != 0, h, w)
    k = sum(x.astype(np.uint32) for x in valid)
    full = k == 4
    for c in range(n):
        v = blocks(src[:, :, c], h, w)
        mean = a.mean(v)
        if rule == "all4":
            res[:, :, c] = np.where(full, mean, 0)
        elif rule == "bit":
            part = (~full) & (k >= cthr)
            res[:, :, c] = np.where(full, mean, np.where(part, a.bit_value(v, valid), 0))
        else:
            part = (~full) & (k != 0) & (k >= wthr)
            res[:, :, c] = np.where(full, mean, np.where(part, a.valid_mean(v, valid, k), 0))
    if rule == "all4":
        rmask[:] = full
    elif rule == "bit":
        rmask[:] = full | (k >= cthr)
    else:
        rmask[:] = np.where(full, 4, np.where((k != 0) & (k >= wthr), k, 0))
    return res, rmask


def pyramid(fmt, typ, src, mask, mask_kind, mode, thr, levels):
    """Count-mode pyramids (and plain ones): the minimum count grows by 4 per level up to level 7; from level 7
    on the counts are quartered after each halving. Level masks end as one-bit."""
    out = []
    image, m, kind = src, mask, mask_kind
    count_mode = mask is not None and mode == 1 and thr < 4
    minimum = thr
    for level in range(1, levels):
        image, m = halve(fmt, typ, image, m, kind, mode, thr, minimum)
        kind = 2 if count_mode else 1
        if count_mode:
            if level < 7:
                minimum *= 4
            else:
                m = m >> np.uint16(2)
        out.append((image, m))
    if count_mode:
        out = [(img, (mk != 0).astype(np.uint8)) for img, mk in out]
    return out


def main():
    cases = open(sys.argv[1], "rb").read()
    results = open(sys.argv[2], "wb")
    at = 0
    while at < len(cases):
        kind, fmt, typ, n, H, W, mask_kind, mode, cthr, wthr, levels = struct.unpack_from("<IIIIIIIiIII", cases, at)
        at += 44
        dtype = TYPES[typ]
        count = H * W * n
        src = np.frombuffer(cases, dtype, count, at).reshape(H, W, n)
        at += count * np.dtype(dtype).itemsize
        mask = None
        if mask_kind == 1:
            mask = np.frombuffer(cases, np.uint8, H * W, at).reshape(H, W)
            at += H * W
        elif mask_kind == 2:
            mask = np.frombuffer(cases, np.uint16, H * W, at).reshape(H, W)
            at += 2 * H * W
        if kind == 0:
            outputs = [halve(fmt, typ, src, mask, mask_kind, mode, cthr, wthr)]
        else:
            outputs = pyramid(fmt, typ, src, mask, mask_kind, mode, cthr, levels)
        for image, m in outputs:
            results.write(np.ascontiguousarray(image).tobytes())
            if m is not None:
                results.write(np.ascontiguousarray(m).tobytes())
    results.close()


if __name__ == "__main__":
    main()
