// libjpeg decompression as the JPEG reader and the TIFF reader's JPEG strips share it: fatal errors jump back to
// the read, every warning and error is noted for the read's verdict, and how many pixels coded data can stand for.
#pragma once

// jpeglib.h wants the stdio types declared before it.
#include <cstdio>

#include <jpeglib.h>

#include <csetjmp>
#include <cstdint>

namespace vek_jpeg {

// libjpeg's standard error manager with a way back: fatal errors jump to the call's recovery point. It prints
// nothing: the library speaks through its register, its read notes and its verdicts.
struct JumpingErrors {
    jpeg_error_mgr standard;
    jmp_buf recovery;
    void (*standard_emit)(j_common_ptr, int) = nullptr; // the reader's: libjpeg's own, after noting
};

// Jumps back (value 1); a decompressor's error is noted first.
void longjmp_error_exit(j_common_ptr object);

// Sets up `errors` as libjpeg's standard manager that jumps on errors and prints nothing; returns it for the
// compressor's or decompressor's `err`.
jpeg_error_mgr* use_jumping_errors(JumpingErrors* errors);

// The decompressor of one read, destroyed on every way out.
struct Decompressor {
    jpeg_decompress_struct info;
    JumpingErrors errors;
    bool created = false;
    Decompressor() = default;
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
    ~Decompressor() {
        if (created) jpeg_destroy_decompress(&info);
    }
};

// Sets up the error manager of a read: errors jump, and every warning and error is noted. Call before
// jpeg_create_decompress.
void use_noting_errors(Decompressor* d);

// Turns warnings off, not noted (a header already noted is read again), or back on.
void note_warnings(Decompressor* d, bool on);

// Whether `bytes` of coded data could hold a picture of `width` x `height` coded as the header `info` has read
// says. In Huffman-coded data every block of a component costs at least one bit (the shortest code) in the first
// scan of its DC coefficients, whatever run of empty blocks the later scans code in one symbol; the component with
// the most blocks bounds the bits the data needs, with slack for cut data, which libjpeg pads. Arithmetic coding
// spends far less than a bit on a block of a flat picture: no bound there. A negative count (not known) holds
// anything.
// Known gap: a progressive file that holds scans of only one chroma component reaches 86 blocks a byte and is
// refused here, though it reads; no encoder makes one, only a hand can.
bool coded_data_can_hold(const jpeg_decompress_struct& info, uint32_t width, uint32_t height, int64_t bytes);

} // namespace vek_jpeg
