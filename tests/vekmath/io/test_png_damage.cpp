// PNG image data judged as zlib judges it: a stream zlib refuses (a flipped byte, a spoilt or missing check, data
// cut, fewer bytes than the rows) is refused as damaged whichever IDAT chunks hold it, surplus after a verified
// stream reads with a harmless note, and any other reads its pixels; an ancillary chunk with a bad CRC is dropped
// with a harmless note.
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

// Where the IDAT chunks are cut from the image data, and before which of them (counted from 0) a tEXt chunk stands,
// ending the run of IDAT chunks.
struct Layout {
    Layout(std::vector<size_t> at, size_t text = SIZE_MAX) : cuts(std::move(at)), text_before(text) {}
    std::vector<size_t> cuts;
    size_t text_before;
};

// The data of each IDAT chunk: `data` cut at the layout's cuts (offsets past its end leave an empty last chunk,
// which PNG allows).
std::vector<Bytes> idat_pieces(const Bytes& data, std::vector<size_t> cuts) {
    std::vector<Bytes> pieces;
    size_t from = 0;
    cuts.push_back(data.size());
    for (size_t cut : cuts) {
        cut = std::max(from, std::min(cut, data.size()));
        pieces.emplace_back(data.begin() + std::ptrdiff_t(from), data.begin() + std::ptrdiff_t(cut));
        from = cut;
    }
    return pieces;
}

Bytes png_with_idats(const Picture& p, const std::vector<Bytes>& pieces, size_t text_before) {
    std::vector<PngChunk> chunks{png_header(p.width, p.height, 8, 0, p.interlaced)};
    for (size_t k = 0; k < pieces.size(); ++k) {
        if (k == text_before) chunks.push_back({"tEXt", text_bytes(std::string("Comment\0between", 15))});
        chunks.push_back({"IDAT", pieces[k]});
    }
    chunks.push_back({"IEND", {}});
    return png_file(chunks);
}

// zlib's verdict on the image data, as Python's zlib.decompressobj gives it: the data of the run of IDAT chunks
// before any other chunk must be one zlib stream that ends (its check verified) and inflates to at least the rows.
// What follows its end, there and in later IDAT chunks, and what it inflates to past the rows are surplus.
struct ZlibVerdict {
    bool takes = false;
    Bytes inflated;
    uint64_t bytes_after = 0, bytes_after_run = 0, inflated_past = 0;
};

ZlibVerdict zlib_verdict(const std::vector<Bytes>& pieces, size_t text_before, size_t rows) {
    Bytes run, later;
    for (size_t k = 0; k < pieces.size(); ++k) {
        Bytes& into = k < text_before ? run : later;
        into.insert(into.end(), pieces[k].begin(), pieces[k].end());
    }
    ZlibVerdict v;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return v;
    v.inflated.assign(rows + 4096, 0);
    z.next_in = run.data();
    z.avail_in = uInt(run.size());
    z.next_out = v.inflated.data();
    z.avail_out = uInt(v.inflated.size());
    const bool ended = inflate(&z, Z_FINISH) == Z_STREAM_END;
    v.inflated.resize(z.total_out);
    v.takes = ended && z.total_out >= rows;
    if (v.takes) {
        v.bytes_after_run = later.size();
        v.bytes_after = z.avail_in + later.size();
        v.inflated_past = z.total_out - rows;
    }
    inflateEnd(&z);
    return v;
}

// Reads `file` through a pipe: a stream that cannot be read again, its format named or detected. The files here fit
// in the pipe's buffer.
Vek_Image* read_through_pipe(const Bytes& file, bool detect) {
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
    Vek_Image* image = detect ? vek_image_read_stream(stream, VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr)
                              : vek_read_png_image_stream(stream, nullptr, nullptr, nullptr);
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

// Every way of spoiling a stream, in every split of its IDAT chunks (a tEXt chunk among them in two), stored and
// deflated, plain and interlaced, read in place (png_read_image), flipped (row by row) and through a pipe with the
// format named and detected: refused as damaged exactly where zlib refuses the data of the run of IDAT chunks, and
// otherwise read pixel for pixel, with a harmless note naming whatever follows the verified stream. libpng 1.6 reads
// the stream one piece past the rows and no further, and passes over IDAT chunks after other chunks without a word:
// a check spread over small chunks, a stream cut there, and data in an IDAT chunk after the stream or after a tEXt
// chunk are caught only by the stream check, on every path alike.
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
        {"3 bytes after a stream whose check is flipped",
         [](const Bytes& s, const Picture&, int) { return concat(flipped(s, s.size() - 1, 0x01), {1, 2, 3}); }},
        {"a stream of a row more",
         [](const Bytes&, const Picture& p, int level) { return zlib_stream(concat(p.rows, Bytes(8, 7)), level); }},
        {"a stream 3 bytes short",
         [](const Bytes&, const Picture& p, int level) {
             return zlib_stream(cut_to(p.rows, p.rows.size() - 3), level);
         }},
    };
    // The IDAT chunks, given the spoilt data's size and the whole stream's.
    using Split = std::function<Layout(size_t size, size_t stream)>;
    const struct {
        const char* name;
        Split layout;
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
        {"the whole stream's bytes, a tEXt chunk, then the rest",
         [](size_t, size_t s) { return Layout({s}, 1); }},
        {"the last 4 bytes after a tEXt chunk", [](size_t n, size_t) { return Layout({n - 4}, 1); }},
    };
    static const char* const kWays[] = {"", ", flipped", ", through a pipe", ", through a pipe, detected"};
    int refused = 0, read = 0, surplus = 0;
    for (const Picture& picture :
         {plain_picture(), interlaced_picture("interlaced", 13, 11), interlaced_picture("interlaced 3 x 2", 3, 2)}) {
        for (const int level : {0, 9}) {
            const Bytes stream = zlib_stream(picture.rows, level);
            for (const auto& spoilt : kStreams) {
                const Bytes data = spoilt.spoil(stream, picture, level);
                for (const auto& split : kSplits) {
                    const Layout layout = split.layout(data.size(), stream.size());
                    const std::vector<Bytes> pieces = idat_pieces(data, layout.cuts);
                    const ZlibVerdict zlib = zlib_verdict(pieces, layout.text_before, picture.rows.size());
                    if (zlib.takes) {
                        const auto rows_end = zlib.inflated.begin() + std::ptrdiff_t(picture.rows.size());
                        ASSERT_EQ(Bytes(zlib.inflated.begin(), rows_end), picture.rows) << spoilt.name;
                    }
                    const uint64_t surplus_kinds = (zlib.bytes_after > 0) + (zlib.inflated_past > 0);
                    const Bytes file = png_with_idats(picture, pieces, layout.text_before);
                    for (int way = 0; way < 4; ++way) {
                        const bool flip = way == 1;
                        SCOPED_TRACE(testing::Message() << picture.name << ", level " << level << ", " << spoilt.name
                                                        << ", " << split.name << kWays[way]);
                        const Vek_ImageReadControl control = read_control(flip);
                        Vek_Image* image = way >= 2 ? read_through_pipe(file, way == 3)
                                                    : read_from_bytes(file, VEK_PNG_FORMAT, &control);
                        EXPECT_EQ(image != nullptr, zlib.takes);
                        if (!image) {
                            ++refused;
                            EXPECT_EQ(vek_read_verdict_get()->kind, VEK_VERDICT_DAMAGED);
                            vek_err_flush_trace();
                            continue;
                        }
                        ++read;
                        surplus += surplus_kinds > 0;
                        const Vek_ReadNotes& notes = *vek_read_notes_get();
                        EXPECT_EQ(notes.count, surplus_kinds) << notes.notes[0].text;
                        EXPECT_EQ(notes.damaging, 0u);
                        std::string said;
                        for (int k = 0; k < notes.kept; ++k) {
                            EXPECT_EQ(notes.notes[k].code, VEK_PNG_DATA_SURPLUS);
                            said += notes.notes[k].text;
                        }
                        if (zlib.bytes_after > 0) {
                            EXPECT_NE(said.find(std::to_string(zlib.bytes_after) + " bytes after the verified zlib"),
                                      std::string::npos)
                                << said;
                            EXPECT_EQ(said.find("after a tEXt chunk") != std::string::npos, zlib.bytes_after_run > 0)
                                << said;
                        }
                        if (zlib.inflated_past > 0) {
                            EXPECT_NE(said.find(std::to_string(zlib.inflated_past) + " bytes more than the rows"),
                                      std::string::npos)
                                << said;
                        }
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
    EXPECT_GT(surplus, 0);
    EXPECT_GT(read, surplus);
}

// ImageMagick, which reads through libpng with its own checks on, agrees: surplus after a verified stream reads as
// the rows it verifies, and a stream that does not verify in its run of IDAT chunks is refused.
TEST(PngDamage, SurplusAndDamageAsImageMagickReadsThem) {
    vek_test::TraceOn trace_on;
    ScratchFolder folder;
    const Picture p = plain_picture();
    const Bytes stream = zlib_stream(p.rows, 9);
    const PngChunk header = png_header(p.width, p.height, 8, 0, false), text{"tEXt", text_bytes("Comment")};
    const struct {
        const char* name;
        std::vector<PngChunk> chunks;
        bool reads;
    } kFiles[] = {
        {"bytes after the stream", {header, {"IDAT", concat(stream, {'X', 'Y', 'Z'})}, {"IEND", {}}}, true},
        {"an IDAT chunk after a tEXt chunk",
         {header, {"IDAT", stream}, text, {"IDAT", text_bytes("STRAYBYT")}, {"IEND", {}}},
         true},
        {"a stream of a row more",
         {header, {"IDAT", zlib_stream(concat(p.rows, Bytes(17, 7)), 9)}, {"IEND", {}}},
         true},
        {"the check after a tEXt chunk",
         {header, {"IDAT", cut_to(stream, stream.size() - 4)}, text,
          {"IDAT", Bytes(stream.end() - 4, stream.end())}, {"IEND", {}}},
         false},
        {"bytes after a stream whose check is flipped",
         {header, {"IDAT", concat(flipped(stream, stream.size() - 1, 0x01), {'X', 'Y', 'Z'})}, {"IEND", {}}},
         false},
    };
    for (const auto& f : kFiles) {
        SCOPED_TRACE(f.name);
        const Bytes file = png_file(f.chunks);
        const std::string path = folder.file("surplus.png");
        write_bytes(path, file);
        int status = -1;
        const std::string theirs = run("convert-im6.q16 '" + path + "' -depth 8 gray:- 2>/dev/null", &status);
        EXPECT_EQ(status == 0 && theirs.size() == p.pixels.size(), f.reads);
        Vek_Image* image = read_from_bytes(file, VEK_PNG_FORMAT);
        ASSERT_EQ(image != nullptr, f.reads);
        if (!image) {
            vek_err_flush_trace();
            continue;
        }
        EXPECT_EQ(theirs, std::string(p.pixels.begin(), p.pixels.end()));
        for (uint32_t y = 0; y < p.height; ++y) {
            const auto row = p.pixels.begin() + std::ptrdiff_t(y * p.width);
            EXPECT_EQ(row_bytes(image, y), Bytes(row, row + p.width)) << "row " << y;
        }
        EXPECT_EQ(vek_read_notes_get()->damaging, 0u);
        EXPECT_EQ(vek_read_notes_get()->count, 1u);
        vek_image_free(image);
    }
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
