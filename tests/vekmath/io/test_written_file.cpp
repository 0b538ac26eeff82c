// What a write does to the file it is given when it cannot put there what it was asked to: a refused image, a
// descriptor that cannot serve the write (open for reading only or for appending, a pipe, FIFO or socket), a field
// over a frame whose other field it cannot keep; and the look a field write takes at the file, which registers
// nothing.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "tests/vekmath/io/write_forms.h"

using namespace io_test;

namespace {

// The refusal a write raised: the oldest record, under those passing it on.
vek_test::TraceEntry first_raised() { return vek_test::trace_entry(vek_test::trace_count()); }

bool mentions(const vek_test::TraceEntry& entry, const std::string& words) {
    return entry.message.find(words) != std::string::npos;
}

Vek_ImageWriteControl control_for(Vek_ImageFileFormat format, const Vek_Image* image, bool field = false) {
    Vek_ImageWriteControl control;
    vek_image_write_control_init(&control, format, image->format, image->type);
    control.single_field = field ? 1 : 0;
    return control;
}

// A write through a descriptor on `path` opened with `flags`, closed again.
int write_through(const std::string& path, int flags, Vek_ImageFileFormat format, Vek_Image* image,
                  const Vek_ImageWriteControl* control) {
    const int fd = open(path.c_str(), flags);
    EXPECT_GE(fd, 0) << path;
    const int written = vek_image_write_fd(fd, path.c_str(), format, image, control);
    close(fd);
    return written;
}

// TIFF puts bytes before the end of a file it writes: its header last.
bool writes_tiff(const WriterCase& c) { return c.format == VEK_TIFF_FORMAT; }

// 64 x 64 frames of kinds the readers refuse, whose size only their headers tell.
void png_of_depth(const std::string& path, uint8_t depth, uint8_t colour) {
    Bytes rows;
    for (int y = 0; y < 64; ++y) {
        rows.push_back(0);
        for (int x = 0; x < 64 * depth / 8; ++x) rows.push_back(uint8_t(x * 7 + y));
    }
    Bytes data(compressBound(uLong(rows.size())));
    uLongf size = uLongf(data.size());
    ASSERT_EQ(compress(data.data(), &size, rows.data(), uLong(rows.size())), Z_OK);
    data.resize(size);
    std::vector<PngChunk> chunks{png_header(64, 64, depth, colour, false)};
    if (colour == 3) chunks.push_back({"PLTE", Bytes(48, 0x80)});
    chunks.push_back({"IDAT", data});
    chunks.push_back({"IEND", {}});
    write_bytes(path, png_file(chunks));
}
void palette_png(const std::string& path) { png_of_depth(path, 4, 3); }
void two_bit_grey_png(const std::string& path) { png_of_depth(path, 2, 0); }
void signed_tiff(const std::string& path) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 64);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 64);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_INT);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 64);
    const Bytes strip(64 * 64 * 2, 0x11);
    TIFFWriteRawStrip(tiff, 0, const_cast<unsigned char*>(strip.data()), tmsize_t(strip.size()));
    TIFFClose(tiff);
}
void sixteen_bit_targa(const std::string& path) {
    Bytes file{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 64, 0, 16, 0};
    file.resize(18 + 64 * 64 * 2, 0x33);
    write_bytes(path, file);
}

int g_reports = 0;
void counting_reporter() { ++g_reports; }

} // namespace

// An image the format does not take, one without pixels, and an empty one where the format refuses those: refused by
// path and through a descriptor, and the file keeps what it held. The refusal is in the format's own words, those
// its stream writer gives, with no system error.
TEST(WrittenFile, ARefusedImageLeavesTheFileAsItWas) {
    vek_test::TraceOn trace_on;
    ScratchFolder folder;
    const std::string path = folder.file("old");
    const Bytes old = text_bytes("old");
    for (const WriterCase& c : kWriters) {
        // A float image where the writer takes float (TIFF, DPX) is double.
        const bool takes_float = c.format == VEK_TIFF_FORMAT || c.format == VEK_DPX_FORMAT;
        Vek_Image* other_kind = random_image(VEK_FORMAT_RGBA, takes_float ? VEK_TYPE_D : VEK_TYPE_F, 2, 2, 1);
        const uint32_t stride = uint32_t(vek_image_min_stride(c.image_format, c.type, 2, 0));
        Vek_Image* no_pixels =
            vek_image_form_gen(nullptr, c.image_format, c.type, 2, 2, stride, 0, nullptr, 0, nullptr, 0);
        Vek_Image* empty = random_image(c.image_format, c.type, 0, 4, 1);
        const bool refuses_empty =
            c.format == VEK_PNG_FORMAT || c.format == VEK_JPEG_FORMAT || c.format == VEK_TIFF_FORMAT;
        const struct {
            const char* what;
            Vek_Image* image;
            int code; // 0: the code of the format's stream writer
        } cases[] = {{"another kind", other_kind, 0},
                     {"no pixels", no_pixels, VEK_ERR_EMPTY_IMAGE},
                     {"empty", refuses_empty ? empty : nullptr, 0}};
        for (const auto& k : cases) {
            if (!k.image) continue;
            const Vek_ImageWriteControl control = control_for(c.format, k.image);
            int code = k.code;
            if (code == 0 && c.format != VEK_TIFF_FORMAT) {
                FILE* stream = tmpfile();
                vek_err_flush_trace();
                ASSERT_EQ(vek_image_write_stream(stream, c.format, k.image, 1, &control), 0);
                code = first_raised().code;
                std::fclose(stream);
            }
            for (Form form : {Form::path, Form::descriptor}) {
                SCOPED_TRACE(std::string(c.name) + ", " + k.what + ", by " + form_name(form));
                write_bytes(path, old);
                vek_err_flush_trace();
                const int written = form == Form::path
                                        ? vek_image_write(path.c_str(), c.format, k.image, &control)
                                        : write_through(path, O_RDWR, c.format, k.image, &control);
                EXPECT_EQ(written, 0);
                EXPECT_EQ(read_bytes(path), old);
                EXPECT_EQ(vek_write_verdict_get()->system_error, 0);
                if (code != 0) EXPECT_EQ(first_raised().code, code);
                else EXPECT_GT(vek_test::trace_count(), 0);
            }
        }
        vek_image_free_va(other_kind, no_pixels, empty, nullptr);
    }
}

// Through a descriptor open for reading only, every format refuses a frame and a field in the same words, and the
// file keeps its bytes.
TEST(WrittenFile, ADescriptorOpenForReadingOnlyTakesNoWrite) {
    vek_test::TraceOn trace_on;
    ScratchFolder folder;
    for (const WriterCase& c : kWriters) {
        const FrameAndField images(c, 3, true);
        const std::string path = folder.file(std::string("frame.") + c.name);
        ASSERT_EQ(vek_image_write(path.c_str(), c.format, images.frame, &images.whole), 1);
        const Bytes before = read_bytes(path);
        for (const bool field : {false, true}) {
            if (field && !vek_image_file_format_supports_fields(c.format)) continue;
            SCOPED_TRACE(std::string(c.name) + (field ? " field" : " frame"));
            vek_err_flush_trace();
            EXPECT_EQ(write_through(path, O_RDONLY, c.format, field ? images.field : images.frame,
                                    field ? &images.field_control : &images.whole),
                      0);
            EXPECT_EQ(first_raised().code, VEK_ERR_ILLEGAL_ARGUMENT);
            EXPECT_EQ(first_raised().message, "the descriptor is open for reading only");
            EXPECT_EQ(read_bytes(path), before);
        }
    }
}

// On a descriptor open for appending every write lands at the end of the file. A write that puts bytes before the end
// is refused in words and leaves the file alone: a TIFF frame (its header is written last) and every field, which
// rewrites the file it reads its frame from from the first byte. A frame that only appends, after the file is
// emptied, writes the file the same write by path writes.
TEST(WrittenFile, AnAppendingDescriptorTakesOnlyWritesInOrder) {
    vek_test::TraceOn trace_on;
    ScratchFolder folder;
    const std::string by_path = folder.file("by_path"), appended = folder.file("appended");
    for (const WriterCase& c : kWriters) {
        const FrameAndField images(c, 5, false);
        for (const bool field : {false, true}) {
            if (field && !vek_image_file_format_supports_fields(c.format)) continue;
            SCOPED_TRACE(std::string(c.name) + (field ? " field into its frame" : " frame over other bytes"));
            for (const std::string& path : {by_path, appended}) {
                if (field) ASSERT_EQ(vek_image_write(path.c_str(), c.format, images.frame, &images.whole), 1);
                else write_bytes(path, Bytes(5000, 0x5A));
            }
            const Bytes before = read_bytes(appended);
            Vek_Image* image = field ? images.field : images.frame;
            const Vek_ImageWriteControl* control = field ? &images.field_control : &images.whole;
            ASSERT_EQ(vek_image_write(by_path.c_str(), c.format, image, control), 1);
            const bool refused = writes_tiff(c) || field;
            for (const int flags : {O_RDWR | O_APPEND, O_WRONLY | O_APPEND}) {
                if (field && (flags & O_ACCMODE) == O_WRONLY) continue; // refused for the write-only access
                write_bytes(appended, before);
                vek_err_flush_trace();
                EXPECT_EQ(write_through(appended, flags, c.format, image, control), refused ? 0 : 1);
                if (refused) {
                    EXPECT_EQ(first_raised().code, VEK_ERR_ILLEGAL_ARGUMENT);
                    EXPECT_TRUE(mentions(first_raised(), "(O_APPEND)")) << first_raised().message;
                }
                EXPECT_EQ(read_bytes(appended), refused ? before : read_bytes(by_path));
            }
        }
    }
}

// A field is written into the frame its file holds, which a pipe, FIFO or socket cannot give back: refused at once
// in words, through a descriptor or a FIFO's path. The descriptors do not block, and the FIFO holds bytes and has a
// reader, so that a write that went on would neither wait nor fail, but write.
TEST(WrittenFile, AFieldThroughAPipeFifoOrSocketIsRefusedAtOnce) {
    vek_test::TraceOn trace_on;
    ScratchFolder folder;
    const std::string fifo = folder.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int held = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    int ends[2];
    ASSERT_GE(held, 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
    const int socket_end = ends[0];
    const std::function<int(const WriterCase&, Vek_Image*, const Vek_ImageWriteControl*)> ways[] = {
        [&](const WriterCase& c, Vek_Image* field, const Vek_ImageWriteControl* control) {
            return vek_image_write_fd(held, "fifo", c.format, field, control);
        },
        [&](const WriterCase& c, Vek_Image* field, const Vek_ImageWriteControl* control) {
            return vek_image_write_fd(socket_end, "socket", c.format, field, control);
        },
        [&](const WriterCase& c, Vek_Image* field, const Vek_ImageWriteControl* control) {
            const Bytes junk(4096, 0x5A);
            EXPECT_EQ(write(held, junk.data(), junk.size()), ssize_t(junk.size()));
            return vek_image_write(fifo.c_str(), c.format, field, control);
        },
    };
    const char* const way_names[] = {"FIFO descriptor", "socket", "FIFO path"};
    for (const WriterCase& c : kWriters) {
        if (!vek_image_file_format_supports_fields(c.format)) continue;
        const FrameAndField images(c, 7, true);
        for (int w = 0; w < 3; ++w) {
            SCOPED_TRACE(std::string(c.name) + " through a " + way_names[w]);
            vek_err_flush_trace();
            EXPECT_EQ(ways[w](c, images.field, &images.field_control), 0);
            EXPECT_EQ(first_raised().code, VEK_ERR_ILLEGAL_ARGUMENT);
            EXPECT_TRUE(mentions(first_raised(), "holds no frame to read back")) << first_raised().message;
            unsigned char drained[8192];
            while (read(held, drained, sizeof drained) > 0) {
            }
        }
    }
    close(held);
    close(ends[0]);
    close(ends[1]);
}

// A file holding a frame of the field's size keeps that frame's other field or the write fails: a frame of another
// element type or pixel format, one that does not read whole (a cut scan that libjpeg pads, a cut PNG), or
// one of a kind the reader refuses, is refused in words and left as it was. Only a file holding no frame of that size
// gets a new one.
TEST(WrittenFile, AFieldOverAFrameItCannotKeepIsRefused) {
    vek_test::TraceOn trace_on;
    ScratchFolder folder;
    const std::string path = folder.file("frame");
    // A frame of `frame_format` x `frame_type`, 64 x 64, cut to `cut_to` of its bytes (0: whole); a lower field of
    // the other kind, 64 x 32 (or 64 x 31 into a frame of another size).
    const struct {
        const char* what;
        Vek_ImageFileFormat format;
        uint32_t frame_format, frame_type, field_format, field_type;
        double cut_to;
        int code; // 0: written, a new frame
        void (*make)(const std::string&) = nullptr; // makes the frame's file in place of the format's writer
    } cases[] = {
        {"PNG 16-bit frame, 8-bit field", VEK_PNG_FORMAT, VEK_FORMAT_RGBA, VEK_TYPE_US, VEK_FORMAT_RGBA, VEK_TYPE_UC,
         0, VEK_ERR_INCOMPATIBLE},
        {"PNG RGB frame, RGBA field", VEK_PNG_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_UC, VEK_FORMAT_RGBA, VEK_TYPE_UC, 0,
         VEK_ERR_INCOMPATIBLE},
        {"TIFF 16-bit frame, 8-bit field", VEK_TIFF_FORMAT, VEK_FORMAT_RGBA, VEK_TYPE_US, VEK_FORMAT_RGBA,
         VEK_TYPE_UC, 0, VEK_ERR_INCOMPATIBLE},
        {"JPEG grey frame, RGB field", VEK_JPEG_FORMAT, VEK_FORMAT_GL, VEK_TYPE_UC, VEK_FORMAT_RGB, VEK_TYPE_UC, 0,
         VEK_ERR_INCOMPATIBLE},
        {"DPX 16-bit frame, 8-bit field", VEK_DPX_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_US, VEK_FORMAT_RGB, VEK_TYPE_UC,
         0, VEK_ERR_INCOMPATIBLE},
        {"SGI grey frame, RGB field", VEK_SGI_FORMAT, VEK_FORMAT_GL, VEK_TYPE_UC, VEK_FORMAT_RGB, VEK_TYPE_UC, 0,
         VEK_ERR_INCOMPATIBLE},
        {"Targa RGB frame, RGBA field", VEK_TARGA_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_UC, VEK_FORMAT_RGBA, VEK_TYPE_UC,
         0, VEK_ERR_INCOMPATIBLE},
        {"Cineon 8-bit frame, 16-bit field", VEK_CINEON_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_UC, VEK_FORMAT_RGB,
         VEK_TYPE_US, 0, VEK_ERR_INCOMPATIBLE},
        {"JPEG cut in its scan", VEK_JPEG_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_UC, VEK_FORMAT_RGB, VEK_TYPE_UC, 0.6,
         VEK_ERR_FILE_DATA},
        {"PNG cut in its data", VEK_PNG_FORMAT, VEK_FORMAT_RGBA, VEK_TYPE_UC, VEK_FORMAT_RGBA, VEK_TYPE_UC, 0.6,
         VEK_ERR_FILE_DATA},
        {"PNG 4-bit palette frame", VEK_PNG_FORMAT, 0, 0, VEK_FORMAT_RGBA, VEK_TYPE_UC, 0, VEK_ERR_FILE_DATA,
         palette_png},
        {"PNG 2-bit grey frame", VEK_PNG_FORMAT, 0, 0, VEK_FORMAT_GL, VEK_TYPE_UC, 0, VEK_ERR_FILE_DATA,
         two_bit_grey_png},
        {"TIFF signed-integer frame", VEK_TIFF_FORMAT, 0, 0, VEK_FORMAT_GL, VEK_TYPE_US, 0, VEK_ERR_FILE_DATA,
         signed_tiff},
        {"Targa 16-bit frame", VEK_TARGA_FORMAT, 0, 0, VEK_FORMAT_RGB, VEK_TYPE_UC, 0, VEK_ERR_FILE_DATA,
         sixteen_bit_targa},
        {"PNG frame of another size", VEK_PNG_FORMAT, VEK_FORMAT_RGBA, VEK_TYPE_US, VEK_FORMAT_RGBA, VEK_TYPE_UC, 0,
         0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const bool other_size = k.code == 0;
        Vek_Image* frame = k.make ? nullptr : random_image(k.frame_format, k.frame_type, 64, 64, 1);
        Vek_Image* field = random_image(k.field_format, k.field_type, other_size ? 31 : 32, 64, 2);
        // Noise does not compress: a cut lands inside the pixel data.
        if (k.make) {
            k.make(path);
        } else {
            Vek_ImageWriteControl whole = control_for(k.format, frame);
            ASSERT_EQ(vek_image_write(path.c_str(), k.format, frame, &whole), 1);
        }
        Bytes before = read_bytes(path);
        if (k.cut_to > 0) {
            before.resize(size_t(double(before.size()) * k.cut_to));
            write_bytes(path, before);
        }
        const Vek_ImageWriteControl upper = control_for(k.format, field, true);
        vek_err_flush_trace();
        const int written = vek_image_write(path.c_str(), k.format, field, &upper);
        if (other_size) {
            EXPECT_EQ(written, 1);
            Vek_Image* back = vek_image_read(path.c_str(), k.format, nullptr, nullptr, nullptr);
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(back->height, 62u);
            EXPECT_EQ(row_bytes(back, 0), Bytes(row_bytes(back, 0).size(), 0));
            vek_image_free(back);
        } else {
            EXPECT_EQ(written, 0);
            EXPECT_EQ(first_raised().code, k.code) << first_raised().message;
            EXPECT_TRUE(mentions(first_raised(), "frame of the field's size")) << first_raised().message;
            EXPECT_EQ(read_bytes(path), before);
        }
        vek_image_free(frame); // null where the file was made otherwise
        vek_image_free(field);
    }
}

// A field written into a file of bytes that are no picture reads the file first: that failed read is no error of the
// write's, and reaches neither the reporter nor the trace, which keeps the records it had. The merging formats and
// one that rewrites fields in place (which reads the file's header) alike.
TEST(WrittenFile, TheLookAtTheFileRegistersNothing) {
    ScratchFolder folder;
    const Vek_ErrReporter previous = vek_err_set_reporter(counting_reporter);
    for (const WriterCase& c : kWriters) {
        if (!vek_image_file_format_supports_fields(c.format) || c.format == VEK_JPEG_FORMAT) continue;
        SCOPED_TRACE(c.name);
        const FrameAndField images(c, 9, true);
        const std::string path = folder.file(std::string("junk.") + c.name);
        // The file begins as the format's files do, so that its reader goes past the magic before it fails.
        const std::string whole = folder.file("whole");
        ASSERT_EQ(vek_image_write(whole.c_str(), c.format, images.frame, &images.whole), 1);
        const Bytes real = read_bytes(whole);
        const Bytes junk = concat(Bytes(real.begin(), real.begin() + 8), text_bytes("not a picture at all"));
        for (const bool traced : {false, true}) {
            write_bytes(path, junk);
            g_reports = 0;
            vek_err_set_trace(traced ? 1 : 0);
            if (traced) vek_err_raise("earlier_call", VEK_ERR_READ, "caller", 1, "kept");
            EXPECT_EQ(vek_image_write(path.c_str(), c.format, images.field, &images.field_control), 1);
            EXPECT_EQ(g_reports, 0);
            if (traced) {
                EXPECT_EQ(vek_test::trace_count(), 1);
                EXPECT_EQ(vek_test::trace_entry(1).name, "earlier_call");
            }
            vek_err_set_trace(0);
        }
    }
    vek_err_set_reporter(previous);
}

// A file opened once is used through its descriptor: a frame or a field written by path, and a read that leaves the
// format to detection, open the path once (counted by inotify), however many times the call reads the file.
TEST(WrittenFile, APathIsOpenedOnce) {
    ScratchFolder folder;
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    const auto opens_of = [&](const std::string& path, const std::function<void()>& call) {
        // Closes are watched too: inotify merges an event into the same one just before it.
        const int id = inotify_add_watch(watch, path.c_str(), IN_OPEN | IN_CLOSE);
        EXPECT_GE(id, 0) << path;
        call();
        int opens = 0;
        alignas(inotify_event) char events[4096];
        for (ssize_t got; (got = read(watch, events, sizeof events)) > 0;) {
            for (const char* at = events; at < events + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                opens += (event->mask & IN_OPEN) != 0;
                at += sizeof(inotify_event) + event->len;
            }
        }
        inotify_rm_watch(watch, id);
        return opens;
    };
    for (const WriterCase& c : kWriters) {
        SCOPED_TRACE(c.name);
        const FrameAndField images(c, 11, true);
        const std::string path = folder.file(std::string("frame.") + c.name);
        ASSERT_EQ(vek_image_write(path.c_str(), c.format, images.frame, &images.whole), 1);
        EXPECT_EQ(opens_of(path, [&] {
                      EXPECT_EQ(vek_image_write(path.c_str(), c.format, images.frame, &images.whole), 1);
                  }),
                  1)
            << "frame";
        if (vek_image_file_format_supports_fields(c.format)) {
            EXPECT_EQ(opens_of(path, [&] {
                          EXPECT_EQ(vek_image_write(path.c_str(), c.format, images.field, &images.field_control), 1);
                      }),
                      1)
                << "field";
        }
        EXPECT_EQ(opens_of(path, [&] {
                      Vek_Image* read = vek_image_read(path.c_str(), VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr);
                      EXPECT_NE(read, nullptr);
                      vek_image_free(read);
                  }),
                  1)
            << "read";
    }
    close(watch);
}
