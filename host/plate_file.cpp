// Plates through the library's image-file layer, converted pixel by pixel with the library's own rules.
#include "host/plate_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <memory>

#include "host/picture_file.h"
#include "vekmath/common/vek_err.h"
#include "vekmath/image/image_access.h"
#include "vekmath/image/io/image_io.h"
#include "vekmath/image/pixel_convert.h"

namespace hostsim {

namespace {

uint32_t typeOfDepth(int32_t depth) {
    return depth == 8 ? VEK_TYPE_UC : depth == 16 ? VEK_TYPE_US : VEK_TYPE_F;
}

// Keeps the library's failures for our own message instead of its reporter's printout on stderr.
struct QuietErrors {
    QuietErrors() : previous(vek_err_set_reporter(VEK_ERR_REPORTER_OFF)) {
        vek_err_set_trace(1);
        vek_err_flush_trace();
    }
    ~QuietErrors() {
        vek_err_flush_trace();
        vek_err_set_trace(0);
        vek_err_set_reporter(previous);
    }
    // Every message the trace holds, else the codes.
    std::string text() const {
        std::string messages, codes;
        // Records count from 1, the outermost first; 0 means found.
        for (int n = 1; n <= vek_err_get_error_count(); ++n) {
            const char *func = nullptr, *file = nullptr, *message = nullptr;
            int code = 0, line = 0, number = 0;
            if (vek_err_get_error(n, &func, &code, &file, &line, &message, &number) != 0) continue;
            if (message && *message) messages += std::string(messages.empty() ? "" : "; ") + message;
            codes += std::string(codes.empty() ? "" : ", ") + (func ? func : "?") + " code " + std::to_string(code);
        }
        return messages.empty() ? codes : messages;
    }
    Vek_ErrReporter previous;
};

struct ImageFree {
    void operator()(Vek_Image* image) const { vek_image_free(image); }
};

std::string withReason(const std::string& what, const QuietErrors& quiet) {
    const std::string why = quiet.text();
    return why.empty() ? what : what + " (" + why + ")";
}

} // namespace

bool readPlate(const std::string& path, int32_t depth, Picture* picture, std::string* error) {
    QuietErrors quiet;
    if (FILE* probe = std::fopen(path.c_str(), "rb")) {
        std::fclose(probe);
    } else {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    const Vek_ImageFileFormat format = vek_image_detect_file_format(path.c_str());
    if (format == VEK_UNKNOWN_FORMAT) {
        *error = "cannot read " + path + ": not an image file of a known format";
        return false;
    }
    Vek_ImageHeaderInfo info;
    std::unique_ptr<Vek_Image, ImageFree> image(vek_image_read(path.c_str(), format, nullptr, nullptr, &info));
    if (!image) {
        *error = withReason("cannot read " + path + " as " + vek_image_file_format_string(format), quiet);
        // The host's own reader takes what the library refuses there (16-bit PPM and PGM).
        const bool ownFormat = format == VEK_PNG_FORMAT || format == VEK_PPM_FORMAT || format == VEK_PGM_FORMAT;
        std::string ignored;
        if (!ownFormat || !readPicture(path, picture, &ignored)) return false;
        if (picture->depth != depth) *picture = convertDepth(*picture, depth);
        return true;
    }
    if (image->width > uint32_t(INT32_MAX) || image->height > uint32_t(INT32_MAX) ||
        !makePicture(int32_t(image->width), int32_t(image->height), depth, picture, error))
        return false;
    const uint32_t type = typeOfDepth(depth);
    const uint64_t pixelBytes = picture->pixelBytes();
    for (uint32_t y = 0; y < image->height; ++y) {
        uint8_t* row = picture->bytes.data() + y * picture->rowBytes();
        for (uint32_t x = 0; x < image->width; ++x) {
            Vek_Pixel source, world;
            int code = 0;
            const bool got = vek_image_get_pix_q(&source, image.get(), y, x) != nullptr;
            if (got && source.type == VEK_TYPE_B) {
                // One-bit pixels have no conversion of their own: a set bit is full grey.
                // PBM stores ink, so a set bit is black there.
                const bool full = (source.value.ui[0] != 0) != (format == VEK_PBM_FORMAT);
                source.format = VEK_FORMAT_GL, source.type = VEK_TYPE_UC;
                source.value.uc[0] = full ? 255 : 0;
            }
            if (!got || !vek_image_convert_pixel(&source, VEK_FORMAT_RGBA, type, &world, &code)) {
                *error = "cannot convert the pixels of " + path + " to RGBA (" +
                         vek_image_file_format_string(format) + " image format " + std::to_string(image->format) +
                         ", type " + std::to_string(image->type) + ")";
                return false;
            }
            std::memcpy(row + x * pixelBytes, &world.value, pixelBytes);
        }
    }
    return true;
}

bool plateFormatFromName(const std::string& path, uint32_t* fileFormat, std::string* error) {
    // The extension alone: a directory or stem that happens to hold "png" or "rgb" must not decide.
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string extension = hasExtension ? path.substr(dot + 1) : "";
    const Vek_ImageFileFormat format =
        extension.empty() ? VEK_UNKNOWN_FORMAT : vek_image_file_format_from_name(extension.c_str());
    if (format == VEK_UNKNOWN_FORMAT) {
        *error = "cannot write " + path + ": unknown output extension \"" + extension +
                 "\" (use dpx, cin, tif, png, jpg, ppm, sgi, tga and the like)";
        return false;
    }
    *fileFormat = format;
    return true;
}

bool plateLayoutFor(uint32_t fileFormat, int32_t depth, uint32_t* imageFormat, uint32_t* type, std::string* error) {
    QuietErrors quiet;
    static const uint32_t kTypes[] = {VEK_TYPE_F, VEK_TYPE_US, VEK_TYPE_UC};
    const uint32_t worldType = typeOfDepth(depth);
    bool reached = false;
    for (uint32_t t : kTypes) {
        reached = reached || t == worldType;
        if (!reached) continue;
        for (uint32_t f : {uint32_t(VEK_FORMAT_RGBA), uint32_t(VEK_FORMAT_RGB)})
            if (vek_image_format_type_supported(fileFormat, f, t, nullptr)) {
                *imageFormat = f, *type = t;
                return true;
            }
    }
    *error = std::string("the ") + vek_image_file_format_string(fileFormat) +
             " writer takes no RGBA or RGB image of 8, 16 or 32 bits";
    return false;
}

bool writePlate(const std::string& path, uint32_t fileFormat, const Picture& picture, std::string* error) {
    uint32_t imageFormat = 0, type = 0;
    if (!plateLayoutFor(fileFormat, picture.depth, &imageFormat, &type, error)) return false;
    QuietErrors quiet;
    const uint64_t stride = vek_image_min_stride(imageFormat, type, uint32_t(picture.width), 0);
    std::unique_ptr<Vek_Image, ImageFree> image(vek_image_form_gen(nullptr, imageFormat, type, uint32_t(picture.height),
                                                                   uint32_t(picture.width), uint32_t(stride), 1,
                                                                   nullptr, 0, nullptr, 0));
    if (!image) {
        *error = withReason("cannot allocate the image for " + path, quiet);
        return false;
    }
    const uint32_t worldType = typeOfDepth(picture.depth);
    const uint64_t pixelBytes = picture.pixelBytes();
    for (int32_t y = 0; y < picture.height; ++y) {
        const uint8_t* row = picture.bytes.data() + uint64_t(y) * picture.rowBytes();
        for (int32_t x = 0; x < picture.width; ++x) {
            Vek_Pixel world{VEK_FORMAT_RGBA, Vek_Type(worldType), {}}, stored;
            std::memcpy(&world.value, row + uint64_t(x) * pixelBytes, pixelBytes);
            int code = 0;
            if (!vek_image_convert_pixel(&world, imageFormat, type, &stored, &code) ||
                !vek_image_set_pix(image.get(), uint32_t(y), uint32_t(x), &stored)) {
                *error = withReason("cannot convert the picture for " + path, quiet);
                return false;
            }
        }
    }
    // No control: each writer's defaults, and a PNG without a gAMA chunk, as the pixels pass through untouched.
    if (!vek_image_write(path.c_str(), fileFormat, image.get(), nullptr)) {
        *error = withReason("cannot write " + path + " as " + vek_image_file_format_string(fileFormat), quiet);
        return false;
    }
    return true;
}

} // namespace hostsim
