// Reads that cannot be read, files shorter than their header, and what detection detects: a failed read is
// VEK_ERR_READ with the system's words and no verdict on the file, whichever the format and the way; a file that
// ends within its header is truncated, in words, in every format; a file's verdict is the same by path, by descriptor
// and through a pipe; and detection gives only formats the library reads.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include "tests/vekmath/io/failing_system_call.h"
#include "tests/vekmath/io/io_test_support.h"
#include "tests/vekmath/io/memory_headroom.h"
#include "vekmath/image/io/file_from_start.h"
#include "vekmath/image/io/pnm_header.h"
#include "vekmath/image/io/ppm_io.h"
#include "vekmath/image/io/read_failure.h"
#include "vekmath/image/io/read_verdict.h"
#include "vekmath/image/io/reader_seeks.h"
#include "vekmath/image/io/tiff_io.h"

using namespace io_test;

namespace {

struct Outcome {
    bool picture = false;
    int32_t kind = VEK_VERDICT_NONE;
    std::string reason;
    std::vector<vek_test::TraceEntry> trace;

    // Whether a record says `code` with `message`.
    bool has(int code, const std::string& message) const {
        for (const vek_test::TraceEntry& e : trace)
            if (e.code == code && e.message == message) return true;
        return false;
    }
    std::string text() const {
        std::string t = std::string(picture ? "a picture" : "refused") + ", verdict " + std::to_string(kind) + " \"" +
                        reason + "\", records";
        for (const vek_test::TraceEntry& e : trace) t += " [" + std::to_string(e.code) + " \"" + e.message + "\"]";
        return t;
    }
};

Outcome outcome_of(Vek_Image* image) {
    Outcome o;
    o.picture = image != nullptr;
    vek_image_free(image);
    o.kind = vek_read_verdict_get()->kind;
    o.reason = vek_read_verdict_get()->reason;
    o.trace = vek_test::trace();
    return o;
}

// A pipe that holds `bytes` (fewer than a pipe takes) and whose write end stays open until close_writer: a read
// past them waits, or, where the read end cannot block, fails with EAGAIN.
class HeldPipe {
public:
    HeldPipe(const Bytes& bytes, bool nonblocking) {
        int ends[2];
        if (pipe(ends) != 0) return;
        read_end_ = ends[0], write_end_ = ends[1];
        if (!bytes.empty() && write(write_end_, bytes.data(), bytes.size()) != ssize_t(bytes.size())) return;
        if (nonblocking) fcntl(read_end_, F_SETFL, fcntl(read_end_, F_GETFL) | O_NONBLOCK);
    }
    ~HeldPipe() {
        close_writer();
        if (read_end_ >= 0) close(read_end_);
    }
    HeldPipe(const HeldPipe&) = delete;
    HeldPipe& operator=(const HeldPipe&) = delete;
    void close_writer() {
        if (write_end_ >= 0) close(std::exchange(write_end_, -1));
    }
    int read_end() const { return read_end_; }
    int release_read_end() { return std::exchange(read_end_, -1); }

private:
    int read_end_ = -1, write_end_ = -1;
};

enum Way { kByPath, kByDescriptor, kPipeStream, kPipeDescriptor };
const char* const kWayNames[] = {"by path", "by descriptor", "through a pipe by stream",
                                 "through a pipe by descriptor"};

// The file at `path` read one way; through a pipe, its bytes held in a pipe whose writer has closed.
Outcome read_way(const std::string& path, Way way, uint32_t format) {
    if (way == kByPath) return outcome_of(vek_image_read(path.c_str(), format, nullptr, nullptr, nullptr));
    if (way == kByDescriptor) {
        const int fd = open(path.c_str(), O_RDONLY);
        const Outcome o = outcome_of(vek_image_read_fd(fd, "file", format, nullptr, nullptr, nullptr));
        close(fd);
        return o;
    }
    HeldPipe pipe(read_bytes(path), false);
    pipe.close_writer();
    if (way == kPipeDescriptor)
        return outcome_of(vek_image_read_fd(pipe.read_end(), "pipe", format, nullptr, nullptr, nullptr));
    FILE* stream = fdopen(pipe.release_read_end(), "rb");
    const Outcome o = outcome_of(vek_image_read_stream(stream, format, nullptr, nullptr, nullptr));
    std::fclose(stream);
    return o;
}

// The case's own picture, written by the library into `folder` (24 x 32: small enough for a pipe to hold).
std::string written(const ScratchFolder& folder, const WriterCase& c) {
    Vek_Image* image = random_image(c.image_format, c.type, 24, 32, 7);
    const std::string path = folder.file(std::string("picture.") + c.name);
    const Vek_ImageWriteControl control = default_control(c);
    EXPECT_EQ(vek_image_write(path.c_str(), c.format, image, &control), 1) << c.name;
    vek_image_free(image);
    return path;
}

void expect_read_error(const Outcome& o, int error) {
    EXPECT_FALSE(o.picture);
    EXPECT_EQ(o.kind, VEK_VERDICT_NONE) << o.text();
    EXPECT_TRUE(o.has(VEK_ERR_READ, std::strerror(error))) << o.text();
}

// A non-blocking pipe whose writer has sent part of a file and not yet the rest: the read meets EAGAIN wherever it
// stands, in the header or in the pixels, and that is a read error, never truncation or damage, nor a padded picture.
// Every format that reads a stream, named and detected, by stream and by descriptor.
TEST(ReadErrors, ANonBlockingPipeThatRunsDryIsAReadError) {
    vek_test::TraceOn trace_on;
    ScratchFolder folder;
    for (const WriterCase& c : kWriters) {
        if (c.format == VEK_TIFF_FORMAT) continue; // read by seeking alone
        const Bytes whole = read_bytes(written(folder, c));
        ASSERT_LT(whole.size(), 60000u);
        for (const size_t sent : {size_t(1), size_t(6), whole.size() / 2, whole.size() - 1})
            for (const uint32_t format : {uint32_t(c.format), uint32_t(VEK_UNKNOWN_FORMAT)})
                for (const bool by_stream : {true, false}) {
                    SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(sent) + " of " +
                                 std::to_string(whole.size()) + " bytes sent, " +
                                 (format == VEK_UNKNOWN_FORMAT ? "detected, " : "named, ") +
                                 (by_stream ? "by stream" : "by descriptor"));
                    HeldPipe pipe(Bytes(whole.begin(), whole.begin() + long(sent)), true);
                    Outcome o;
                    if (by_stream) {
                        FILE* stream = fdopen(pipe.release_read_end(), "rb");
                        o = outcome_of(vek_image_read_stream(stream, format, nullptr, nullptr, nullptr));
                        std::fclose(stream);
                    } else {
                        o = outcome_of(vek_image_read_fd(pipe.read_end(), "pipe", format, nullptr, nullptr, nullptr));
                    }
                    expect_read_error(o, EAGAIN);
                }
    }
    // The netpbm header alone, as a host reads it for the samples the readers refuse.
    for (const char* sent : {"P", "P6 2 ", "P5\n# a comment"}) {
        SCOPED_TRACE(std::string("netpbm header of \"") + sent + "\"");
        HeldPipe pipe(text_bytes(sent), true);
        FILE* stream = fdopen(pipe.release_read_end(), "rb");
        Vek_PNMHeader header;
        vek_err_flush_trace();
        EXPECT_EQ(vek_read_pnm_header_stream(stream, &header), 0);
        std::fclose(stream);
        expect_read_error(outcome_of(nullptr), EAGAIN);
    }
}

// A caller's stream that can seek (so every reader reads it as a file, libjpeg through its stream source) and whose
// read fails for good at byte `fails_at` with EIO: a disk that cannot give a sector.
FILE* stream_failing_at(const Bytes& bytes, size_t fails_at) {
    struct Cookie {
        Bytes bytes;
        size_t fails_at;
        off64_t at = 0;
    };
    cookie_io_functions_t io{};
    io.read = [](void* c, char* into, size_t size) -> ssize_t {
        Cookie* cookie = static_cast<Cookie*>(c);
        const size_t at = size_t(cookie->at), end = std::min(cookie->bytes.size(), cookie->fails_at);
        if (at >= end && at < cookie->bytes.size()) {
            errno = EIO;
            return -1;
        }
        const size_t count = std::min(size, end > at ? end - at : 0);
        std::memcpy(into, cookie->bytes.data() + at, count);
        cookie->at += off64_t(count);
        return ssize_t(count);
    };
    io.seek = [](void* c, off64_t* offset, int whence) {
        Cookie* cookie = static_cast<Cookie*>(c);
        const off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? cookie->at : off64_t(cookie->bytes.size());
        if (base + *offset < 0) return -1;
        *offset = cookie->at = base + *offset;
        return 0;
    };
    io.close = [](void* c) {
        delete static_cast<Cookie*>(c);
        return 0;
    };
    return fopencookie(new Cookie{bytes, fails_at}, "rb", io);
}

// The same read errors from a stream that can seek, as a file's reads fail: in the header, in the pixels, at the
// last byte; every format that reads a stream, named and detected.
TEST(ReadErrors, AStreamWhoseReadFailsIsAReadError) {
    vek_test::TraceOn trace_on;
    ScratchFolder folder;
    for (const WriterCase& c : kWriters) {
        if (c.format == VEK_TIFF_FORMAT) continue; // read by path or descriptor alone
        const Bytes whole = read_bytes(written(folder, c));
        for (const size_t fails_at : {size_t(0), size_t(6), whole.size() / 2, whole.size() - 1})
            for (const uint32_t format : {uint32_t(c.format), uint32_t(VEK_UNKNOWN_FORMAT)}) {
                SCOPED_TRACE(std::string(c.name) + ", failing at byte " + std::to_string(fails_at) + " of " +
                             std::to_string(whole.size()) + (format == VEK_UNKNOWN_FORMAT ? ", detected" : ", named"));
                FILE* stream = stream_failing_at(whole, fails_at);
                expect_read_error(outcome_of(vek_image_read_stream(stream, format, nullptr, nullptr, nullptr)), EIO);
                std::fclose(stream);
            }
    }
}

// Every tell and seek a read makes, failing in turn with EIO (the library's switch), in every format and every way a
// file is read: by path, by descriptor, by a stream over the file, by a caller's stream of its own that can seek and
// has no descriptor (measured by a seek to its end and back), and through a pipe; named and detected. A failed tell
// or seek is a read error with the system's words (a descriptor that cannot be moved to its file's start,
// VEK_ERR_OPEN_FILE with the name and the words), never a verdict on the file: the readers that check the pixels
// against the file's size refuse a file they could not measure, and nothing is read from elsewhere in the file. Where
// the failure cost the read nothing (a tell read past as a pipe's), the picture is the clean read's.
TEST(ReadErrors, AFailedSeekIsAReadError) {
    vek_test::TraceOn trace_on;
    QuietTiff quiet;
    ScratchFolder folder;
    enum SeekWay { kPath, kDescriptor, kFileStream, kOwnStream, kPipe };
    const char* const kSeekWayNames[] = {"by path", "by descriptor", "by a stream over the file",
                                         "by a stream of the caller's own", "through a pipe"};
    const auto read_seek_way = [&](const std::string& path, SeekWay way, uint32_t format) -> Vek_Image* {
        if (way == kPath) return vek_image_read(path.c_str(), format, nullptr, nullptr, nullptr);
        if (way == kDescriptor) {
            const int fd = open(path.c_str(), O_RDONLY);
            Vek_Image* image = vek_image_read_fd(fd, "file", format, nullptr, nullptr, nullptr);
            close(fd);
            return image;
        }
        FILE* stream = way == kFileStream ? std::fopen(path.c_str(), "rb")
                       : way == kOwnStream ? stream_failing_at(read_bytes(path), SIZE_MAX)
                                           : nullptr;
        std::optional<HeldPipe> pipe;
        if (way == kPipe) {
            pipe.emplace(read_bytes(path), false);
            pipe->close_writer();
            stream = fdopen(pipe->release_read_end(), "rb");
        }
        Vek_Image* image = vek_image_read_stream(stream, format, nullptr, nullptr, nullptr);
        std::fclose(stream);
        return image;
    };
    for (const WriterCase& c : kWriters) {
        const std::string path = written(folder, c);
        // PNG and JPEG need no size before they read: a file they cannot measure is read as a pipe is.
        const bool measured = c.format != VEK_PNG_FORMAT && c.format != VEK_JPEG_FORMAT;
        for (const SeekWay way : {kPath, kDescriptor, kFileStream, kOwnStream, kPipe}) {
            if (c.format == VEK_TIFF_FORMAT && way != kPath && way != kDescriptor) continue;
            for (const uint32_t format : {uint32_t(c.format), uint32_t(VEK_UNKNOWN_FORMAT)}) {
                SCOPED_TRACE(std::string(c.name) + " " + kSeekWayNames[way] +
                             (format == VEK_UNKNOWN_FORMAT ? ", detected" : ", named"));
                Vek_Image* clean = read_seek_way(path, way, format);
                ASSERT_NE(clean, nullptr) << outcome_of(nullptr).text();
                int struck = 0, read_errors = 0;
                for (int64_t fails_at = 1, left = 0; left == 0 && fails_at < 50; ++fails_at) {
                    SCOPED_TRACE("tell or seek " + std::to_string(fails_at) + " failing");
                    vek_err_flush_trace();
                    vek_detail::set_seek_failure(fails_at, EIO);
                    Vek_Image* image = read_seek_way(path, way, format);
                    left = vek_detail::set_seek_failure(0, 0);
                    if (left != 0) {
                        EXPECT_NE(image, nullptr) << outcome_of(nullptr).text();
                        vek_image_free(image);
                        break;
                    }
                    ++struck;
                    if (image) {
                        expect_same(image, clean);
                        vek_image_free(image);
                        continue;
                    }
                    ++read_errors;
                    const Outcome o = outcome_of(nullptr);
                    EXPECT_EQ(o.kind, VEK_VERDICT_NONE) << o.text();
                    const std::string name = way == kDescriptor ? "file" : path;
                    EXPECT_TRUE(o.has(VEK_ERR_READ, std::strerror(EIO)) ||
                                o.has(VEK_ERR_OPEN_FILE, name + ": " + std::strerror(EIO)))
                        << o.text();
                }
                vek_image_free(clean);
                EXPECT_GT(struck, 0) << "the read makes no tell or seek";
                if (measured && way != kPipe) {
                    EXPECT_GT(read_errors, 0);
                }
            }
        }
    }
}

// Where the system cannot tell a file's size (every fstat failing with EIO, from a seccomp filter), a TIFF read,
// which bounds its strips by the size, is a read error with the system's words and no verdict (a descriptor that
// cannot be copied, VEK_ERR_OPEN_FILE with the name and the words): by path, header-only, by descriptor, and its
// bounds checks, named and detected; never the size 0 and a verdict of strips past the file's end. The readers of
// streams measure such a file by a seek to its end, and read it whole.
TEST(ReadErrors, AFileWhoseSizeCannotBeHadIsAReadErrorOrReadWhole) {
    vek_test::TraceOn trace_on;
    QuietTiff quiet;
    ScratchFolder folder;
    std::vector<std::pair<std::string, Vek_Image*>> clean;
    for (const WriterCase& c : kWriters) {
        const std::string path = written(folder, c);
        clean.emplace_back(path, vek_image_read(path.c_str(), c.format, nullptr, nullptr, nullptr));
        ASSERT_NE(clean.back().second, nullptr) << c.name;
    }
    const std::string tiff = clean[0].first;
    ASSERT_EQ(kWriters[0].format, VEK_TIFF_FORMAT);
    const int status = status_in_child([&] {
        if (!fail_system_call(__NR_fstat, EIO) || !fail_system_call(__NR_newfstatat, EIO)) return 77;
        int wrong = 0;
        const auto refused = [&](const char* what, bool read, const std::string& name) {
            const Outcome o = outcome_of(nullptr);
            const std::string words = std::strerror(EIO);
            if (!read && o.kind == VEK_VERDICT_NONE &&
                (o.has(VEK_ERR_READ, words) || o.has(VEK_ERR_OPEN_FILE, name + ": " + words)))
                return;
            std::fprintf(stderr, "TIFF %s: %s\n", what, o.text().c_str());
            ++wrong;
        };
        const Vek_ImageReadControl header = read_control(0, 0, 0, 0, 1);
        for (const uint32_t format : {uint32_t(VEK_TIFF_FORMAT), uint32_t(VEK_UNKNOWN_FORMAT)}) {
            vek_err_flush_trace();
            Vek_Image* image = vek_image_read(tiff.c_str(), format, nullptr, nullptr, nullptr);
            refused("by path", image != nullptr, tiff);
            vek_image_free(image);
            image = vek_image_read(tiff.c_str(), format, nullptr, &header, nullptr);
            refused("header-only by path", image != nullptr, tiff);
            refused("bounds by path", vek_image_check_frame_bounds(tiff.c_str(), format, nullptr) != 0, tiff);
            const int fd = open(tiff.c_str(), O_RDONLY);
            image = vek_image_read_fd(fd, "file", format, nullptr, nullptr, nullptr);
            refused("by descriptor", image != nullptr, "file");
            vek_image_free(image);
            refused("header and bounds by descriptor",
                    vek_image_read_header_and_bounds_fd(fd, "file", format, nullptr, nullptr) != VEK_HEADER_REFUSED,
                    "file");
            close(fd);
        }
        for (size_t k = 1; k < clean.size(); ++k) {
            Vek_Image* image = vek_image_read(clean[k].first.c_str(), VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr);
            bool same = image && image->height == clean[k].second->height;
            for (uint32_t r = 0; same && r < image->height; ++r)
                same = row_bytes(image, r) == row_bytes(clean[k].second, r);
            if (!same) {
                std::fprintf(stderr, "%s by path: %s\n", kWriters[k].name, outcome_of(nullptr).text().c_str());
                ++wrong;
            }
            vek_image_free(image);
        }
        return wrong;
    });
    for (auto& c : clean) vek_image_free(c.second);
    if (status == 77) GTEST_SKIP() << "no seccomp filter here";
    EXPECT_EQ(status, 0) << "reads wrong (each printed above)";
}

// A TIFF file of `width` x `height` noise written by libtiff in strips of `rows` rows: large enough to be read in
// several reads, whatever its compression.
void write_noise_tiff(const std::string& path, uint32_t width, uint32_t height, uint16_t samples, uint16_t bits,
                      uint16_t compression, uint16_t planes, uint32_t rows) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr) << path;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, planes);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rows);
    const uint16_t plane_count = planes == PLANARCONFIG_CONTIG ? 1 : samples;
    Bytes scanline(size_t(TIFFScanlineSize64(tiff)));
    std::mt19937 noise(height);
    for (uint16_t plane = 0; plane < plane_count; ++plane)
        for (uint32_t row = 0; row < height; ++row) {
            for (unsigned char& byte : scanline) byte = (unsigned char)(noise() >> 24);
            ASSERT_EQ(TIFFWriteScanline(tiff, scanline.data(), row, plane), 1);
        }
    TIFFClose(tiff);
}

// Every read a TIFF read makes from its file, failing in turn (as a disk that cannot give a sector fails, and as
// a non-blocking descriptor with nothing to give): a read error with the system's words and no verdict, whether it
// fails in the header, the directory or the pixels, and whatever libtiff would go on with (a JPEG strip cut short
// is padded). Where no byte the read needs was lost (a read ahead past the file's end failing), or none of its reads
// failed, the picture is the plain read's. Named and detected by path, and by descriptor.
TEST(ReadErrors, ATiffWhoseReadFailsIsAReadError) {
    vek_test::TraceOn trace_on;
    QuietTiff quiet;
    ScratchFolder folder;
    const struct {
        const char* what;
        uint16_t samples, bits, compression, planes;
        uint32_t rows;
    } kFiles[] = {
        {"RGB 16-bit", 3, 16, COMPRESSION_NONE, PLANARCONFIG_CONTIG, 1},
        {"RGBA 8-bit in LZW strips", 4, 8, COMPRESSION_LZW, PLANARCONFIG_CONTIG, 8},
        {"RGB 8-bit in JPEG strips", 3, 8, COMPRESSION_JPEG, PLANARCONFIG_CONTIG, 16},
        {"grey-alpha 16-bit in separate planes", 2, 16, COMPRESSION_NONE, PLANARCONFIG_SEPARATE, 32},
    };
    const struct {
        const char* what;
        uint32_t format;
        bool by_descriptor;
        int error;
    } kWays[] = {
        {"named by path", VEK_TIFF_FORMAT, false, EIO},
        {"detected by path", VEK_UNKNOWN_FORMAT, false, EIO},
        {"named by descriptor", VEK_TIFF_FORMAT, true, EAGAIN},
    };
    for (const auto& file : kFiles) {
        const std::string path = folder.file("noise.tif");
        write_noise_tiff(path, 500, 400, file.samples, file.bits, file.compression, file.planes, file.rows);
        Vek_Image* whole = vek_image_read(path.c_str(), VEK_TIFF_FORMAT, nullptr, nullptr, nullptr);
        ASSERT_NE(whole, nullptr) << file.what;
        for (const auto& way : kWays) {
            int64_t fails_at = 1, read_errors = 0;
            for (int64_t left = 0; left == 0 && fails_at < 100; ++fails_at) {
                SCOPED_TRACE(std::string(file.what) + ", " + way.what + ", its read " + std::to_string(fails_at) +
                             " failing");
                vek_err_flush_trace();
                const int fd = way.by_descriptor ? open(path.c_str(), O_RDONLY) : -1;
                vek_detail::set_read_failure(fails_at, way.error);
                Vek_Image* image = way.by_descriptor
                                       ? vek_image_read_fd(fd, "file", way.format, nullptr, nullptr, nullptr)
                                       : vek_image_read(path.c_str(), way.format, nullptr, nullptr, nullptr);
                left = vek_detail::set_read_failure(0, 0);
                if (fd >= 0) close(fd);
                if (left == 0 && !image) {
                    expect_read_error(outcome_of(image), way.error);
                    ++read_errors;
                    continue;
                }
                ASSERT_NE(image, nullptr) << outcome_of(nullptr).text();
                expect_same(image, whole);
                vek_image_free(image);
            }
            EXPECT_GE(read_errors, 4) << file.what << ", " << way.what << ": read in too few reads to fail along it";
        }
        vek_image_free(whole);
    }
}

// A folder opens for reading and its reads fail: with every format named, by path and by descriptor.
TEST(ReadErrors, AFolderIsAReadError) {
    vek_test::TraceOn trace_on;
    QuietTiff quiet;
    ScratchFolder folder;
    const std::string path = folder.file("");
    for (uint32_t format = 0; format <= VEK_UNKNOWN_FORMAT; ++format) {
        for (const Way way : {kByPath, kByDescriptor}) {
            SCOPED_TRACE(std::string(format == VEK_UNKNOWN_FORMAT ? "detected" : vek_image_file_format_string(format)) +
                         " " + kWayNames[way]);
            expect_read_error(read_way(path, way, format), EISDIR);
        }
    }
}

// Detection alone begins the read's verdict, as every read does, and a read that fails in it is a read error with
// the system's words, answered VEK_UNKNOWN_FORMAT: a folder by path, by stream and by descriptor, a non-blocking pipe
// with nothing in it yet, a caller's stream whose first read fails. A descriptor that is none is VEK_ERR_OPEN_FILE
// in the system's words. Each after a read that left a truncated verdict; a detection that succeeds leaves none
// either.
TEST(ReadErrors, DetectionAloneSaysWhyItsReadFailed) {
    vek_test::TraceOn trace_on;
    ScratchFolder folder;
    const std::string cut = folder.file("cut.ppm"), whole = folder.file("whole.ppm");
    write_bytes(cut, text_bytes("P6\n4 4\n255\nabc"));
    write_bytes(whole, text_bytes("P6\n1 1\n255\nabc"));
    const std::string path = folder.file("");
    const auto detect_after_a_cut_file = [&](const std::function<Vek_ImageFileFormat()>& detect) {
        EXPECT_EQ(read_way(cut, kByPath, VEK_PPM_FORMAT).kind, VEK_VERDICT_TRUNCATED);
        vek_err_flush_trace();
        return detect();
    };
    const auto expect_detection_error = [](Vek_ImageFileFormat detected, int code, const std::string& words,
                                           int error) {
        EXPECT_EQ(detected, VEK_UNKNOWN_FORMAT);
        const Outcome o = outcome_of(nullptr);
        EXPECT_EQ(o.kind, VEK_VERDICT_NONE) << o.text();
        ASSERT_EQ(o.trace.size(), 1u) << o.text();
        EXPECT_EQ(o.trace[0].code, code) << o.text();
        EXPECT_EQ(o.trace[0].message, words) << o.text();
        EXPECT_EQ(o.trace[0].number, error) << o.text();
    };
    const std::string eisdir = std::strerror(EISDIR);
    SCOPED_TRACE("a folder by path");
    expect_detection_error(detect_after_a_cut_file([&] { return vek_image_detect_file_format(path.c_str()); }),
                           VEK_ERR_READ, eisdir, EISDIR);
    {
        SCOPED_TRACE("a folder by stream");
        FILE* stream = std::fopen(path.c_str(), "rb");
        expect_detection_error(detect_after_a_cut_file([&] { return vek_image_detect_file_format_stream(stream); }),
                               VEK_ERR_READ, eisdir, EISDIR);
        std::fclose(stream);
    }
    {
        SCOPED_TRACE("a folder by descriptor");
        const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
        expect_detection_error(detect_after_a_cut_file([&] { return vek_image_detect_file_format_fd(fd); }),
                               VEK_ERR_READ, eisdir, EISDIR);
        close(fd);
    }
    {
        SCOPED_TRACE("a non-blocking pipe with nothing in it yet, by descriptor and by stream");
        HeldPipe pipe(Bytes(), true);
        expect_detection_error(
            detect_after_a_cut_file([&] { return vek_image_detect_file_format_fd(pipe.read_end()); }), VEK_ERR_READ,
            std::strerror(EAGAIN), EAGAIN);
        FILE* stream = fdopen(pipe.release_read_end(), "rb");
        expect_detection_error(detect_after_a_cut_file([&] { return vek_image_detect_file_format_stream(stream); }),
                               VEK_ERR_READ, std::strerror(EAGAIN), EAGAIN);
        std::fclose(stream);
    }
    {
        SCOPED_TRACE("a caller's stream whose first read fails");
        FILE* stream = stream_failing_at(read_bytes(whole), 0);
        expect_detection_error(detect_after_a_cut_file([&] { return vek_image_detect_file_format_stream(stream); }),
                               VEK_ERR_READ, std::strerror(EIO), EIO);
        std::fclose(stream);
    }
    {
        SCOPED_TRACE("no descriptor");
        expect_detection_error(detect_after_a_cut_file([&] { return vek_image_detect_file_format_fd(-1); }),
                               VEK_ERR_OPEN_FILE, std::strerror(EBADF), EBADF);
    }
    SCOPED_TRACE("a file detected, and a path that cannot be opened: nothing registered, no verdict left standing");
    EXPECT_EQ(detect_after_a_cut_file([&] { return vek_image_detect_file_format(whole.c_str()); }), VEK_PPM_FORMAT);
    EXPECT_EQ(outcome_of(nullptr).text(), Outcome().text());
    const std::string missing = folder.file("missing");
    EXPECT_EQ(detect_after_a_cut_file([&] { return vek_image_detect_file_format(missing.c_str()); }),
              VEK_UNKNOWN_FORMAT);
    EXPECT_EQ(outcome_of(nullptr).text(), Outcome().text());
}

// A file that ends within its format's header, from the empty file on: truncated, with the same words in every
// format, by path and through a pipe.
TEST(ReadErrors, AFileShorterThanItsHeaderIsTruncatedInWords) {
    vek_test::TraceOn trace_on;
    QuietTiff quiet;
    ScratchFolder folder;
    for (const WriterCase& c : kWriters) {
        const Bytes whole = read_bytes(written(folder, c));
        for (const size_t kept : {0, 1, 5}) {
            const std::string path = folder.file("cut." + std::string(c.name));
            write_bytes(path, Bytes(whole.begin(), whole.begin() + long(kept)));
            for (const Way way : {kByPath, kPipeStream}) {
                if (way == kPipeStream && c.format == VEK_TIFF_FORMAT) continue;
                SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(kept) + " bytes " + kWayNames[way]);
                const Outcome o = read_way(path, way, c.format);
                EXPECT_FALSE(o.picture);
                EXPECT_EQ(o.kind, VEK_VERDICT_TRUNCATED) << o.text();
                EXPECT_EQ(o.reason, vek_io::kEndsInHeader);
            }
        }
    }
}

// A 16 x 12 PNG whose header claims 65,535 rows (its check value made good): no stream of its length could hold
// them. Every way reads it as the read by path does, before the pixels or where they fail: truncated, in the same
// words.
TEST(ReadErrors, APngTallerThanItsDataIsOneVerdictEveryWay) {
    vek_test::TraceOn trace_on;
    ScratchFolder folder;
    Vek_Image* image = random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, 12, 16, 3);
    const std::string path = folder.file("tall.png");
    ASSERT_EQ(vek_image_write(path.c_str(), VEK_PNG_FORMAT, image, nullptr), 1);
    vek_image_free(image);
    Bytes bytes = read_bytes(path);
    bytes[22] = bytes[23] = 0xFF; // IHDR height, big-endian at 20
    const uLong crc = crc32(0, bytes.data() + 12, 17);
    for (int k = 0; k < 4; ++k) bytes[29 + k] = uint8_t(crc >> (24 - 8 * k));
    write_bytes(path, bytes);
    for (const Way way : {kByPath, kByDescriptor, kPipeStream, kPipeDescriptor}) {
        for (const uint32_t format : {uint32_t(VEK_PNG_FORMAT), uint32_t(VEK_UNKNOWN_FORMAT)}) {
            SCOPED_TRACE(std::string(kWayNames[way]) + (format == VEK_UNKNOWN_FORMAT ? ", detected" : ", named"));
            const Outcome o = read_way(path, way, format);
            EXPECT_EQ(o.kind, VEK_VERDICT_TRUNCATED) << o.text();
            EXPECT_TRUE(o.has(VEK_ERR_TRUNCATED_FILE, "frame larger than the file can hold")) << o.text();
        }
    }
}

// A Targa header of this colour-map type, image type and depth, 2 x 1, with a colour map of two entries of
// `entry_bits` (none when 0), and pixel bytes.
Bytes targa(uint8_t map_type, uint8_t image_type, uint8_t depth, uint8_t entry_bits) {
    Bytes b(18, 0);
    b[1] = map_type, b[2] = image_type, b[16] = depth, b[12] = 2, b[14] = 1, b[17] = 0x20;
    if (entry_bits) b[5] = 2, b[7] = entry_bits;
    b.resize(18 + (entry_bits ? 2 * (entry_bits + 7) / 8 : 0) + 2 * ((depth + 7) / 8), 0x41);
    return b;
}

// Detection gives only the formats the library reads: the kinds the magic tests leave out are of no known format,
// by path, by stream and by descriptor. A read left to detection refuses them as it refuses a file of no known
// format, its verdict in the words of the named reader, which refuses them as ever.
TEST(ReadErrors, DetectionGivesOnlyFormatsTheLibraryReads) {
    vek_test::TraceOn trace_on;
    ScratchFolder folder;
    const struct {
        const char* what;
        Bytes bytes;
        uint32_t reader;
    } kFiles[] = {
        {"plain-text PBM", text_bytes("P1\n2 1\n0 1\n"), VEK_PBM_FORMAT},
        {"plain-text PGM", text_bytes("P2\n2 1\n255\n0 1\n"), VEK_PGM_FORMAT},
        {"plain-text PPM", text_bytes("P3 1 1 255 1 2 3\n"), VEK_PPM_FORMAT},
        {"grey Targa", targa(0, 3, 8, 0), VEK_TARGA_FORMAT},
        {"16-bit Targa", targa(0, 2, 16, 0), VEK_TARGA_FORMAT},
        {"15-bit run-length Targa", targa(0, 10, 15, 0), VEK_TARGA_FORMAT},
        {"colour-mapped 8-bit Targa", targa(1, 1, 8, 24), VEK_TARGA_FORMAT},
    };
    for (const auto& file : kFiles) {
        SCOPED_TRACE(file.what);
        const std::string path = folder.file("file");
        write_bytes(path, file.bytes);
        EXPECT_EQ(vek_image_detect_file_format(path.c_str()), VEK_UNKNOWN_FORMAT);
        FILE* stream = std::fopen(path.c_str(), "rb");
        EXPECT_EQ(vek_image_detect_file_format_stream(stream), VEK_UNKNOWN_FORMAT);
        EXPECT_EQ(std::ftell(stream), 0);
        std::fclose(stream);
        const int fd = open(path.c_str(), O_RDONLY);
        EXPECT_EQ(vek_image_detect_file_format_fd(fd), VEK_UNKNOWN_FORMAT);
        Vek_ImageHeaderInfo info;
        EXPECT_EQ(vek_image_read_header_and_bounds_fd(fd, "file", VEK_UNKNOWN_FORMAT, nullptr, &info),
                  VEK_HEADER_REFUSED);
        EXPECT_EQ(info.file_format, VEK_UNKNOWN_FORMAT);
        close(fd);

        const Outcome named = read_way(path, kByPath, file.reader);
        ASSERT_EQ(named.kind, VEK_VERDICT_UNSUPPORTED) << named.text();
        for (const Way way : {kByPath, kByDescriptor, kPipeStream, kPipeDescriptor}) {
            SCOPED_TRACE(kWayNames[way]);
            const Outcome detected = read_way(path, way, VEK_UNKNOWN_FORMAT);
            EXPECT_FALSE(detected.picture);
            EXPECT_EQ(detected.kind, VEK_VERDICT_UNSUPPORTED);
            EXPECT_EQ(detected.reason, named.reason);
            ASSERT_FALSE(detected.trace.empty());
            EXPECT_EQ(detected.trace.back().code, VEK_ERR_FAILURE) << detected.text();
        }
    }
}

// A file that cannot be opened is told by the system's errno, never as the read error an earlier read left behind.
TEST(ReadErrors, AFileThatCannotBeOpenedKeepsItsErrno) {
    vek_test::TraceOn trace_on;
    QuietTiff quiet;
    ScratchFolder folder;
    const std::string missing = folder.file("missing");
    const auto expect_open_error = [](Vek_Image* image, int error) {
        const Outcome o = outcome_of(image);
        EXPECT_FALSE(o.picture);
        EXPECT_EQ(o.kind, VEK_VERDICT_NONE) << o.text();
        ASSERT_EQ(o.trace.size(), 1u) << o.text();
        EXPECT_EQ(o.trace[0].code, VEK_ERR_OPEN_FILE) << o.text();
        EXPECT_EQ(o.trace[0].number, error) << o.text();
    };
    FILE* failing = stream_failing_at(Bytes{'P', '6'}, 0);
    expect_read_error(outcome_of(vek_image_read_stream(failing, VEK_PPM_FORMAT, nullptr, nullptr, nullptr)), EIO);
    std::fclose(failing);
    SCOPED_TRACE("after a read that failed");
    expect_open_error(vek_read_tiff_image_fd(-1, "file", nullptr, nullptr, nullptr), EBADF);
    expect_open_error(vek_read_tiff_image(missing.c_str(), nullptr, nullptr, nullptr), ENOENT);
    expect_open_error(vek_read_ppm_image(missing.c_str(), nullptr, nullptr, nullptr), ENOENT);
}

// Each open a read makes failing in turn (the library's switch): without memory (ENOMEM), the read is refused as
// every read without its memory is, VEK_ERR_NO_MEMORY with the no-memory verdict, the file's name and the system's
// words; without a descriptor to spare (EMFILE), VEK_ERR_OPEN_FILE with the path (a descriptor's copy, the name and
// the words) and the errno, no verdict. Every format, by path and by descriptor, named and detected, header-only and
// the bounds checks alike. Detection alone by path tells only the want of memory.
TEST(ReadErrors, AnOpenThatFailsSaysWhy) {
    vek_test::TraceOn trace_on;
    QuietTiff quiet;
    ScratchFolder folder;
    const Vek_ImageReadControl header = read_control(0, 0, 0, 0, 1);
    // A read of one form: whether it succeeded.
    const struct Form {
        const char* what;
        bool by_descriptor;
        std::function<bool(const std::string& path, uint32_t format)> read;
    } kForms[] = {
        {"by path", false,
         [](const std::string& path, uint32_t format) {
             Vek_Image* image = vek_image_read(path.c_str(), format, nullptr, nullptr, nullptr);
             vek_image_free(image);
             return image != nullptr;
         }},
        {"header-only by path", false,
         [&](const std::string& path, uint32_t format) {
             return vek_image_read(path.c_str(), format, nullptr, &header, nullptr) != nullptr;
         }},
        {"bounds by path", false,
         [](const std::string& path, uint32_t format) {
             return vek_image_check_frame_bounds(path.c_str(), format, nullptr) != 0;
         }},
        {"by descriptor", true,
         [](const std::string& path, uint32_t format) {
             const int fd = open(path.c_str(), O_RDONLY);
             Vek_Image* image = vek_image_read_fd(fd, "file", format, nullptr, nullptr, nullptr);
             close(fd);
             vek_image_free(image);
             return image != nullptr;
         }},
        {"header and bounds by descriptor", true,
         [](const std::string& path, uint32_t format) {
             const int fd = open(path.c_str(), O_RDONLY);
             const bool passed =
                 vek_image_read_header_and_bounds_fd(fd, "file", format, nullptr, nullptr) == VEK_BOUNDS_PASSED;
             close(fd);
             return passed;
         }},
    };
    for (const WriterCase& c : kWriters) {
        const std::string path = written(folder, c);
        for (const Form& form : kForms)
            for (const uint32_t format : {uint32_t(c.format), uint32_t(VEK_UNKNOWN_FORMAT)})
                for (const int error : {ENOMEM, EMFILE}) {
                    const std::string name = form.by_descriptor ? "file" : path;
                    int64_t opens = 1;
                    for (int64_t left = 0; left == 0; ++opens) {
                        SCOPED_TRACE(std::string(c.name) + " " + form.what +
                                     (format == VEK_UNKNOWN_FORMAT ? ", detected" : ", named") + ", open " +
                                     std::to_string(opens) + " failing with " + std::strerror(error));
                        ASSERT_LT(opens, 5);
                        vek_err_flush_trace();
                        vek_detail::set_open_failure(opens, error);
                        const bool read = form.read(path, format);
                        left = vek_detail::set_open_failure(0, 0);
                        if (left != 0) {
                            EXPECT_TRUE(read) << outcome_of(nullptr).text();
                            break;
                        }
                        const Outcome o = outcome_of(nullptr);
                        EXPECT_FALSE(read);
                        if (error == ENOMEM) {
                            EXPECT_EQ(o.kind, VEK_VERDICT_NO_MEMORY) << o.text();
                            EXPECT_TRUE(o.has(VEK_ERR_NO_MEMORY, name + ": " + std::strerror(ENOMEM))) << o.text();
                        } else {
                            EXPECT_EQ(o.kind, VEK_VERDICT_NONE) << o.text();
                            ASSERT_FALSE(o.trace.empty());
                            EXPECT_EQ(o.trace.back().code, VEK_ERR_OPEN_FILE) << o.text();
                            EXPECT_EQ(o.trace.back().number, EMFILE) << o.text();
                            // A path's open says the path; a descriptor's copy (by path too, where TIFF's reader
                            // copies the descriptor detection opened) the name and the words.
                            const std::string copy = name + ": " + std::strerror(EMFILE);
                            EXPECT_TRUE(o.trace.back().message == copy ||
                                        (!form.by_descriptor && o.trace.back().message == name))
                                << o.text();
                        }
                    }
                    EXPECT_GE(opens, 2) << c.name << " " << form.what << " opens nothing";
                }
        for (const int error : {ENOMEM, EMFILE}) {
            vek_err_flush_trace();
            vek_detail::set_open_failure(1, error);
            EXPECT_EQ(vek_image_detect_file_format(path.c_str()), VEK_UNKNOWN_FORMAT);
            EXPECT_EQ(vek_detail::set_open_failure(0, 0), 0);
            const Outcome o = outcome_of(nullptr);
            EXPECT_EQ(o.kind, error == ENOMEM ? VEK_VERDICT_NO_MEMORY : VEK_VERDICT_NONE) << o.text();
            EXPECT_EQ(o.trace.size(), error == ENOMEM ? 1u : 0u) << o.text();
        }
    }
}

// The netpbm header reader judges the magic as the readers do: a byte other than 'P' is damage however short the
// file, and a read that fails on the first byte is a read error, whatever the next read would give.
TEST(ReadErrors, TheNetpbmHeaderJudgesTheMagicAsTheReadersDo) {
    vek_test::TraceOn trace_on;
    ScratchFolder folder;
    const std::string path = folder.file("x.ppm");
    write_bytes(path, Bytes{'X'});
    EXPECT_EQ(read_way(path, kByPath, VEK_PPM_FORMAT).kind, VEK_VERDICT_DAMAGED);
    FILE* file = std::fopen(path.c_str(), "rb");
    Vek_PNMHeader header{};
    EXPECT_EQ(vek_read_pnm_header_stream(file, &header), 0);
    std::fclose(file);
    EXPECT_EQ(vek_read_verdict_get()->kind, VEK_VERDICT_DAMAGED);

    // A stream whose first read fails with EAGAIN and whose next gives a whole header.
    struct Cookie {
        std::string bytes = "P6 1 1 255\n\x01\x02\x03";
        size_t at = 0;
        bool failed = false;
    };
    cookie_io_functions_t io{};
    io.read = [](void* c, char* into, size_t size) -> ssize_t {
        Cookie* cookie = static_cast<Cookie*>(c);
        if (!std::exchange(cookie->failed, true)) {
            errno = EAGAIN;
            return -1;
        }
        const size_t count = std::min(size, cookie->bytes.size() - cookie->at);
        std::memcpy(into, cookie->bytes.data() + cookie->at, count);
        cookie->at += count;
        return ssize_t(count);
    };
    io.close = [](void* c) {
        delete static_cast<Cookie*>(c);
        return 0;
    };
    vek_err_flush_trace();
    FILE* stream = fopencookie(new Cookie, "rb", io);
    EXPECT_EQ(vek_read_pnm_header_stream(stream, &header), 0);
    std::fclose(stream);
    expect_read_error(outcome_of(nullptr), EAGAIN);
}

} // namespace
