// Reads that leave the format to detection: the same verdict, words and pixels as the read with the format named,
// by path, by descriptor and from a caller's stream, through pipes whose writers are slow, keep them open or give
// nothing yet; at the named read's speed; and a header-only read and the bounds check in one pass.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <thread>
#include <utility>

#include "tests/vekmath/io/io_test_support.h"
#include "vekmath/image/io/read_verdict.h"

using namespace io_test;

namespace {

// A pipe whose write end a thread feeds `bytes`, `first_singly` of them one write at a time with a pause between,
// then the rest; the thread closes the write end at the end unless `keep_open`, and then close_writer does, once the
// thread is done with it (or when the object goes). The write end is the thread's alone while it runs.
class FedPipe {
public:
    explicit FedPipe(const Bytes& bytes, size_t first_singly = 0, bool keep_open = false) {
        int ends[2];
        if (pipe(ends) != 0) return;
        read_end_ = ends[0];
        if (keep_open) write_end_ = ends[1];
        writer_ = std::thread([&bytes, fd = ends[1], first_singly, keep_open] {
            for (size_t at = 0; at < bytes.size();) {
                const size_t count = at < first_singly ? 1 : std::min<size_t>(bytes.size() - at, 65536);
                const ssize_t written = write(fd, bytes.data() + at, count);
                if (written <= 0) break;
                at += size_t(written);
                if (at <= first_singly) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            if (!keep_open) close(fd);
        });
    }
    ~FedPipe() {
        close_writer();
        if (read_end_ >= 0) close(read_end_);
    }
    int read_end() const { return read_end_; }
    // The read end handed over (to a stream that closes it).
    int release_read_end() { return std::exchange(read_end_, -1); }
    // Waits for the thread to have sent everything, then closes a write end kept open.
    void close_writer() {
        if (writer_.joinable()) writer_.join();
        if (write_end_ >= 0) close(std::exchange(write_end_, -1));
    }

private:
    int read_end_ = -1;
    int write_end_ = -1; // kept open past the thread, for close_writer
    std::thread writer_;
};

struct Outcome {
    bool read = false;
    int32_t kind = 0;
    std::string reason;
    Bytes pixels;
    std::string text() const {
        return read ? "a picture of " + std::to_string(pixels.size()) + " bytes"
                    : "refused, verdict " + std::to_string(kind) + " \"" + reason + "\"";
    }
};

Outcome outcome_of(Vek_Image* image) {
    Outcome o;
    o.kind = vek_read_verdict_get()->kind;
    o.reason = vek_read_verdict_get()->reason;
    o.read = image != nullptr;
    if (image) {
        for (uint32_t r = 0; r < image->height; ++r) o.pixels = concat(o.pixels, row_bytes(image, r));
        vek_image_free(image);
    }
    return o;
}

enum Way { kPath, kPipeDescriptor, kPipeStream, kPipeStreamFlagged };
const char* const kWays[] = {"by path", "through a pipe by descriptor", "through a pipe by stream",
                             "through a pipe by a stream with its error flag set"};

Outcome read_way(const std::string& path, Way way, uint32_t format) {
    if (way == kPath) return outcome_of(vek_image_read(path.c_str(), format, nullptr, nullptr, nullptr));
    const Bytes bytes = read_bytes(path);
    FedPipe fed(bytes);
    if (way == kPipeDescriptor)
        return outcome_of(vek_image_read_fd(fed.read_end(), "pipe", format, nullptr, nullptr, nullptr));
    FILE* stream = fdopen(fed.release_read_end(), "rb");
    if (way == kPipeStreamFlagged) std::fputc('x', stream); // a stream open for reading fails the write: error flag
    EXPECT_EQ(std::ferror(stream) != 0, way == kPipeStreamFlagged);
    const Outcome o = outcome_of(vek_image_read_stream(stream, format, nullptr, nullptr, nullptr));
    std::fclose(stream);
    return o;
}

// A Targa header of this colour-map type, image type and depth, with a colour map of `map_length` entries of
// `entry_bits` (none when 0), and the bytes after it.
Bytes targa(uint8_t map_type, uint8_t image_type, uint8_t depth, uint16_t map_length, uint8_t entry_bits,
            const Bytes& rest) {
    Bytes header(18, 0);
    header[1] = map_type, header[2] = image_type;
    header[5] = uint8_t(map_length), header[6] = uint8_t(map_length >> 8), header[7] = entry_bits;
    header[12] = 2, header[14] = 1, header[16] = depth, header[17] = 0x20; // 2 x 1, top row first
    return concat(header, rest);
}

// Files of kinds a reader refuses in words (of no known format to detection, refused in that reader's words), and
// files a reader takes, each read every way with the format named and detected: every read gives what the read by
// path with the format named gives. A caller's stream whose error flag is set reads as one whose flag is clear: the
// flag is the caller's.
TEST(DetectionReads, EveryWayGivesTheReadByPathWithTheFormatNamed) {
    vek_test::TraceOn trace_on;
    ScratchFolder folder;
    Vek_Image* rgb = random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, 6, 9, 3);
    const std::string png = folder.file("whole.png");
    ASSERT_EQ(vek_image_write(png.c_str(), VEK_PNG_FORMAT, rgb, nullptr), 1);
    const Bytes png_bytes = read_bytes(png);
    vek_image_free(rgb);
    const struct {
        const char* name;
        Vek_ImageFileFormat format;
        Bytes bytes;
    } kFiles[] = {
        {"plain.pbm", VEK_PBM_FORMAT, text_bytes("P1\n2 1\n0 1\n")},
        {"plain.pgm", VEK_PGM_FORMAT, text_bytes("P2 2 1 255 0 255\n")},
        {"plain.ppm", VEK_PPM_FORMAT, text_bytes("P3\r1 1 255 1 2 3\n")},
        {"mapped.tga", VEK_TARGA_FORMAT, targa(1, 1, 8, 2, 24, {0, 0, 0, 255, 255, 255, 0, 1})},
        {"mapped-rle.tga", VEK_TARGA_FORMAT, targa(1, 9, 8, 2, 24, {0, 0, 0, 255, 255, 255, 0x81, 1})},
        {"grey.tga", VEK_TARGA_FORMAT, targa(0, 3, 8, 0, 0, {7, 9})},
        {"colour16.tga", VEK_TARGA_FORMAT, targa(0, 2, 16, 0, 0, {1, 2, 3, 4})},
        {"colour24.tga", VEK_TARGA_FORMAT, targa(0, 2, 24, 0, 0, {1, 2, 3, 4, 5, 6})},
        {"cut.png", VEK_PNG_FORMAT, Bytes(png_bytes.begin(), png_bytes.end() - 30)},
        {"whole.png", VEK_PNG_FORMAT, png_bytes},
    };
    for (const auto& file : kFiles) {
        const std::string path = folder.file(file.name);
        write_bytes(path, file.bytes);
        const Outcome named = read_way(path, kPath, file.format);
        for (const Way way : {kPath, kPipeDescriptor, kPipeStream, kPipeStreamFlagged})
            for (const uint32_t format : {uint32_t(file.format), uint32_t(VEK_UNKNOWN_FORMAT)}) {
                if (way == kPath && format != VEK_UNKNOWN_FORMAT) continue;
                const Outcome o = read_way(path, way, format);
                SCOPED_TRACE(std::string(file.name) + ", " + kWays[way] +
                             (format == VEK_UNKNOWN_FORMAT ? ", detected" : ", named"));
                EXPECT_EQ(o.text(), named.text());
                EXPECT_EQ(o.pixels, named.pixels);
            }
        const bool taken = std::string(file.name) == "colour24.tga" || std::string(file.name) == "whole.png";
        EXPECT_EQ(named.read, taken) << file.name;
        if (!taken) {
            EXPECT_EQ(named.kind, std::string(file.name) == "cut.png" ? VEK_VERDICT_TRUNCATED : VEK_VERDICT_UNSUPPORTED)
                << file.name;
        }
    }
    // The words are the readers' own.
    EXPECT_EQ(read_way(folder.file("plain.pgm"), kPath, VEK_PGM_FORMAT).reason,
              "plain-text netpbm files (P1, P2, P3) are not supported (binary P4, P5 and P6 are)");
    EXPECT_EQ(read_way(folder.file("mapped.tga"), kPath, VEK_TARGA_FORMAT).reason,
              "colour-mapped Targa files are not supported (24 and 32-bit colour are)");
    EXPECT_EQ(read_way(folder.file("colour16.tga"), kPath, VEK_TARGA_FORMAT).reason,
              "Targa files of 16 bits per pixel are not supported (24 and 32-bit colour are)");
}

// Detection reads no further than the magic numbers need, so a pipe whose writer keeps it open after the file reads
// at once, as it does with the format named; Targa, which has no magic number, once nothing else matched.
TEST(DetectionReads, APipeKeptOpenReadsFromWhatItWasSent) {
    const struct {
        const char* what;
        Bytes bytes;
        uint32_t format;
    } kFiles[] = {
        {"a 1x1 PBM of 8 bytes", text_bytes("P4 1 1\n\x80"), VEK_PBM_FORMAT},
        {"a 1x1 PGM", text_bytes("P5\n1 1\n255\n\x7f"), VEK_PGM_FORMAT},
        {"a 1x1 Targa of 21 bytes", targa(0, 2, 24, 0, 0, {1, 2, 3, 4, 5, 6}), VEK_TARGA_FORMAT},
    };
    for (const auto& file : kFiles)
        for (const uint32_t format : {file.format, uint32_t(VEK_UNKNOWN_FORMAT)}) {
            SCOPED_TRACE(std::string(file.what) + (format == VEK_UNKNOWN_FORMAT ? ", detected" : ", named"));
            FedPipe fed(file.bytes, 0, true);
            const int fd = fed.read_end();
            auto read = std::async(std::launch::async, [fd, format] {
                Vek_ImageHeaderInfo info;
                Vek_Image* image = vek_image_read_fd(fd, "pipe", format, nullptr, nullptr, &info);
                vek_image_free(image);
                return image != nullptr && info.file_format != VEK_UNKNOWN_FORMAT;
            });
            const bool at_once = read.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
            fed.close_writer(); // a read still waiting ends
            EXPECT_TRUE(at_once) << "the read waited for the writer to close the pipe";
            EXPECT_TRUE(read.get());
        }
}

// A read that fails while detection reads says so, with the system's reason: not a verdict on the file's kind.
TEST(DetectionReads, AFailedReadSaysItsError) {
    vek_test::TraceOn trace_on;
    ScratchFolder folder;
    const auto expect_read_error = [](int error, const char* what) {
        SCOPED_TRACE(what);
        ASSERT_GT(vek_test::trace_count(), 0);
        bool said = false;
        for (const vek_test::TraceEntry& entry : vek_test::trace())
            said = said || (entry.code == VEK_ERR_READ && entry.message == std::strerror(error));
        EXPECT_TRUE(said);
        EXPECT_EQ(vek_read_verdict_get()->kind, VEK_VERDICT_NONE);
    };
    // A pipe that cannot block, with nothing in it yet.
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_NONBLOCK), 0);
    EXPECT_EQ(vek_image_read_fd(ends[0], "pipe", VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr), nullptr);
    expect_read_error(EAGAIN, "non-blocking pipe, by descriptor");
    FILE* stream = fdopen(ends[0], "rb");
    EXPECT_EQ(vek_image_read_stream(stream, VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr), nullptr);
    expect_read_error(EAGAIN, "non-blocking pipe, by stream");
    std::fclose(stream);
    close(ends[1]);
    // A folder opens for reading, and its reads fail.
    const std::string path = folder.file("");
    EXPECT_EQ(vek_image_read(path.c_str(), VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr), nullptr);
    expect_read_error(EISDIR, "folder by path");
    EXPECT_EQ(vek_image_check_frame_bounds(path.c_str(), VEK_UNKNOWN_FORMAT, nullptr), 0);
    expect_read_error(EISDIR, "folder's bounds by path");
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
    EXPECT_EQ(vek_image_read_fd(fd, "folder", VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr), nullptr);
    expect_read_error(EISDIR, "folder by descriptor");
    close(fd);
}

// Detection gives the bytes it read back to a stream that cannot seek, also where they came in several reads (a
// writer that sends a byte at a time) and have left the stream's buffer, or the stream has none: detection alone
// leaves the stream where it stood, and the reader reads the whole file.
TEST(DetectionReads, BytesGoBackToAStreamThatCannotSeek) {
    ScratchFolder folder;
    Vek_Image* grey = random_image(VEK_FORMAT_GL, VEK_TYPE_UC, 5, 7, 4);
    const std::string path = folder.file("grey.pgm");
    ASSERT_EQ(vek_image_write(path.c_str(), VEK_PGM_FORMAT, grey, nullptr), 1);
    const Bytes bytes = read_bytes(path);
    for (const bool unbuffered : {false, true}) {
        for (const Bytes& file : {bytes, targa(0, 2, 24, 0, 0, {1, 2, 3, 4, 5, 6})}) {
            SCOPED_TRACE(unbuffered ? "unbuffered" : "buffered");
            const uint32_t named = file == bytes ? VEK_PGM_FORMAT : VEK_TARGA_FORMAT;
            {
                FedPipe fed(file, 20);
                FILE* stream = fdopen(fed.release_read_end(), "rb");
                if (unbuffered) setvbuf(stream, nullptr, _IONBF, 0);
                EXPECT_EQ(vek_image_detect_file_format_stream(stream), named);
                Bytes after(file.size() + 1);
                after.resize(std::fread(after.data(), 1, after.size(), stream));
                EXPECT_EQ(after, file);
                std::fclose(stream);
            }
            const Outcome by_path = outcome_of(vek_image_read(path.c_str(), VEK_PGM_FORMAT, nullptr, nullptr, nullptr));
            FedPipe fed(file, 20);
            FILE* stream = fdopen(fed.release_read_end(), "rb");
            if (unbuffered) setvbuf(stream, nullptr, _IONBF, 0);
            const Outcome detected =
                outcome_of(vek_image_read_stream(stream, VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr));
            std::fclose(stream);
            ASSERT_TRUE(detected.read) << detected.text();
            if (file == bytes) EXPECT_EQ(detected.pixels, by_path.pixels);
            else EXPECT_EQ(detected.pixels, Bytes({3, 2, 1, 6, 5, 4}));
        }
    }
    vek_image_free(grey);
}

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// Through a pipe, the detected read costs what the named read costs: the reader reads the caller's stream itself,
// its reads whole. Processor time of the reading thread, least of five, against a bound far below what a byte at a
// time through a stream of detection's own costs (35 to 60 times the named read), and far above what a loaded
// machine adds to one read's time.
TEST(DetectionReads, ThroughAPipeAsFastAsNamed) {
    const uint32_t width = 2048, height = 1024;
    const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    Bytes file = text_bytes(header);
    file.resize(header.size() + size_t(width) * height * 3);
    for (size_t k = header.size(); k < file.size(); ++k) file[k] = uint8_t(k * 7);
    double least[2] = {1e30, 1e30};
    for (int round = 0; round < 5; ++round)
        for (const uint32_t format : {uint32_t(VEK_PPM_FORMAT), uint32_t(VEK_UNKNOWN_FORMAT)}) {
            FedPipe fed(file);
            const double start = thread_cpu_ms();
            Vek_Image* image = vek_image_read_fd(fed.read_end(), "pipe", format, nullptr, nullptr, nullptr);
            const double spent = thread_cpu_ms() - start;
            ASSERT_NE(image, nullptr);
            vek_image_free(image);
            double& kept = least[format == VEK_UNKNOWN_FORMAT];
            kept = std::min(kept, spent);
        }
    EXPECT_LE(least[1], least[0] * 3 + 10) << "named " << least[0] << " ms, detected " << least[1] << " ms";
}

// The header-only read and the bounds check in one pass: the header's information, and which of the two refuses.
TEST(DetectionReads, HeaderAndBoundsInOnePass) {
    vek_test::TraceOn trace_on;
    ScratchFolder folder;
    Vek_Image* rgb = random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, 40, 30, 6);
    const std::string whole = folder.file("whole.ppm");
    ASSERT_EQ(vek_image_write(whole.c_str(), VEK_PPM_FORMAT, rgb, nullptr), 1);
    vek_image_free(rgb);
    const Bytes bytes = read_bytes(whole);
    write_bytes(folder.file("cut.ppm"), Bytes(bytes.begin(), bytes.begin() + 100));
    write_bytes(folder.file("maxval.pgm"), text_bytes("P5 2 1 1000 \x01\x02\x03\x04"));
    write_bytes(folder.file("plain.pgm"), text_bytes("P2 2 1 255 0 255\n"));
    write_bytes(folder.file("none.bin"), Bytes(40, 7));
    const struct {
        const char* file;
        Vek_HeaderAndBounds answer;
        Vek_ImageFileFormat format; // as `info` has it
        int32_t verdict;
    } kCases[] = {
        {"whole.ppm", VEK_BOUNDS_PASSED, VEK_PPM_FORMAT, VEK_VERDICT_NONE},
        {"cut.ppm", VEK_BOUNDS_REFUSED, VEK_PPM_FORMAT, VEK_VERDICT_TRUNCATED},
        {"maxval.pgm", VEK_BOUNDS_REFUSED, VEK_PGM_FORMAT, VEK_VERDICT_UNSUPPORTED},
        {"plain.pgm", VEK_HEADER_REFUSED, VEK_UNKNOWN_FORMAT, VEK_VERDICT_UNSUPPORTED},
        {"none.bin", VEK_HEADER_REFUSED, VEK_UNKNOWN_FORMAT, VEK_VERDICT_UNSUPPORTED},
    };
    const Vek_ImageReadControl header_only = read_control(0, 0, 0, 0, 1);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        const std::string path = folder.file(c.file);
        // Each apart, as a host would call them one after the other.
        Vek_ImageHeaderInfo apart{};
        const bool header_read =
            vek_image_read(path.c_str(), VEK_UNKNOWN_FORMAT, nullptr, &header_only, &apart) == VEK_HEADER_ONLY_RESULT;
        const int bounded = vek_image_check_frame_bounds(path.c_str(), VEK_UNKNOWN_FORMAT, nullptr);
        const int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        lseek(fd, 5, SEEK_SET);
        Vek_ImageHeaderInfo info;
        std::memset(&info, 0x5A, sizeof info);
        EXPECT_EQ(vek_image_read_header_and_bounds_fd(fd, c.file, VEK_UNKNOWN_FORMAT, nullptr, &info), c.answer);
        close(fd);
        EXPECT_EQ(c.answer, !header_read ? VEK_HEADER_REFUSED : bounded ? VEK_BOUNDS_PASSED : VEK_BOUNDS_REFUSED);
        EXPECT_EQ(vek_read_verdict_get()->kind, c.verdict);
        EXPECT_EQ(info.file_format, c.format);
        if (header_read) {
            EXPECT_EQ(info.width, apart.width);
            EXPECT_EQ(info.height, apart.height);
            EXPECT_EQ(info.image_format, apart.image_format);
            EXPECT_EQ(info.type, apart.type);
        }
    }
}

} // namespace
