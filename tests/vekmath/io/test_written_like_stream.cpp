// A write by path or through a descriptor makes what the format's own stream writer makes of the image, which is
// the reference: the same result, bytes and words for an image taken, one without rows or columns, one refused and
// settings refused after the header. And what such a write keeps of the file and of the thread: a file that holds
// no bytes is never truncated, a TIFF frame goes to no pipe, FIFO or socket, a field written with no descriptor to
// spare keeps the frame, a field's look at its file leaves the thread's read verdict and notes, and the height of a
// frame twice a field's is never wrapped.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <vector>

#include "support/child_exit.h"
#include "tests/vekmath/io/failing_system_call.h"
#include "tests/vekmath/io/write_forms.h"
#include "vekmath/image/io/read_notes.h"
#include "vekmath/image/io/read_verdict.h"
#include "vekmath/image/io/written_stream.h"

using namespace io_test;

namespace {

// What a write made: its result, the file's bytes after it, the oldest record it raised, the verdict's errno.
struct Made {
    int written = 0;
    Bytes bytes;
    int code = 0;
    std::string message;
    int system_error = 0;
};

// Writes `image` in `form` into `path`, which holds `before`: the stream writers into the file emptied ("wb"), the
// path and the descriptor (O_RDWR) over the bytes it holds.
Made make(Form form, const WriterCase& c, const std::string& path, const Bytes& before, Vek_Image* image,
          const Vek_ImageWriteControl* control) {
    write_bytes(path, before);
    vek_err_flush_trace();
    Made made;
    if (form == Form::own_stream) {
        FILE* file = std::fopen(path.c_str(), "wb");
        made.written = own_stream_writer(c.format)(file, image, 1, control);
        std::fclose(file);
    } else if (form == Form::path) {
        made.written = vek_image_write(path.c_str(), c.format, image, control);
    } else {
        const int fd = open(path.c_str(), O_RDWR);
        made.written = vek_image_write_fd(fd, path.c_str(), c.format, image, control);
        close(fd);
    }
    made.system_error = vek_write_verdict_get()->system_error;
    const int count = vek_test::trace_count();
    if (count > 0) {
        const vek_test::TraceEntry first = vek_test::trace_entry(count);
        made.code = first.code;
        made.message = first.message;
    }
    made.bytes = read_bytes(path);
    return made;
}

// An RGBA image of the first floating type the format's query refuses: float, or double where float is taken.
Vek_Image* refused_kind(const WriterCase& c) {
    for (const uint32_t type : {VEK_TYPE_F, VEK_TYPE_D}) {
        Vek_Image* image = random_image(VEK_FORMAT_RGBA, type, 2, 2, 3);
        Vek_ImageWriteControl control;
        vek_image_write_control_init(&control, c.format, VEK_FORMAT_RGBA, type);
        if (!vek_image_write(nullptr, c.format, image, &control)) return image;
        vek_image_free(image);
    }
    ADD_FAILURE() << c.name << " takes float and double RGBA";
    return nullptr;
}

// Descriptor numbers taken until `spare` are left under a limit of `limit`, and everything given back at the end.
class NoSpareDescriptors {
public:
    NoSpareDescriptors(rlim_t limit, int spare) {
        getrlimit(RLIMIT_NOFILE, &was_);
        rlimit lower = was_;
        if (lower.rlim_cur > limit) lower.rlim_cur = limit;
        setrlimit(RLIMIT_NOFILE, &lower);
        for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held_.push_back(fd);
        for (int k = 0; k < spare && !held_.empty(); ++k) {
            close(held_.back());
            held_.pop_back();
        }
    }
    ~NoSpareDescriptors() {
        for (const int fd : held_) close(fd);
        setrlimit(RLIMIT_NOFILE, &was_);
    }
    NoSpareDescriptors(const NoSpareDescriptors&) = delete;
    NoSpareDescriptors& operator=(const NoSpareDescriptors&) = delete;

private:
    rlimit was_;
    std::vector<int> held_;
};

// Makes every ftruncate of this process fail with EPERM. For a child only: the filter cannot be taken back.
bool forbid_truncation() { return fail_system_call(__NR_ftruncate, EPERM); }

// Runs `body` in a child that alarm(5) ends; its exit status: 0 when every check in it held, 2 where it cannot run.
template <class Body>
int in_child(Body body) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        alarm(5);
        test_child::child_exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

// Every format, by path and by descriptor, against its own stream writer (TIFF, which has none, against its write by
// path): an image it takes, one of 0 rows and one of 0 columns (written as a header alone by the formats that take
// them, refused by the others), an image kind it refuses, and settings it refuses after writing its header (10-bit
// packing in DPX and Cineon). The same result, code and message, the stream writer's refusal in words; a taken
// image's bytes are the stream writer's, and a refused one leaves the bytes the file held.
TEST(WrittenLikeStream, EveryFormatByPathAndDescriptorAsItsStreamWriter) {
    vek_test::TraceOn trace_on;
    ScratchFolder folder;
    const std::string reference = folder.file("reference"), path = folder.file("written");
    const Bytes old = text_bytes("bytes the file held before");
    for (const WriterCase& c : kWriters) {
        Vek_Image* taken = random_image(c.image_format, c.type, 6, 8, 1);
        Vek_Image* no_rows = random_image(c.image_format, c.type, 0, 5, 2);
        Vek_Image* no_columns = random_image(c.image_format, c.type, 4, 0, 3);
        Vek_Image* other_kind = refused_kind(c);
        Vek_Image* packed = random_image(VEK_FORMAT_RGB, VEK_TYPE_US, 2, 3, 4);
        Vek_ImageWriteControl packing = default_control(c);
        if (c.format == VEK_DPX_FORMAT) {
            vek_image_write_control_init(&packing, c.format, VEK_FORMAT_RGB, VEK_TYPE_US);
            packing.header.dpx.bit_size = 10;
            packing.header.dpx.packing = 1;
        } else if (c.format == VEK_CINEON_FORMAT) {
            vek_image_write_control_init(&packing, c.format, VEK_FORMAT_RGB, VEK_TYPE_US);
            packing.header.cineon.packing = 1;
        }
        const bool refuses_settings = c.format == VEK_DPX_FORMAT || c.format == VEK_CINEON_FORMAT;
        const struct {
            const char* what;
            Vek_Image* image;
            bool refused_settings;
        } cases[] = {{"an image it takes", taken, false},
                     {"0 rows", no_rows, false},
                     {"0 columns", no_columns, false},
                     {"a kind it refuses", other_kind, false},
                     {"10-bit packing", refuses_settings ? packed : nullptr, true}};
        for (const auto& k : cases) {
            if (!k.image) continue;
            Vek_ImageWriteControl control;
            vek_image_write_control_init(&control, c.format, k.image->format, k.image->type);
            if (k.refused_settings) control = packing;
            const bool tiff = c.format == VEK_TIFF_FORMAT;
            const Made want = make(tiff ? Form::path : Form::own_stream, c, reference, old, k.image, &control);
            if (!want.written) {
                EXPECT_NE(want.message, "") << c.name << ", " << k.what << ": a refusal without words";
            }
            if (k.refused_settings) {
                EXPECT_EQ(want.written, 0) << c.name;
                EXPECT_EQ(want.code, VEK_ERR_NOT_IMPLEMENTED) << c.name;
            }
            for (const Form form : {Form::path, Form::descriptor}) {
                if (tiff && form == Form::path) continue;
                SCOPED_TRACE(std::string(c.name) + ", " + k.what + ", by " + form_name(form));
                const Made got = make(form, c, path, old, k.image, &control);
                EXPECT_EQ(got.written, want.written);
                EXPECT_EQ(got.code, want.code);
                EXPECT_EQ(got.message, want.message);
                EXPECT_EQ(got.bytes, want.written ? want.bytes : old);
                if (!want.written) {
                    EXPECT_EQ(got.system_error, 0);
                }
            }
        }
        vek_image_free_va(taken, no_rows, no_columns, other_kind, packed, nullptr);
    }
}

// The stream a write is rehearsed in takes every byte, whatever the size and however it goes out (buffered,
// flushed, a block past the buffer), and seeks as a new file does: its position is what was written, its end the
// furthest byte, a seek before the first byte fails with EINVAL and leaves it where it was. Nothing fails at the
// close.
TEST(WrittenLikeStream, TheRehearsalStreamTakesEveryByteAndSeeksAsANewFile) {
    FILE* nowhere = vek_io::discarding_stream();
    ASSERT_NE(nowhere, nullptr);
    const Bytes block(1 << 20, 0x5A);
    EXPECT_EQ(std::fwrite(block.data(), 1, 10, nowhere), 10u);
    EXPECT_EQ(std::fflush(nowhere), 0);
    EXPECT_EQ(std::fwrite(block.data(), 1, block.size(), nowhere), block.size());
    EXPECT_EQ(std::ftell(nowhere), long(block.size() + 10));
    EXPECT_EQ(std::fseek(nowhere, 4, SEEK_SET), 0);
    EXPECT_EQ(std::fwrite(block.data(), 1, 3, nowhere), 3u);
    EXPECT_EQ(std::ftell(nowhere), 7);
    EXPECT_EQ(std::fseek(nowhere, 0, SEEK_END), 0);
    EXPECT_EQ(std::ftell(nowhere), long(block.size() + 10));
    EXPECT_EQ(std::fseek(nowhere, 100, SEEK_CUR), 0);
    EXPECT_EQ(std::ftell(nowhere), long(block.size() + 110));
    errno = 0;
    EXPECT_NE(std::fseek(nowhere, -long(block.size()) - 200, SEEK_CUR), 0);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(std::ftell(nowhere), long(block.size() + 110));
    EXPECT_EQ(std::ferror(nowhere), 0);
    EXPECT_EQ(std::fclose(nowhere), 0);
}

// A file that holds no bytes is written without a truncate (on ext4 a truncate to 0 makes the close write the whole
// file out); one that holds bytes is emptied first. With every ftruncate failing (EPERM), a new file by path, an
// empty one by path and a new one through a descriptor are written whole; a file holding bytes is refused with EPERM
// in the verdict, by path and through a descriptor, and keeps its bytes.
TEST(WrittenLikeStream, OnlyAFileHoldingBytesIsTruncated) {
    ScratchFolder folder;
    const std::string path = folder.file("picture");
    const int status = in_child([&] {
        vek_err_set_reporter(VEK_ERR_REPORTER_OFF);
        Vek_Image* image = random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, 5, 7, 9);
        const std::string reference = folder.file("reference");
        if (!vek_image_write(reference.c_str(), VEK_PPM_FORMAT, image, nullptr)) return 2;
        const Bytes whole = read_bytes(reference);
        if (!forbid_truncation()) return 2;
        int failed = 0;
        const auto by_descriptor = [&](int flags) {
            const int fd = open(path.c_str(), flags, 0644);
            const int written = vek_image_write_fd(fd, "picture", VEK_PPM_FORMAT, image, nullptr);
            close(fd);
            return written;
        };
        unlink(path.c_str());
        failed += vek_image_write(path.c_str(), VEK_PPM_FORMAT, image, nullptr) != 1 || read_bytes(path) != whole;
        write_bytes(path, {});
        failed += vek_image_write(path.c_str(), VEK_PPM_FORMAT, image, nullptr) != 1 || read_bytes(path) != whole;
        unlink(path.c_str());
        failed += by_descriptor(O_RDWR | O_CREAT | O_EXCL) != 1 || read_bytes(path) != whole;
        const Bytes held = text_bytes("bytes held");
        write_bytes(path, held);
        failed += vek_image_write(path.c_str(), VEK_PPM_FORMAT, image, nullptr) != 0 ||
                  vek_write_verdict_get()->system_error != EPERM || read_bytes(path) != held;
        failed += by_descriptor(O_RDWR) != 0 || vek_write_verdict_get()->system_error != EPERM ||
                  read_bytes(path) != held;
        vek_image_free(image);
        return failed == 0 ? 0 : 1;
    });
    if (status == 2) GTEST_SKIP() << "no seccomp filter here";
    EXPECT_EQ(status, 0);
}

// libtiff writes a TIFF file's header last, so a TIFF frame needs a file it can seek in: by path to a FIFO that
// nothing reads, and through the write end of a pipe and an end of a socket pair, the write is refused at once in
// words, and nothing reaches the other end. Each write runs in a child that an alarm ends, should it wait.
TEST(WrittenLikeStream, ATiffFrameGoesToNoFifoPipeOrSocket) {
    ScratchFolder folder;
    const std::string fifo = folder.file("frame.tif");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    enum Target { kFifo, kPipe, kSocket };
    for (const Target target : {kFifo, kPipe, kSocket}) {
        SCOPED_TRACE(target == kFifo ? "FIFO by path" : target == kPipe ? "pipe" : "socket");
        int ends[2] = {-1, -1};
        if (target != kFifo) {
            ASSERT_EQ(target == kPipe ? pipe(ends) : socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        }
        const int status = in_child([&] {
            signal(SIGPIPE, SIG_IGN);
            vek_test::TraceOn trace_on;
            Vek_Image* frame = random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, 8, 8, 5);
            Vek_ImageWriteControl control;
            vek_image_write_control_init(&control, VEK_TIFF_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_UC);
            const int written = target == kFifo
                                    ? vek_image_write(fifo.c_str(), VEK_TIFF_FORMAT, frame, &control)
                                    : vek_image_write_fd(ends[1], "pipe", VEK_TIFF_FORMAT, frame, &control);
            const vek_test::TraceEntry first = vek_test::trace_entry(vek_test::trace_count());
            vek_image_free(frame);
            return written == 0 && first.code == VEK_ERR_ILLEGAL_ARGUMENT &&
                           first.message.find("it needs a file it can seek in") != std::string::npos
                       ? 0
                       : 1;
        });
        EXPECT_EQ(status, 0) << "0: refused in words; 1: otherwise; 142: still waiting after 5 s";
        if (target != kFifo) {
            close(ends[1]);
            char byte;
            EXPECT_EQ(read(ends[0], &byte, 1), 0) << "bytes reached the other end";
            close(ends[0]);
        }
    }
}

// A field written while no descriptor number is free (the path's own open takes the last one) cannot look at the
// frame its file holds: it fails with EMFILE and leaves the file as it was, whichever format, by descriptor and by
// path, where the file holds a frame; a frame written through a descriptor keeps the file too. With a number to
// spare, each succeeds.
TEST(WrittenLikeStream, NoDescriptorToSpareLeavesTheFrame) {
    vek_test::TraceOn trace_on;
    ScratchFolder folder;
    for (const WriterCase& c : kWriters) {
        const bool fields = vek_image_file_format_supports_fields(c.format);
        const FrameAndField images(c, 21, true);
        const std::string path = folder.file(std::string("frame.") + c.name);
        ASSERT_EQ(vek_image_write(path.c_str(), c.format, images.frame, &images.whole), 1);
        const Bytes before = read_bytes(path);
        const struct {
            const char* what;
            bool field, by_descriptor;
        } ways[] = {{"field by descriptor", true, true},
                    {"field by path", true, false},
                    {"frame by descriptor", false, true}};
        for (const auto& w : ways) {
            if (w.field && !fields) continue;
            SCOPED_TRACE(std::string(c.name) + ", " + w.what);
            Vek_Image* image = w.field ? images.field : images.frame;
            const Vek_ImageWriteControl* control = w.field ? &images.field_control : &images.whole;
            int written, system_error;
            {
                const int fd = w.by_descriptor ? open(path.c_str(), O_RDWR | O_CLOEXEC) : -1;
                {
                    NoSpareDescriptors none(128, w.by_descriptor ? 0 : 1);
                    written = w.by_descriptor ? vek_image_write_fd(fd, path.c_str(), c.format, image, control)
                                              : vek_image_write(path.c_str(), c.format, image, control);
                    system_error = vek_write_verdict_get()->system_error;
                }
                if (fd >= 0) close(fd);
            }
            EXPECT_EQ(written, 0);
            EXPECT_EQ(system_error, EMFILE);
            EXPECT_EQ(read_bytes(path), before);
            const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
            EXPECT_EQ(w.by_descriptor ? vek_image_write_fd(fd, path.c_str(), c.format, image, control)
                                      : vek_image_write(path.c_str(), c.format, image, control),
                      1);
            close(fd);
            write_bytes(path, before);
        }
    }
}

// A field write looks at the file it writes into: a file of bytes that are no picture, and a frame of the field's
// size. The thread's read verdict, its reason and the read notes are the ones the caller's last read left, a whole
// PNG (verdict 0, no notes) or a JPEG cut in its scan (truncated, libjpeg's note kept), whatever the look found.
TEST(WrittenLikeStream, AFieldLeavesTheThreadsReadVerdictAndNotes) {
    ScratchFolder folder;
    const std::string whole_png = folder.file("whole.png"), cut_jpeg = folder.file("cut.jpg");
    {
        Vek_Image* picture = random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, 32, 32, 6);
        ASSERT_EQ(vek_image_write(whole_png.c_str(), VEK_PNG_FORMAT, picture, nullptr), 1);
        ASSERT_EQ(vek_image_write(cut_jpeg.c_str(), VEK_JPEG_FORMAT, picture, nullptr), 1);
        Bytes jpeg = read_bytes(cut_jpeg);
        jpeg.resize(jpeg.size() * 2 / 3);
        write_bytes(cut_jpeg, jpeg);
        vek_image_free(picture);
    }
    const auto state = [] {
        const Vek_ReadNotes* notes = vek_read_notes_get();
        return std::to_string(vek_read_verdict_get()->kind) + " \"" + vek_read_verdict_get()->reason + "\", " +
               std::to_string(notes->count) + " notes (" + std::to_string(notes->damaging) + " damaging): " +
               (notes->kept > 0 ? notes->notes[0].text : "");
    };
    for (const WriterCase& c : kWriters) {
        if (!vek_image_file_format_supports_fields(c.format)) continue;
        const FrameAndField images(c, 23, false);
        const std::string path = folder.file(std::string("target.") + c.name);
        for (const bool into_frame : {false, true}) {
            // JPEG makes no new frame for a field alone.
            if (!into_frame && c.format == VEK_JPEG_FORMAT) continue;
            for (const std::string& read : {whole_png, cut_jpeg}) {
                SCOPED_TRACE(std::string(c.name) + (into_frame ? " field into a frame" : " field into no picture") +
                             " after a read of " + read);
                if (into_frame) ASSERT_EQ(vek_image_write(path.c_str(), c.format, images.frame, &images.whole), 1);
                else write_bytes(path, Bytes(300, 'Z'));
                vek_image_free(vek_image_read(read.c_str(), VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr));
                const std::string before = state();
                if (read == cut_jpeg) {
                    ASSERT_GT(vek_read_notes_get()->kept, 0) << before;
                }
                ASSERT_EQ(vek_image_write(path.c_str(), c.format, images.field, &images.field_control), 1);
                EXPECT_EQ(state(), before);
            }
        }
    }
}

// Twice the height of a field of 2^31 rows or more is no 32-bit frame height: every format that takes fields
// refuses such a field (of 0 columns, so that it needs no pixels) as too large, in words, and writes no header of a
// wrapped height; by path the file keeps its bytes.
TEST(WrittenLikeStream, TwiceAFieldOf2To31RowsIsRefused) {
    vek_test::TraceOn trace_on;
    ScratchFolder folder;
    const std::string path = folder.file("tall");
    for (const WriterCase& c : kWriters) {
        if (!vek_image_file_format_supports_fields(c.format) || c.format == VEK_JPEG_FORMAT) continue;
        SCOPED_TRACE(c.name);
        Vek_Image field{};
        field.format = Vek_ImageFormat(c.image_format);
        field.type = Vek_Type(c.type);
        field.height = uint32_t(1) << 31;
        Vek_ImageWriteControl control = default_control(c);
        control.single_field = 1;
        EXPECT_EQ(vek_image_write(nullptr, c.format, &field, &control), 0) << "the query";
        if (OwnStreamWriter writer = own_stream_writer(c.format)) {
            FILE* file = tmpfile();
            vek_err_flush_trace();
            EXPECT_EQ(writer(file, &field, 1, &control), 0);
            EXPECT_EQ(std::ftell(file), 0) << "bytes went out";
            std::fclose(file);
        }
        write_bytes(path, text_bytes("held"));
        vek_err_flush_trace();
        EXPECT_EQ(vek_image_write(path.c_str(), c.format, &field, &control), 0);
        EXPECT_EQ(read_bytes(path), text_bytes("held"));
        const vek_test::TraceEntry first = vek_test::trace_entry(vek_test::trace_count());
        EXPECT_EQ(first.code, VEK_ERR_INCOMPATIBLE);
        EXPECT_NE(first.message.find("too large"), std::string::npos) << first.message;
    }
}
