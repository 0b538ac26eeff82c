// Machinery the per-format readers and writers share.
#include "vekmath/image/io/image_file_detail.h"

#include <stdio_ext.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "vekmath/common/vek_err.h"
#include "vekmath/image/io/cancellation_held_off.h"
#include "vekmath/image/io/file_from_start.h"
#include "vekmath/image/io/read_verdict.h"
#include "vekmath/image/io/reader_seeks.h"
#include "vekmath/image/io/write_verdict.h"
#include "vekmath/image/io/written_stream.h"

namespace vek_io {

namespace {
thread_local bool t_probing_bounds = false;
thread_local bool t_header_passed = false;
thread_local FrameSizeProbe* t_size_probe = nullptr;
thread_local const OpenedPath* t_opened_path = nullptr;
} // namespace

bool ScratchBytes::allocate(uint64_t bytes, bool zeroed, const char* name, const char* module, int line) {
    if (try_allocate(bytes, zeroed)) return true;
    vek_read_verdict_set(VEK_VERDICT_NO_MEMORY, nullptr);
    vek_err_raise(name, VEK_ERR_NO_MEMORY, module, line, "", bytes > INT32_MAX ? INT32_MAX : int(bytes));
    return false;
}

bool ScratchBytes::try_allocate(uint64_t bytes, bool zeroed) {
    vek_release(data_);
    data_ = nullptr;
    size_ = 0;
    void* block = bytes <= SIZE_MAX ? vek_alloc(size_t(bytes)) : nullptr;
    if (!block) return false;
    data_ = static_cast<unsigned char*>(block);
    size_ = bytes;
    if (zeroed) std::memset(data_, 0, size_t(bytes));
    return true;
}

FrameBoundsProbe::FrameBoundsProbe() : was_active_(t_probing_bounds), had_passed_(t_header_passed) {
    t_probing_bounds = true;
    t_header_passed = false;
}
FrameBoundsProbe::~FrameBoundsProbe() {
    t_probing_bounds = was_active_;
    t_header_passed = had_passed_;
}
bool FrameBoundsProbe::active() { return t_probing_bounds; }
bool FrameBoundsProbe::header_passed() const { return t_header_passed; }

bool header_only(const Vek_ImageReadControl* control) {
    t_header_passed = true;
    return control && control->header_only;
}

FrameSizeProbe::FrameSizeProbe() : outer_(t_size_probe) { t_size_probe = this; }
FrameSizeProbe::~FrameSizeProbe() { t_size_probe = outer_; }
void FrameSizeProbe::note(uint32_t width, uint32_t height) {
    if (!t_size_probe) return;
    t_size_probe->known_ = true;
    t_size_probe->width_ = width;
    t_size_probe->height_ = height;
}

OpenedPath::OpenedPath(const char* path, FILE* stream, int fd)
    : outer_(t_opened_path), path_(path), stream_(stream), fd_(fd) {
    t_opened_path = this;
}
OpenedPath::~OpenedPath() { t_opened_path = outer_; }
const OpenedPath* OpenedPath::of(const char* path) {
    return t_opened_path && path && t_opened_path->path_ == path ? t_opened_path : nullptr;
}

RowWords row_words(int flip, int single_field, int upper_field, int whole_image) {
    RowWords w;
    w.flip = flip != 0;
    w.single = single_field != 0;
    w.upper = upper_field != 0;
    w.whole = w.single && whole_image != 0;
    return w;
}

namespace {

// The placing words of a read or write control, which name them alike.
template <class Control>
RowWords words_of(const Control* control) {
    return control ? row_words(control->flip, control->single_field, control->upper_field, control->whole_image)
                   : RowWords();
}

} // namespace

RowWords read_words(const Vek_ImageReadControl* control) { return words_of(control); }
RowWords write_words(const Vek_ImageWriteControl* control) { return words_of(control); }

int64_t placed_row(const RowWords& w, uint32_t frame_height, uint32_t i) {
    const int64_t h = frame_height;
    if (!w.single) return w.flip ? h - 1 - i : i;
    const bool even = i % 2 == 0;
    if (even != w.upper) return -1;
    if (w.whole) return w.flip ? h - 1 - i : i;
    return w.flip ? h / 2 - 1 - i / 2 : i / 2;
}

void report(Vek_ImageHeaderInfo* info, Vek_ImageFileFormat file_format, uint32_t width, uint32_t height,
            uint32_t image_format, uint32_t type) {
    if (!info) return;
    info->file_format = file_format;
    info->width = width;
    info->height = height;
    info->image_format = image_format;
    info->type = type;
}

bool refuse_without_pixels(const Vek_Image* image, const char* name, const char* module, int line) {
    if (image->height == 0 || image->width == 0 || (image->rows && image->rows[0])) return false;
    vek_err_raise(name, VEK_ERR_EMPTY_IMAGE, module, line, "image has no pixels");
    return true;
}

// A writer's question of the file it is about to write into, not a read: its direct calls stay out of the readers'
// rule and test switch (reader_seeks.h), and any failure answers that the size is not known, never a read error.
int64_t file_size(FILE* file) {
    const long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
    const long end = std::ftell(file);
    if (std::fseek(file, here, SEEK_SET) != 0) return -1;
    return end;
}

namespace {

enum class Measured { told, cannot_seek, failed };

// A tell or seek of a reader that failed: a stream that cannot seek, or (noted as the read's failure) a file whose
// seek failed.
Measured seek_failure(int error) { return note_seek_failure(error) ? Measured::failed : Measured::cannot_seek; }

// Where a reader's stream stands and the size of its file, the stream left where it stood: the size of a regular
// file from the system, which moves nothing; of another file that can seek (a device, a caller's own kind of
// stream) by a seek to its end and back, which a failure can leave elsewhere.
Measured measure(FILE* file, int64_t* here, int64_t* size) {
    const long at = tell_stream(file);
    if (at < 0) return seek_failure(errno);
    *here = at;
    struct stat st;
    const int fd = fileno(file);
    // Where the system cannot tell the size, the seek to the end can, as for a file of another kind.
    if (fd >= 0 && __fpending(file) == 0 && stat_descriptor(fd, &st) && S_ISREG(st.st_mode)) {
        *size = st.st_size;
        return Measured::told;
    }
    if (!seek_stream(file, 0, SEEK_END)) return seek_failure(errno);
    const long end = tell_stream(file);
    const int error = errno;
    if (!seek_stream(file, at, SEEK_SET)) {
        // Where the stream now stands is not known: its reads must not go on as if it stood where it did.
        note_read_failure(errno);
        return Measured::failed;
    }
    if (end < 0) return seek_failure(error);
    *size = end;
    return Measured::told;
}

} // namespace

int64_t bytes_left(FILE* file) {
    int64_t here = 0, size = 0;
    if (measure(file, &here, &size) != Measured::told) return -1;
    return std::max<int64_t>(size - here, 0);
}

bool stream_shorter_than(FILE* file, uint64_t bytes) {
    int64_t here = 0, size = 0;
    switch (measure(file, &here, &size)) {
    case Measured::cannot_seek: return false; // the reads find out
    case Measured::failed: return true;       // noted: the reader's refusal is a read error
    case Measured::told: break;
    }
    return size < here ? bytes > 0 : uint64_t(size - here) < bytes;
}

bool ReadTarget::shape(Vek_Image* given, uint32_t format, uint32_t type, uint32_t height, uint32_t width,
                       const RowWords& words) {
    if ((width == 0) != (height == 0) && std::max(width, height) > kLargestEmptySide) {
        vek_read_verdict_set(VEK_VERDICT_DAMAGED, nullptr);
        vek_err_raise("image_read", VEK_ERR_FILE_DATA, "image_file_detail", __LINE__, "frame without pixels");
        return false;
    }
    const uint64_t stride = vek_image_min_stride(format, type, width, 0);
    if (stride > UINT32_MAX) {
        vek_read_verdict_set(VEK_VERDICT_UNSUPPORTED, "pictures whose rows take more than 4 GiB are not supported");
        vek_err_raise("image_read", VEK_ERR_INCOMPATIBLE, "image_file_detail", __LINE__, "row too long");
        return false;
    }
    if (FrameBoundsProbe::active()) throw FrameBoundsPassed();
    words_ = words;
    if (!given) {
        image_ = vek_image_form_gen(nullptr, format, type, height, width, uint32_t(stride), 1, nullptr, 0, nullptr, 0);
        if (!image_) {
            vek_read_verdict_set(VEK_VERDICT_NO_MEMORY, nullptr);
            return false;
        }
        formed_ = true;
        clears_other_field_ = !places_every_row(words);
        return true;
    }
    // Rows that move (another stride) or a block that is new no longer hold the other field.
    const bool same = given->format == format && given->type == type && given->height == height &&
                      given->width == width && given->stride == stride && given->pix_data && given->rows;
    if (!vek_image_set_format_type_dims(given, format, type, height, width, uint32_t(stride), 1)) {
        vek_read_verdict_set(VEK_VERDICT_NO_MEMORY, nullptr);
        return false;
    }
    image_ = given;
    clears_other_field_ = !same && !places_every_row(words);
    return true;
}

Vek_Image* ReadTarget::keep() {
    formed_ = false;
    if (clears_other_field_ && image_->width != 0) {
        RowWords other = words_;
        other.upper = !other.upper;
        for (uint32_t i = 0; i < image_->height; ++i) {
            const int64_t row = placed_row(other, image_->height, i);
            if (row >= 0) std::memset(image_->rows[row], 0, image_->stride);
        }
    }
    return image_;
}

ReadTarget::~ReadTarget() {
    if (formed_) vek_image_free(image_);
}

// Why a call failed is kept by the stream calls themselves (written_stream.h), before the raise can change errno.
bool write_exact(FILE* file, const void* buffer, uint64_t bytes, const char* name, const char* module, int line) {
    if (bytes == 0 || put_bytes(file, buffer, size_t(bytes))) return true;
    vek_err_raise(name, VEK_ERR_WRITE, module, line, "short write");
    return false;
}

bool seek_written(FILE* file, int64_t offset, const char* name, const char* module, int line) {
    if (seek_on(file, long(offset))) return true;
    vek_err_raise(name, VEK_ERR_WRITE, module, line, "seek failed");
    return false;
}

bool close_written(FILE* file, const char* path, const char* name, const char* module, int line) {
    if (close_stream(file)) return true;
    vek_err_raise(name, VEK_ERR_WRITE, module, line, path);
    return false;
}

int write_stream(FILE* file, StreamWriter body, Vek_Image* image, int new_file, const Vek_ImageWriteControl* control,
                 const char* name, const char* module) {
    vek_write_verdict_begin();
    if (!body(file, image, new_file, control)) return 0;
    // The last bytes may still sit in the stream's buffer: the write is done once they have left it, so that a full
    // disk fails it here and not only at the caller's later close. A null stream only asked.
    if (!file || flush_bytes(file)) return 1;
    vek_err_raise(name, VEK_ERR_WRITE, module, __LINE__, "short write");
    return 0;
}

namespace {

// Reads and drops up to `bytes` bytes; how many were left when the stream ended (or a read failed) first.
uint64_t drop_bytes(FILE* file, uint64_t bytes) {
    unsigned char dropped[4096];
    while (bytes > 0) {
        const size_t count = size_t(std::min<uint64_t>(bytes, sizeof dropped));
        const size_t got = std::fread(dropped, 1, count, file);
        bytes -= got;
        if (got != count) {
            stream_ended(file);
            break;
        }
    }
    return bytes;
}

} // namespace

// A stream whose position cannot be told is read forward (a pipe; a file whose tell failed, which its reads serve as
// well). A seek that fails where the stream can seek is the read's failure.
bool skip_forward(FILE* file, uint64_t bytes) {
    if (bytes == 0) return true;
    if (tell_stream(file) < 0) return drop_bytes(file, bytes) == 0;
    if (bytes > uint64_t(LONG_MAX)) return false;
    if (seek_stream(file, long(bytes), SEEK_CUR)) return true;
    // A seek forward refused as invalid went past the end of a stream that ends there (a stream over memory): the
    // file ends before the bytes skipped, as a pipe's read would find.
    if (errno != EINVAL) note_seek_failure(errno);
    return false;
}

void skip_forward_at_most(FILE* file, uint64_t bytes) {
    if (bytes == 0) return;
    if (tell_stream(file) < 0) {
        drop_bytes(file, bytes);
    } else if (bytes <= uint64_t(LONG_MAX)) {
        seek_stream(file, long(bytes), SEEK_CUR);
    }
}

bool skip_to(FILE* file, long start, uint64_t done, uint64_t offset) {
    if (start < 0) return offset >= done && skip_forward(file, offset - done);
    // A seek past the end succeeds: a file that ends before the offset fails here, as a pipe's read does.
    int64_t here = 0, size = 0;
    const Measured measured = measure(file, &here, &size);
    if (measured == Measured::failed) return false;
    const uint64_t from = uint64_t(start);
    if (offset > uint64_t(LONG_MAX) - from || (measured == Measured::told && from + offset > uint64_t(size)))
        return false;
    if (seek_stream(file, long(from + offset), SEEK_SET)) return true;
    note_seek_failure(errno);
    return false;
}

Vek_Image* read_path(const char* path, StreamReader reader, Vek_Image* image, const Vek_ImageReadControl* control,
                     Vek_ImageHeaderInfo* info, const char* name, const char* module) {
    return with_cancellation_held_off([&]() -> Vek_Image* {
        vek_read_verdict_begin(); // a file that cannot be opened leaves no earlier read's verdict standing
        const OpenedPath* opened = OpenedPath::of(path);
        FILE* file = opened ? opened->stream() : path ? open_for_reading(path) : nullptr;
        const int open_error = path ? errno : EFAULT; // before the raise can change it
        if (!file) {
            raise_unopened(name, module, __LINE__, path, open_error);
            return nullptr;
        }
        Vek_Image* result = reader(file, image, control, info);
        if (!opened) std::fclose(file);
        return result;
    });
}

} // namespace vek_io
