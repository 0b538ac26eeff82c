// Byte for byte: our writers against an independent numpy transcription of each fully specified layout
// (tools/image_file_layouts.py), and our readers on its files.
#include "io_test_support.h"

using namespace io_test;

namespace {

// `kind` is the name the script knows the format by. `bits` is the sample size in the file, which
// can be smaller than in memory: 10-bit samples come from 16-bit images.
struct Layout {
    const char* kind;
    uint32_t file_format, image_format, bits;
};

// The DPX record holding what a write without a control writes, so the byte order and bit size can be chosen.
void as_without_control(Vek_DPXHeader* h, uint32_t bits) {
    std::memcpy(h->version, "V1.0", 4);
    h->bit_size = bits;
    h->aspect_ratio[0] = h->aspect_ratio[1] = 1;
    h->sequence_length = h->held_count = 1;
    h->frame_rate = 24.0f;
    h->shutter_angle = 25.0f;
    h->horizontal_sample_rate = h->vertical_sample_rate = 1.0f;
    h->temporal_sample_rate = 30.0f;
    h->gamma = h->black_gain = h->white_level = 1.0f;
    h->integration_time = 0.01f;
}

// Both 10 and 16 bits fall through to unsigned shorts, so the type alone does not tell which of
// the two a file should hold.
uint32_t type_of(uint32_t bits) {
    return bits == 1 ? VEK_TYPE_B : bits == 8 ? VEK_TYPE_UC : bits == 32 ? VEK_TYPE_F : VEK_TYPE_US;
}

// Works in two passes: the first writes our files and collects one job line for each, then the
// script runs once over all the jobs, and the last loop compares the bytes and reads the script's
// files back.
TEST(ImageFileLayouts, OurBytesAreTheTranscriptions) {
    const Layout layouts[] = {
        {"ppm", VEK_PPM_FORMAT, VEK_FORMAT_RGB, 8},     {"pgm", VEK_PGM_FORMAT, VEK_FORMAT_GL, 8},
        {"pgm", VEK_PGM_FORMAT, VEK_FORMAT_GL, 1},      {"pbm", VEK_PBM_FORMAT, VEK_FORMAT_GL, 1},
        {"tga", VEK_TARGA_FORMAT, VEK_FORMAT_RGB, 8},   {"tga", VEK_TARGA_FORMAT, VEK_FORMAT_RGBA, 8},
        {"sgi", VEK_SGI_FORMAT, VEK_FORMAT_GL, 8},      {"sgi", VEK_SGI_FORMAT, VEK_FORMAT_RGB, 16},
        {"sgi", VEK_SGI_FORMAT, VEK_FORMAT_RGBA, 8},    {"dpx", VEK_DPX_FORMAT, VEK_FORMAT_GL, 1},
        {"dpx", VEK_DPX_FORMAT, VEK_FORMAT_GL, 8},     {"dpx", VEK_DPX_FORMAT, VEK_FORMAT_RGB, 8},
        {"dpx", VEK_DPX_FORMAT, VEK_FORMAT_RGBA, 8},   {"dpx", VEK_DPX_FORMAT, VEK_FORMAT_RGB, 10},
        {"dpx", VEK_DPX_FORMAT, VEK_FORMAT_RGBA, 10},  {"dpx", VEK_DPX_FORMAT, VEK_FORMAT_GL, 16},
        {"dpx", VEK_DPX_FORMAT, VEK_FORMAT_RGB, 16},   {"dpx", VEK_DPX_FORMAT, VEK_FORMAT_RGBA, 32},
        {"cin", VEK_CINEON_FORMAT, VEK_FORMAT_GL, 8},   {"cin", VEK_CINEON_FORMAT, VEK_FORMAT_RGB, 8},
        {"cin", VEK_CINEON_FORMAT, VEK_FORMAT_RGB, 10}, {"cin", VEK_CINEON_FORMAT, VEK_FORMAT_RGBA, 10},
    };
    ScratchFolder folder;
    const std::string script = std::string(TERVO_SOURCE_DIR) + "/tools/image_file_layouts.py";
    struct Written {
        std::string what, ours, theirs;
        uint32_t file_format;
        Vek_Image* image;
    };
    // Each entry keeps its image alive until the last loop, which compares it with what was read
    // and then frees it.
    std::vector<Written> files;
    std::string jobs;
    for (const Layout& l : layouts)
        for (uint32_t width = 1; width <= 7; ++width)
            for (int reverse : {0, 1}) {
                // Only DPX and Cineon are written in both byte orders, so their layouts give 14
                // files each and the others 7.
                const bool orders = l.file_format == VEK_DPX_FORMAT || l.file_format == VEK_CINEON_FORMAT;
                if (reverse && !orders) continue;
                const std::string what = std::string(l.kind) + " " + std::to_string(l.image_format) + " " +
                                         std::to_string(l.bits) + " bits, width " + std::to_string(width) +
                                         (reverse ? ", reversed" : "");
                // The count of finished files serves as a unique name, since each pass ends by
                // adding one entry.
                const std::string stem = folder.file(std::to_string(files.size()));
                Vek_Image* image = random_image(l.image_format, type_of(l.bits), 3, width, width * 7 + l.bits);
                // The file keeps the top 10 of 16 bits, so the low six are cleared first, 0x12FF
                // becoming 0x12C0; otherwise the image read back could not equal this one.
                if (l.bits == 10)
                    for (uint32_t r = 0; r < 3; ++r)
                        for (uint32_t k = 0; k < image->stride / 2; ++k)
                            reinterpret_cast<uint16_t*>(image->rows[r])[k] &= 0xFFC0;
                if (l.bits == 32) // finite floats, so nothing depends on NaN patterns
                    for (uint32_t r = 0; r < 3; ++r)
                        for (uint32_t k = 0; k < image->stride / 4; ++k)
                            reinterpret_cast<float*>(image->rows[r])[k] = float(r * 100 + k) / 7.0f;
                // Taken after the adjustments above, so that the script and our writer start from
                // the same pixels.
                Bytes rows;
                for (uint32_t r = 0; r < 3; ++r)
                    rows = concat(rows, Bytes(image->rows[r], image->rows[r] + image->stride));
                write_bytes(stem + ".raw", rows);
                Vek_ImageWriteControl control = write_control(image, 0);
                control.reverse_bytes = reverse;
                // The header has to state the bit size, because an unsigned short image may be
                // meant for 10 or 16 bits.
                if (l.file_format == VEK_DPX_FORMAT) as_without_control(&control.header.dpx, l.bits);
                ASSERT_EQ(vek_image_write((stem + ".ours").c_str(), l.file_format, image, &control), 1) << what;
                const uint32_t channels = l.image_format == VEK_FORMAT_GL    ? 1
                                          : l.image_format == VEK_FORMAT_RGB ? 3
                                                                             : 4;
                // For example, a reversed 10-bit RGB Cineon file of width 5 gives "cin 3 10 1 5
                // 3", then the raw input path and the output path.
                jobs += std::string(l.kind) + " " + std::to_string(channels) + " " + std::to_string(l.bits) + " " +
                        std::to_string(reverse) + " " + std::to_string(width) + " 3 " + stem + ".raw " + stem +
                        ".theirs\n";
                files.push_back({what, stem + ".ours", stem + ".theirs", l.file_format, image});
            }
    // One interpreter for every file: starting numpy is the slow part.
    write_bytes(folder.file("jobs"), text_bytes(jobs));
    int status = -1;
    const std::string output =
        run("/usr/bin/python3 '" + script + "' --batch '" + folder.file("jobs") + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << output;
    for (const Written& w : files) {
        SCOPED_TRACE(w.what);
        const Bytes ours = read_bytes(w.ours);
        // Two empty results would compare equal, so that case is ruled out first.
        EXPECT_FALSE(ours.empty());
        EXPECT_EQ(ours, read_bytes(w.theirs));
        // Reads the script's file rather than ours, so a mistake shared by our writer and reader
        // cannot hide. No control is passed, so the reader has to find the byte order from the
        // file.
        Vek_Image* read = vek_image_read(w.theirs.c_str(), w.file_format, nullptr, nullptr, nullptr);
        expect_same(read, w.image);
        vek_image_free_va(read, w.image, nullptr);
    }
}

} // namespace
