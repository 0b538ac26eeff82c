// The forms a write takes (a path, a descriptor, a caller's stream through the dispatcher or through the format's
// own stream writer) and what a write ends in: whether it succeeded, and the errno its verdict kept.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/vekmath/io/io_test_support.h"
#include "vekmath/image/io/cineon_io.h"
#include "vekmath/image/io/dpx_io.h"
#include "vekmath/image/io/jpeg_io.h"
#include "vekmath/image/io/pbm_io.h"
#include "vekmath/image/io/pgm_io.h"
#include "vekmath/image/io/png_io.h"
#include "vekmath/image/io/ppm_io.h"
#include "vekmath/image/io/sgi_io.h"
#include "vekmath/image/io/targa_io.h"
#include "vekmath/image/io/write_verdict.h"

namespace io_test {

enum class Form { path, descriptor, stream, own_stream };
inline constexpr Form kForms[] = {Form::path, Form::descriptor, Form::stream, Form::own_stream};
inline const char* form_name(Form form) {
    static const char* const kNames[] = {"path", "descriptor", "dispatcher's stream", "own stream"};
    return kNames[int(form)];
}
inline bool is_stream(Form form) { return form == Form::stream || form == Form::own_stream; }

typedef int (*OwnStreamWriter)(FILE*, Vek_Image*, int, const Vek_ImageWriteControl*);

// Each format's own public stream writer; null for TIFF, which has none.
inline OwnStreamWriter own_stream_writer(Vek_ImageFileFormat format) {
    switch (format) {
    case VEK_PNG_FORMAT: return vek_write_png_image_stream;
    case VEK_PBM_FORMAT: return vek_write_pbm_image_stream;
    case VEK_PGM_FORMAT: return vek_write_pgm_image_stream;
    case VEK_PPM_FORMAT: return vek_write_ppm_image_stream;
    case VEK_JPEG_FORMAT: return vek_write_jpeg_image_stream;
    case VEK_DPX_FORMAT: return vek_write_dpx_image_stream;
    case VEK_CINEON_FORMAT: return vek_write_cineon_image_stream;
    case VEK_SGI_FORMAT: return vek_write_sgi_image_stream;
    case VEK_TARGA_FORMAT: return vek_write_targa_image_stream;
    default: return nullptr;
    }
}

// Whether the writer has this form: TIFF has no stream forms.
inline bool has_form(const WriterCase& c, Form form) { return !is_stream(form) || c.format != VEK_TIFF_FORMAT; }

struct WriteOutcome {
    int written;
    int system_error; // the verdict's errno
};

// Writes the image onto the caller's stream, which stays the caller's, with `given` or the write control's defaults.
inline WriteOutcome write_onto(Form form, const WriterCase& c, FILE* file, Vek_Image* image,
                               const Vek_ImageWriteControl* given = nullptr) {
    const Vek_ImageWriteControl control = given ? *given : default_control(c);
    const int written = form == Form::own_stream ? own_stream_writer(c.format)(file, image, 1, &control)
                                                 : vek_image_write_stream(file, c.format, image, 1, &control);
    return {written, vek_write_verdict_get()->system_error};
}

// Writes the image to `path` in the form, with `given` or the write control's defaults; the descriptor and the stream
// are opened and closed here, as their owner would.
inline WriteOutcome write_in_form(Form form, const WriterCase& c, const std::string& path, Vek_Image* image,
                                  const Vek_ImageWriteControl* given = nullptr) {
    const Vek_ImageWriteControl control = given ? *given : default_control(c);
    int written = 0;
    if (form == Form::path) {
        written = vek_image_write(path.c_str(), c.format, image, &control);
    } else if (form == Form::descriptor) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        written = vek_image_write_fd(fd, path.c_str(), c.format, image, &control);
        if (fd >= 0) {
            EXPECT_EQ(fcntl(fd, F_GETFD), 0) << "the caller's descriptor is no longer its own";
            close(fd);
        }
    } else {
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) return {0, 0};
        const WriteOutcome outcome = write_onto(form, c, file, image, &control);
        std::fclose(file);
        return outcome;
    }
    return {written, vek_write_verdict_get()->system_error};
}

} // namespace io_test
