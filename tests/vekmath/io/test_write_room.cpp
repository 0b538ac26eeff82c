// Writes that run short of room: the file size limit (a limit of 0 among them), a full disk, memory and the seals of
// a memfd. Each is judged before the file changes, refused in a write's words, and leaves the file as it was; with
// room, the same write makes the bytes it makes without a limit.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/checks_in_child.h"
#include "tests/vekmath/io/failing_system_call.h"
#include "tests/vekmath/io/fault_countdown.h"
#include "tests/vekmath/io/write_forms.h"

using namespace io_test;

namespace {

using test_child::check;
using test_child::in_child;

bool contains(const std::string& text, const char* words) { return text.find(words) != std::string::npos; }

// Every message the write left, joined.
std::string all_words() {
    std::string words;
    for (const vek_test::TraceEntry& entry : vek_test::trace()) words += entry.message + " | ";
    return words;
}

bool has_code(int code) {
    for (const vek_test::TraceEntry& entry : vek_test::trace())
        if (entry.code == code) return true;
    return false;
}

// The write of a case: the image whole, or as the upper field (half the frame's rows), by path or through a
// descriptor open for reading and writing (a field reads the frame through it), and for appending with O_APPEND in
// `appends`.
int write_case(Form form, const WriterCase& c, const std::string& path, Vek_Image* image, bool field,
               int appends = 0) {
    Vek_ImageWriteControl control = default_control(c);
    control.single_field = field ? 1 : 0;
    control.upper_field = 1;
    if (form == Form::path) return vek_image_write(path.c_str(), c.format, image, &control);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | appends, 0644);
    const int written = vek_image_write_fd(fd, path.c_str(), c.format, image, &control);
    if (fd >= 0) close(fd);
    return written;
}

// What a file holds before the write: nothing (an absent file by path, an empty one by descriptor), or a frame.
enum class Before { nothing, frame };

// The file before the write: absent, empty or a frame of the case's kind.
Bytes prepare(Before before, Form form, const WriterCase& c, const std::string& path, Vek_Image* frame) {
    unlink(path.c_str());
    if (before == Before::frame) {
        EXPECT_EQ(write_case(Form::path, c, path, frame, false), 1);
        return read_bytes(path);
    }
    if (form == Form::descriptor) write_bytes(path, {});
    return {};
}

// How a case's write reaches its file: by path, or through a descriptor, open for appending or not.
struct Way {
    Form form;
    int appends;
    const char* name;
};
const Way kWays[] = {{Form::path, 0, "by path"},
                     {Form::descriptor, 0, "by descriptor"},
                     {Form::descriptor, O_APPEND, "through a descriptor open for appending"}};

// Whether the write goes on through a descriptor open for appending, putting its bytes in order: a frame but TIFF's
// (whose header is written last), and a PBM, PGM or PPM field (which replaces the frame). Any other is refused there
// before anything is written.
bool goes_on_appending(const WriterCase& c, bool field) {
    const bool holds_no_fields =
        c.format == VEK_PBM_FORMAT || c.format == VEK_PGM_FORMAT || c.format == VEK_PPM_FORMAT;
    return c.format != VEK_TIFF_FORMAT && (!field || holds_no_fields);
}

} // namespace

// Every format, by path and by descriptor (open for appending too, where the write goes on there), a frame and a
// field, into nothing (an absent or empty file) and over a frame, under a file size limit of 0 and of half what the
// write makes, with SIGXFSZ at its default: the write is refused before its first byte (no signal ends the process),
// VEK_ERR_WRITE naming the limit, EFBIG in the verdict, the file as it was, and never the words of a write cut
// part-way ("written only in part", "truncated"). With the limit at exactly what the write makes, it writes the
// bytes it writes without a limit (through a descriptor open for appending, those of a plain one). PBM, PGM and PPM,
// which hold no fields, replace the frame with the field image and are judged so; a JPEG field without a frame is
// refused whatever the room.
TEST(WriteRoom, EveryWriteStaysWithinTheFileSizeLimit) {
    ScratchFolder folder;
    const std::string path = folder.file("written"), reference = folder.file("reference");
    for (const WriterCase& c : kWriters) {
        Vek_Image* frame = random_image(c.image_format, c.type, 40, 48, 11);
        Vek_Image* whole = random_image(c.image_format, c.type, 40, 48, 12);
        Vek_Image* upper = random_image(c.image_format, c.type, 20, 48, 13);
        for (const Before before : {Before::nothing, Before::frame})
            for (const bool field : {false, true}) {
                if (field && before == Before::nothing && c.format == VEK_JPEG_FORMAT) continue;
                for (const Way& way : kWays) {
                    if (way.appends && !goes_on_appending(c, field)) continue;
                    SCOPED_TRACE(std::string(c.name) + (field ? ", field" : ", frame") +
                                 (before == Before::frame ? " over a frame" : " into nothing") + ", " + way.name);
                    const Form form = way.form;
                    prepare(before, form, c, reference, frame);
                    Vek_Image* image = field ? upper : whole;
                    ASSERT_EQ(write_case(form, c, reference, image, field), 1);
                    const Bytes made = read_bytes(reference);
                    for (const rlim_t limit : {rlim_t(0), rlim_t(made.size() / 2), rlim_t(made.size())}) {
                        SCOPED_TRACE("limit " + std::to_string(limit) + " of " + std::to_string(made.size()));
                        const Bytes old = prepare(before, form, c, path, frame);
                        const bool room = limit == made.size();
                        const int status = in_child([&] {
                            vek_err_set_reporter(VEK_ERR_REPORTER_OFF);
                            vek_err_set_trace(1);
                            const struct rlimit lowered = {limit, limit};
                            if (setrlimit(RLIMIT_FSIZE, &lowered) != 0) return check(false, "setrlimit");
                            const int written = write_case(form, c, path, image, field, way.appends);
                            if (room) return check(written == 1 && read_bytes(path) == made, "not as without a limit");
                            const std::string words = all_words();
                            return check(written == 0, "written past the limit") &&
                                   check(read_bytes(path) == old, "the file changed") &&
                                   check(vek_write_verdict_get()->system_error == EFBIG, "not EFBIG") &&
                                   check(has_code(VEK_ERR_WRITE) && contains(words, "file size limit"),
                                         "words: " + words) &&
                                   check(!has_code(VEK_ERR_TRUNCATED_FILE) && !contains(words, "only in part") &&
                                             !contains(words, "truncated"),
                                         "the words of a cut write: " + words);
                        }, 20);
                        EXPECT_EQ(status, 0);
                    }
                }
            }
        vek_image_free_va(frame, whole, upper, nullptr);
    }
}

// A write through a descriptor open for appending that is made in memory first (under a file size limit, here one
// far above it; a PBM, PGM or PPM field) and makes the file longer puts its bytes past the old end first, where they
// land too, and flushes them before it empties the file: a file system that reports a full disk only at that flush
// (fdatasync failing with ENOSPC, from a seccomp filter) leaves the file as it was, "the disk is full".
TEST(WriteRoom, AnAppendingWriteOutOfRoomKeepsTheFile) {
    ScratchFolder folder;
    const std::string path = folder.file("frame");
    const int status = in_child([&] {
        vek_err_set_reporter(VEK_ERR_REPORTER_OFF);
        vek_err_set_trace(1);
        const struct rlimit far = {rlim_t(1) << 30, rlim_t(1) << 30};
        if (setrlimit(RLIMIT_FSIZE, &far) != 0 || !fail_system_call(__NR_fdatasync, ENOSPC))
            return check(false, "no limit or no filter");
        bool held = true;
        for (const WriterCase& c : kWriters)
            for (const bool field : {false, true}) {
                if (!goes_on_appending(c, field)) continue;
                Vek_Image* old_frame = random_image(c.image_format, c.type, 10, 48, 31);
                Vek_Image* image = random_image(c.image_format, c.type, field ? 20 : 40, 48, 32);
                const std::string label = std::string(c.name) + (field ? " field: " : " frame: ");
                unlink(path.c_str());
                const bool made = write_case(Form::path, c, path, old_frame, false) == 1;
                const Bytes old = read_bytes(path);
                vek_err_flush_trace();
                const int written = write_case(Form::descriptor, c, path, image, field, O_APPEND);
                const std::string words = all_words();
                held = check(made, label + "no frame") && check(written == 0, label + "written") &&
                       check(read_bytes(path) == old, label + "the file changed") &&
                       check(vek_write_verdict_get()->system_error == ENOSPC, label + "not ENOSPC") &&
                       check(contains(words, "the disk is full") && !contains(words, "only in part"),
                             label + "words: " + words) &&
                       held;
                vek_image_free_va(old_frame, image, nullptr);
            }
        return held;
    });
    EXPECT_EQ(status, 0);
}

// A frame or a field that runs out of room part-way (a descriptor of /dev/full, which takes no byte: ENOSPC) says so
// in a write's words, VEK_ERR_WRITE "the disk is full", never a read's ("truncated DPX file"), nor DPX's for a
// Cineon file. By descriptor and through the format's own stream writer.
TEST(WriteRoom, AWriteOutOfRoomSaysSoInAWritesWords) {
    vek_test::TraceOn trace_on;
    for (const WriterCase& c : kWriters) {
        if (c.format != VEK_DPX_FORMAT && c.format != VEK_CINEON_FORMAT && c.format != VEK_PNG_FORMAT) continue;
        Vek_Image* image = random_image(c.image_format, c.type, 64, 64, 13);
        for (const Form form : {Form::descriptor, Form::own_stream}) {
            SCOPED_TRACE(std::string(c.name) + ", by " + form_name(form));
            vek_err_flush_trace();
            FILE* full = std::fopen("/dev/full", "wb");
            ASSERT_NE(full, nullptr);
            const int written = form == Form::own_stream ? write_onto(form, c, full, image).written
                                                         : write_case(form, c, "/dev/full", image, false);
            std::fclose(full);
            const std::string words = all_words();
            EXPECT_EQ(written, 0);
            EXPECT_EQ(vek_write_verdict_get()->system_error, ENOSPC);
            EXPECT_TRUE(has_code(VEK_ERR_WRITE)) << words;
            EXPECT_TRUE(contains(words, "the disk is full")) << words;
            EXPECT_FALSE(has_code(VEK_ERR_TRUNCATED_FILE)) << words;
            EXPECT_FALSE(contains(words, "truncated")) << words;
            if (c.format == VEK_CINEON_FORMAT) {
                EXPECT_FALSE(contains(words, "DPX")) << words;
            }
        }
        vek_image_free(image);
    }
}

// A frame written over a file that holds one, with the library's allocations failing from the n-th on (each n in
// turn): a writer that cannot have its memory leaves the old file byte for byte, and says why; once none fails, the
// new frame, shorter than the old, is written as the format's stream writer writes it. The file is emptied only as
// the new frame's first bytes go out, after the memory is had (TIFF holds libtiff's header back until then). By path
// and by descriptor.
TEST(WriteRoom, AFrameWithoutMemoryKeepsTheOldFile) {
    vek_test::TraceOn trace_on;
    ScratchFolder folder;
    const std::string path = folder.file("frame"), reference = folder.file("reference");
    for (const WriterCase& c : kWriters) {
        Vek_Image* old_frame = random_image(c.image_format, c.type, 300, 400, 14);
        Vek_Image* frame = random_image(c.image_format, c.type, 200, 400, 15);
        ASSERT_EQ(write_case(Form::path, c, reference, old_frame, false), 1);
        const Bytes old = read_bytes(reference);
        ASSERT_EQ(write_case(Form::path, c, reference, frame, false), 1);
        const Bytes made = read_bytes(reference);
        if (OwnStreamWriter own = own_stream_writer(c.format)) { // the oracle: the bytes of the stream writer
            FILE* file = std::fopen(reference.c_str(), "wb");
            const Vek_ImageWriteControl control = default_control(c);
            ASSERT_EQ(own(file, frame, 1, &control), 1);
            std::fclose(file);
            EXPECT_EQ(read_bytes(reference), made) << c.name;
        }
        for (const Form form : {Form::path, Form::descriptor}) {
            SCOPED_TRACE(std::string(c.name) + ", by " + form_name(form));
            testing::internal::CaptureStdout(); // the register says "FAILED" where it has no memory for a message
            const CountdownEnd end = count_down_faults(failing_allocations(), path, old, made, [&] {
                Vek_ImageWriteControl control = default_control(c);
                if (form == Form::path) return vek_image_write(path.c_str(), c.format, frame, &control);
                const int fd = open(path.c_str(), O_RDWR);
                const int written = vek_image_write_fd(fd, path.c_str(), c.format, frame, &control);
                close(fd);
                return written;
            });
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(end.written, 1);
        }
        vek_image_free_va(old_frame, frame, nullptr);
    }
}

// A write made in memory first is put into the file from its first byte; through a descriptor open for appending,
// where every byte lands at the end, it goes on in order instead, as the caller asked: a PBM, PGM or PPM field,
// which replaces the frame with the field image, leaves the image as the format's stream writer writes it.
TEST(WriteRoom, AFieldThroughADescriptorOpenForAppendingGoesOnInOrder) {
    ScratchFolder folder;
    const std::string path = folder.file("frame"), reference = folder.file("reference");
    for (const WriterCase& c : kWriters) {
        if (c.format != VEK_PBM_FORMAT && c.format != VEK_PGM_FORMAT && c.format != VEK_PPM_FORMAT) continue;
        SCOPED_TRACE(c.name);
        Vek_Image* frame = random_image(c.image_format, c.type, 40, 48, 16);
        Vek_Image* field = random_image(c.image_format, c.type, 20, 48, 17);
        Vek_ImageWriteControl control = default_control(c);
        control.single_field = 1;
        FILE* file = std::fopen(reference.c_str(), "wb");
        ASSERT_EQ(own_stream_writer(c.format)(file, field, 1, &control), 1);
        std::fclose(file);
        ASSERT_EQ(write_case(Form::path, c, path, frame, false), 1);
        const int fd = open(path.c_str(), O_RDWR | O_APPEND);
        EXPECT_EQ(vek_image_write_fd(fd, "frame", c.format, field, &control), 1);
        close(fd);
        EXPECT_EQ(read_bytes(path), read_bytes(reference));
        vek_image_free_va(frame, field, nullptr);
    }
}

namespace {

// A memfd that may be sealed, holding `bytes`; -1 where none can be made.
int memfd_holding(const Bytes& bytes) {
    const int fd = memfd_create("written", MFD_ALLOW_SEALING | MFD_CLOEXEC);
    if (fd >= 0 && write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) {
        close(fd);
        return -1;
    }
    return fd;
}

Bytes bytes_of(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return {};
    Bytes bytes(size_t(st.st_size));
    return pread(fd, bytes.data(), bytes.size(), 0) == ssize_t(bytes.size()) ? bytes : Bytes{};
}

struct Seal {
    int seals;
    const char* name;
};

} // namespace

// A write into a memfd sealed against a change (F_ADD_SEALS) that the write would make: writing at all
// (F_SEAL_WRITE, F_SEAL_FUTURE_WRITE), growing (F_SEAL_GROW) or shrinking (F_SEAL_SHRINK), where through a
// descriptor open for appending the file is emptied and written again. Every format, a frame over a smaller and over
// a larger one, a field into a frame (merged, or rewritten in place); through the memfd's descriptor, and through one
// open for appending where the write goes on there. A write the seals forbid is refused before the memfd changes,
// VEK_ERR_WRITE naming the seal, EPERM in the verdict, and never the words of a write cut part-way; one they allow
// leaves the bytes the same write leaves in an unsealed memfd.
TEST(WriteRoom, ASealedMemfdTakesAWriteWholeOrNotAtAll) {
    vek_test::TraceOn trace_on;
    ScratchFolder folder;
    const std::string scratch = folder.file("frame");
    const Seal kSeals[] = {{F_SEAL_SHRINK, "F_SEAL_SHRINK"},
                           {F_SEAL_GROW, "F_SEAL_GROW"},
                           {F_SEAL_WRITE, "F_SEAL_WRITE"},
                           {F_SEAL_FUTURE_WRITE, "F_SEAL_FUTURE_WRITE"}};
    for (const WriterCase& c : kWriters) {
        Vek_Image* small = random_image(c.image_format, c.type, 20, 48, 21);
        Vek_Image* large = random_image(c.image_format, c.type, 40, 48, 22);
        Vek_Image* upper = random_image(c.image_format, c.type, 20, 48, 23);
        const struct {
            const char* name;
            Vek_Image* before;
            Vek_Image* image;
            bool field;
        } kWrites[] = {{"a frame over a smaller one", small, large, false},
                       {"a frame over a larger one", large, small, false},
                       {"a field into a frame", large, upper, true}};
        for (const auto& w : kWrites)
            for (const int appends : {0, O_APPEND}) {
                if (appends && !goes_on_appending(c, w.field)) continue;
                ASSERT_EQ(write_case(Form::path, c, scratch, w.before, false), 1);
                const Bytes old = read_bytes(scratch);
                Vek_ImageWriteControl control = default_control(c);
                control.single_field = w.field ? 1 : 0;
                control.upper_field = 1;
                const int unsealed = memfd_holding(old);
                ASSERT_GE(unsealed, 0);
                ASSERT_EQ(vek_image_write_fd(unsealed, "memfd", c.format, w.image, &control), 1);
                const Bytes made = bytes_of(unsealed);
                close(unsealed);
                for (const Seal& seal : kSeals) {
                    SCOPED_TRACE(std::string(c.name) + ", " + w.name + ", " + seal.name +
                                 (appends ? ", through a descriptor open for appending" : ""));
                    const int fd = memfd_holding(old);
                    ASSERT_GE(fd, 0);
                    ASSERT_EQ(fcntl(fd, F_ADD_SEALS, seal.seals), 0) << std::strerror(errno);
                    // A description of its own, open for appending, through the memfd's name in /proc.
                    const int through =
                        appends ? open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDWR | O_APPEND) : fd;
                    ASSERT_GE(through, 0);
                    vek_err_flush_trace();
                    const int written = vek_image_write_fd(through, "memfd", c.format, w.image, &control);
                    const bool emptied_first = appends && !old.empty();
                    const bool forbidden =
                        (seal.seals & (F_SEAL_WRITE | F_SEAL_FUTURE_WRITE)) ||
                        ((seal.seals & F_SEAL_SHRINK) && (made.size() < old.size() || emptied_first)) ||
                        ((seal.seals & F_SEAL_GROW) && (made.size() > old.size() || emptied_first));
                    const std::string words = all_words();
                    if (forbidden) {
                        EXPECT_EQ(written, 0);
                        EXPECT_EQ(bytes_of(fd), old);
                        EXPECT_EQ(vek_write_verdict_get()->system_error, EPERM);
                        EXPECT_TRUE(has_code(VEK_ERR_WRITE) && contains(words, seal.name)) << words;
                        EXPECT_FALSE(contains(words, "only in part")) << words;
                    } else {
                        EXPECT_EQ(written, 1) << words;
                        EXPECT_EQ(bytes_of(fd), made);
                    }
                    if (through != fd) close(through);
                    close(fd);
                }
            }
        vek_image_free_va(small, large, upper, nullptr);
    }
}
