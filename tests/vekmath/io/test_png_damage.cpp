// PNG image data judged as zlib judges it: a stream zlib refuses (a flipped byte, a spoilt or missing check, data
// cut or left after it, more or fewer bytes than the rows) is refused as damaged whichever IDAT chunks hold it, and
// any other reads its pixels; an ancillary chunk with a bad CRC is dropped with a harmless note.
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <functional>

#include "io_test_support.h"
#include "vekmath/image/io/png_io.h"
#include "vekmath/image/io/read_notes.h"
#include "vekmath/image/io/read_verdict.h"

using namespace io_test;

namespace {

// A grey 8-bit picture and what its stream inflates to: each stored row (of each Adam7 pass, when interlaced)
// after filter byte 0. The interlaced ones are of a single value, so that they are the same read pass by pass.
struct Picture {
    const char* name;
    uint32_t width, height;
    bool interlaced;
    Bytes rows;   // the stream's content
    Bytes pixels; // the picture, row after row
};

Picture plain_picture() {
    Picture p{"plain", 16, 16, false, {}, {}};
    for (uint32_t y = 0; y < p.height; ++y) {
        p.rows.push_back(0);
        for (uint32_t x = 0; x < p.width; ++x) {
            p.rows.push_back(uint8_t(x * 16 + y));
            p.pixels.push_back(uint8_t(x * 16 + y));
        }
    }
    return p;
}

// A picture of `width` x `height` too small for some passes leaves them out of the stream.
Picture interlaced_picture(const char* name, uint32_t width, uint32_t height) {
    static const uint32_t kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                           {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    Picture p{name, width, height, true, {}, Bytes(size_t(width) * height, 0x5A)};
    for (const auto& pass : kPasses) {
        if (p.width <= pass[0] || p.height <= pass[1]) continue;
        const uint32_t columns = (p.width - pass[0] + pass[2] - 1) / pass[2];
        for (uint32_t y = pass[1]; y < p.height; y += pass[3]) {
            p.rows.push_back(0);
            p.rows.insert(p.rows.end(), columns, 0x5A);
        }
    }
    return p;
}

// A zlib stream of `bytes` at `level` (0: stored blocks).
Bytes zlib_stream(const Bytes& bytes, int level) {
    uLongf size = compressBound(uLong(bytes.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, bytes.data(), uLong(bytes.size()), level), Z_OK);
    out.resize(size);
    return out;
}

// zlib's verdict on the image data: one zlib stream, nothing after it, that inflates to exactly `rows.size()` bytes.
// Where it holds, `inflated` is what it gave.
bool zlib_takes(const Bytes& data, const Bytes& rows, Bytes* inflated) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    inflated->assign(rows.size() + 64, 0);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = inflated->data();
    z.avail_out = uInt(inflated->size());
    const int result = inflate(&z, Z_FINISH);
    const bool takes = result == Z_STREAM_END && z.avail_in == 0 && z.total_out == rows.size();
    inflated->resize(z.total_out);
    inflateEnd(&z);
    return takes;
}

// `data` in IDAT chunks cut at `cuts` (offsets past its end leave an empty last chunk, which PNG allows).
Bytes png_with_idats(const Picture& p, const Bytes& data, std::vector<size_t> cuts) {
    std::vector<PngChunk> chunks{png_header(p.width, p.height, 8, 0, p.interlaced)};
    size_t from = 0;
    cuts.push_back(data.size());
    for (size_t cut : cuts) {
        cut = std::min(cut, data.size());
        chunks.push_back({"IDAT", Bytes(data.begin() + std::ptrdiff_t(from), data.begin() + std::ptrdiff_t(cut))});
        from = cut;
    }
    chunks.push_back({"IEND", {}});
    return png_file(chunks);
}

// Reads `file` through a pipe: a stream that cannot be read again. The files here fit in the pipe's buffer.
Vek_Image* read_through_pipe(const Bytes& file) {
    int ends[2];
    if (pipe(ends) != 0) return nullptr;
    const bool written = write(ends[1], file.data(), file.size()) == ssize_t(file.size());
    close(ends[1]);
    FILE* stream = fdopen(ends[0], "rb");
    if (!stream) close(ends[0]);
    if (!written || !stream) {
        ADD_FAILURE() << "no pipe";
        if (stream) std::fclose(stream);
        return nullptr;
    }
    Vek_Image* image = vek_read_png_image_stream(stream, nullptr, nullptr, nullptr);
    std::fclose(stream);
    return image;
}

Bytes flipped(Bytes b, size_t at, uint8_t mask) {
    b[at] ^= mask;
    return b;
}

Bytes cut_to(Bytes b, size_t size) {
    b.resize(size);
    return b;
}

// Every way of spoiling a stream, in every split of its IDAT chunks, stored and deflated, plain and interlaced,
// read in place (png_read_image), flipped (row by row) and through a pipe: refused as damaged exactly where zlib
// refuses the chunks' data put together, otherwise read pixel for pixel. The stream's check in a chunk of its own
// after the rows came as libpng's warning and read as success with the changed pixel (in the data's chunk it was
// refused); libpng 1.6 reads the stream one piece past the rows and no further, so that a check spread over small
// chunks, a stream cut there and data in an IDAT chunk after the stream read without a word.
TEST(PngDamage, ImageDataIsRefusedExactlyWhereZlibRefusesIt) {
    vek_test::TraceOn trace_on;
    using Spoil = std::function<Bytes(const Bytes& stream, const Picture& p, int level)>;
    const struct {
        const char* name;
        Spoil spoil;
    } kStreams[] = {
        {"whole", [](const Bytes& s, const Picture&, int) { return s; }},
        {"a byte of the last row flipped",
         [](const Bytes& s, const Picture&, int) { return flipped(s, s.size() - 6, 0x10); }},
        {"a byte amid the stream flipped",
         [](const Bytes& s, const Picture&, int) { return flipped(s, s.size() / 2, 0x10); }},
        {"a byte of the check flipped",
         [](const Bytes& s, const Picture&, int) { return flipped(s, s.size() - 1, 0x01); }},
        {"the check cut off", [](const Bytes& s, const Picture&, int) { return cut_to(s, s.size() - 4); }},
        {"half the check cut off", [](const Bytes& s, const Picture&, int) { return cut_to(s, s.size() - 2); }},
        {"cut in half", [](const Bytes& s, const Picture&, int) { return cut_to(s, s.size() / 2); }},
        {"3 bytes after the stream", [](const Bytes& s, const Picture&, int) { return concat(s, {1, 2, 3}); }},
        {"a stream of a row more",
         [](const Bytes&, const Picture& p, int level) { return zlib_stream(concat(p.rows, Bytes(8, 7)), level); }},
        {"a stream 3 bytes short",
         [](const Bytes&, const Picture& p, int level) {
             return zlib_stream(cut_to(p.rows, p.rows.size() - 3), level);
         }},
    };
    // Offsets of the cuts between IDAT chunks, given the spoilt data's size and the whole stream's.
    using Cuts = std::function<std::vector<size_t>(size_t size, size_t stream)>;
    const struct {
        const char* name;
        Cuts cuts;
    } kSplits[] = {
        {"one IDAT", [](size_t, size_t) { return std::vector<size_t>{}; }},
        {"the zlib header apart", [](size_t, size_t) { return std::vector<size_t>{2}; }},
        {"halves", [](size_t n, size_t) { return std::vector<size_t>{n / 2}; }},
        {"the last 4 bytes apart", [](size_t n, size_t) { return std::vector<size_t>{n - 4}; }},
        {"the last 2 bytes apart", [](size_t n, size_t) { return std::vector<size_t>{n - 2}; }},
        {"the last 5, 4 and 2 bytes apart", [](size_t n, size_t) { return std::vector<size_t>{n - 5, n - 4, n - 2}; }},
        {"the whole stream's bytes, then the rest", [](size_t, size_t s) { return std::vector<size_t>{s}; }},
        {"an empty IDAT after", [](size_t n, size_t) { return std::vector<size_t>{n}; }},
        {"a byte an IDAT",
         [](size_t n, size_t) {
             std::vector<size_t> cuts;
             for (size_t k = 1; k < n; ++k) cuts.push_back(k);
             return cuts;
         }},
    };
    int refused = 0, read = 0;
    for (const Picture& picture :
         {plain_picture(), interlaced_picture("interlaced", 13, 11), interlaced_picture("interlaced 3 x 2", 3, 2)}) {
        for (const int level : {0, 9}) {
            const Bytes stream = zlib_stream(picture.rows, level);
            for (const auto& spoilt : kStreams) {
                const Bytes data = spoilt.spoil(stream, picture, level);
                Bytes inflated;
                const bool takes = zlib_takes(data, picture.rows, &inflated);
                if (takes) {
                    ASSERT_EQ(inflated, picture.rows) << spoilt.name;
                }
                for (const auto& split : kSplits) {
                    const Bytes file = png_with_idats(picture, data, split.cuts(data.size(), stream.size()));
                    for (const int way : {0, 1, 2}) {
                        const bool flip = way == 1;
                        SCOPED_TRACE(testing::Message() << picture.name << ", level " << level << ", " << spoilt.name
                                                        << ", " << split.name
                                                        << (way == 0 ? "" : flip ? ", flipped" : ", through a pipe"));
                        const Vek_ImageReadControl control = read_control(flip);
                        Vek_Image* image =
                            way == 2 ? read_through_pipe(file) : read_from_bytes(file, VEK_PNG_FORMAT, &control);
                        EXPECT_EQ(image != nullptr, takes);
                        if (!image) {
                            ++refused;
                            EXPECT_EQ(vek_read_verdict_get()->kind, VEK_VERDICT_DAMAGED);
                            vek_err_flush_trace();
                            continue;
                        }
                        ++read;
                        EXPECT_EQ(vek_read_notes_get()->count, 0u) << vek_read_notes_get()->notes[0].text;
                        for (uint32_t y = 0; y < picture.height; ++y) {
                            const uint32_t from = flip ? picture.height - 1 - y : y;
                            const auto row = picture.pixels.begin() + std::ptrdiff_t(from * picture.width);
                            EXPECT_EQ(row_bytes(image, y), Bytes(row, row + picture.width)) << "row " << y;
                        }
                        vek_image_free(image);
                    }
                }
            }
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(read, 0);
}

// An ancillary chunk with a bad CRC is dropped with a harmless note, as libpng drops it, and its meaning with it:
// a palette's transparency with a bad CRC reads as RGB. A note on a chunk after the image data is no note on the
// pixels.
TEST(PngDamage, AncillaryChunksWithABadCrcAreDroppedHarmlessly) {
    vek_test::TraceOn trace_on;
    const Bytes palette = {0, 0, 0, 200, 100, 50, 10, 20, 30};
    const Bytes indices = {0, 0, 1, 2, 1, 0, 2, 1, 0, 0};
    const Bytes stream = zlib_stream(indices, 9);
    const struct {
        const char* name;
        bool trns_crc_bad, text_crc_bad;
        uint32_t format;
        uint64_t notes;
    } kCases[] = {
        {"whole", false, false, VEK_FORMAT_RGBA, 0},
        {"tRNS with a bad CRC", true, false, VEK_FORMAT_RGB, 1},
        {"tEXt after the image data with a bad CRC", false, true, VEK_FORMAT_RGBA, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const Bytes file = png_file({png_header(4, 2, 8, 3, false),
                                     {"PLTE", palette},
                                     {"tRNS", {0, 128}, c.trns_crc_bad},
                                     {"IDAT", stream},
                                     {"tEXt", text_bytes(std::string("Comment\0x", 9)), c.text_crc_bad},
                                     {"IEND", {}}});
        Vek_Image* image = read_from_bytes(file, VEK_PNG_FORMAT);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->format, c.format);
        const Vek_ReadNotes& notes = *vek_read_notes_get();
        ASSERT_EQ(notes.count, c.notes);
        EXPECT_EQ(notes.damaging, 0u);
        if (c.notes) {
            EXPECT_EQ(notes.notes[0].source, VEK_NOTE_LIBPNG);
            EXPECT_EQ(notes.notes[0].in_pixel_data, 0);
            EXPECT_EQ(notes.notes[0].meaning, VEK_NOTE_HARMLESS);
            EXPECT_NE(std::string(notes.notes[0].text).find("CRC error"), std::string::npos) << notes.notes[0].text;
        }
        const uint32_t channels = c.format == VEK_FORMAT_RGBA ? 4 : 3;
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 4; ++x) {
                const uint8_t index = indices[y * 5 + 1 + x];
                const unsigned char* pixel = image->rows[y] + x * channels;
                EXPECT_EQ(Bytes(pixel, pixel + 3), Bytes(palette.begin() + index * 3, palette.begin() + index * 3 + 3));
                if (channels == 4) {
                    EXPECT_EQ(pixel[3], index == 0 ? 0 : index == 1 ? 128 : 255) << x << "," << y;
                }
            }
        vek_image_free(image);
    }
}

} // namespace
