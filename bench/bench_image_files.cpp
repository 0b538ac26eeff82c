// Reading and writing 3840 x 2160 frames in every file format, from and to files in the page cache, one thread,
// against the peers in the same process on the same pictures:
// - OpenCV imread / imwrite for TIFF, PNG, JPEG and PPM. OpenCV holds BGR(A) and swaps to RGB(A) as it writes;
//   its TIFF files are uncompressed (IMWRITE_TIFF_COMPRESSION 1) with its own strips of about 8 KB, floats as
//   32-bit IEEE samples; PNG is Huffman-only with the Sub filter at level 1, as ours is with its defaults (level 0:
//   Huffman-only, Sub), but with zlib's memory level 8 where our files are made with 9 (a larger hash to slide,
//   a few per cent of the time; the level is part of our files' bytes); JPEG quality 75, baseline, 4:2:0, as
//   ours. imread forms a new picture every call, so it is set against ReadNew (ours into a new image, as
//   lenshost reads plates); both then pay for first touching a frame of fresh memory.
// - OpenImageIO for every format it writes (Cineon it only reads, from our file), uncompressed TIFF, verbatim
//   SGI, Targa without run-length coding, DPX of the same bit size; it reads into a buffer made once, so it is
//   set against Read (ours into the same image every time).
// - libtiff's own whole-strip decode for TIFF Deflate strips, against ours, which judges each strip's stream.
// Our writes use the write control's defaults (what lenshost gets without a control), with the DPX and Cineon
// bit size of the case. FieldMerge writes the lower field into the frame the file holds (rewritten in place, or read,
// merged and written whole again), set against Write of the same case: at most two frame writes.
#include <benchmark/benchmark.h>

#include <OpenImageIO/imageio.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <random>
#include <string>
#include <unistd.h>

#include "vekmath/image/io/image_io.h"

namespace {

constexpr uint32_t kWidth = 3840, kHeight = 2160;

struct Case {
    const char* name;
    uint32_t file_format, image_format, type, bits; // bits: the DPX or Cineon bit size
};

const Case kCases[] = {
    {"dpx_10bit_rgb", VEK_DPX_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_US, 10},
    {"dpx_16bit_rgba", VEK_DPX_FORMAT, VEK_FORMAT_RGBA, VEK_TYPE_US, 16},
    {"dpx_float_rgb", VEK_DPX_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_F, 32},
    {"cineon_10bit_rgb", VEK_CINEON_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_US, 10},
    {"sgi_8bit_rgb", VEK_SGI_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_UC, 0},
    {"sgi_16bit_rgb", VEK_SGI_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_US, 0},
    {"targa_rgb", VEK_TARGA_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_UC, 0},
    {"ppm", VEK_PPM_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_UC, 0},
    {"tiff_16bit_rgb", VEK_TIFF_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_US, 0},
    {"tiff_16bit_rgba", VEK_TIFF_FORMAT, VEK_FORMAT_RGBA, VEK_TYPE_US, 0},
    {"tiff_float_rgba", VEK_TIFF_FORMAT, VEK_FORMAT_RGBA, VEK_TYPE_F, 0},
    {"png_8bit_rgb", VEK_PNG_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_UC, 0},
    {"png_16bit_rgb", VEK_PNG_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_US, 0},
    {"jpeg_rgb", VEK_JPEG_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_UC, 0},
};

std::string path_of(const Case& c, const char* who) {
    return "/tmp/tervo_bench_" + std::to_string(getpid()) + "_" + who + "_" + c.name;
}

// A smooth picture with some noise, so the compressed formats see something like a frame.
Vek_Image* frame(const Case& c) {
    const uint64_t stride = vek_image_min_stride(c.image_format, c.type, kWidth, 0);
    Vek_Image* image = vek_image_form_gen(nullptr, c.image_format, c.type, kHeight, kWidth, uint32_t(stride), 1,
                                          nullptr, 0, nullptr, 0);
    std::mt19937 random(5);
    const uint32_t samples = uint32_t(stride / (c.type == VEK_TYPE_UC ? 1 : c.type == VEK_TYPE_US ? 2 : 4));
    for (uint32_t r = 0; r < kHeight; ++r)
        for (uint32_t k = 0; k < samples; ++k) {
            const double v = (r * 0.2 + k * 0.05 + (random() % 8)) / (kHeight * 0.2 + samples * 0.05 + 8);
            if (c.type == VEK_TYPE_UC) image->rows[r][k] = uint8_t(v * 255);
            if (c.type == VEK_TYPE_US) reinterpret_cast<uint16_t*>(image->rows[r])[k] = uint16_t(v * 65535) & 0xFFC0;
            if (c.type == VEK_TYPE_F) reinterpret_cast<float*>(image->rows[r])[k] = float(v);
        }
    return image;
}

Vek_ImageWriteControl control_for(const Case& c) {
    Vek_ImageWriteControl control;
    vek_image_write_control_init(&control, c.file_format, c.image_format, c.type);
    if (c.bits) control.header.dpx.bit_size = control.header.cineon.bit_size = c.bits;
    return control;
}

void BM_Write(benchmark::State& state, Case c) {
    Vek_Image* image = frame(c);
    const Vek_ImageWriteControl control = control_for(c);
    const std::string path = path_of(c, "ours");
    vek_image_write(path.c_str(), c.file_format, image, &control); // the file's pages exist, as for the peers
    for (auto _ : state)
        if (!vek_image_write(path.c_str(), c.file_format, image, &control)) state.SkipWithError("write failed");
    vek_image_free(image);
    std::remove(path.c_str());
}

// The lower field, half the frame's rows, into the file holding the frame.
void BM_FieldMerge(benchmark::State& state, Case c) {
    Vek_Image* image = frame(c);
    const uint64_t stride = vek_image_min_stride(c.image_format, c.type, kWidth, 0);
    Vek_Image* field = vek_image_form_gen(nullptr, c.image_format, c.type, kHeight / 2, kWidth, uint32_t(stride), 1,
                                          nullptr, 0, nullptr, 0);
    for (uint32_t r = 0; r < kHeight / 2; ++r) std::memcpy(field->rows[r], image->rows[kHeight - 1 - 2 * r], stride);
    const Vek_ImageWriteControl control = control_for(c);
    Vek_ImageWriteControl lower = control;
    lower.single_field = 1;
    lower.upper_field = 0;
    const std::string path = path_of(c, "field");
    vek_image_write(path.c_str(), c.file_format, image, &control);
    for (auto _ : state)
        if (!vek_image_write(path.c_str(), c.file_format, field, &lower)) state.SkipWithError("field write failed");
    vek_image_free_va(image, field, nullptr);
    std::remove(path.c_str());
}

// Into the same image every time (`fresh` false), or into a new one freed again (true).
void read_ours(benchmark::State& state, Case c, bool fresh) {
    Vek_Image* image = frame(c);
    const Vek_ImageWriteControl control = control_for(c);
    const std::string path = path_of(c, "ours");
    vek_image_write(path.c_str(), c.file_format, image, &control);
    vek_image_free(image);
    Vek_Image* read = fresh ? nullptr : vek_image_read(path.c_str(), c.file_format, nullptr, nullptr, nullptr);
    for (auto _ : state) {
        read = vek_image_read(path.c_str(), c.file_format, read, nullptr, nullptr);
        if (!read) state.SkipWithError("read failed");
        if (fresh) {
            vek_image_free(read);
            read = nullptr;
        }
    }
    vek_image_free(read);
    std::remove(path.c_str());
}

void BM_Read(benchmark::State& state, Case c) { read_ours(state, c, false); }
void BM_ReadNew(benchmark::State& state, Case c) { read_ours(state, c, true); }

// The same picture as OpenCV holds it, BGR(A): its files then hold the same pixels as ours.
cv::Mat opencv_frame(const Case& c) {
    Vek_Image* image = frame(c);
    const int depth = c.type == VEK_TYPE_US ? CV_16U : c.type == VEK_TYPE_F ? CV_32F : CV_8U;
    const bool alpha = c.image_format == VEK_FORMAT_RGBA;
    cv::Mat rgb(int(kHeight), int(kWidth), CV_MAKETYPE(depth, alpha ? 4 : 3));
    for (uint32_t r = 0; r < kHeight; ++r) std::memcpy(rgb.ptr(int(r)), image->rows[r], rgb.cols * rgb.elemSize());
    vek_image_free(image);
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, alpha ? cv::COLOR_RGBA2BGRA : cv::COLOR_RGB2BGR);
    return bgr;
}

std::vector<int> opencv_settings(const Case& c) {
    if (c.file_format == VEK_PNG_FORMAT) return {cv::IMWRITE_PNG_STRATEGY, cv::IMWRITE_PNG_STRATEGY_HUFFMAN_ONLY};
    if (c.file_format == VEK_JPEG_FORMAT) return {cv::IMWRITE_JPEG_QUALITY, 75};
    if (c.file_format == VEK_TIFF_FORMAT) return {cv::IMWRITE_TIFF_COMPRESSION, 1};
    return {};
}

std::string opencv_path(const Case& c) {
    const char* extension = c.file_format == VEK_PNG_FORMAT    ? ".png"
                            : c.file_format == VEK_JPEG_FORMAT ? ".jpg"
                            : c.file_format == VEK_TIFF_FORMAT ? ".tif"
                                                               : ".ppm";
    return path_of(c, "opencv") + extension;
}

void BM_OpenCvWrite(benchmark::State& state, Case c) {
    const cv::Mat mat = opencv_frame(c);
    const std::string path = opencv_path(c);
    const std::vector<int> settings = opencv_settings(c);
    cv::imwrite(path, mat, settings);
    for (auto _ : state)
        if (!cv::imwrite(path, mat, settings)) state.SkipWithError("imwrite failed");
    std::remove(path.c_str());
}

void BM_OpenCvRead(benchmark::State& state, Case c) {
    const std::string path = opencv_path(c);
    cv::imwrite(path, opencv_frame(c), opencv_settings(c));
    for (auto _ : state) {
        cv::Mat mat = cv::imread(path, cv::IMREAD_UNCHANGED);
        if (mat.empty()) state.SkipWithError("imread failed");
        benchmark::DoNotOptimize(mat.data);
    }
    std::remove(path.c_str());
}

// OpenImageIO's names for the same files: the extension picks its format, the bits its sample size.
std::string oiio_path(const Case& c) {
    static const char* const kExtensions[] = {".png", ".pbm", ".pgm", ".ppm", ".tif",
                                              ".jpg", ".dpx", ".cin", ".sgi", ".tga"};
    return path_of(c, "oiio") + kExtensions[c.file_format];
}

OIIO::ImageSpec oiio_spec(const Case& c) {
    const int channels = c.image_format == VEK_FORMAT_RGBA ? 4 : 3;
    const OIIO::TypeDesc type = c.type == VEK_TYPE_UC ? OIIO::TypeDesc::UINT8
                                : c.type == VEK_TYPE_US ? OIIO::TypeDesc::UINT16
                                                        : OIIO::TypeDesc::FLOAT;
    OIIO::ImageSpec spec(int(kWidth), int(kHeight), channels, type);
    if (c.bits == 10) spec.attribute("oiio:BitsPerSample", 10);
    if (c.file_format == VEK_JPEG_FORMAT) spec.attribute("Compression", "jpeg:75");
    if (c.file_format == VEK_PNG_FORMAT) spec.attribute("png:compressionLevel", 1);
    if (c.file_format == VEK_TIFF_FORMAT) spec.attribute("compression", "none");
    return spec;
}

bool oiio_write(const Case& c, const std::string& path, const void* pixels) {
    auto out = OIIO::ImageOutput::create(path);
    const OIIO::ImageSpec spec = oiio_spec(c);
    return out && out->open(path, spec) && out->write_image(spec.format, pixels) && out->close();
}

void BM_OiioWrite(benchmark::State& state, Case c) {
    Vek_Image* image = frame(c);
    const std::string path = oiio_path(c);
    oiio_write(c, path, image->rows[0]);
    for (auto _ : state)
        if (!oiio_write(c, path, image->rows[0])) state.SkipWithError("OpenImageIO write failed");
    vek_image_free(image);
    std::remove(path.c_str());
}

void BM_OiioRead(benchmark::State& state, Case c) {
    Vek_Image* image = frame(c);
    // Cineon files OpenImageIO only reads: it gets ours.
    std::string path = oiio_path(c);
    if (c.file_format == VEK_CINEON_FORMAT) {
        const Vek_ImageWriteControl control = control_for(c);
        vek_image_write(path.c_str(), c.file_format, image, &control);
    } else if (!oiio_write(c, path, image->rows[0])) {
        state.SkipWithError("OpenImageIO write failed");
    }
    const OIIO::TypeDesc type = oiio_spec(c).format;
    for (auto _ : state) {
        auto in = OIIO::ImageInput::open(path);
        if (!in || !in->read_image(0, 0, 0, -1, type, image->rows[0])) state.SkipWithError("OpenImageIO read failed");
    }
    vek_image_free(image);
    std::remove(path.c_str());
}

// TIFF of JPEG strips, 16 rows a strip, YCbCr 4:2:0 at quality 75 (what tiffcp -c jpeg makes), read by ours (its own
// libjpeg decompression of each strip), OpenImageIO and OpenCV (both through libtiff's JPEG codec), each into RGB.
enum class JpegTiffReader { ours, oiio, opencv };

void BM_JpegTiffRead(benchmark::State& state, JpegTiffReader who) {
    const Case c{"tiff_jpeg_rgb", VEK_TIFF_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_UC, 0};
    Vek_Image* image = frame(c);
    const Vek_ImageWriteControl control = control_for(c);
    const std::string plain = path_of(c, "plain"), path = path_of(c, "jpeg");
    vek_image_write(plain.c_str(), c.file_format, image, &control);
    const std::string command = "tiffcp -c jpeg:75 -r 16 '" + plain + "' '" + path + "'";
    if (std::system(command.c_str()) != 0) state.SkipWithError("tiffcp failed");
    Vek_Image* read = nullptr;
    for (auto _ : state) {
        if (who == JpegTiffReader::ours) {
            read = vek_image_read(path.c_str(), c.file_format, read, nullptr, nullptr);
            if (!read) state.SkipWithError("read failed");
        } else if (who == JpegTiffReader::oiio) {
            auto in = OIIO::ImageInput::open(path);
            if (!in || !in->read_image(0, 0, 0, -1, OIIO::TypeDesc::UINT8, image->rows[0]))
                state.SkipWithError("OpenImageIO read failed");
        } else {
            cv::Mat mat = cv::imread(path, cv::IMREAD_UNCHANGED);
            if (mat.empty()) state.SkipWithError("imread failed");
            benchmark::DoNotOptimize(mat.data);
        }
    }
    vek_image_free(read);
    vek_image_free(image);
    std::remove(plain.c_str());
    std::remove(path.c_str());
}

BENCHMARK_CAPTURE(BM_JpegTiffRead, ours, JpegTiffReader::ours)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_JpegTiffRead, oiio, JpegTiffReader::oiio)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_JpegTiffRead, opencv, JpegTiffReader::opencv)->Unit(benchmark::kMillisecond);

// TIFF of Deflate strips as tiffcp makes them (strips of about 8 KB), with the horizontal predictor (8-bit and float
// RGB) and the floating-point one, read by ours (libtiff's decode, each strip's stream judged by its rows' sum
// against its check) and by libtiff's own whole-strip decode into one buffer: the ratio is the check's cost.
struct DeflateCase {
    const char* name;
    uint32_t type;
    const char* compression; // tiffcp's -c
};

const DeflateCase kDeflateCases[] = {
    {"tiff_deflate_rgb8_predictor2", VEK_TYPE_UC, "zip:2"},
    {"tiff_deflate_float_rgb_predictor2", VEK_TYPE_F, "zip:2"},
    {"tiff_deflate_float_rgb_predictor3", VEK_TYPE_F, "zip:3"},
};

bool libtiff_decode(const std::string& path, unsigned char* into, uint64_t bytes) {
    TIFF* tiff = TIFFOpen(path.c_str(), "rm");
    if (!tiff) return false;
    const tmsize_t strip = TIFFStripSize(tiff);
    uint64_t at = 0;
    for (uint32_t s = 0; s < TIFFNumberOfStrips(tiff) && at < bytes; ++s) {
        const tmsize_t got = TIFFReadEncodedStrip(tiff, s, into + at, std::min<tmsize_t>(strip, tmsize_t(bytes - at)));
        if (got < 0) break;
        at += uint64_t(got);
    }
    TIFFClose(tiff);
    return at == bytes;
}

void BM_DeflateTiffRead(benchmark::State& state, DeflateCase d, bool ours) {
    const Case c{d.name, VEK_TIFF_FORMAT, VEK_FORMAT_RGB, d.type, 0};
    Vek_Image* image = frame(c);
    const Vek_ImageWriteControl control = control_for(c);
    const std::string plain = path_of(c, "plain"), path = path_of(c, "deflate");
    vek_image_write(plain.c_str(), c.file_format, image, &control);
    const std::string command = "tiffcp -c " + std::string(d.compression) + " '" + plain + "' '" + path + "'";
    if (std::system(command.c_str()) != 0) state.SkipWithError("tiffcp failed");
    const uint64_t bytes = uint64_t(image->stride) * kHeight;
    Vek_Image* read = nullptr;
    for (auto _ : state) {
        if (ours) {
            read = vek_image_read(path.c_str(), c.file_format, read, nullptr, nullptr);
            if (!read) state.SkipWithError("read failed");
        } else if (!libtiff_decode(path, image->rows[0], bytes)) {
            state.SkipWithError("libtiff's decode failed");
        }
    }
    vek_image_free(read);
    vek_image_free(image);
    std::remove(plain.c_str());
    std::remove(path.c_str());
}

const bool kRegistered = [] {
    for (const DeflateCase& d : kDeflateCases) {
        benchmark::RegisterBenchmark((std::string("DeflateTiffRead/ours/") + d.name).c_str(), BM_DeflateTiffRead, d,
                                     true)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("DeflateTiffRead/libtiff/") + d.name).c_str(), BM_DeflateTiffRead, d,
                                     false)
            ->Unit(benchmark::kMillisecond);
    }
    for (const Case& c : kCases) {
        benchmark::RegisterBenchmark((std::string("Write/") + c.name).c_str(), BM_Write, c)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("Read/") + c.name).c_str(), BM_Read, c)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("ReadNew/") + c.name).c_str(), BM_ReadNew, c)
            ->Unit(benchmark::kMillisecond);
        if (vek_image_file_format_supports_fields(c.file_format))
            benchmark::RegisterBenchmark((std::string("FieldMerge/") + c.name).c_str(), BM_FieldMerge, c)
                ->Unit(benchmark::kMillisecond);
        if (c.file_format != VEK_CINEON_FORMAT)
            benchmark::RegisterBenchmark((std::string("OiioWrite/") + c.name).c_str(), BM_OiioWrite, c)
                ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("OiioRead/") + c.name).c_str(), BM_OiioRead, c)
            ->Unit(benchmark::kMillisecond);
        const bool peer = c.file_format == VEK_PNG_FORMAT || c.file_format == VEK_JPEG_FORMAT ||
                          c.file_format == VEK_TIFF_FORMAT || c.file_format == VEK_PPM_FORMAT;
        if (!peer) continue;
        benchmark::RegisterBenchmark((std::string("OpenCvWrite/") + c.name).c_str(), BM_OpenCvWrite, c)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("OpenCvRead/") + c.name).c_str(), BM_OpenCvRead, c)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace
