// One file, one verdict: a file read through a pipe (by descriptor and by stream) and from a stream that stands past
// other bytes gives what the read by path gives, a picture of the same pixels or a refusal of the same verdict and
// words, as a whole frame and as each field. The files are those whose reads once differed: fields passed over in
// PNM, DPX and Cineon paddings their writers left out, a cut file of a kind not taken, a cut JPEG claiming a frame
// its bytes cannot hold, and run-length SGI rows stored in another order than the table's.
#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "tests/vekmath/io/io_test_support.h"
#include "vekmath/image/io/read_verdict.h"

using namespace io_test;

namespace {

// A pipe fed from a thread, so that files larger than its buffer go through; the write end closes at the end.
class FedPipe {
public:
    explicit FedPipe(const Bytes& bytes) {
        int ends[2];
        if (pipe(ends) != 0) return;
        read_end_ = ends[0];
        writer_ = std::thread([write_end = ends[1], &bytes] {
            for (size_t at = 0; at < bytes.size();) {
                const ssize_t n = write(write_end, bytes.data() + at, bytes.size() - at);
                if (n <= 0) break;
                at += size_t(n);
            }
            close(write_end);
        });
    }
    ~FedPipe() {
        if (read_end_ >= 0) close(read_end_); // a reader that stops early ends the writer's wait
        if (writer_.joinable()) writer_.join();
    }
    FedPipe(const FedPipe&) = delete;
    FedPipe& operator=(const FedPipe&) = delete;
    int read_end() const { return read_end_; }

private:
    int read_end_ = -1;
    std::thread writer_;
};

enum class Way { by_path, pipe_descriptor, pipe_stream, stream_at_offset };
const char* const kWayNames[] = {"by path", "pipe by descriptor", "pipe by stream", "stream at an offset"};

// What a read gave: a picture's shape and pixels, or its refusal's verdict and words.
struct Outcome {
    bool picture = false;
    int32_t kind = 0;
    std::string reason;
    uint32_t width = 0, height = 0, format = 0, type = 0;
    std::vector<Bytes> rows;

    bool operator==(const Outcome& o) const {
        return picture == o.picture && kind == o.kind && reason == o.reason && width == o.width &&
               height == o.height && format == o.format && type == o.type && rows == o.rows;
    }
    std::string text() const {
        return picture ? "picture " + std::to_string(width) + "x" + std::to_string(height) + ", verdict " +
                             std::to_string(kind)
                       : "refused, verdict " + std::to_string(kind) + " \"" + reason + "\"";
    }
};

Outcome read_one(const Bytes& file, uint32_t format, const Vek_ImageReadControl& control, Way way,
                 const ScratchFolder& folder) {
    Vek_Image* image = nullptr;
    if (way == Way::by_path) {
        const std::string path = folder.file("read");
        write_bytes(path, file);
        image = vek_image_read(path.c_str(), format, nullptr, &control, nullptr);
    } else if (way == Way::stream_at_offset) {
        FILE* stream = tmpfile();
        const Bytes junk = text_bytes("JUNK!!\n");
        const Bytes bytes = concat(junk, file);
        fwrite(bytes.data(), 1, bytes.size(), stream);
        std::fseek(stream, long(junk.size()), SEEK_SET);
        image = vek_image_read_stream(stream, format, nullptr, &control, nullptr);
        std::fclose(stream);
    } else {
        FedPipe pipe(file);
        if (way == Way::pipe_descriptor) {
            image = vek_image_read_fd(pipe.read_end(), "pipe", format, nullptr, &control, nullptr);
        } else {
            FILE* stream = fdopen(dup(pipe.read_end()), "rb");
            image = vek_image_read_stream(stream, format, nullptr, &control, nullptr);
            std::fclose(stream);
        }
    }
    Outcome o;
    o.kind = vek_read_verdict_get()->kind;
    o.reason = vek_read_verdict_get()->reason;
    if (image) {
        o.picture = true;
        o.width = image->width, o.height = image->height, o.format = image->format, o.type = image->type;
        for (uint32_t r = 0; r < image->height; ++r) o.rows.push_back(row_bytes(image, r));
        vek_image_free(image);
    }
    return o;
}

// A file written by the library, as bytes.
Bytes written(uint32_t file_format, const Vek_Image* image, const Vek_ImageWriteControl* control = nullptr) {
    ScratchFolder folder;
    const std::string path = folder.file("written");
    EXPECT_EQ(vek_image_write(path.c_str(), file_format, const_cast<Vek_Image*>(image), control), 1);
    return read_bytes(path);
}

void put_little32(Bytes* file, size_t at, uint32_t value) {
    for (int k = 0; k < 4; ++k) (*file)[at + size_t(k)] = uint8_t(value >> (8 * k));
}

// A DPX (or Cineon) file of 8-bit RGB rows 3 pixels wide, whose rows the writer pads to whole words (3 bytes each):
// without the last row's padding, or with the end-of-image padding set and not written.
Bytes padded_rgb8(uint32_t file_format, bool last_row_padding_left_out) {
    Vek_Image* image = random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, 4, 3, 41);
    Bytes file = written(file_format, image);
    vek_image_free(image);
    if (last_row_padding_left_out) {
        file.resize(file.size() - 3);
    } else {
        put_little32(&file, file_format == VEK_DPX_FORMAT ? 816 : 688, 1000);
    }
    return file;
}

// The same DPX or Cineon file with its data offset changed (the DPX element's with it), and cut to `size` bytes.
Bytes with_data_offset(uint32_t file_format, uint32_t offset, size_t size, bool without_pixels) {
    Bytes file = padded_rgb8(file_format, true);
    put_little32(&file, 4, offset);
    if (file_format == VEK_DPX_FORMAT) put_little32(&file, 808, offset);
    if (without_pixels) put_little32(&file, file_format == VEK_DPX_FORMAT ? 772 : 200, 0);
    file.resize(std::min(file.size(), size));
    return file;
}

// A 10-bit RGB DPX file relabelled grey (a kind not read) and cut before its pixel data.
Bytes cut_ten_bit_grey_dpx() {
    Vek_Image* image = random_image(VEK_FORMAT_RGB, VEK_TYPE_US, 4, 4, 43);
    Vek_ImageWriteControl control;
    vek_image_write_control_init(&control, VEK_DPX_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_US);
    control.header.dpx.bit_size = 10;
    Bytes file = written(VEK_DPX_FORMAT, image, &control);
    vek_image_free(image);
    EXPECT_EQ(file[803], 10);
    file[800] = 6; // luma
    file.resize(2100);
    return file;
}

// A 2 x 2 JPEG cut inside its scan, whose frame header claims 2048 x 2048.
Bytes cut_jpeg_claiming_more() {
    Vek_Image* image = random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, 2, 2, 47);
    Bytes file = written(VEK_JPEG_FORMAT, image);
    vek_image_free(image);
    file.resize(file.size() - 4);
    return jpeg_with_frame(file, 2048, 2048);
}

// How a run-length SGI file's rows are stored: in the table's order (channel by channel), row by row (ImageMagick's
// order), in the reverse order, or one stored row shared by the channels of each row.
enum class SgiRows { channel_by_channel, row_by_row, reversed, shared };

// A run-length SGI file, 5 x 4 RGB, of 1 or 2 bytes a sample, each row one literal run of values of its own.
Bytes run_length_sgi(SgiRows order, uint32_t sample_bytes) {
    const uint32_t width = 5, height = 4, channels = 3, entries = height * channels;
    Bytes file(512, 0);
    const auto put_big = [](Bytes* to, size_t at, uint32_t value, uint32_t bytes) {
        for (uint32_t k = 0; k < bytes; ++k) (*to)[at + k] = uint8_t(value >> (8 * (bytes - 1 - k)));
    };
    put_big(&file, 0, 474, 2), file[2] = 1, file[3] = uint8_t(sample_bytes);
    put_big(&file, 4, 3, 2), put_big(&file, 6, width, 2), put_big(&file, 8, height, 2), put_big(&file, 10, channels, 2);
    put_big(&file, 16, sample_bytes == 1 ? 255 : 65535, 4);
    std::vector<uint32_t> stored; // the entries whose rows are stored, in the file's order
    for (uint32_t k = 0; k < entries; ++k) {
        if (order == SgiRows::channel_by_channel) stored.push_back(k);
        if (order == SgiRows::row_by_row) stored.push_back((k % channels) * height + k / channels);
        if (order == SgiRows::reversed) stored.push_back(entries - 1 - k);
        if (order == SgiRows::shared && k < height) stored.push_back(k);
    }
    Bytes tables(entries * 8, 0), rows;
    const uint32_t data = 512 + entries * 8, row_length = (width + 2) * sample_bytes;
    for (uint32_t p : stored) {
        const size_t at = rows.size();
        rows.resize(at + row_length);
        put_big(&rows, at, 0x80 | width, sample_bytes);
        for (uint32_t x = 0; x < width; ++x)
            put_big(&rows, at + (1 + x) * sample_bytes, (20 * p + 7 + 3 * x) * (sample_bytes == 1 ? 1 : 257),
                    sample_bytes);
        for (uint32_t q = 0; q < entries; ++q) {
            if (q != p && !(order == SgiRows::shared && q % height == p)) continue;
            put_big(&tables, q * 4, data + uint32_t(at), 4);
            put_big(&tables, entries * 4 + q * 4, row_length, 4);
        }
    }
    return concat(concat(file, tables), rows);
}

} // namespace

TEST(PipeReads, EveryWayReadsAFileAsItsPathDoes) {
    vek_test::TraceOn trace_on;
    ScratchFolder folder;
    Vek_Image* pgm = random_image(VEK_FORMAT_GL, VEK_TYPE_UC, 4, 4, 31);
    Vek_Image* ppm = random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, 2, 2, 37);
    struct Case {
        const char* name;
        uint32_t format;
        Bytes file;
        int32_t frame_verdict; // of the frame read by path: 0 a picture
    } const cases[] = {
        {"PGM", VEK_PGM_FORMAT, written(VEK_PGM_FORMAT, pgm), 0},
        {"PPM", VEK_PPM_FORMAT, written(VEK_PPM_FORMAT, ppm), 0},
        {"DPX without its last row's padding", VEK_DPX_FORMAT, padded_rgb8(VEK_DPX_FORMAT, true), 0},
        {"DPX without its end-of-image padding", VEK_DPX_FORMAT, padded_rgb8(VEK_DPX_FORMAT, false), 0},
        {"Cineon without its last row's padding", VEK_CINEON_FORMAT, padded_rgb8(VEK_CINEON_FORMAT, true), 0},
        {"Cineon without its end padding", VEK_CINEON_FORMAT, padded_rgb8(VEK_CINEON_FORMAT, false), 0},
        {"10-bit grey DPX, cut", VEK_DPX_FORMAT, cut_ten_bit_grey_dpx(), VEK_VERDICT_UNSUPPORTED},
        {"DPX whose data begins inside its headers", VEK_DPX_FORMAT,
         with_data_offset(VEK_DPX_FORMAT, 1000, SIZE_MAX, false), VEK_VERDICT_DAMAGED},
        {"DPX without pixels, its data offset past its end", VEK_DPX_FORMAT,
         with_data_offset(VEK_DPX_FORMAT, 9000, 8192, true), VEK_VERDICT_TRUNCATED},
        {"Cineon without pixels, its data offset past its end", VEK_CINEON_FORMAT,
         with_data_offset(VEK_CINEON_FORMAT, 40000, 32256, true), VEK_VERDICT_TRUNCATED},
        {"JPEG cut, claiming more", VEK_JPEG_FORMAT, cut_jpeg_claiming_more(), VEK_VERDICT_TRUNCATED},
        {"SGI rows channel by channel", VEK_SGI_FORMAT, run_length_sgi(SgiRows::channel_by_channel, 1), 0},
        {"SGI rows row by row", VEK_SGI_FORMAT, run_length_sgi(SgiRows::row_by_row, 1), 0},
        {"SGI rows reversed", VEK_SGI_FORMAT, run_length_sgi(SgiRows::reversed, 1), 0},
        {"SGI rows shared", VEK_SGI_FORMAT, run_length_sgi(SgiRows::shared, 1), 0},
        {"SGI 16-bit rows row by row", VEK_SGI_FORMAT, run_length_sgi(SgiRows::row_by_row, 2), 0},
        {"SGI 16-bit rows shared", VEK_SGI_FORMAT, run_length_sgi(SgiRows::shared, 2), 0},
    };
    vek_image_free_va(pgm, ppm, nullptr);
    const Vek_ImageReadControl controls[] = {read_control(0), read_control(0, 1, 1), read_control(0, 1, 0)};
    const char* const control_names[] = {"frame", "upper field", "lower field"};
    for (const Case& c : cases) {
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(std::string(c.name) + ", " + control_names[k]);
            const Outcome by_path = read_one(c.file, c.format, controls[k], Way::by_path, folder);
            if (k == 0) {
                EXPECT_EQ(by_path.picture, c.frame_verdict == 0) << by_path.text();
                EXPECT_EQ(by_path.kind, c.frame_verdict) << by_path.text();
            }
            for (const Way way : {Way::pipe_descriptor, Way::pipe_stream, Way::stream_at_offset}) {
                const Outcome other = read_one(c.file, c.format, controls[k], way, folder);
                EXPECT_TRUE(other == by_path) << kWayNames[int(way)] << ": " << other.text() << "; by path "
                                              << by_path.text();
            }
            vek_err_flush_trace();
        }
    }
}
