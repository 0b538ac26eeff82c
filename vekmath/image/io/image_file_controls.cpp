// The defaults of the per-file settings and of the read and write controls.
#include "vekmath/image/io/image_file_controls.h"

#include <cstring>

#include "vekmath/image/io/cineon_io.h"
#include "vekmath/image/io/dpx_io.h"
#include "vekmath/image/io/jpeg_io.h"
#include "vekmath/image/io/png_io.h"
#include "vekmath/image/io/sgi_io.h"
#include "vekmath/image/io/targa_io.h"
#include "vekmath/image/io/tiff_io.h"

// Sets the defaults a read or write starts from: the common header fields are zeroed, then each
// format fills in its own. The write control's initialiser clears its flags and passes its
// embedded header through the same steps, while the read control is zeroed whole.
int vek_image_file_header_init(Vek_ImageFileHeader* header, uint32_t image_format, uint32_t type) {
    header->time_code = 0;
    header->user_bits = 0;
    header->interlaced = 0;
    vek_png_header_defaults(&header->png, image_format, type);
    vek_jpeg_header_defaults(&header->jpeg, image_format, type);
    vek_dpx_header_defaults(&header->dpx, image_format, type);
    vek_cineon_header_defaults(&header->cineon, image_format, type);
    // These three are given the whole header, not a part of their own, so they follow the zeroing
    // above, which would wipe a common field they set.
    vek_tiff_header_defaults(header, image_format, type);
    vek_sgi_header_defaults(header, image_format, type);
    vek_targa_header_defaults(header, image_format, type);
    return 1;
}

Vek_ImageReadControl* vek_image_read_control_init(Vek_ImageReadControl* control) {
    std::memset(control, 0, sizeof *control);
    return control;
}

// The unnamed file format has no effect: the defaults of every format above are set whichever is
// to be written.
int vek_image_write_control_init(Vek_ImageWriteControl* control, uint32_t, uint32_t image_format, uint32_t type) {
    control->flip = control->single_field = control->upper_field = control->whole_image = control->reverse_bytes = 0;
    return vek_image_file_header_init(&control->header, image_format, type);
}
