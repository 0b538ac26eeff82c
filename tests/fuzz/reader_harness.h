// One reader harness for every image file format: the input is a file. It is read header-only first (images
// above 4096 x 4096 are passed over), checked against its frame's bounds, then read with each read-control
// variant, into a new image and into a given one; what reads is written back in the same format and read
// again, and must come back unchanged.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "vekmath/common/vek_err.h"
#include "vekmath/image/image_access.h"
#include "vekmath/image/io/image_io.h"
#include "vekmath/image/io/read_verdict.h"

namespace fuzz_reader {

inline FILE* open_bytes(const uint8_t* data, size_t size) {
    // fmemopen refuses an empty buffer; an empty file is a one-byte buffer read to its end.
    static const uint8_t nothing = 0;
    FILE* file = fmemopen(const_cast<uint8_t*>(size ? data : &nothing), size ? size : 1, "rb");
    if (file && !size) std::fgetc(file);
    return file;
}

// The same bytes as a stream that cannot seek or tell its position, as a pipe is.
inline FILE* open_unseekable(const uint8_t* data, size_t size) {
    struct Bytes {
        const uint8_t* data;
        size_t size, at;
    };
    cookie_io_functions_t io{};
    io.read = [](void* cookie, char* buffer, size_t n) -> ssize_t {
        Bytes* b = static_cast<Bytes*>(cookie);
        const size_t k = n < b->size - b->at ? n : b->size - b->at;
        std::memcpy(buffer, b->data + b->at, k);
        b->at += k;
        return ssize_t(k);
    };
    io.close = [](void* cookie) {
        delete static_cast<Bytes*>(cookie);
        return 0;
    };
    return fopencookie(new Bytes{data, size, 0}, "rb", io);
}

// Whether a read through a pipe must give what the read from a file gives: the formats whose readers go forward
// only and promise it (TIFF reads by path alone).
inline bool pipe_reads_as_file(uint32_t format) {
    switch (format) {
    case VEK_PBM_FORMAT:
    case VEK_PGM_FORMAT:
    case VEK_PPM_FORMAT:
    case VEK_JPEG_FORMAT:
    case VEK_DPX_FORMAT:
    case VEK_CINEON_FORMAT:
    case VEK_SGI_FORMAT: return true;
    default: return false;
    }
}

// Reads the bytes as a pipe gives them and aborts where the outcome differs from `from_file`'s (read with the same
// control just before, its verdict `file_verdict`): another picture, or a refusal of another verdict. A run-length
// SGI file whose rows overlap reads from a file and is refused through a pipe, in words.
inline void expect_pipe_as_file(const uint8_t* data, size_t size, uint32_t format, const Vek_Image* from_file,
                                int32_t file_verdict, const Vek_ImageReadControl* control) {
    FILE* pipe = open_unseekable(data, size);
    if (!pipe) return;
    Vek_Image* piped = vek_image_read_stream(pipe, format, nullptr, control, nullptr);
    std::fclose(pipe);
    // The one read a pipe cannot give: run-length SGI rows that overlap, refused as a kind not taken before any row
    // is read, whatever reading them from the file gives (a picture, or a row the file does not hold).
    if (!piped && format == VEK_SGI_FORMAT && vek_read_verdict_get()->kind == VEK_VERDICT_UNSUPPORTED &&
        std::strstr(vek_read_verdict_get()->reason, "rows overlap"))
        return;
    if ((piped == nullptr) != (from_file == nullptr)) std::abort();
    if (!piped) {
        if (vek_read_verdict_get()->kind != file_verdict) std::abort();
        return;
    }
    if (piped->width != from_file->width || piped->height != from_file->height ||
        piped->format != from_file->format || piped->type != from_file->type)
        std::abort();
    const uint64_t row_bytes = vek_image_min_stride(piped->format, piped->type, piped->width, 0);
    for (uint32_t r = 0; r < piped->height && piped->width && piped->type != VEK_TYPE_B; ++r)
        if (std::memcmp(piped->rows[r], from_file->rows[r], row_bytes) != 0) std::abort();
    vek_image_free(piped);
}

// TIFF has path forms only: its files go through a scratch file of this process.
inline bool g_by_path = false;

inline const char* scratch_path() {
    static char path[64] = "";
    if (!path[0]) std::snprintf(path, sizeof path, "/tmp/tervo_fuzz_%d.img", int(getpid()));
    return path;
}

inline Vek_Image* read(const uint8_t* data, size_t size, uint32_t format, Vek_Image* image,
                       const Vek_ImageReadControl* control, Vek_ImageHeaderInfo* info) {
    if (g_by_path) {
        FILE* out = std::fopen(scratch_path(), "wb");
        if (!out) return nullptr;
        std::fwrite(data, 1, size, out);
        std::fclose(out);
        return vek_image_read(scratch_path(), format, image, control, info);
    }
    FILE* file = open_bytes(data, size);
    if (!file) return nullptr;
    Vek_Image* result = vek_image_read_stream(file, format, image, control, info);
    std::fclose(file);
    return result;
}

// Writes the image in the format and reads it back; the rows must be as they were.
inline void round_trip(Vek_Image* image, uint32_t format) {
    if (!vek_image_format_type_supported(format, image->format, image->type, nullptr)) return;
    char* buffer = nullptr;
    size_t length = 0;
    int written = 0;
    if (g_by_path) {
        written = vek_image_write(scratch_path(), format, image, nullptr);
        FILE* in = std::fopen(scratch_path(), "rb");
        if (in) {
            buffer = static_cast<char*>(std::malloc(1 << 26));
            length = std::fread(buffer, 1, 1 << 26, in);
            std::fclose(in);
        }
    } else {
        FILE* out = open_memstream(&buffer, &length);
        written = vek_image_write_stream(out, format, image, 1, nullptr);
        std::fclose(out);
    }
    if (written) {
        Vek_Image* back = read(reinterpret_cast<const uint8_t*>(buffer), length, format, nullptr, nullptr, nullptr);
        if (!back || back->width != image->width || back->height != image->height) std::abort();
        const uint64_t row_bytes = vek_image_min_stride(image->format, image->type, image->width, 0);
        // JPEG is lossy: its pixels come back near, not equal.
        const bool lossless = format != VEK_JPEG_FORMAT;
        for (uint32_t r = 0; lossless && r < image->height && image->width && image->type != VEK_TYPE_B; ++r)
            if (std::memcmp(back->rows[r], image->rows[r], row_bytes) != 0) std::abort();
        vek_image_free(back);
    }
    std::free(buffer);
}

inline int run(const uint8_t* data, size_t size, uint32_t format) {
    Vek_ImageHeaderInfo info;
    Vek_ImageReadControl control;
    vek_image_read_control_init(&control);
    control.header_only = 1;
    // Every refusal says why: truncated, damaged, memory, or the kind refused in words.
    if (read(data, size, format, nullptr, &control, &info) != VEK_HEADER_ONLY_RESULT) {
        if (vek_read_verdict_get()->kind == VEK_VERDICT_NONE) std::abort();
        return 0;
    }
    if (uint64_t(info.width) * info.height > 4096ull * 4096ull || info.width > 1 << 16 || info.height > 1 << 16)
        return 0;
    // The bounds check is the read's own: a file it refuses never reads.
    int bounded = 1;
    if (FILE* out = std::fopen(scratch_path(), "wb")) {
        std::fwrite(data, 1, size, out);
        std::fclose(out);
        bounded = vek_image_check_frame_bounds(scratch_path(), format, nullptr);
        vek_err_flush_trace();
    }

    Vek_Image* kept = nullptr;
    for (int variant = 0; variant < 8; ++variant) {
        vek_image_read_control_init(&control);
        control.flip = variant & 1;
        control.single_field = (variant & 2) != 0;
        control.upper_field = (variant & 4) != 0;
        control.whole_image = variant == 6;
        Vek_Image* image = read(data, size, format, nullptr, &control, &info);
        if (!g_by_path && pipe_reads_as_file(format))
            expect_pipe_as_file(data, size, format, image, vek_read_verdict_get()->kind, &control);
        if (variant == 0 && image && !bounded) std::abort();
        if (variant == 0 && !image && vek_read_verdict_get()->kind == VEK_VERDICT_NONE) std::abort();
        if (variant == 0 && image) round_trip(image, info.file_format);
        // The same read into an image formed by an earlier one.
        if (kept) read(data, size, format, kept, &control, nullptr);
        if (!kept) {
            kept = image;
        } else {
            vek_image_free(image);
        }
        vek_err_flush_trace();
    }
    vek_image_free(kept);
    return 0;
}

} // namespace fuzz_reader

#define TERVO_READER_HARNESS(file_format)                                                   \
    extern "C" int LLVMFuzzerInitialize(int*, char***) {                                     \
        vek_err_set_reporter(VEK_ERR_REPORTER_OFF);                                          \
        return 0;                                                                            \
    }                                                                                        \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {               \
        return fuzz_reader::run(data, size, file_format);                                    \
    }
