// Every writer round trip: the input chooses a file format, an image format and type that the format's writer
// takes (with some of its settings), a small size, a row stride with padding (odd ones included) and a pixel
// block at any address, the row order and the field words, and the pixels. The picture is written; the same
// picture at the packed stride must give the same bytes. What reads back must be the picture as the format
// documents it: rows flipped or placed as one field (the other field zero, or the field written before it),
// 10-bit DPX and Cineon samples cut to their top ten bits, JPEG only its size (lossy, always 8-bit).
#include <fuzzer/FuzzedDataProvider.h>

#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vekmath/common/vek_err.h"
#include "vekmath/image/image_access.h"
#include "vekmath/image/image_pairs.h"
#include "vekmath/image/io/image_io.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Pair {
    uint32_t format, type;
};

// The pairs each file format's writer takes with its default settings, found once through the query mode.
std::vector<Pair> g_pairs[VEK_UNKNOWN_FORMAT];

std::string scratch_path(const char* what) {
    return "/tmp/tervo_fuzz_writer_" + std::to_string(int(getpid())) + "_" + what;
}

Bytes file_bytes(const std::string& path) {
    Bytes bytes;
    if (FILE* in = std::fopen(path.c_str(), "rb")) {
        unsigned char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(in);
    }
    return bytes;
}

// One written file: by stream into memory, or by path (TIFF has the path form only).
struct Written {
    bool ok = false;
    Bytes bytes;
};

Written write(uint32_t file_format, Vek_Image* image, const Vek_ImageWriteControl* control, bool by_path,
              const std::string& path) {
    Written w;
    if (by_path) {
        w.ok = vek_image_write(path.c_str(), file_format, image, control) != 0;
        w.bytes = file_bytes(path);
        return w;
    }
    char* buffer = nullptr;
    size_t length = 0;
    FILE* out = open_memstream(&buffer, &length);
    if (!out) std::abort();
    w.ok = vek_image_write_stream(out, file_format, image, 1, control) != 0;
    std::fclose(out);
    w.bytes.assign(buffer, buffer + length);
    std::free(buffer);
    return w;
}

Vek_Image* read_back(uint32_t file_format, const Bytes& bytes, bool by_path, const std::string& path) {
    if (by_path) return vek_image_read(path.c_str(), file_format, nullptr, nullptr, nullptr);
    static const unsigned char nothing = 0;
    FILE* in = fmemopen(const_cast<unsigned char*>(bytes.empty() ? &nothing : bytes.data()),
                        bytes.empty() ? 1 : bytes.size(), "rb");
    if (!in) std::abort();
    if (bytes.empty()) std::fgetc(in);
    Vek_Image* image = vek_image_read_stream(in, file_format, nullptr, nullptr, nullptr);
    std::fclose(in);
    return image;
}

// The picture as its pixel bytes, row by row at the packed row length (one-bit rows: one byte a pixel).
struct Picture {
    uint32_t format = 0, type = 0, width = 0, height = 0;
    uint64_t row_bytes = 0;
    std::vector<Bytes> rows;
};

bool bit_of(const unsigned char* row, uint32_t x) { return (row[x / 8] >> (x % 8)) & 1; } // little-endian words

Bytes pixels_of(const Vek_Image* image, uint32_t r, uint64_t row_bytes) {
    if (image->type != VEK_TYPE_B) return Bytes(image->rows[r], image->rows[r] + row_bytes);
    Bytes bits(image->width);
    for (uint32_t x = 0; x < image->width; ++x) bits[x] = bit_of(image->rows[r], x);
    return bits;
}

Picture picture_of(const Vek_Image* image) {
    Picture p;
    p.format = image->format;
    p.type = image->type;
    p.width = image->width;
    p.height = image->height;
    p.row_bytes = vek_image_min_stride(image->format, image->type, image->width, 0);
    for (uint32_t r = 0; r < image->height; ++r) p.rows.push_back(pixels_of(image, r, p.row_bytes));
    return p;
}

// The control words as the writer contract states them.
struct Words {
    bool flip = false, single = false, upper = false, whole = false;
};

// Image row that frame row i of a frame of `frame` rows comes from, or -1 for the other field's rows.
int64_t placed(const Words& w, uint32_t frame, uint32_t i) {
    const int64_t f = frame;
    if (!w.single) return w.flip ? f - 1 - i : i;
    if ((i % 2 == 0) != w.upper) return -1;
    if (w.whole) return w.flip ? f - 1 - i : i;
    return w.flip ? f / 2 - 1 - i / 2 : i / 2;
}

// The image row that row i of the frame as a plain read delivers it was written from. SGI stores rows bottom
// first and inverts flip and the field as its reader does; Targa records a flipped row order in its
// descriptor, which a plain read undoes.
int64_t source_row(uint32_t file_format, Words w, uint32_t frame, uint32_t i) {
    if (file_format == VEK_SGI_FORMAT) {
        w.flip = !w.flip;
        w.upper = !w.upper;
        return placed(w, frame, frame - 1 - i);
    }
    if (file_format == VEK_TARGA_FORMAT && w.flip) return placed(w, frame, frame - 1 - i);
    return placed(w, frame, i);
}

// The frame a write of `picture` leaves, laid over `frame` (the file's rows before the write, zero when new).
void lay(uint32_t file_format, const Picture& picture, const Words& w, std::vector<Bytes>* frame) {
    for (uint32_t i = 0; i < frame->size(); ++i) {
        const int64_t from = source_row(file_format, w, uint32_t(frame->size()), i);
        if (from >= 0) (*frame)[i] = picture.rows[size_t(from)];
    }
}

// DPX and Cineon files of 10 bits keep the top ten bits of each 16-bit sample.
bool ten_bits(uint32_t file_format, uint32_t type, const Vek_ImageFileHeader& header) {
    if (type != VEK_TYPE_US) return false;
    if (file_format == VEK_DPX_FORMAT) return (header.dpx.bit_size & 0xFF) == 10;
    if (file_format == VEK_CINEON_FORMAT) return (header.cineon.bit_size & 0xFF) == 10;
    return false;
}

void cut_to_ten_bits(Picture* p) {
    for (Bytes& row : p->rows)
        for (size_t k = 0; k + 1 < row.size(); k += 2) {
            uint16_t v;
            std::memcpy(&v, &row[k], 2);
            v &= 0xFFC0;
            std::memcpy(&row[k], &v, 2);
        }
}

// What the current input writes, printed with a failure.
char g_case[256] = "";

void expect(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "writer round trip: %s (%s)\n", what, g_case);
    std::abort();
}

// A caller's image of the pair and size: rows `padding` bytes longer than needed, in a block at `offset`.
struct CallerImage {
    Bytes block;
    Vek_Image* image = nullptr;
    CallerImage(const Pair& pair, uint32_t height, uint32_t width, uint32_t padding, uint32_t offset,
                FuzzedDataProvider& in) {
        const uint64_t stride = vek_image_min_stride(pair.format, pair.type, width, 0) + padding;
        block.resize(size_t(stride * height + offset + 1));
        const Bytes pixels = in.ConsumeBytes<unsigned char>(block.size());
        for (size_t k = 0; k < block.size(); ++k)
            block[k] = pixels.empty() ? static_cast<unsigned char>(k * 37 + 11) : pixels[k % pixels.size()];
        image = vek_image_form_gen(nullptr, pair.format, pair.type, height, width, uint32_t(stride), 0,
                                   block.data() + offset, stride * height, nullptr, 0);
        expect(image != nullptr, "a caller's image cannot be formed");
    }
    ~CallerImage() { vek_image_free(image); }
};

// The same picture at the packed stride, in a block of its own.
Vek_Image* packed_copy(const Vek_Image* image) {
    const uint64_t stride = vek_image_min_stride(image->format, image->type, image->width, 0);
    Vek_Image* copy = vek_image_form_gen(nullptr, image->format, image->type, image->height, image->width,
                                         uint32_t(stride), 1, nullptr, 0, nullptr, 0);
    expect(copy != nullptr, "a packed copy cannot be formed");
    for (uint32_t r = 0; stride && r < image->height; ++r) std::memcpy(copy->rows[r], image->rows[r], size_t(stride));
    return copy;
}

void compare(const Vek_Image* read, const Picture& expected, const std::vector<Bytes>& frame, bool lossy) {
    expect(read != nullptr, "the file written does not read back");
    expect(read->width == expected.width && read->height == frame.size(), "the file reads back at another size");
    if (lossy) return;
    expect(read->format == expected.format && read->type == expected.type,
           "the file reads back in another format or type");
    for (uint32_t r = 0; r < read->height; ++r)
        expect(pixels_of(read, r, expected.row_bytes) == frame[r], "a row reads back changed");
}

// One input's case: what is written, how, and by which settings.
struct Case {
    uint32_t file_format = 0;
    Pair pair{};
    Vek_ImageWriteControl control{};
    Words words, laid; // as asked, and as the writer lays the rows (no field in PNM and JPEG streams)
    bool by_path = false;
    uint32_t width = 0, height = 0, padding = 0, offset = 0;
};

// Reads the case from the input; false when the writer does not take it.
bool choose(FuzzedDataProvider& in, Case* c) {
    c->file_format = in.ConsumeIntegralInRange<uint32_t>(0, VEK_UNKNOWN_FORMAT - 1);
    const std::vector<Pair>& pairs = g_pairs[c->file_format];
    if (pairs.empty()) return false;
    c->pair = pairs[in.ConsumeIntegralInRange<size_t>(0, pairs.size() - 1)];

    Vek_ImageWriteControl& control = c->control;
    vek_image_write_control_init(&control, c->file_format, c->pair.format, c->pair.type);
    control.reverse_bytes = in.ConsumeBool();
    control.header.interlaced = in.ConsumeBool();
    control.header.png.compression_level = in.ConsumeIntegralInRange(0, 12);
    control.header.jpeg.quality = in.ConsumeIntegralInRange(1, 100);
    if (in.ConsumeBool()) {
        // Settings other than the defaults: the bit size the writer is asked for.
        static const uint32_t sizes[] = {0, 1, 8, 10, 12, 16, 32};
        control.header.dpx.bit_size = control.header.cineon.bit_size = sizes[in.ConsumeIntegralInRange(0, 6)];
    }
    if (!vek_image_format_type_supported(c->file_format, c->pair.format, c->pair.type, &control.header)) return false;

    Words& w = c->words;
    w.flip = in.ConsumeBool();
    w.single = in.ConsumeBool();
    w.upper = in.ConsumeBool();
    w.whole = w.single && in.ConsumeBool();
    control.flip = w.flip;
    control.single_field = w.single;
    control.upper_field = w.upper;
    control.whole_image = w.whole;
    const bool fields = vek_image_file_format_supports_fields(c->file_format) != 0;
    const bool jpeg = c->file_format == VEK_JPEG_FORMAT;
    c->laid = w;
    if (!fields || jpeg) c->laid.single = c->laid.whole = false;
    c->by_path = c->file_format == VEK_TIFF_FORMAT || (fields && !jpeg && in.ConsumeBool());

    c->width = in.ConsumeIntegralInRange<uint32_t>(0, 40);
    c->height = in.ConsumeIntegralInRange<uint32_t>(0, 12) * (w.whole ? 2 : 1);
    // One-bit rows lie on 32-bit words by the image record's rule; other rows may start at any byte.
    const bool bits = c->pair.type == VEK_TYPE_B;
    c->padding = in.ConsumeIntegralInRange<uint32_t>(0, 7) * (bits ? 4 : 1);
    c->offset = bits ? 0 : in.ConsumeIntegralInRange<uint32_t>(0, 3);
    std::snprintf(g_case, sizeof g_case,
                  "%s, format %u, type %u, %u x %u, padding %u, offset %u, flip %d, field %d, upper %d, whole %d, "
                  "by path %d, bit size %u, reverse %d",
                  vek_image_file_format_string(c->file_format), c->pair.format, c->pair.type, c->width, c->height,
                  c->padding, c->offset, w.flip, w.single, w.upper, w.whole, c->by_path, control.header.dpx.bit_size,
                  control.reverse_bytes);
    return true;
}

// The picture as the file keeps it.
Picture as_stored(const Case& c, const Vek_Image* image) {
    Picture picture = picture_of(image);
    if (ten_bits(c.file_format, c.pair.type, c.control.header)) cut_to_ten_bits(&picture);
    return picture;
}

// The other field of the same frame into the same file: written in place, or merged, keeping the first.
void write_other_field(Case c, FuzzedDataProvider& in, const std::string& path, std::vector<Bytes>* frame) {
    CallerImage other(c.pair, c.height, c.width, c.padding, c.offset, in);
    c.control.upper_field = !c.words.upper;
    expect(vek_image_write(path.c_str(), c.file_format, other.image, &c.control) != 0, "the second field fails");
    const Picture second = as_stored(c, other.image);
    c.laid.upper = !c.words.upper;
    lay(c.file_format, second, c.laid, frame);
    Vek_Image* read = read_back(c.file_format, Bytes(), true, path);
    compare(read, second, *frame, false);
    vek_image_free(read);
}

// A JPEG field by path is merged into the frame the file holds, which keeps its size. The frame reads as 8-bit
// samples, so only a field of 8-bit samples matches it.
void merge_jpeg_field(const Case& c, FuzzedDataProvider& in, const std::string& path, const Vek_Image* field) {
    const uint32_t frame_rows = c.words.whole ? c.height : 2 * c.height;
    CallerImage whole_frame(c.pair, frame_rows, c.width, c.padding, c.offset, in);
    Vek_ImageWriteControl frame_control = c.control;
    frame_control.single_field = 0;
    if (!vek_image_write(path.c_str(), c.file_format, whole_frame.image, &frame_control)) return;
    expect(vek_image_write(path.c_str(), c.file_format, const_cast<Vek_Image*>(field), &c.control) != 0,
           "a JPEG field is not merged");
    Vek_Image* read = read_back(c.file_format, Bytes(), true, path);
    compare(read, picture_of(field), std::vector<Bytes>(frame_rows), true);
    vek_image_free(read);
}

void run(FuzzedDataProvider& in, const Case& c, const std::string& path, const std::string& packed_path) {
    CallerImage caller(c.pair, c.height, c.width, c.padding, c.offset, in);
    Vek_Image* image = caller.image;
    const Written written = write(c.file_format, image, &c.control, c.by_path, path);
    Vek_Image* packed = packed_copy(image);
    const Written packed_written = write(c.file_format, packed, &c.control, c.by_path, packed_path);
    vek_image_free(packed);
    expect(written.ok == packed_written.ok, "a padded stride changes whether the write succeeds");
    expect(written.bytes == packed_written.bytes, "a padded stride changes the bytes written");
    if (!written.ok) return;

    const Picture picture = as_stored(c, image);
    const uint32_t frame_height = c.laid.single && !c.laid.whole ? 2 * c.height : c.height;
    std::vector<Bytes> frame(frame_height, Bytes(c.pair.type == VEK_TYPE_B ? c.width : size_t(picture.row_bytes), 0));
    lay(c.file_format, picture, c.laid, &frame);
    const bool jpeg = c.file_format == VEK_JPEG_FORMAT;
    Vek_Image* read = read_back(c.file_format, written.bytes, c.by_path, path);
    compare(read, picture, frame, jpeg);
    vek_image_free(read);

    if (c.by_path && c.words.single) write_other_field(c, in, path, &frame);
    if (jpeg && c.words.single && c.pair.type == VEK_TYPE_UC) merge_jpeg_field(c, in, path, image);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vek_err_set_reporter(VEK_ERR_REPORTER_OFF);
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    for (uint32_t file_format = 0; file_format < VEK_UNKNOWN_FORMAT; ++file_format)
        for (uint32_t format = 0; format < VEK_FORMAT_COUNT; ++format)
            for (uint32_t type = 0; type < VEK_TYPE_COUNT; ++type)
                if (vek_image_pair_ops(format, type, nullptr) &&
                    vek_image_format_type_supported(file_format, format, type, nullptr))
                    g_pairs[file_format].push_back({format, type});
    vek_err_flush_trace();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    Case c;
    if (choose(in, &c)) {
        // Scratch files of this process, new for every input.
        const std::string path = scratch_path("a"), packed_path = scratch_path("b");
        std::remove(path.c_str());
        std::remove(packed_path.c_str());
        run(in, c, path, packed_path);
        std::remove(path.c_str());
        std::remove(packed_path.c_str());
    }
    vek_err_flush_trace();
    return 0;
}
