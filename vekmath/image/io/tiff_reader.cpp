// TIFF files read through libtiff, by path or by an open descriptor: grey, grey-alpha, RGB and RGBA of 8 or 16
// unsigned bits or 32-bit floats, contiguous or separate planes, strips only.
#include "vekmath/image/io/tiff_io.h"

#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>

#include "vekmath/common/vek_alloc.h"
#include "vekmath/common/vek_err.h"
#include "vekmath/image/image_access.h"
#include "vekmath/image/io/cancellation_held_off.h"
#include "vekmath/image/io/file_from_start.h"
#include "vekmath/image/io/image_file_detail.h"
#include "vekmath/image/io/read_failure.h"
#include "vekmath/image/io/read_notes.h"
#include "vekmath/image/io/read_verdict.h"
#include "vekmath/image/io/reader_seeks.h"
#include "vekmath/image/io/tiff_deflate_strips.h"
#include "vekmath/image/io/tiff_detail.h"
#include "vekmath/image/io/tiff_jpeg_strips.h"
#include "vekmath/image/io/tiff_layout.h"
#include "vekmath/image/io/tiff_whole_strips.h"

namespace {

using vek_tiff::format_of_samples;
using vek_tiff::kModule;
using vek_tiff::samples_of_format;
using vek_tiff::type_of_bits;
const char* const kReadName = "vek_read_tiff_image";

template <class T>
void scatter(Vek_Image* image, uint32_t row, uint32_t sample, uint32_t samples, const void* scanline) {
    const T* from = static_cast<const T*>(scanline);
    T* to = reinterpret_cast<T*>(image->rows[row]) + sample;
    for (uint32_t x = 0; x < image->width; ++x, to += samples) std::memcpy(to, from + x, sizeof(T));
}

// The descriptor libtiff reads through, at a place of its own: strips are read with pread from a window read ahead,
// not a seek and a read each (a frame of one-row strips would cost two system calls a row). Its size is taken once,
// as it is opened: libtiff asks for it as often as it likes, and can take no failure for an answer.
struct ReadFile {
    static constexpr size_t kWindow = 256 * 1024;
    int fd = -1;
    uint64_t size = 0;
    bool regular = false; // a regular file, whose size says where its bytes end
    uint64_t at = 0;
    uint64_t window_at = 0; // the file offset of window[0]
    size_t window_size = 0;
    unsigned char* window = nullptr;
    ~ReadFile() { vek_release(window); }
};

// The open file, closed on every way out.
struct OpenTiff {
    ReadFile file;
    TIFF* tiff = nullptr;
    bool in_pixel_data = false; // the scanlines are being decoded: notes from now on are about pixels
    bool rows_damaged = false;  // libtiff reported, while decoding, that the rows it gave are not the file's
    ~OpenTiff() {
        if (tiff) TIFFClose(tiff);
    }
};

// Whether a report libtiff makes while it decodes pixels says that the rows its call gave are not the file's, whether
// or not the call then fails: every error (LZMA's decoder reports a corrupt stream and still fills the rows), and the
// PackBits decoder's warnings (it drops the bytes of a run that overflows the strip, decoded whole, or stops where
// the strip's data end). Judged from the handler libtiff calls and the module it names, never from the words.
bool damages_rows(int32_t error, const char* module) {
    return error || (module && std::strcmp(module, "PackBitsDecode") == 0);
}

// libtiff's per-file report, noted with its module and whether pixels were being decoded. Returning 1 keeps it from
// libtiff's process-wide handlers, which print: those belong to the host.
// libtiff allocates through malloc, which fails with errno ENOMEM, and reports the failure right after it, before
// anything else can set errno; the reader clears errno before libtiff opens the file and before each scanline, so
// an error reported with ENOMEM is one of memory, whatever its words.
int note_report(void* user_data, const char* module, const char* format, va_list args, int32_t error) {
    const bool out_of_memory = error && errno == ENOMEM;
    OpenTiff* file = static_cast<OpenTiff*>(user_data);
    if (file->in_pixel_data && damages_rows(error, module)) file->rows_damaged = true;
    Vek_ReadNote note = vek_read_note_make(VEK_NOTE_LIBTIFF, error, file->in_pixel_data ? 1 : 0, module);
    if (out_of_memory) note.code = VEK_NOTE_ALLOCATION_FAILED;
    std::vsnprintf(note.text, sizeof note.text, format, args);
    vek_read_notes_add(&note);
    return 1;
}

int note_warning(TIFF*, void* user_data, const char* module, const char* format, va_list args) {
    return note_report(user_data, module, format, args, 0);
}

int note_error(TIFF*, void* user_data, const char* module, const char* format, va_list args) {
    return note_report(user_data, module, format, args, 1);
}

// The descriptor libtiff reads and closes: the file at `path` opened here (or by the dispatcher, OpenedPath), or a
// copy of the caller's descriptor, which stays the caller's. libtiff takes the header where the descriptor stands: at
// the file's start. Both are close-on-exec, so a host that forks hands none to its children.
int descriptor_to_read(const char* path, int fd) {
    if (const vek_io::OpenedPath* opened = fd < 0 ? vek_io::OpenedPath::of(path) : nullptr) fd = opened->fd();
    return fd < 0 ? vek_io::descriptor_for_reading(path) : vek_io::descriptor_from_start(fd);
}

// pread of all `size` bytes at `at`, going on after interrupted and partial reads: the count read, short at the
// file's end or where a read failed, its errno then in `error` (0 where none failed).
size_t read_at(int fd, void* buffer, size_t size, uint64_t at, int* error) {
    size_t done = 0;
    *error = 0;
    while (done < size) {
        const ssize_t got = vek_io::injected_read_failure()
                                ? -1
                                : pread(fd, static_cast<char*>(buffer) + done, size - done, off_t(at + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *error = errno != 0 ? errno : EIO;
            break;
        }
        if (got == 0) break;
        done += size_t(got);
    }
    return done;
}

// libtiff takes a count short of `size` as the file's end or its failure alike: a read that failed is noted as the
// read's failure (read_failure.h), so that the refusal that follows is a read error. The count is never -1, even
// where nothing was read: libtiff adds it to what it has read of a strip and clears its buffer from there on, which
// -1 would start a byte before the buffer.
tmsize_t read_proc(thandle_t h, void* buffer, tmsize_t size) {
    ReadFile* file = static_cast<ReadFile*>(h);
    const size_t want = size_t(size);
    if (want == 0) return 0;
    // Bytes the window holds are served from it; a read larger than the window goes straight to the file.
    if (file->at >= file->window_at && file->at + want <= file->window_at + file->window_size) {
        std::memcpy(buffer, file->window + (file->at - file->window_at), want);
        file->at += want;
        return size;
    }
    // Without memory for the window, every read goes to the file; errno is put back, so that libtiff's report of
    // damage after it is not taken for one of memory.
    if (!file->window && want < ReadFile::kWindow / 2) {
        const int before = errno;
        file->window = static_cast<unsigned char*>(vek_alloc(ReadFile::kWindow));
        errno = before;
    }
    const bool direct = want >= ReadFile::kWindow / 2 || !file->window;
    int error = 0;
    size_t given;
    if (direct) {
        given = read_at(file->fd, buffer, want, file->at, &error);
    } else {
        // A failure past the bytes wanted is left to the read that wants them.
        file->window_size = read_at(file->fd, file->window, ReadFile::kWindow, file->at, &error);
        file->window_at = file->at;
        given = std::min(want, file->window_size);
        std::memcpy(buffer, file->window, given);
    }
    file->at += given;
    if (given < want && error != 0) vek_io::note_read_failure(error);
    return tmsize_t(given);
}

tmsize_t no_write(thandle_t, void*, tmsize_t) {
    errno = EBADF;
    return -1;
}

toff_t size_proc(thandle_t h) { return toff_t(static_cast<ReadFile*>(h)->size); }

toff_t seek_proc(thandle_t h, toff_t offset, int whence) {
    ReadFile* file = static_cast<ReadFile*>(h);
    const uint64_t base = whence == SEEK_CUR ? file->at : whence == SEEK_END ? uint64_t(size_proc(h)) : 0;
    if (offset > toff_t(INT64_MAX) - base) {
        errno = EINVAL;
        return toff_t(-1);
    }
    file->at = base + offset;
    return toff_t(file->at);
}

int close_proc(thandle_t h) {
    ReadFile* file = static_cast<ReadFile*>(h);
    const int fd = file->fd;
    file->fd = -1;
    return fd >= 0 ? ::close(fd) : 0;
}

// A mapping of the file is never made: another process that empties the file would cut its pages away under the
// reader (SIGBUS, which ends a host).
int no_map(thandle_t, void**, toff_t*) { return 0; }
void no_unmap(thandle_t, void*, toff_t) {}

// Opens `own` for reading with the noting handlers, bound to `file`, from `start`, where the descriptor stands;
// `own` stays ours where libtiff refuses it, and is closed with the file once opened. A file whose size cannot be
// had is not opened: its failure is noted as the read's.
TIFF* open_noting(int own, uint64_t start, const char* path, OpenTiff* file) {
    struct stat status;
    if (!vek_io::stat_descriptor(own, &status)) {
        vek_io::note_read_failure(errno);
        return nullptr;
    }
    file->file.size = status.st_size > 0 ? uint64_t(status.st_size) : 0;
    file->file.regular = S_ISREG(status.st_mode);
    errno = 0;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) {
        vek_tiff::note_allocation_failed("TIFFOpenOptionsAlloc", "no memory for libtiff's open options");
        return nullptr;
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options, note_error, file);
    TIFFOpenOptionsSetWarningHandlerExtR(options, note_warning, file);
    file->file.fd = own;
    file->file.at = start;
    TIFF* tiff = TIFFClientOpenExt(path, "rm", &file->file, read_proc, no_write, seek_proc, close_proc, size_proc,
                                   no_map, no_unmap, options);
    TIFFOpenOptionsFree(options);
    if (!tiff) file->file.fd = -1;
    return tiff;
}

Vek_Image* read_tiff(const char* path, int fd, Vek_Image* image, const Vek_ImageReadControl* control,
                     Vek_ImageHeaderInfo* info);

// The photometric interpretation in words; `spare` holds the number of one without a name.
const char* photometric_name(uint16_t photometric, char (&spare)[24]) {
    switch (photometric) {
    case PHOTOMETRIC_PALETTE: return "palette";
    case PHOTOMETRIC_MASK: return "transparency-mask";
    case PHOTOMETRIC_SEPARATED: return "CMYK";
    case PHOTOMETRIC_YCBCR: return "YCbCr";
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB: return "CIE Lab";
    case PHOTOMETRIC_LOGL:
    case PHOTOMETRIC_LOGLUV: return "LogLuv";
    default: std::snprintf(spare, sizeof spare, "photometric %u", unsigned(photometric)); return spare;
    }
}

// A refusal after a read of the file that failed is that read's error (read_failure.h), whatever libtiff made of it.
Vek_Image* fail(int code, int line, const char* message = "") {
    vek_io::raise_refusal(kReadName, code, kModule, line, message);
    return nullptr;
}

// A kind of file the reader does not take, refused with its reason formatted: the same words for the trace and the
// verdict. They go into a fixed buffer, so refusing never allocates.
__attribute__((format(printf, 3, 4))) Vek_Image* fail_because(int code, int line, const char* format, ...) {
    char why[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(why, sizeof why, format, args);
    va_end(args);
    vek_read_verdict_set(VEK_VERDICT_UNSUPPORTED, why);
    return fail(code, line, why);
}

// The kind of sample a file of this SampleFormat and bit depth holds that the reader would misread by its depth
// alone, or null for the unsigned integers and floats it takes (and depths it refuses as such); `spare` holds the
// words of a float of another depth.
const char* misread_sample_kind(uint16_t sample_format, uint16_t bits, char (&spare)[24]) {
    if (sample_format == SAMPLEFORMAT_COMPLEXINT || sample_format == SAMPLEFORMAT_COMPLEXIEEEFP) return "complex";
    if (sample_format == SAMPLEFORMAT_INT) return "signed integer";
    if (sample_format == SAMPLEFORMAT_IEEEFP) {
        if (bits == 32) return nullptr;
        std::snprintf(spare, sizeof spare, "%u-bit float", unsigned(bits));
        return spare;
    }
    if (bits != 32) return nullptr;
    return sample_format == SAMPLEFORMAT_VOID ? "32-bit untyped" : "32-bit integer";
}

// Min-is-white grey holds maxval - grey: delivered as grey, as libtiff's RGBA interface and ImageMagick deliver
// it (OpenImageIO too, at 8 bits). The grey sample alone, one in every `stride` samples; alpha is no grey.
template <class T>
void whiten_to_grey(void* samples, uint32_t width, uint32_t stride) {
    T* sample = static_cast<T*>(samples);
    for (uint32_t x = 0; x < width; ++x, sample += stride) *sample = T(std::numeric_limits<T>::max() - *sample);
}

// The judge of a cut file reads with pread, noting a read that failed.
size_t read_for_judge(void* source, uint64_t at, void* into, size_t size) {
    int error = 0;
    const size_t got = read_at(*static_cast<const int*>(source), into, size, at, &error);
    if (error != 0) vek_io::note_read_failure(error);
    return got;
}

// Before a refusal for what libtiff or the strips made of the file: a file that ends within its header or its first
// directory is truncated, judged from its size (taken as it was opened, through `fd`) against where they lie
// (tiff_layout.h), not from libtiff's words: libtiff refuses such a file as it refuses a damaged one, or goes on past
// a tag whose value it could not read. Only on a refusal: a read that succeeds never reads the directory twice.
void note_cut_directory(const ReadFile& file, int fd) {
    if (file.regular && vek_tiff_layout::first_directory_cut(file.size, read_for_judge, &fd))
        vek_read_verdict_set(VEK_VERDICT_TRUNCATED, vek_io::kEndsInHeader);
}

// Whether the file ends within a value of its header that the read needs and libtiff passes over where it cannot
// read it (with a warning), where it refuses the directory for a cut in the strip offsets: a JPEG-compressed file's
// JPEG tables, without which its strips cannot decode. Asked at the header, so that the header-only read and the
// bounds check refuse the file as the read does. Tables libtiff holds were read; a count without bytes is libtiff's
// copy that could not have its memory, which the strips' check tells.
bool jpeg_tables_cut(const OpenTiff& file, uint16_t compression) {
    if (compression != COMPRESSION_JPEG || !file.file.regular) return false;
    uint32_t count = 0;
    void* tables = nullptr;
    if (TIFFGetField(file.tiff, TIFFTAG_JPEGTABLES, &count, &tables) && count > 0) return false;
    int fd = file.file.fd;
    return vek_tiff_layout::first_directory_cut_in(file.file.size, TIFFTAG_JPEGTABLES, read_for_judge, &fd);
}

// A byte of compressed strip data decodes to at most this many bytes, or 0 where no bound is fixed.
//  - PackBits: a two-byte run packet repeats its byte 128 times.
//  - Deflate: 258 bytes for a length code and a distance code of one bit each, 1,032 bytes a byte.
//  - LZW: libtiff's decoder takes codes of 9 to 12 bits, and each table entry is an earlier entry plus one byte,
//    so code 4,095, the last a 12-bit code can name, stands for at most 4,095 - 256 = 3,839 bytes; a code costs
//    at least 9 bits, so a byte gives at most 3,839 x 8 / 9 < 3,413 bytes.
// JPEG strips are bounded as JPEG files are, by their decoder; LZMA, Zstandard, WebP and the like stay unbounded.
uint64_t decoded_bytes_per_byte(uint16_t compression) {
    switch (compression) {
    case COMPRESSION_NONE: return 1;
    case COMPRESSION_PACKBITS: return 64;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return 1032;
    case COMPRESSION_LZW: return 3413;
    default: return 0;
    }
}

// Old-style JPEG strips that run short are padded by libjpeg, so a few hundred bytes could claim gigabytes: each
// 8x8 block costs at least a bit, and with sampling factors up to 4 a byte can stand for at most 64 blocks of 64
// pixels, 4 times over.
constexpr uint64_t kJpegPixelsPerByte = 64 * 64 * 4;

// Refuses, before the frame is formed, a file whose strips cannot hold the frame its header claims: a strip that
// reaches past the end of the file (whatever its compression), or whose bytes could not decode to its own rows
// (where the compression's worst-case expansion is fixed; JPEG strips are bounded by their decoder, as JPEG files
// are). Each strip is bounded on its own: strips may share one block of data. Old-style JPEG strips keep a bound
// of the whole frame against the file, their offsets and counts being unreliable in files that read.
// VEK_ERR_TRUNCATED_FILE, as for every file shorter than its pixels.
bool strips_hold_frame(TIFF* tiff, uint32_t width, uint32_t height, uint64_t scanline_bytes, uint16_t compression) {
    const uint64_t file_bytes = uint64_t(TIFFGetSizeProc(tiff)(TIFFClientdata(tiff)));
    if (compression == COMPRESSION_OJPEG) {
        if (vek_io::saturated_product(width, height) / kJpegPixelsPerByte <= file_bytes) return true;
        fail(VEK_ERR_TRUNCATED_FILE, __LINE__, "frame larger than the file could hold");
        return false;
    }
    const uint64_t expansion = decoded_bytes_per_byte(compression);
    uint32_t rows_per_strip = height;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    if (rows_per_strip == 0 || rows_per_strip > height) rows_per_strip = height;
    const uint64_t strips_per_plane = (uint64_t(height) + rows_per_strip - 1) / rows_per_strip;
    const uint32_t strips = TIFFNumberOfStrips(tiff);
    for (uint32_t s = 0; s < strips; ++s) {
        const uint64_t first_row = s % strips_per_plane * rows_per_strip;
        const uint64_t rows = std::min<uint64_t>(rows_per_strip, height - first_row);
        const uint64_t offset = TIFFGetStrileOffset(tiff, s), bytes = TIFFGetStrileByteCount(tiff, s);
        if (offset > file_bytes || bytes > file_bytes - offset) {
            fail(VEK_ERR_TRUNCATED_FILE, __LINE__, "strip beyond the end of the file");
            return false;
        }
        if (expansion != 0 && vek_io::saturated_product(rows, scanline_bytes) / expansion > bytes) {
            fail(VEK_ERR_TRUNCATED_FILE, __LINE__, "strip shorter than its rows");
            return false;
        }
    }
    return true;
}

} // namespace

// Classic TIFF (version 42) or BigTIFF (version 43, whose header goes on with its offset size, 8, and a zero).
int vek_tiff_magic_test(const unsigned char* bytes, uint32_t length) {
    if (length >= 4 && (std::memcmp(bytes, "MM\x00\x2A", 4) == 0 || std::memcmp(bytes, "II\x2A\x00", 4) == 0))
        return 1;
    return length >= 8 && (std::memcmp(bytes, "MM\x00\x2B\x00\x08\x00\x00", 8) == 0 ||
                           std::memcmp(bytes, "II\x2B\x00\x08\x00\x00\x00", 8) == 0);
}

int fill_row_samples(Vek_Image* image, uint32_t row, uint32_t sample, const void* scanline) {
    static const char* const kName = "fill_row_samples";
    const uint16_t samples = samples_of_format(image->format);
    if (samples == 0) {
        vek_err_raise(kName, VEK_ERR_ILLEGAL_IMAGE_FORMAT, kModule, __LINE__);
        return 0;
    }
    if (sample >= samples) {
        vek_err_raise(kName, VEK_ERR_ILLEGAL_TYPE, kModule, __LINE__);
        return 0;
    }
    switch (image->type) {
    case VEK_TYPE_UC: scatter<uint8_t>(image, row, sample, samples, scanline); return 1;
    case VEK_TYPE_US: scatter<uint16_t>(image, row, sample, samples, scanline); return 1;
    case VEK_TYPE_F: scatter<uint32_t>(image, row, sample, samples, scanline); return 1; // bit patterns
    default: vek_err_raise(kName, VEK_ERR_ILLEGAL_IMAGE_TYPE, kModule, __LINE__); return 0;
    }
}

// The file's descriptors are opened and closed in the read: cancellation held off for the whole call.
Vek_Image* vek_read_tiff_image(const char* path, Vek_Image* image, const Vek_ImageReadControl* control,
                               Vek_ImageHeaderInfo* info) {
    return vek_io::with_cancellation_held_off([&] { return read_tiff(path, -1, image, control, info); });
}

Vek_Image* vek_read_tiff_image_fd(int fd, const char* name, Vek_Image* image, const Vek_ImageReadControl* control,
                                  Vek_ImageHeaderInfo* info) {
    return vek_io::with_cancellation_held_off([&]() -> Vek_Image* {
        if (fd < 0) {
            vek_read_verdict_begin();
            vek_io::raise_copy_failure(kReadName, kModule, __LINE__, name, EBADF);
            return nullptr;
        }
        return read_tiff(name ? name : "", fd, image, control, info);
    });
}

namespace {

Vek_Image* read_tiff(const char* path, int fd, Vek_Image* image, const Vek_ImageReadControl* control,
                     Vek_ImageHeaderInfo* info) {
    vek_read_verdict_begin();
    OpenTiff file;
    const bool copies = fd >= 0 || vek_io::OpenedPath::of(path); // a descriptor, not the path, is read
    const int own = path ? descriptor_to_read(path, fd) : -1;
    const int open_error = own < 0 && path ? errno : 0; // before anything else can change it
    // libtiff reads the directory wherever the header puts it: a pipe or socket cannot go there. A seek that fails
    // otherwise is the file's read failing.
    const off_t start = own >= 0 ? vek_io::seek_descriptor(own, 0, SEEK_CUR) : 0;
    if (start < 0) {
        const int error = errno;
        ::close(own);
        if (vek_io::note_seek_failure(error)) {
            vek_io::raise_read_failure(kReadName, kModule, __LINE__);
            return nullptr;
        }
        return fail_because(VEK_ERR_ILLEGAL_FILE_FORMAT, __LINE__,
                            "a TIFF file cannot be read from a stream that cannot seek");
    }
    file.tiff = own >= 0 ? open_noting(own, uint64_t(start), path, &file) : nullptr;
    if (!file.tiff) {
        if (own < 0 && copies) {
            vek_io::raise_copy_failure(kReadName, kModule, __LINE__, path, open_error);
            return nullptr;
        }
        if (own < 0) {
            vek_io::raise_unopened(kReadName, kModule, __LINE__, path, open_error);
            return nullptr;
        }
        note_cut_directory(file.file, own);
        ::close(own);
        vek_io::refuse_from_notes(kReadName, VEK_ERR_OPEN_FILE, kModule, __LINE__, path ? path : "");
        return nullptr;
    }
    // libtiff goes on past a tag whose data it could not read: the directory it gives is not the file's.
    if (vek_io::raise_read_failure(kReadName, kModule, __LINE__)) return nullptr;
    uint32_t width = 0, height = 0;
    if (!TIFFGetField(file.tiff, TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(file.tiff, TIFFTAG_IMAGELENGTH, &height)) {
        note_cut_directory(file.file, file.file.fd);
        vek_read_verdict_set(VEK_VERDICT_DAMAGED, nullptr);
        return fail(VEK_ERR_FILE_DATA, __LINE__, "no image width or length");
    }
    vek_io::FrameSizeProbe::note(width, height);
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(file.tiff, TIFFTAG_COMPRESSION, &compression);
    if (jpeg_tables_cut(file, compression)) {
        vek_io::refuse_ended(kReadName, VEK_ERR_TRUNCATED_FILE, kModule, __LINE__,
                             "JPEG tables beyond the end of the file", vek_io::kEndsInHeader);
        return nullptr;
    }
    uint16_t bits = 0, samples = 0, planes = 0, photometric = 0, sample_format = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(file.tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(file.tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(file.tiff, TIFFTAG_PLANARCONFIG, &planes);
    // Each refusal says its reason in words a user can be shown as they stand.
    const uint32_t format = format_of_samples(samples), type = type_of_bits(bits);
    if (format == 13)
        return fail_because(VEK_ERR_ILLEGAL_TYPE, __LINE__,
                            "TIFF files of %u samples per pixel are not supported (1 to 4 are)", unsigned(samples));
    // Read by their depth alone, these would come out as other values; named as the kind they are, whatever their
    // depth.
    TIFFGetFieldDefaulted(file.tiff, TIFFTAG_SAMPLEFORMAT, &sample_format);
    char kind_words[24];
    if (const char* kind = misread_sample_kind(sample_format, bits, kind_words))
        return fail_because(VEK_ERR_ILLEGAL_TYPE, __LINE__,
                            "%s TIFF samples are not supported (8 and 16-bit unsigned integer and 32-bit float are)",
                            kind);
    if (type == 17)
        return fail_because(VEK_ERR_ILLEGAL_TYPE, __LINE__,
                            "TIFF files of %u %s per sample are not supported (8, 16 and 32 are)", unsigned(bits),
                            bits == 1 ? "bit" : "bits");
    if (planes != PLANARCONFIG_CONTIG && planes != PLANARCONFIG_SEPARATE)
        return fail_because(VEK_ERR_ILLEGAL_TYPE, __LINE__,
                            "TIFF files of planar configuration %u are not supported (contiguous and separate "
                            "planes are)",
                            unsigned(planes));
    // Palette, colour-separated, YCbCr and the like would need a conversion this reader does not make; libjpeg
    // makes it for YCbCr JPEG strips of contiguous samples, which read as RGB (as libtiff delivers them).
    const bool ycbcr_jpeg = compression == COMPRESSION_JPEG && planes == PLANARCONFIG_CONTIG && samples == 3;
    const bool has_photometric = TIFFGetField(file.tiff, TIFFTAG_PHOTOMETRIC, &photometric) != 0;
    if (has_photometric && photometric > PHOTOMETRIC_RGB && !(photometric == PHOTOMETRIC_YCBCR && ycbcr_jpeg)) {
        char number[24];
        const char* also = photometric == PHOTOMETRIC_YCBCR ? ", and YCbCr in JPEG strips of contiguous samples" : "";
        return fail_because(VEK_ERR_NOT_IMPLEMENTED, __LINE__, "%s TIFF files are not supported (grey and RGB are%s)",
                            photometric_name(photometric, number), also);
    }
    // Min-is-white colour means something else to every peer: libtiff's RGBA interface takes the first sample as
    // grey, OpenImageIO inverts every sample.
    if (has_photometric && photometric == PHOTOMETRIC_MINISWHITE && samples > 2)
        return fail_because(VEK_ERR_NOT_IMPLEMENTED, __LINE__,
                            "min-is-white TIFF files of %u samples per pixel are not supported (grey and grey-alpha "
                            "are)",
                            unsigned(samples));
    if (TIFFIsTiled(file.tiff))
        return fail_because(VEK_ERR_NOT_IMPLEMENTED, __LINE__, "tiled TIFF files are not supported (strips are)");
    const bool ycbcr = photometric == PHOTOMETRIC_YCBCR;
    if (ycbcr) TIFFSetField(file.tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB); // scanlines of RGB samples
    const uint64_t pixel_bytes = vek_image_pixel_size(format, type);
    const uint64_t scanline_bytes = uint64_t(TIFFScanlineSize64(file.tiff));
    const uint64_t expected = planes == PLANARCONFIG_CONTIG ? pixel_bytes * width : pixel_bytes / samples * width;
    if (scanline_bytes != expected) {
        vek_read_verdict_set(VEK_VERDICT_UNSUPPORTED,
                             "TIFF files whose scanlines are not whole samples are not supported");
        return fail(VEK_ERR_NOT_IMPLEMENTED, __LINE__, "scanline size");
    }

    const vek_io::RowWords words = vek_io::read_words(control);
    if (words.single && height % 2 != 0) return fail(VEK_ERR_INCOMPATIBLE, __LINE__);
    const uint32_t delivered = vek_io::delivered_height(words, height);
    vek_io::report(info, VEK_TIFF_FORMAT, width, delivered, format, type);
    if (vek_io::header_only(control)) return VEK_HEADER_ONLY_RESULT;

    const bool contiguous = planes == PLANARCONFIG_CONTIG;
    const uint16_t plane_count = contiguous ? 1 : samples;
    if (!strips_hold_frame(file.tiff, width, height, scanline_bytes, compression)) {
        vek_read_verdict_set(VEK_VERDICT_TRUNCATED, nullptr);
        return nullptr;
    }
    const bool jpeg_strips = compression == COMPRESSION_JPEG;
    vek_tiff_jpeg::StripLayout layout;
    layout.width = width, layout.height = height, layout.samples = samples, layout.bits = bits;
    layout.contiguous = contiguous, layout.ycbcr = ycbcr;
    TIFFGetFieldDefaulted(file.tiff, TIFFTAG_ROWSPERSTRIP, &layout.rows_per_strip);
    vek_tiff_jpeg::StripDecoder jpeg(file.tiff, layout);
    if (jpeg_strips && !jpeg.check(kReadName)) return nullptr;
    vek_io::ReadTarget target;
    if (!target.shape(image, format, type, delivered, width, words)) {
        vek_err_pass(kReadName, kModule, __LINE__);
        return nullptr;
    }
    if (width == 0 || height == 0) return target.keep();
    // Contiguous rows are decoded straight into their image rows; the scanline holds planes and dropped rows.
    vek_io::ScratchBytes scanline;
    if ((!contiguous || words.single) && !scanline.allocate(scanline_bytes, false, kReadName, kModule, __LINE__))
        return nullptr;
    // An old-style JPEG strip narrower than the frame (libtiff only warns) decodes into the first columns alone:
    // the rest of each row it gives is zero.
    const bool partial_rows = compression == COMPRESSION_OJPEG;
    // Integer grey only: floats have no maxval, and ImageMagick and OpenImageIO read them as stored.
    const bool min_is_white = has_photometric && photometric == PHOTOMETRIC_MINISWHITE && bits < 32;
    const uint32_t grey_stride = contiguous ? samples : 1;
    Vek_Image* result = target.image();
    std::optional<vek_tiff_deflate::StripCheck> zlib_check;
    if (vek_tiff_deflate::zlib_strips(compression)) zlib_check.emplace(file.tiff, scanline_bytes);
    // Rows that do not follow one another as the strip holds them are decoded through a strip of their own.
    std::optional<vek_tiff_strips::WholeStrips> whole_strips;
    if (vek_tiff_strips::decoded_whole(compression)) {
        whole_strips.emplace(file.tiff, height, scanline_bytes);
        if ((!contiguous || words.single || words.flip) && !whole_strips->make_buffer(kReadName, kModule, __LINE__))
            return nullptr;
    }
    file.in_pixel_data = true;
    for (uint16_t s = 0; s < plane_count; ++s) {
        // Every scanline is read, in file order: libtiff decodes strips front to back.
        for (uint32_t j = 0; j < height; ++j) {
            const int64_t row = vek_io::placed_row(words, height, j);
            void* into = contiguous && row >= 0 ? result->rows[row] : scanline.data();
            if (partial_rows) std::memset(into, 0, size_t(scanline_bytes));
            errno = 0; // see note_report
            const bool read = jpeg_strips    ? jpeg.read_scanline(into, j, s)
                              : whole_strips ? whole_strips->read_scanline(into, j, s)
                                             : TIFFReadScanline(file.tiff, into, j, s) >= 0;
            if (!read || file.rows_damaged || (zlib_check && !zlib_check->after_row(j, s, into))) {
                note_cut_directory(file.file, file.file.fd);
                vek_io::refuse_from_notes(kReadName, VEK_ERR_FILE_DATA, kModule, __LINE__,
                                          read ? "scanline damaged" : "scanline cannot be read");
                return nullptr;
            }
            if (row < 0) continue;
            if (min_is_white && s == 0) {
                if (bits == 8) whiten_to_grey<uint8_t>(into, width, grey_stride);
                else whiten_to_grey<uint16_t>(into, width, grey_stride);
            }
            if (contiguous) continue;
            if (!fill_row_samples(result, uint32_t(row), s, scanline.data())) {
                vek_err_pass(kReadName, kModule, __LINE__);
                return nullptr;
            }
        }
    }
    // A JPEG strip whose read failed was ended as libjpeg ends a short one, and decoded padded.
    if (vek_io::raise_read_failure(kReadName, kModule, __LINE__)) return nullptr;
    return target.keep();
}

} // namespace
