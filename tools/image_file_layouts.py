#!/usr/bin/env python3
"""Independent transcription of the uncompressed image file layouts, for the byte-exact tests.

usage: image_file_layouts.py KIND CHANNELS BITS REVERSE WIDTH HEIGHT RAW OUT
       image_file_layouts.py --batch JOBS   (one line of the eight arguments per file)

KIND is ppm, pgm, pbm, tga, sgi, dpx or cin. RAW holds the image rows one after the other as the library keeps
them in memory on a little-endian machine: 8-bit samples as bytes, 16-bit ones little-endian (10-bit values in
bits 6 to 15), floats little-endian, one-bit rows as little-endian 32-bit words, least significant bit first.
The DPX file is the one written without a write control; the Cineon one with the default control. REVERSE asks
for big-endian numbers (DPX, Cineon).
"""
import struct
import sys

import numpy as np


def rows_of(raw, channels, bits, width, height):
    if bits == 1:
        words = (width + 31) // 32
        data = np.frombuffer(raw, dtype="<u4").reshape(height, words)
        bits_le = np.unpackbits(data.view(np.uint8).reshape(height, words * 4), axis=1, bitorder="little")
        return bits_le[:, :width]
    dtype = {8: np.uint8, 10: "<u2", 16: "<u2", 32: "<f4"}[bits]
    return np.frombuffer(raw, dtype=dtype).reshape(height, width * channels)


def pad4(n):
    return (4 - n % 4) % 4


def pnm(kind, rows, bits, width, height):
    if kind == "pbm":
        header = b"P4\n#Constructed by Vekmath\n%d %d\n" % (width, height)
        return header + np.packbits(rows, axis=1, bitorder="big").tobytes()
    magic = b"P6" if kind == "ppm" else b"P5"
    maxval = b"1" if bits == 1 else b"255"  # one-bit PGM: a byte of 0 or 1 a pixel
    return magic + b"\n#Constructed by Vekmath\n%d %d\n%s\n" % (width, height, maxval) + rows.astype(np.uint8).tobytes()


def targa(rows, channels, width, height):
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 8 * channels,
                         (8 if channels == 4 else 0) | 0x20)
    pixels = rows.reshape(height, width, channels).copy()
    pixels[:, :, [0, 2]] = pixels[:, :, [2, 0]]
    return header + pixels.tobytes()


def sgi(rows, channels, bits, width, height):
    header = bytearray(512)
    struct.pack_into(">HBBHHHH", header, 0, 474, 0, bits // 8, 2 if channels == 1 else 3, width, height, channels)
    struct.pack_into(">I", header, 16, 65535 if bits == 16 else 255)
    planes = rows.reshape(height, width, channels)[::-1]  # bottom row first
    dtype = ">u2" if bits == 16 else np.uint8
    return bytes(header) + b"".join(planes[:, :, c].astype(dtype).tobytes() for c in range(channels))


def ten_bit_words(rows, channels, width, height):
    codes = (rows.astype(np.uint32) >> 6).reshape(height, width * channels)
    if channels == 3:
        return (codes[:, 0::3] << 22) | (codes[:, 1::3] << 12) | (codes[:, 2::3] << 2)
    per_row = (width * channels + 2) // 3
    padded = np.zeros((height, per_row * 3), dtype=np.uint32)
    padded[:, :width * channels] = codes
    return (padded[:, 0::3] << 22) | (padded[:, 1::3] << 12) | (padded[:, 2::3] << 2)


def pixel_rows(rows, channels, bits, width, height, order):
    """The DPX and Cineon rows: data bytes and the end-of-line padding the layout writes."""
    if bits == 1:
        data = np.packbits(rows, axis=1, bitorder="little")
    elif bits == 8:
        data = rows.astype(np.uint8).reshape(height, -1)
    elif bits == 10:
        data = ten_bit_words(rows, channels, width, height).astype(order + "u4").view(np.uint8).reshape(height, -1)
    elif bits == 16:
        data = rows.astype(order + "u2").view(np.uint8).reshape(height, -1)
    else:
        data = rows.astype(order + "f4").view(np.uint8).reshape(height, -1)
    padding = pad4(data.shape[1]) if (bits in (1, 8, 16) and channels in (1, 3)) else 0
    return np.hstack([data, np.zeros((height, padding), dtype=np.uint8)]).tobytes(), padding


def dpx(rows, channels, bits, width, height, reverse):
    order = ">" if reverse else "<"
    pixels, padding = pixel_rows(rows, channels, bits, width, height, order)
    h = bytearray(8192)
    h[0:4] = b"SDPX" if reverse else b"XPDS"
    struct.pack_into(order + "I", h, 4, 8192)
    h[8:12] = b"V1.0"
    struct.pack_into(order + "IIIII", h, 16, 8192 + len(pixels), 0, 1664, 384, 0)
    struct.pack_into(order + "I", h, 660, 0xFFFFFFFF)
    struct.pack_into(order + "HHII", h, 768, 0, 1, width, height)
    descriptor = {1: 6, 3: 50, 4: 51}[channels]
    struct.pack_into("BBBB", h, 800, descriptor, 2, 10, bits)
    struct.pack_into(order + "HHIII", h, 804, 1, 0, 8192, padding, 0)
    struct.pack_into(order + "II", h, 1628, 1, 1)
    struct.pack_into(order + "IIff", h, 1716, 1, 1, 24.0, 25.0)
    struct.pack_into(order + "10f", h, 1932, 1.0, 1.0, 30.0, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0, 0.01)
    return bytes(h) + pixels


def cineon(rows, channels, bits, width, height, reverse):
    order = ">" if reverse else "<"
    pixels, padding = pixel_rows(rows, channels, bits, width, height, order)
    h = bytearray(32256)
    struct.pack_into(order + "6I", h, 0, 0x802A5FD7, 32256, 1024, 1024, 30208, 32256 + len(pixels))
    h[24:28] = b"V4.5"
    h[193] = channels
    for c in range(channels):
        at = 196 + 28 * c
        h[at + 1] = 0 if channels == 1 else (c + 1 if c < 3 else 0)
        h[at + 2] = bits
        struct.pack_into(order + "II", h, at + 4, width, height)
        struct.pack_into(order + "II", h, at + 20, 0x447FC000, 0x4002F1AA)
    struct.pack_into(order + "8I", h, 420, *([0x7F800000] * 8))
    h[681] = 5
    struct.pack_into(order + "I", h, 684, padding)
    struct.pack_into(order + "3I", h, 972, 0x7F800000, 0x7F800000, 0x7F800000)
    h[1024:1036] = b"\xff" * 12
    struct.pack_into(order + "II", h, 1068, 0xFFFFFFFF, 0x7F800000)
    return bytes(h) + pixels


def write_file(kind, channels, bits, reverse, width, height, raw_path, out_path):
    channels, bits, reverse, width, height = int(channels), int(bits), int(reverse), int(width), int(height)
    rows = rows_of(open(raw_path, "rb").read(), channels, bits, width, height)
    if kind in ("ppm", "pgm", "pbm"):
        out = pnm(kind, rows, bits, width, height)
    elif kind == "tga":
        out = targa(rows, channels, width, height)
    elif kind == "sgi":
        out = sgi(rows, channels, bits, width, height)
    elif kind == "dpx":
        out = dpx(rows, channels, bits, width, height, reverse)
    else:
        out = cineon(rows, channels, bits, width, height, reverse)
    open(out_path, "wb").write(out)


def main():
    if sys.argv[1] == "--batch":
        for line in open(sys.argv[2]):
            if line.strip():
                write_file(*line.split())
    else:
        write_file(*sys.argv[1:])


if __name__ == "__main__":
    main()
