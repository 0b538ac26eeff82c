// Reading and writing through an open descriptor: the same files and pixels as by path, for every format TIFF
// among them, whatever the descriptor's offset and whatever the file held before.
#include <fcntl.h>
#include <unistd.h>

#include "tests/vekmath/io/io_test_support.h"
#include "vekmath/image/io/read_verdict.h"

using namespace io_test;

namespace {

// A descriptor over a file that already holds more bytes than any picture below, left at an offset inside them.
int fileWithOldBytes(const std::string& path) {
    write_bytes(path, Bytes(200000, 0x5A));
    const int fd = open(path.c_str(), O_RDWR);
    if (fd >= 0) lseek(fd, 12345, SEEK_SET);
    return fd;
}

// A pipe holding `bytes` (small enough for its buffer), write end closed: its read end.
int pipe_holding(const Bytes& bytes) {
    int ends[2];
    if (pipe(ends) != 0) return -1;
    const bool written = write(ends[1], bytes.data(), bytes.size()) == ssize_t(bytes.size());
    close(ends[1]);
    if (written) return ends[0];
    close(ends[0]);
    return -1;
}

// Whether the trace holds an entry of this code (the descriptor forms pass a reader's entry on at their own depth).
bool traced(int code) {
    for (const vek_test::TraceEntry& entry : vek_test::trace())
        if (entry.code == code) return true;
    return false;
}

} // namespace

// Written through a descriptor over a longer file, each format's file is the one its path writer makes, byte for
// byte, and it reads back through the descriptor (left anywhere) as by path.
TEST(DescriptorIo, FilesAreThoseOfThePathWritersAndReadBack) {
    ScratchFolder folder;
    for (const WriterCase& c : kWriters) {
        Vek_Image* image = random_image(c.image_format, c.type, 7, 11, 5);
        const Vek_ImageWriteControl control = default_control(c);
        const std::string byPath = folder.file(std::string("path.") + c.name);
        const std::string byFd = folder.file(std::string("fd.") + c.name);
        ASSERT_TRUE(vek_image_write(byPath.c_str(), c.format, image, &control)) << c.name;
        const int fd = fileWithOldBytes(byFd);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(vek_image_write_fd(fd, byFd.c_str(), c.format, image, &control)) << c.name;
        EXPECT_EQ(read_bytes(byFd), read_bytes(byPath)) << c.name;

        lseek(fd, 77, SEEK_SET);
        EXPECT_EQ(vek_image_detect_file_format_fd(fd), c.format) << c.name;
        EXPECT_EQ(vek_image_check_frame_bounds_fd(fd, byFd.c_str(), VEK_UNKNOWN_FORMAT, nullptr), 1) << c.name;
        Vek_ImageHeaderInfo info;
        Vek_Image* back = vek_image_read_fd(fd, byFd.c_str(), VEK_UNKNOWN_FORMAT, nullptr, nullptr, &info);
        ASSERT_NE(back, nullptr) << c.name;
        EXPECT_EQ(info.file_format, c.format) << c.name;
        if (c.exact) expect_same(back, image);
        vek_image_free(back);
        close(fd);
        vek_image_free(image);
    }
}

// Through a pipe, which cannot give back the bytes detection reads, a read that leaves the format to detection reads
// as the same read with the format named, by descriptor and by stream, and so does the bounds check: for every
// format, also those whose readers cannot read a pipe. With the format named, every format but TIFF reads the pipe
// as it reads the file (its readers go forward only); TIFF, whose directory may lie anywhere, is refused in words.
TEST(DescriptorIo, DetectionThroughAPipeReadsAsTheFormatNamed) {
    vek_test::TraceOn trace_on;
    QuietTiff quiet_tiff;
    ScratchFolder folder;
    for (const WriterCase& c : kWriters) {
        Vek_Image* image = random_image(c.image_format, c.type, 7, 11, 9);
        const Vek_ImageWriteControl control = default_control(c);
        const std::string path = folder.file(std::string("piped.") + c.name);
        ASSERT_TRUE(vek_image_write(path.c_str(), c.format, image, &control)) << c.name;
        const Bytes file = read_bytes(path);
        for (const int way : {0, 1, 2}) {
            std::string verdicts[2];
            for (const uint32_t format : {uint32_t(c.format), uint32_t(VEK_UNKNOWN_FORMAT)}) {
                const int fd = pipe_holding(file);
                ASSERT_GE(fd, 0);
                Vek_Image* back = nullptr;
                int bounded = -1;
                if (way == 0) {
                    back = vek_image_read_fd(fd, "pipe", format, nullptr, nullptr, nullptr);
                } else if (way == 1) {
                    FILE* stream = fdopen(dup(fd), "rb");
                    back = vek_image_read_stream(stream, format, nullptr, nullptr, nullptr);
                    std::fclose(stream);
                } else {
                    bounded = vek_image_check_frame_bounds_fd(fd, "pipe", format, nullptr);
                }
                close(fd);
                const Vek_ReadVerdict& verdict = *vek_read_verdict_get();
                if (c.format != VEK_TIFF_FORMAT) {
                    EXPECT_TRUE(way == 2 ? bounded == 1 : back != nullptr)
                        << c.name << " way " << way << ": " << verdict.kind << " " << verdict.reason;
                } else {
                    EXPECT_EQ(verdict.kind, VEK_VERDICT_UNSUPPORTED) << "way " << way;
                    EXPECT_GT(vek_test::trace_count(), 0) << "way " << way;
                    if (way != 1) {
                        EXPECT_EQ(std::string(verdict.reason),
                                  "a TIFF file cannot be read from a stream that cannot seek");
                    }
                }
                verdicts[format == VEK_UNKNOWN_FORMAT] = std::to_string(back != nullptr) + " " +
                                                         std::to_string(bounded) + " " +
                                                         std::to_string(verdict.kind) + " " + verdict.reason;
                if (back && c.exact) expect_same(back, image);
                vek_image_free(back);
                vek_err_flush_trace();
            }
            EXPECT_EQ(verdicts[1], verdicts[0]) << c.name << (way == 0 ? " by descriptor" : way == 1 ? " by stream"
                                                                                                   : " bounds");
        }
        // A field through a pipe passes over the other field's rows as the read by path does.
        if (c.format != VEK_TIFF_FORMAT && vek_image_file_format_supports_fields(c.format)) {
            Vek_Image* frame = random_image(c.image_format, c.type, 8, 11, 10);
            ASSERT_TRUE(vek_image_write(path.c_str(), c.format, frame, &control)) << c.name;
            vek_image_free(frame);
            const Bytes file = read_bytes(path);
            const Vek_ImageReadControl lower = read_control(0, 1, 0);
            Vek_Image* by_path = vek_image_read(path.c_str(), c.format, nullptr, &lower, nullptr);
            const int fd = pipe_holding(file);
            Vek_Image* piped = vek_image_read_fd(fd, "pipe", c.format, nullptr, &lower, nullptr);
            close(fd);
            ASSERT_NE(by_path, nullptr) << c.name;
            ASSERT_NE(piped, nullptr) << c.name << " field";
            expect_same(piped, by_path);
            vek_image_free_va(by_path, piped, nullptr);
        }
        vek_image_free(image);
    }
}

// A run-length SGI file of 8-bit RGB, 5 x 4, each row one run: its rows stored in the order they are read, in the
// reverse order (each row's start then lies behind the one read before it), or overlapping: each row's length
// takes in the first byte of the next.
enum class SgiLayout { in_order, reversed, overlapping };

Bytes run_length_sgi(SgiLayout layout) {
    const uint32_t width = 5, height = 4, channels = 3, entries = height * channels;
    Bytes file(512, 0);
    const auto put16 = [&](size_t at, uint32_t v) { file[at] = uint8_t(v >> 8), file[at + 1] = uint8_t(v); };
    put16(0, 474), file[2] = 1, file[3] = 1, put16(4, 3), put16(6, width), put16(8, height), put16(10, channels);
    file[15] = 255;
    const uint32_t data = 512 + entries * 8;
    Bytes tables(entries * 8, 0);
    const auto put32 = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) tables[at + k] = uint8_t(v >> (24 - 8 * k));
    };
    Bytes rows;
    for (uint32_t p = 0; p < entries; ++p) {
        const uint32_t stored = layout == SgiLayout::reversed ? entries - 1 - p : p;
        put32(stored * 4, data + p * 3);
        put32(entries * 4 + stored * 4, layout == SgiLayout::overlapping ? 4 : 3);
        rows.insert(rows.end(), {uint8_t(width), uint8_t(20 * stored + 7), 0});
    }
    rows.push_back(0);
    return concat(concat(file, tables), rows);
}

// A run-length SGI file goes forward through a pipe, its rows read in the order they are stored: rows stored in the
// table's order or any other read as the file does; rows that overlap are refused in words, not as a truncated file.
TEST(DescriptorIo, RunLengthSgiThroughAPipe) {
    ScratchFolder folder;
    for (const SgiLayout layout : {SgiLayout::in_order, SgiLayout::reversed, SgiLayout::overlapping}) {
        SCOPED_TRACE(int(layout));
        const Bytes bytes = run_length_sgi(layout);
        const std::string path = folder.file("rows.sgi");
        write_bytes(path, bytes);
        Vek_Image* by_path = vek_image_read(path.c_str(), VEK_SGI_FORMAT, nullptr, nullptr, nullptr);
        ASSERT_NE(by_path, nullptr);
        const int fd = pipe_holding(bytes);
        Vek_Image* piped = vek_image_read_fd(fd, "pipe", VEK_SGI_FORMAT, nullptr, nullptr, nullptr);
        close(fd);
        if (layout != SgiLayout::overlapping) {
            ASSERT_NE(piped, nullptr);
            expect_same(piped, by_path);
        } else {
            EXPECT_EQ(piped, nullptr);
            EXPECT_EQ(vek_read_verdict_get()->kind, VEK_VERDICT_UNSUPPORTED);
            EXPECT_NE(std::string(vek_read_verdict_get()->reason).find("rows overlap"), std::string::npos);
        }
        vek_image_free_va(by_path, piped, nullptr);
    }
}

// A field written through a descriptor does to the file what the same write by path does: into the frame the file
// holds, the frame's other field stays (rewritten in place, or merged); into a file of other bytes, longer than the
// frame, the field makes a new file (or, for JPEG, which has nothing to merge into, is refused and leaves it).
TEST(DescriptorIo, AFieldKeepsWhatTheSameWriteByPathKeeps) {
    QuietTiff quiet_tiff; // the TIFF writer looks for a frame in the other bytes
    ScratchFolder folder;
    for (const WriterCase& c : kWriters) {
        if (!vek_image_file_format_supports_fields(c.format)) continue;
        const FrameAndField images(c, 11, true);
        Vek_Image *frame = images.frame, *field = images.field;
        const Vek_ImageWriteControl &whole = images.whole, &upper = images.field_control;
        for (const bool holds_frame : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (holds_frame ? " into a frame" : " into other bytes"));
            const std::string byPath = folder.file(std::string("path.") + c.name);
            const std::string byFd = folder.file(std::string("fd.") + c.name);
            for (const std::string& path : {byPath, byFd}) {
                if (holds_frame) ASSERT_EQ(vek_image_write(path.c_str(), c.format, frame, &whole), 1);
                else write_bytes(path, Bytes(200000, 0x5A));
            }
            // The frame as stored, to hold the other field's rows against.
            Vek_Image* stored =
                holds_frame ? vek_image_read(byFd.c_str(), c.format, nullptr, nullptr, nullptr) : nullptr;
            const int pathWritten = vek_image_write(byPath.c_str(), c.format, field, &upper);
            const int fd = open(byFd.c_str(), O_RDWR);
            ASSERT_GE(fd, 0);
            lseek(fd, 3, SEEK_SET);
            EXPECT_EQ(vek_image_write_fd(fd, byFd.c_str(), c.format, field, &upper), pathWritten);
            close(fd);
            EXPECT_EQ(read_bytes(byFd), read_bytes(byPath));
            // A JPEG frame is coded afresh around the field: its bytes agreeing with the path write are the check.
            if (stored && c.format != VEK_JPEG_FORMAT) {
                Vek_Image* back = vek_image_read(byFd.c_str(), c.format, nullptr, nullptr, nullptr);
                ASSERT_NE(back, nullptr);
                ASSERT_EQ(back->height, 6u);
                for (uint32_t r = 1; r < 6; r += 2) EXPECT_EQ(row_bytes(back, r), row_bytes(stored, r)) << "row " << r;
                for (uint32_t r = 0; r < 6 && c.exact; r += 2)
                    EXPECT_EQ(row_bytes(back, r), row_bytes(field, r / 2)) << "row " << r;
                vek_image_free(back);
            }
            if (stored) vek_image_free(stored);
        }
    }
}

// A TIFF whose strip is shorter than its header's frame is refused through its descriptor as by path, before a
// frame is formed; a descriptor that is none is an open failure, never a read by the name.
TEST(DescriptorIo, RefusalsAreThoseOfThePathReaders) {
    TIFFErrorHandler errors = TIFFSetErrorHandler(nullptr), warnings = TIFFSetWarningHandler(nullptr);
    vek_test::TraceOn trace_on;
    ScratchFolder folder;
    const std::string path = folder.file("short.tif");
    write_grey_strip_tiff(path, 300, 200, COMPRESSION_NONE, Bytes(300 * 10, 7));
    const Bytes bytes = read_bytes(path);
    vek_err_flush_trace();
    ASSERT_EQ(vek_image_read(path.c_str(), VEK_TIFF_FORMAT, nullptr, nullptr, nullptr), nullptr);
    const int code = reader_error().code;
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    vek_err_flush_trace();
    EXPECT_EQ(vek_image_check_frame_bounds_fd(fd, path.c_str(), VEK_TIFF_FORMAT, nullptr), 0);
    EXPECT_TRUE(traced(code)) << code;
    vek_err_flush_trace();
    EXPECT_EQ(vek_image_read_fd(fd, path.c_str(), VEK_TIFF_FORMAT, nullptr, nullptr, nullptr), nullptr);
    EXPECT_TRUE(traced(code)) << code;
    close(fd);

    Vek_Image* image = random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, 4, 5, 3);
    for (Vek_ImageFileFormat format : {VEK_TIFF_FORMAT, VEK_PNG_FORMAT}) {
        vek_err_flush_trace();
        EXPECT_EQ(vek_image_read_fd(-1, path.c_str(), format, nullptr, nullptr, nullptr), nullptr) << format;
        EXPECT_TRUE(traced(VEK_ERR_OPEN_FILE)) << format;
        EXPECT_EQ(vek_image_write_fd(-1, path.c_str(), format, image, nullptr), 0) << format;
    }
    EXPECT_EQ(read_bytes(path), bytes);
    vek_image_free(image);
    TIFFSetErrorHandler(errors);
    TIFFSetWarningHandler(warnings);
}

// A field written through a descriptor open for writing only cannot see the frame its file holds: every format that
// takes fields refuses it in words before anything is written, and the file keeps its bytes. A whole frame needs no
// reading and is written through the same descriptor.
TEST(DescriptorIo, AFieldThroughAWriteOnlyDescriptorIsRefusedUnwritten) {
    vek_test::TraceOn trace_on;
    ScratchFolder folder;
    for (const WriterCase& c : kWriters) {
        if (!vek_image_file_format_supports_fields(c.format)) continue;
        SCOPED_TRACE(c.name);
        const FrameAndField images(c, 31, false);
        Vek_Image *frame = images.frame, *field = images.field;
        const Vek_ImageWriteControl &whole = images.whole, &lower = images.field_control;
        const std::string path = folder.file(std::string("wronly.") + c.name);
        ASSERT_EQ(vek_image_write(path.c_str(), c.format, frame, &whole), 1);
        const Bytes before = read_bytes(path);
        const int fd = open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        vek_err_flush_trace();
        EXPECT_EQ(vek_image_write_fd(fd, path.c_str(), c.format, field, &lower), 0);
        const vek_test::TraceEntry refusal = vek_test::trace_entry(vek_test::trace_count()); // the first raised
        EXPECT_EQ(refusal.code, VEK_ERR_ILLEGAL_ARGUMENT);
        EXPECT_NE(refusal.message.find("open for writing only"), std::string::npos) << refusal.message;
        EXPECT_EQ(read_bytes(path), before);
        EXPECT_EQ(vek_image_write_fd(fd, path.c_str(), c.format, frame, &whole), 1);
        close(fd);
    }
}
