// The front door of the image file layer: format properties, detection and dispatch.
#include "vekmath/image/io/image_io.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "vekmath/common/vek_err.h"
#include "vekmath/image/image_pairs.h"
#include "vekmath/image/io/cancellation_held_off.h"
#include "vekmath/image/io/cineon_io.h"
#include "vekmath/image/io/dpx_io.h"
#include "vekmath/image/io/file_from_start.h"
#include "vekmath/image/io/image_file_detail.h"
#include "vekmath/image/io/jpeg_io.h"
#include "vekmath/image/io/pbm_io.h"
#include "vekmath/image/io/pgm_io.h"
#include "vekmath/image/io/png_io.h"
#include "vekmath/image/io/pnm_detail.h"
#include "vekmath/image/io/ppm_io.h"
#include "vekmath/image/io/read_ahead.h"
#include "vekmath/image/io/read_failure.h"
#include "vekmath/image/io/read_verdict.h"
#include "vekmath/image/io/sgi_io.h"
#include "vekmath/image/io/targa_io.h"
#include "vekmath/image/io/tiff_io.h"
#include "vekmath/image/io/write_verdict.h"

namespace {

const char* const kModule = "image_io";

typedef Vek_Image* (*PathReader)(const char*, Vek_Image*, const Vek_ImageReadControl*, Vek_ImageHeaderInfo*);
typedef int (*PathWriter)(const char*, Vek_Image*, const Vek_ImageWriteControl*);
typedef int (*DescriptorWriter)(int, const char*, Vek_Image*, const Vek_ImageWriteControl*);

// Every per-format property in one table, in the order of Vek_ImageFileFormat. A null entry point is a reader
// or writer this build does not have (TIFF has no stream forms).
struct FileFormatEntry {
    const char* name;
    bool compressed;
    bool takes_fields;
    int (*magic)(const unsigned char*, uint32_t);
    // Files of the format that the magic test leaves out and the reader refuses in words, or null; and the refusal,
    // recorded as the read's verdict in the reader's words.
    bool (*other_kind)(const unsigned char*, uint32_t);
    void (*refuse_other_kind)(const unsigned char*, uint32_t);
    vek_io::StreamReader stream_reader;
    PathReader path_reader;
    vek_io::StreamWriter stream_writer;
    PathWriter path_writer;
    DescriptorWriter descriptor_writer;
};

bool plain_pbm(const unsigned char* bytes, uint32_t length) { return vek_pnm::plain_text_magic(bytes, length, '4'); }
bool plain_pgm(const unsigned char* bytes, uint32_t length) { return vek_pnm::plain_text_magic(bytes, length, '5'); }
bool plain_ppm(const unsigned char* bytes, uint32_t length) { return vek_pnm::plain_text_magic(bytes, length, '6'); }
void refuse_plain(const unsigned char*, uint32_t) { vek_pnm::refuse_plain_text(); }

const FileFormatEntry kFormats[] = {
    {"PNG", true, true, vek_png_magic_test, nullptr, nullptr, vek_read_png_image_stream, vek_read_png_image,
     vek_write_png_image_stream, vek_write_png_image, vek_write_png_image_fd},
    {"PBM", false, false, vek_pbm_magic_test, plain_pbm, refuse_plain, vek_read_pbm_image_stream, vek_read_pbm_image,
     vek_write_pbm_image_stream, vek_write_pbm_image, vek_write_pbm_image_fd},
    {"PGM", false, false, vek_pgm_magic_test, plain_pgm, refuse_plain, vek_read_pgm_image_stream, vek_read_pgm_image,
     vek_write_pgm_image_stream, vek_write_pgm_image, vek_write_pgm_image_fd},
    {"PPM", false, false, vek_ppm_magic_test, plain_ppm, refuse_plain, vek_read_ppm_image_stream, vek_read_ppm_image,
     vek_write_ppm_image_stream, vek_write_ppm_image, vek_write_ppm_image_fd},
    {"TIFF", false, true, vek_tiff_magic_test, nullptr, nullptr, nullptr, vek_read_tiff_image, nullptr,
     vek_write_tiff_image, vek_write_tiff_image_fd},
    {"JPEG", true, true, vek_jpeg_magic_test, nullptr, nullptr, vek_read_jpeg_image_stream, vek_read_jpeg_image,
     vek_write_jpeg_image_stream, vek_write_jpeg_image, vek_write_jpeg_image_fd},
    {"DPX", false, true, vek_dpx_magic_test, nullptr, nullptr, vek_read_dpx_image_stream, vek_read_dpx_image,
     vek_write_dpx_image_stream, vek_write_dpx_image, vek_write_dpx_image_fd},
    {"CIN", false, true, vek_cineon_magic_test, nullptr, nullptr, vek_read_cineon_image_stream, vek_read_cineon_image,
     vek_write_cineon_image_stream, vek_write_cineon_image, vek_write_cineon_image_fd},
    {"SGI", false, true, vek_sgi_magic_test, nullptr, nullptr, vek_read_sgi_image_stream, vek_read_sgi_image,
     vek_write_sgi_image_stream, vek_write_sgi_image, vek_write_sgi_image_fd},
    {"TGA", false, true, vek_targa_magic_test, vek_targa::other_kind_header,
     vek_targa::refuse_other_kind, vek_read_targa_image_stream,
     vek_read_targa_image, vek_write_targa_image_stream, vek_write_targa_image, vek_write_targa_image_fd},
};
constexpr uint32_t kFormatCount = sizeof kFormats / sizeof kFormats[0];

const FileFormatEntry* entry_or_error(uint32_t file_format, const char* name, int line) {
    if (file_format < kFormatCount) return &kFormats[file_format];
    vek_err_raise(name, VEK_ERR_ILLEGAL_FILE_FORMAT, kModule, line);
    return nullptr;
}

void preset_info(Vek_ImageHeaderInfo* info) {
    if (!info) return;
    info->file_format = VEK_UNKNOWN_FORMAT;
    info->width = 0;
    info->height = 0;
    info->image_format = 13;
    info->type = 17;
    vek_image_file_header_init(&info->header, 13, 17);
}

// A reader or writer this build lacks.
void not_built(const char* name, const FileFormatEntry& entry, int line) {
    vek_err_raise(name, VEK_ERR_NOT_IMPLEMENTED, kModule, line, entry.name);
}

// The lengths at which the magic numbers are told, shortest first. Each test takes the bytes the file has (a 1x1 PBM
// is 8 bytes), and detection reads no further than the answer needs, so that a pipe whose writer keeps it open gives
// the answer from what it was sent. Targa has no magic number: its whole header is read only when nothing else
// matched. No two formats take the same first bytes, so the answer is the one all 18 would give.
constexpr size_t kMagicLengths[] = {2, 3, 4, 8, vek_io::ReadAhead::kMost};

// What the first bytes are: a format whose magic test takes them, in the table's order; else a kind of a format
// that its magic test leaves out (plain-text netpbm, Targa files of other kinds), no format detected, whose reader
// says why it refuses the file; else nothing known.
struct Detected {
    Vek_ImageFileFormat format = VEK_UNKNOWN_FORMAT;
    const FileFormatEntry* other_kind = nullptr; // the format that refuses the kind
};

Detected format_of(const unsigned char* bytes, size_t size) {
    Detected d;
    for (uint32_t f = 0; f < kFormatCount; ++f) {
        if (kFormats[f].magic(bytes, uint32_t(size))) {
            d.format = Vek_ImageFileFormat(f);
            return d;
        }
    }
    for (const FileFormatEntry& entry : kFormats) {
        if (entry.other_kind && entry.other_kind(bytes, uint32_t(size))) {
            d.other_kind = &entry;
            break;
        }
    }
    return d;
}

// Reads the first bytes into `head` as far as the magic numbers need, and tells what they are.
Detected read_format(vek_io::ReadAhead* head) {
    Detected d;
    for (const size_t length : kMagicLengths) {
        const bool held = head->read_to(length);
        d = format_of(head->bytes(), head->size());
        if (d.format != VEK_UNKNOWN_FORMAT || d.other_kind || !held) return d;
    }
    return d;
}

// The format of the file `file` stands at, detected from its first bytes, which go back to the stream for the reader
// (vek_io::ReadAhead). A file whose first bytes cannot be read, of no known format, or whose bytes cannot be given
// back is refused under `name` with its reason: VEK_UNKNOWN_FORMAT.
uint32_t detect(FILE* file, const char* name) {
    vek_io::ReadAhead head(file);
    const Detected detected = read_format(&head);
    const Vek_ImageFileFormat format = detected.format;
    if (format == VEK_UNKNOWN_FORMAT) {
        head.give_back();
        if (detected.other_kind) {
            // A kind no reader takes, not a format detected: the refusal in the words of the reader that knows it.
            detected.other_kind->refuse_other_kind(head.bytes(), uint32_t(head.size()));
        } else if (head.failed()) {
            // Not a verdict on the file: it could not be read (a folder, a non-blocking pipe with nothing in it yet).
            vek_io::note_read_failure(head.error());
            vek_io::raise_read_failure(name, kModule, __LINE__);
            return VEK_UNKNOWN_FORMAT;
        } else if (head.size() < vek_io::ReadAhead::kMost) {
            vek_read_verdict_unsupported("the file is %zu bytes long and begins with no known magic number (and a "
                                         "Targa header takes 18 bytes)",
                                         head.size());
        } else {
            vek_read_verdict_set(VEK_VERDICT_UNSUPPORTED, "not an image file of a known format");
        }
        vek_err_raise(name, VEK_ERR_FAILURE, kModule, __LINE__);
        return VEK_UNKNOWN_FORMAT;
    }
    if (!head.give_back()) {
        vek_read_verdict_set(VEK_VERDICT_NO_MEMORY, nullptr);
        vek_err_raise(name, VEK_ERR_NO_MEMORY, kModule, __LINE__, "no memory for the stream's first bytes");
        return VEK_UNKNOWN_FORMAT;
    }
    return format;
}

// Detection asked for alone: the format of the file `file` stands at, its first bytes given back. A read that fails
// registers VEK_ERR_READ under `name` with the system's words and is no verdict; bytes that cannot be given back
// (no memory) register VEK_ERR_NO_MEMORY. Nothing else is registered: a file of no known format is no error here.
Vek_ImageFileFormat detect_alone(FILE* file, const char* name) {
    vek_io::ReadAhead head(file);
    const Vek_ImageFileFormat format = read_format(&head).format;
    const bool given_back = head.give_back();
    if (head.failed()) {
        vek_io::note_read_failure(head.error());
        vek_io::raise_read_failure(name, kModule, __LINE__);
        return VEK_UNKNOWN_FORMAT;
    }
    if (!given_back) {
        vek_read_verdict_set(VEK_VERDICT_NO_MEMORY, nullptr);
        vek_err_raise(name, VEK_ERR_NO_MEMORY, kModule, __LINE__, "no memory for the stream's first bytes");
        return VEK_UNKNOWN_FORMAT;
    }
    return format;
}

// Runs a reader up to where its frame would be formed (see vek_image_check_frame_bounds), over the file named by
// `path` or, where `fd` is 0 or more, the descriptor's file (`path` then naming it in messages); the file is opened
// once, for detection and the read alike. `info` gets what the reader reports at its header, its file format from
// detection on; `*header_passed` (may be null) whether the read got past the header, where a header-only read with
// the same control ends.
int check_frame_bounds(const char* name, const char* path, int fd, uint32_t file_format,
                       const Vek_ImageReadControl* control, Vek_ImageHeaderInfo* info, bool* header_passed) {
    vek_read_verdict_begin();
    preset_info(info);
    if (header_passed) *header_passed = false;
    const bool by_descriptor = fd >= 0;
    // Stream readers get a stream opened here, so that the file is closed however the read is left; TIFF's reader
    // reads (a copy of) the descriptor of the stream detection opened, else a copy of the caller's.
    std::unique_ptr<FILE, int (*)(FILE*)> file(nullptr, std::fclose);
    const auto open_stream = [&] {
        if (!file)
            file.reset(by_descriptor ? vek_io::stream_from_start(fd) : path ? vek_io::open_for_reading(path) : nullptr);
        return file.get();
    };
    // A stream that cannot be made is told by its errno (no descriptor to spare, no memory), not as the file's fault.
    const auto raise_unopened = [&](int line) {
        if (by_descriptor) vek_io::raise_copy_failure(name, kModule, line, path, errno);
        else vek_io::raise_unopened(name, kModule, line, path, path ? errno : EFAULT);
    };
    if (file_format == VEK_UNKNOWN_FORMAT) {
        if (!open_stream()) {
            raise_unopened(__LINE__);
            return 0;
        }
        file_format = detect(file.get(), name);
        if (file_format == VEK_UNKNOWN_FORMAT) return 0;
    }
    const FileFormatEntry* entry = entry_or_error(file_format, name, __LINE__);
    if (!entry) return 0;
    if (info) info->file_format = Vek_ImageFileFormat(file_format);
    FILE* stream = nullptr;
    if (entry->stream_reader) {
        stream = open_stream();
        if (!stream) {
            raise_unopened(__LINE__);
            return 0;
        }
    } else if (by_descriptor ? file_format != VEK_TIFF_FORMAT : !entry->path_reader) {
        not_built(name, *entry, __LINE__);
        return 0;
    }
    std::optional<vek_io::OpenedPath> opened; // a path detection opened is not opened again
    if (!by_descriptor && !stream && file) opened.emplace(path, file.get(), fileno(file.get()));
    Vek_ImageReadControl whole{};
    if (control) whole = *control;
    whole.header_only = 0;
    Vek_Image* read = nullptr;
    bool passed = false;
    {
        vek_io::FrameBoundsProbe probe;
        try {
            read = stream          ? entry->stream_reader(stream, nullptr, &whole, info)
                   : by_descriptor ? vek_read_tiff_image_fd(file ? fileno(file.get()) : fd, path, nullptr, &whole, info)
                                   : entry->path_reader(path, nullptr, &whole, info);
        } catch (const vek_io::FrameBoundsPassed&) {
            passed = true;
        }
        if (header_passed) *header_passed = probe.header_passed();
    }
    if (passed) return 1;
    if (read) {
        // A reader that needed no frame to be formed: nothing to refuse.
        if (read != VEK_HEADER_ONLY_RESULT) vek_image_free(read);
        return 1;
    }
    vek_err_pass(name, kModule, __LINE__);
    return 0;
}

} // namespace

const char* vek_image_file_format_string(uint32_t file_format) {
    const FileFormatEntry* entry = entry_or_error(file_format, "vek_image_file_format_string", __LINE__);
    return entry ? entry->name : "";
}

int vek_image_file_format_compressed(uint32_t file_format) {
    const FileFormatEntry* entry = entry_or_error(file_format, "vek_image_file_format_compressed", __LINE__);
    return entry && entry->compressed;
}

int vek_image_file_format_supports_fields(uint32_t file_format) {
    const FileFormatEntry* entry = entry_or_error(file_format, "vek_image_file_format_supports_fields", __LINE__);
    return entry && entry->takes_fields;
}

int vek_image_format_type_supported(uint32_t file_format, uint32_t image_format, uint32_t type,
                                    const Vek_ImageFileHeader* header) {
    if (file_format == VEK_UNKNOWN_FORMAT) return 0;
    const FileFormatEntry* entry = entry_or_error(file_format, "vek_image_format_type_supported", __LINE__);
    if (!entry || !entry->path_writer) return 0;
    // A pair no image can have is answered without asking the writer.
    if (!vek_image_pair_ops(image_format, type, nullptr)) return 0;
    const uint64_t stride = vek_image_min_stride(image_format, type, 0, 0);
    Vek_Image record;
    Vek_Image* image =
        vek_image_form_gen(&record, image_format, type, 0, 0, uint32_t(stride), 0, nullptr, 0, nullptr, 0);
    if (!image) return 0;
    Vek_ImageWriteControl control;
    vek_image_write_control_init(&control, file_format, image_format, type);
    if (header) control.header = *header;
    const int accepted = entry->path_writer(nullptr, image, &control);
    vek_image_free(image);
    return accepted;
}

Vek_ImageFileFormat vek_image_detect_file_format_stream(FILE* file) {
    return vek_io::with_cancellation_held_off([&]() -> Vek_ImageFileFormat {
        vek_read_verdict_begin();
        return detect_alone(file, "vek_image_detect_file_format_stream");
    });
}

Vek_ImageFileFormat vek_image_detect_file_format(const char* path) {
    return vek_io::with_cancellation_held_off([&]() -> Vek_ImageFileFormat {
        vek_read_verdict_begin();
        FILE* file = path ? vek_io::open_for_reading(path) : nullptr;
        if (!file) {
            // Only a stream without its memory is told, as detection's own want of memory is.
            if (path)
                vek_io::raise_unopened_without_memory("vek_image_detect_file_format", kModule, __LINE__, path, errno);
            return VEK_UNKNOWN_FORMAT;
        }
        const Vek_ImageFileFormat format = detect_alone(file, "vek_image_detect_file_format");
        std::fclose(file);
        return format;
    });
}

Vek_ImageFileFormat vek_image_file_format_from_name(const char* name) {
    // Rules in order; the first with a substring in the name decides. Case-sensitive on purpose.
    static const struct {
        Vek_ImageFileFormat format;
        const char* substrings[11];
    } kRules[] = {
        {VEK_PNG_FORMAT, {"PNG", "png"}},
        {VEK_JPEG_FORMAT, {"JPG", "jpg", "JPEG", "jpeg"}},
        {VEK_TIFF_FORMAT, {"TIF", "tif", "TIFF", "tiff", "TIM", "tim"}},
        {VEK_PBM_FORMAT, {"PBM", "pbm"}},
        {VEK_PGM_FORMAT, {"PGM", "pgm"}},
        {VEK_PPM_FORMAT, {"PPM", "ppm"}},
        {VEK_DPX_FORMAT, {"DPX", "dpx"}},
        {VEK_CINEON_FORMAT, {"CIN", "cin"}},
        {VEK_SGI_FORMAT, {"SGI", "sgi", "IRIS", "iris", "RGBA", "rgba", "RGB", "rgb", "BW", "bw"}},
        {VEK_TARGA_FORMAT, {"TGA", "tga", "TARGA", "targa"}},
    };
    if (!name) return VEK_UNKNOWN_FORMAT;
    for (const auto& rule : kRules)
        for (const char* substring : rule.substrings)
            if (substring && std::strstr(name, substring)) return rule.format;
    return VEK_UNKNOWN_FORMAT;
}

Vek_Image* vek_image_read_stream(FILE* file, uint32_t file_format, Vek_Image* image,
                                 const Vek_ImageReadControl* control, Vek_ImageHeaderInfo* info) {
    static const char* const kName = "vek_image_read_stream";
    return vek_io::with_cancellation_held_off([&]() -> Vek_Image* {
        vek_read_verdict_begin();
        if (file_format == VEK_UNKNOWN_FORMAT) {
            file_format = detect(file, kName);
            if (file_format == VEK_UNKNOWN_FORMAT) return nullptr;
        }
        preset_info(info);
        const FileFormatEntry* entry = entry_or_error(file_format, kName, __LINE__);
        if (!entry) return nullptr;
        if (file_format == VEK_TIFF_FORMAT) {
            vek_read_verdict_set(VEK_VERDICT_UNSUPPORTED, "TIFF files are read by path, not from a stream");
            vek_err_raise(kName, VEK_ERR_ILLEGAL_FILE_FORMAT, kModule, __LINE__);
            return nullptr;
        }
        if (!entry->stream_reader) {
            not_built(kName, *entry, __LINE__);
            return nullptr;
        }
        Vek_Image* result = entry->stream_reader(file, image, control, info);
        if (!result) vek_err_pass(kName, kModule, __LINE__);
        return result;
    });
}

Vek_Image* vek_image_read(const char* path, uint32_t file_format, Vek_Image* image,
                          const Vek_ImageReadControl* control, Vek_ImageHeaderInfo* info) {
    static const char* const kName = "vek_image_read";
    return vek_io::with_cancellation_held_off([&]() -> Vek_Image* {
        vek_read_verdict_begin();
        // The file detection opens is the one the format's reader reads: the path is opened once.
        std::unique_ptr<FILE, int (*)(FILE*)> file(nullptr, std::fclose);
        std::optional<vek_io::OpenedPath> opened;
        if (file_format == VEK_UNKNOWN_FORMAT) {
            file.reset(path ? vek_io::open_for_reading(path) : nullptr);
            if (!file) {
                // Told as the format's reader tells a path it cannot open, with the dispatcher's entry on top.
                vek_io::raise_unopened(kName, kModule, __LINE__, path, path ? errno : EFAULT);
                vek_err_pass(kName, kModule, __LINE__);
                return nullptr;
            }
            file_format = detect(file.get(), kName);
            if (file_format == VEK_UNKNOWN_FORMAT) return nullptr;
            opened.emplace(path, file.get(), fileno(file.get()));
        }
        preset_info(info);
        const FileFormatEntry* entry = entry_or_error(file_format, kName, __LINE__);
        if (!entry) return nullptr;
        if (!entry->path_reader) {
            not_built(kName, *entry, __LINE__);
            return nullptr;
        }
        Vek_Image* result = entry->path_reader(path, image, control, info);
        if (!result) vek_err_pass(kName, kModule, __LINE__);
        return result;
    });
}

int vek_image_check_frame_bounds(const char* path, uint32_t file_format, const Vek_ImageReadControl* control) {
    return vek_io::with_cancellation_held_off([&]() -> int {
        return check_frame_bounds("vek_image_check_frame_bounds", path, -1, file_format, control, nullptr, nullptr);
    });
}

Vek_ImageFileFormat vek_image_detect_file_format_fd(int fd) {
    return vek_io::with_cancellation_held_off([&]() -> Vek_ImageFileFormat {
        static const char* const kName = "vek_image_detect_file_format_fd";
        vek_read_verdict_begin();
        FILE* file = vek_io::stream_from_start(fd);
        if (!file) {
            vek_io::raise_copy_failure(kName, kModule, __LINE__, "", errno);
            return VEK_UNKNOWN_FORMAT;
        }
        const Vek_ImageFileFormat format = detect_alone(file, kName);
        std::fclose(file);
        return format;
    });
}

Vek_Image* vek_image_read_fd(int fd, const char* name, uint32_t file_format, Vek_Image* image,
                             const Vek_ImageReadControl* control, Vek_ImageHeaderInfo* info) {
    static const char* const kName = "vek_image_read_fd";
    return vek_io::with_cancellation_held_off([&]() -> Vek_Image* {
        vek_read_verdict_begin();
        // One stream for detection and the read: a pipe's first bytes are read once. libtiff reads the file from its
        // first byte through a copy of the descriptor: of this stream's, where detection made one.
        std::unique_ptr<FILE, int (*)(FILE*)> file(nullptr, std::fclose);
        if (file_format != VEK_TIFF_FORMAT) {
            file.reset(vek_io::stream_from_start(fd));
            if (!file) {
                vek_io::raise_copy_failure(kName, kModule, __LINE__, name, errno);
                return nullptr;
            }
            if (file_format == VEK_UNKNOWN_FORMAT) file_format = detect(file.get(), kName);
            if (file_format == VEK_UNKNOWN_FORMAT) return nullptr;
        }
        Vek_Image* result = nullptr;
        if (file_format != VEK_TIFF_FORMAT) {
            result = vek_image_read_stream(file.get(), file_format, image, control, info);
        } else {
            preset_info(info);
            result = vek_read_tiff_image_fd(file ? fileno(file.get()) : fd, name, image, control, info);
        }
        if (!result) vek_err_pass(kName, kModule, __LINE__);
        return result;
    });
}

int vek_image_check_frame_bounds_fd(int fd, const char* name, uint32_t file_format,
                                    const Vek_ImageReadControl* control) {
    static const char* const kName = "vek_image_check_frame_bounds_fd";
    return vek_io::with_cancellation_held_off([&]() -> int {
        if (fd < 0) {
            vek_read_verdict_begin();
            vek_io::raise_copy_failure(kName, kModule, __LINE__, name, EBADF);
            return 0;
        }
        return check_frame_bounds(kName, name ? name : "", fd, file_format, control, nullptr, nullptr);
    });
}

Vek_HeaderAndBounds vek_image_read_header_and_bounds_fd(int fd, const char* name, uint32_t file_format,
                                                        const Vek_ImageReadControl* control,
                                                        Vek_ImageHeaderInfo* info) {
    static const char* const kName = "vek_image_read_header_and_bounds_fd";
    return vek_io::with_cancellation_held_off([&]() -> Vek_HeaderAndBounds {
        if (fd < 0) {
            vek_read_verdict_begin();
            preset_info(info);
            vek_io::raise_copy_failure(kName, kModule, __LINE__, name, EBADF);
            return VEK_HEADER_REFUSED;
        }
        bool header_passed = false;
        if (check_frame_bounds(kName, name ? name : "", fd, file_format, control, info, &header_passed))
            return VEK_BOUNDS_PASSED;
        return header_passed ? VEK_BOUNDS_REFUSED : VEK_HEADER_REFUSED;
    });
}

int vek_image_write_stream(FILE* file, uint32_t file_format, Vek_Image* image, int new_file,
                           const Vek_ImageWriteControl* control) {
    static const char* const kName = "vek_image_write_stream";
    return vek_io::with_cancellation_held_off([&]() -> int {
        vek_write_verdict_begin();
        if (file_format >= kFormatCount || file_format == VEK_TIFF_FORMAT) {
            vek_err_raise(kName, VEK_ERR_ILLEGAL_FILE_FORMAT, kModule, __LINE__);
            return 0;
        }
        const FileFormatEntry& entry = kFormats[file_format];
        if (!entry.stream_writer) {
            not_built(kName, entry, __LINE__);
            return 0;
        }
        // The format's own stream writer ends the write: its bytes have left the stream when it returns 1.
        if (entry.stream_writer(file, image, new_file, control)) return 1;
        vek_err_pass(kName, kModule, __LINE__);
        return 0;
    });
}

int vek_image_write(const char* path, uint32_t file_format, Vek_Image* image, const Vek_ImageWriteControl* control) {
    static const char* const kName = "vek_image_write";
    return vek_io::with_cancellation_held_off([&]() -> int {
        vek_write_verdict_begin();
        if (file_format >= kFormatCount) {
            vek_err_raise(kName, VEK_ERR_ILLEGAL_FILE_FORMAT, kModule, __LINE__);
            return 0;
        }
        const FileFormatEntry& entry = kFormats[file_format];
        if (!entry.path_writer) {
            not_built(kName, entry, __LINE__);
            return 0;
        }
        if (entry.path_writer(path, image, control)) return 1;
        vek_err_pass(kName, kModule, __LINE__);
        return 0;
    });
}

int vek_image_write_fd(int fd, const char* name, uint32_t file_format, Vek_Image* image,
                       const Vek_ImageWriteControl* control) {
    static const char* const kName = "vek_image_write_fd";
    return vek_io::with_cancellation_held_off([&]() -> int {
        vek_write_verdict_begin();
        if (file_format >= kFormatCount) {
            vek_err_raise(kName, VEK_ERR_ILLEGAL_FILE_FORMAT, kModule, __LINE__);
            return 0;
        }
        const FileFormatEntry& entry = kFormats[file_format];
        if (!entry.descriptor_writer) {
            not_built(kName, entry, __LINE__);
            return 0;
        }
        if (entry.descriptor_writer(fd, name, image, control)) return 1;
        vek_err_pass(kName, kModule, __LINE__);
        return 0;
    });
}
