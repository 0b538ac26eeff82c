// The file a writer makes or rewrites, and a field written into the frame it holds.
#include "vekmath/image/io/written_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "vekmath/common/vek_err.h"
#include "vekmath/image/image_access.h"
#include "vekmath/image/io/file_from_start.h"
#include "vekmath/image/io/write_verdict.h"
#include "vekmath/image/io/written_stream.h"

namespace vek_io {

namespace {

// A stream to write the file through from its first byte: emptied first unless `in_place`. Null with the verdict's
// errno kept when it cannot be had.
FILE* open_to_write(const WrittenFile& target, bool in_place) {
    const char* mode = in_place ? "rb+" : "wb";
    if (!target.by_descriptor) return open_written(target.path, mode);
    const int own = written_copy(target.fd, in_place);
    return own < 0 ? nullptr : written_stream(own, mode);
}

int write_opened(const WrittenFile& target, bool in_place, StreamWriter writer, Vek_Image* image,
                 const Vek_ImageWriteControl* control, const char* name, const char* module) {
    FILE* file = open_to_write(target, in_place);
    if (!file) {
        vek_err_raise(name, VEK_ERR_OPEN_FILE, module, __LINE__, target.name());
        return 0;
    }
    int written = writer(file, image, in_place ? 0 : 1, control);
    // A write that cannot be flushed to the file has failed, whatever the stream writer saw.
    if (!close_written(file, target.name(), name, module, __LINE__)) written = 0;
    return written;
}

// Whether the file has bytes to read a frame from: an absent or empty file is read for none, so that nothing is
// registered for it.
bool holds_bytes(const WrittenFile& target) {
    struct stat st;
    const int got = target.by_descriptor ? fstat(target.fd, &st) : stat(target.path, &st);
    return got == 0 && (!S_ISREG(st.st_mode) || st.st_size > 0);
}

// Whether the frame read from the file is one the field goes into.
bool frame_fits(const Vek_Image* frame, const Vek_Image* field, const RowWords& words) {
    const uint64_t frame_height = words.whole ? field->height : uint64_t(field->height) * 2;
    return frame && frame->width == field->width && frame->height == frame_height &&
           frame->format == field->format && frame->type == field->type;
}

} // namespace

FILE* open_present(const WrittenFile& target) {
    if (target.by_descriptor) return stream_from_start(target.fd);
    return target.path ? std::fopen(target.path, "rbe") : nullptr;
}

Vek_Image* read_present(const WrittenFile& target, StreamReader reader) {
    FILE* existing = open_present(target);
    if (!existing) return nullptr;
    Vek_Image* image = reader(existing, nullptr, nullptr, nullptr);
    std::fclose(existing);
    return image;
}

bool field_file_readable(const WrittenFile& target, const char* name, const char* module) {
    if (!target.by_descriptor) return true;
    const int flags = fcntl(target.fd, F_GETFL);
    if (flags < 0) {
        vek_write_verdict_set(errno);
        vek_err_raise(name, VEK_ERR_OPEN_FILE, module, __LINE__, target.name());
        return false;
    }
    if ((flags & O_ACCMODE) != O_WRONLY) return true;
    vek_err_raise(name, VEK_ERR_ILLEGAL_ARGUMENT, module, __LINE__,
                  "a field is written into the frame its file holds, and this descriptor is open for writing only: "
                  "the frame cannot be read through it");
    return false;
}

int write_file_new(const WrittenFile& target, StreamWriter writer, Vek_Image* image,
                   const Vek_ImageWriteControl* control, const char* name, const char* module) {
    if (target.query()) return writer(nullptr, image, 0, control);
    vek_write_verdict_begin();
    return write_opened(target, false, writer, image, control, name, module);
}

int write_file_field(const WrittenFile& target, StreamWriter writer, Vek_Image* image,
                     const Vek_ImageWriteControl* control,
                     bool (*matches)(FILE*, const Vek_Image*, const Vek_ImageWriteControl*), const char* name,
                     const char* module) {
    if (target.query()) return writer(nullptr, image, 0, control);
    vek_write_verdict_begin();
    bool in_place = false;
    if (control && control->single_field && image) {
        if (!field_file_readable(target, name, module)) return 0;
        if (FILE* existing = open_present(target)) {
            in_place = matches(existing, image, control);
            std::fclose(existing);
        }
    }
    return write_opened(target, in_place, writer, image, control, name, module);
}

int write_field_merged(const WrittenFile& target, Vek_Image* field, const Vek_ImageWriteControl* control,
                       const FieldMerge& merge, const char* name, const char* module) {
    vek_write_verdict_begin();
    if (!field_file_readable(target, name, module) || refuse_without_pixels(field, name, module, __LINE__)) return 0;
    // A file that holds no frame is no error of the write's: what its read registered goes. The register drops only
    // its whole trace, so earlier records go with it.
    const int trace_before = vek_err_get_error_count();
    Vek_Image* frame = holds_bytes(target) ? merge.read_frame(target) : nullptr;
    if (!frame && vek_err_get_error_count() > trace_before) vek_err_flush_trace();
    const RowWords words = write_words(control);
    if (!frame_fits(frame, field, words)) {
        vek_image_free(frame);
        if (merge.without_frame == WithoutFrame::field_alone) return merge.write_image(target, field, control, name);
        vek_err_raise(name, VEK_ERR_INCOMPATIBLE, module, __LINE__, "no frame of this size to merge the field into");
        return 0;
    }
    int written = vek_merge_field_into_image(field, words.flip, words.upper, words.whole, frame);
    if (written) {
        // The merged frame is written as it stands, with the caller's settings for the file.
        Vek_ImageWriteControl whole = *control;
        whole.flip = whole.single_field = whole.upper_field = whole.whole_image = 0;
        written = merge.write_image(target, frame, &whole, name);
    } else {
        vek_err_pass(name, module, __LINE__);
    }
    vek_image_free(frame);
    return written;
}

int write_merging(const WrittenFile& target, Vek_Image* image, const Vek_ImageWriteControl* control,
                  const FieldMerge& merge, const char* name, const char* module) {
    if (!target.query() && control && control->single_field && image)
        return write_field_merged(target, image, control, merge, name, module);
    return merge.write_image(target, image, control, name);
}

} // namespace vek_io
