// BigTIFF: read as its classic twin; written only where a classic file could not hold the frame, as libtiff
// writes it.
#include <tiffio.h>

#include "io_test_support.h"
#include "vekmath/image/io/tiff_io.h"
#include "vekmath/image/io/tiff_layout.h"

using namespace io_test;

namespace {

// A file that keeps no bytes, only its length: libtiff writes gigabytes into it in no time.
struct Sink {
    uint64_t at = 0, size = 0;
    static tmsize_t read(thandle_t, void*, tmsize_t) { return 0; }
    static tmsize_t write(thandle_t sink, void*, tmsize_t count) {
        Sink* s = static_cast<Sink*>(sink);
        s->at += uint64_t(count);
        s->size = std::max(s->size, s->at);
        return count;
    }
    static toff_t seek(thandle_t sink, toff_t offset, int whence) {
        Sink* s = static_cast<Sink*>(sink);
        s->at = whence == SEEK_SET ? offset : whence == SEEK_CUR ? s->at + offset : s->size + offset;
        return s->at;
    }
    static int close(thandle_t) { return 0; }
    static toff_t size_of(thandle_t sink) { return static_cast<Sink*>(sink)->size; }
    static int map(thandle_t, void**, toff_t*) { return 0; }
    static void unmap(thandle_t, void*, toff_t) {}
};

// Whether libtiff writes a classic file of `height` rows of one pixel, with the tags the writer sets.
bool libtiff_writes_classic(uint32_t height, uint16_t samples, uint16_t bits) {
    static const Bytes zeros(size_t(1) << 24);
    Sink sink;
    TIFF* tiff = TIFFClientOpen("sink", "w", &sink, Sink::read, Sink::write, Sink::seek, Sink::close, Sink::size_of,
                                Sink::map, Sink::unmap);
    if (!tiff) return false;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 1);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, samples < 3 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    const uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
    if (samples == 2 || samples == 4) TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &alpha);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, bits == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    if (bits == 32) {
        TIFFSetField(tiff, TIFFTAG_MINSAMPLEVALUE, uint16_t(0));
        TIFFSetField(tiff, TIFFTAG_MAXSAMPLEVALUE, uint16_t(1));
    }
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
    bool written = true;
    for (uint64_t left = uint64_t(height) * samples * bits / 8; left > 0 && written;) {
        const uint64_t count = std::min<uint64_t>(left, zeros.size());
        written = TIFFWriteRawStrip(tiff, 0, const_cast<unsigned char*>(zeros.data()), tmsize_t(count)) ==
                  tmsize_t(count);
        left -= count;
    }
    written = written && TIFFFlush(tiff);
    TIFFClose(tiff);
    return written && sink.size == vek_tiff_layout::classic_file_bytes(uint64_t(height) * samples * bits / 8,
                                                                       samples, bits);
}

} // namespace

// The writer's classic files are as long as the layout says, for every format and type; the largest one the
// layout lets stay classic is the largest libtiff writes, one row more being refused. So 16384 x 16383 float
// RGBA (4 GiB less 256 KiB of pixels) is a classic file.
TEST(BigTiff, ClassicFilesAsLargeAsLibtiffWritesThem) {
    QuietTiff quiet;
    ScratchFolder folder;
    const std::string path = folder.file("small.tif");
    for (uint32_t format : {VEK_FORMAT_GL, VEK_FORMAT_GLA, VEK_FORMAT_RGB, VEK_FORMAT_RGBA})
        for (uint32_t type : {VEK_TYPE_UC, VEK_TYPE_US, VEK_TYPE_F})
            for (uint32_t width : {5u, 6u}) {
                Vek_Image* image = random_image(format, type, 3, width, 1);
                ASSERT_EQ(vek_write_tiff_image(path.c_str(), image, nullptr), 1);
                const uint16_t samples = uint16_t(format == VEK_FORMAT_GL ? 1 : format == VEK_FORMAT_GLA ? 2
                                                  : format == VEK_FORMAT_RGB ? 3 : 4);
                const uint16_t bits = uint16_t(vek_image_pixel_size(format, type) / samples * 8);
                const Bytes file = read_bytes(path);
                EXPECT_EQ(file[2], 42) << format << " " << type;
                EXPECT_EQ(file.size(), vek_tiff_layout::classic_file_bytes(uint64_t(width) * 3 *
                                                                               vek_image_pixel_size(format, type),
                                                                           samples, bits))
                    << format << " " << type << " " << width;
                vek_image_free(image);
            }
    const struct {
        uint16_t samples, bits;
    } kKinds[] = {{1, 8}, {3, 16}, {4, 32}};
    for (const auto& k : kKinds) {
        SCOPED_TRACE(std::to_string(k.samples) + " samples of " + std::to_string(k.bits) + " bits");
        const uint64_t row = uint64_t(k.samples) * k.bits / 8;
        uint32_t largest = uint32_t(UINT32_MAX / row);
        while (!vek_tiff_layout::classic_file_holds(uint64_t(largest) * row, k.samples, k.bits)) --largest;
        EXPECT_TRUE(libtiff_writes_classic(largest, k.samples, k.bits)) << largest;
        EXPECT_FALSE(libtiff_writes_classic(largest + 1, k.samples, k.bits)) << largest + 1;
    }
    EXPECT_TRUE(vek_tiff_layout::classic_file_holds(uint64_t(16384) * 16383 * 16, 4, 32));
    EXPECT_FALSE(vek_tiff_layout::classic_file_holds(uint64_t(16384) * 16384 * 16, 4, 32));
}

// BigTIFF (version 43, 64-bit offsets), as tiffcp -8 writes it in either byte order, is recognised and reads as
// its classic twin; a header of version 43 with another offset size is no TIFF file.
TEST(BigTiff, ReadsAsItsClassicTwin) {
    QuietTiff quiet;
    ScratchFolder folder;
    const std::string dir = folder.file("");
    int status = -1;
    run("cd '" + dir + "' && convert-im6.q16 -size 37x23 gradient:red-blue -depth 8 -compress None classic.tif && "
        "tiffcp -8 -B classic.tif big-mm.tif && tiffcp -8 -L -c lzw classic.tif big-ii.tif && "
        "tiffcp -8 -p separate classic.tif big-separate.tif",
        &status);
    ASSERT_EQ(status, 0);
    Vek_Image* classic = vek_image_read((dir + "classic.tif").c_str(), VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr);
    ASSERT_NE(classic, nullptr);
    for (const char* name : {"big-mm.tif", "big-ii.tif", "big-separate.tif"}) {
        SCOPED_TRACE(name);
        const std::string path = dir + name;
        EXPECT_EQ(vek_image_detect_file_format(path.c_str()), VEK_TIFF_FORMAT);
        Vek_Image* big = vek_image_read(path.c_str(), VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr);
        expect_same(big, classic);
        vek_image_free(big);
    }
    vek_image_free(classic);
    const unsigned char kHeaders[][8] = {{'I', 'I', 0x2B, 0, 8, 0, 0, 0}, {'M', 'M', 0, 0x2B, 0, 8, 0, 0},
                                         {'I', 'I', 0x2B, 0, 4, 0, 0, 0}, {'M', 'M', 0, 0x2B, 0, 8, 0, 1}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(vek_tiff_magic_test(kHeaders[k], 8), k < 2) << k;
        EXPECT_EQ(vek_tiff_magic_test(kHeaders[k], 7), 0) << k;
    }
}
