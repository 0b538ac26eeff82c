// Reads that cannot have the memory they need, whichever library ran short (the reader, libpng, zlib, libtiff): the
// picture or the no-memory verdict with VEK_ERR_NO_MEMORY, never a verdict of damage on a file that is whole.
#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <png.h>
#include <tiffio.h>

#include <cstdlib>

#include "io_test_support.h"
#include "memory_headroom.h"
#include "support/run_again.h"
#include "vekmath/common/vek_alloc.h"
#include "vekmath/image/io/read_verdict.h"

using namespace io_test;

namespace {

// The read forms of one file, with the format left to detection as a host leaves it.
struct ReadForm {
    const char* name;
    Vek_Image* (*read)(const std::string& path);
};

Vek_Image* read_by_path(const std::string& path) {
    return vek_image_read(path.c_str(), VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr);
}

Vek_Image* read_by_descriptor(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY);
    Vek_Image* read = vek_image_read_fd(fd, "the file", VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr);
    close(fd);
    return read;
}

Vek_Image* read_by_stream(const std::string& path) {
    FILE* stream = std::fopen(path.c_str(), "rb");
    Vek_Image* read = stream ? vek_image_read_stream(stream, VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr) : nullptr;
    if (stream) std::fclose(stream);
    return read;
}

constexpr ReadForm kPath{"by path", read_by_path}, kDescriptor{"by descriptor", read_by_descriptor},
    kStream{"by stream", read_by_stream};

bool same_picture(const Vek_Image* a, const Vek_Image* b) {
    if (!a || !b || a->format != b->format || a->type != b->type || a->width != b->width || a->height != b->height)
        return false;
    for (uint32_t r = 0; r < a->height; ++r)
        if (row_bytes(a, r) != row_bytes(b, r)) return false;
    return true;
}

// What a read short of memory may give: the picture, or a refusal as no memory, in the verdict and the trace.
enum Outcome { kPicture = 0, kNoMemory = 1, kOther = 2 };

Outcome outcome_of(Vek_Image* read, const Vek_Image* clean) {
    const bool picture = read && same_picture(read, clean);
    vek_image_free(read);
    if (picture) return kPicture;
    bool no_memory_code = false;
    for (const vek_test::TraceEntry& entry : vek_test::trace()) no_memory_code |= entry.code == VEK_ERR_NO_MEMORY;
    return !read && no_memory_code && vek_read_verdict_get()->kind == VEK_VERDICT_NO_MEMORY ? kNoMemory : kOther;
}

// A PNG file libpng writes (with zlib), so that the reader's libraries find their own kind of stream; libpng's
// default error handling would end the test on a write it cannot make.
void write_png(const std::string& path, const Vek_Image* image, bool interlaced) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, image->width, image->height, 8, PNG_COLOR_TYPE_RGB,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, image->rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// An LZW TIFF file of 8-bit RGB with the horizontal predictor, in strips of `rows_per_strip` rows.
void write_lzw_tiff(const std::string& path, const Vek_Image* image, uint32_t rows_per_strip) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, image->width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, image->height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tiff, TIFFTAG_PREDICTOR, 2);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
    for (uint32_t r = 0; r < image->height; ++r) ASSERT_GE(TIFFWriteScanline(tiff, image->rows[r], r, 0), 0);
    TIFFClose(tiff);
}

// Every allocation of the reader and of libpng and zlib beneath it fails in turn (they allocate through the
// library's allocator): each read gives the picture or no memory, plain and interlaced, by every form.
TEST(ReadNoMemory, EveryPngAllocationFailingInTurnIsNoMemory) {
    vek_test::TraceOn trace_on;
    vek_err_set_reporter(VEK_ERR_REPORTER_OFF);
    ScratchFolder folder;
    const std::string path = folder.file("picture.png");
    Vek_Image* image = random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, 47, 61, 9);
    for (const bool interlaced : {false, true})
        for (const ReadForm& form : {kPath, kDescriptor, kStream}) {
            SCOPED_TRACE(std::string(interlaced ? "interlaced, " : "") + form.name);
            write_png(path, image, interlaced);
            // Past the read's last allocation the pictures come one after another.
            int no_memory = 0, pictures_in_a_row = 0;
            for (int64_t countdown = 1; pictures_in_a_row < 3; ++countdown) {
                ASSERT_LT(countdown, 200) << "the read never succeeded";
                vek_err_flush_trace();
                vek_detail::set_allocation_failure(countdown);
                Vek_Image* read = form.read(path);
                vek_detail::set_allocation_failure(0);
                const Outcome got = outcome_of(read, image);
                EXPECT_NE(got, kOther) << "allocation " << countdown << ": verdict " << vek_read_verdict_get()->kind;
                no_memory += got == kNoMemory;
                pictures_in_a_row = got == kPicture ? pictures_in_a_row + 1 : 0;
            }
            EXPECT_GT(no_memory, 3); // libpng's structures and zlib's among them
        }
    vek_err_set_reporter(nullptr);
    vek_image_free(image);
}

constexpr const char* kStepVariable = "TERVO_READ_NO_MEMORY_STEP";
constexpr ReadForm kForms[] = {kPath, kDescriptor, kStream};

// One step of the sweep below, in a process started afresh for it (a heap of its own, as a host's first read has,
// not the free blocks earlier tests left): the environment names the form, the file and the headroom. Its exit
// status is the outcome; skipped where nothing names a step.
TEST(ReadNoMemory, HeadroomStep) {
    const char* step = std::getenv(kStepVariable);
    if (!step) GTEST_SKIP() << "a step of EveryHeadroomGivesThePictureOrNoMemory";
    unsigned form = 0;
    unsigned long long headroom = 0;
    char path[4096] = {};
    if (std::sscanf(step, "%u %llu %4095s", &form, &headroom, path) != 3 || form > 2) test_child::child_exit(4);
    vek_err_set_trace(1);
    vek_err_set_reporter(VEK_ERR_REPORTER_OFF);
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    mallopt(M_MMAP_THRESHOLD, 16 << 10);
    mallopt(M_TOP_PAD, 0);
    Vek_Image* clean = kForms[form].read(path);
    if (!clean) test_child::child_exit(3);
    malloc_trim(0);
    if (!limit_address_space(headroom)) test_child::child_exit(4);
    vek_err_flush_trace();
    test_child::child_exit(int(outcome_of(kForms[form].read(path), clean)));
}

// The outcome of a step in a process of its own: this test program run again for HeadroomStep alone.
int step_outcome(int form, uint64_t headroom, const std::string& path) {
    const std::string step = std::to_string(form) + " " + std::to_string(headroom) + " " + path;
    const pid_t child = test_child::run_again("ReadNoMemory.HeadroomStep", kStepVariable, step, true);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The address space is held to what the process has plus a headroom, swept from none to more than the read needs,
// so that memory runs out in every library of the read in turn (libtiff's own allocations go to malloc, past the
// library's allocator, and so do libjpeg's): the picture or no memory at every step. Blocks of 16 KiB and more are
// mapped on their own and the heap is trimmed after a clean read, so that the limit bites where the headroom says.
TEST(ReadNoMemory, EveryHeadroomGivesThePictureOrNoMemory) {
    if (!kAllocationsCanFail) GTEST_SKIP() << "the sanitizers' allocators end the process where malloc fails";
    QuietTiff quiet;
    ScratchFolder folder;
    const std::string png = folder.file("picture.png"), tiff = folder.file("picture.tif"),
                      ppm = folder.file("picture.ppm"), jpeg = folder.file("picture.jpg");
    Vek_Image* small = random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, 47, 61, 5);
    Vek_Image* large = random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, 600, 1000, 6);
    write_png(png, small, false);
    write_lzw_tiff(tiff, large, 200); // a frame of 1.8 MB, then libtiff's strip buffer of 0.6 MB
    // A frame of 1.8 MB, then libjpeg's buffer of every coefficient of a progressive file, 3.7 MB at 4:4:4.
    ASSERT_EQ(vek_image_write(ppm.c_str(), VEK_PPM_FORMAT, large, nullptr), 1);
    int status = -1;
    run("cjpeg -progressive -sample 1x1 '" + ppm + "' > '" + jpeg + "'", &status);
    ASSERT_EQ(status, 0) << "cjpeg (libjpeg-turbo-progs) is needed";
    const struct Case {
        const char* what;
        const std::string& path;
        int form; // in kForms
        uint64_t most; // the largest headroom, in bytes
    } kCases[] = {
        {"PNG", png, 0, 128 << 10},     {"PNG", png, 1, 128 << 10},
        {"PNG", png, 2, 128 << 10},     {"TIFF LZW", tiff, 0, 3 << 20},
        {"TIFF LZW", tiff, 1, 3 << 20}, {"progressive JPEG", jpeg, 0, 8 << 20},
        {"progressive JPEG", jpeg, 1, 8 << 20},
    };
    constexpr int kSteps = 16;
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.what) + ", " + kForms[c.form].name);
        int counts[3] = {};
        for (int step = 0; step <= kSteps; ++step) {
            const uint64_t headroom = c.most * uint64_t(step) / kSteps;
            const int status = step_outcome(c.form, headroom, c.path);
            ASSERT_GE(status, 0) << "headroom " << headroom << ": the read ended the process";
            ASSERT_LE(status, 2) << "headroom " << headroom << ": the step could not run (" << status << ")";
            EXPECT_NE(status, kOther) << "headroom " << headroom << ": neither the picture nor no memory";
            ++counts[status];
        }
        EXPECT_GT(counts[kNoMemory], 0) << "the limit never bit";
        EXPECT_GT(counts[kPicture], 0) << "the largest headroom is too small";
    }
    vek_image_free_va(small, large, nullptr);
}

} // namespace
