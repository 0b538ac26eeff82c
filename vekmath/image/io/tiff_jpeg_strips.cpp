// A TIFF file's JPEG strips through the JPEG reader's decompressor.
#include "vekmath/image/io/tiff_jpeg_strips.h"

#include <jerror.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "vekmath/common/vek_err.h"
#include "vekmath/image/io/read_failure.h"
#include "vekmath/image/io/read_notes.h"
#include "vekmath/image/io/read_verdict.h"
#include "vekmath/image/io/tiff_detail.h"

namespace vek_tiff_jpeg {

namespace {

const char* const kModule = "tiff_jpeg_strips";

// A strip's header is read in small chunks (it is all the check needs), its data in large ones.
constexpr uint64_t kHeaderChunk = 4096;
constexpr uint64_t kDataChunk = 65536;

void init_source(j_decompress_ptr) {}
void term_source(j_decompress_ptr) {}

// The next chunk of the strip; past its end libjpeg's own answer to a premature end: a warning (noted as
// truncation) and an end-of-image marker. A read that failed (noted by the read proc) ends the decoding, as the
// JPEG reader's source does: no rows are made from padding.
boolean fill_input_buffer(j_decompress_ptr info) {
    if (vek_io::read_failure() != 0) ERREXIT(info, JERR_FILE_READ);
    StripSource* source = reinterpret_cast<StripSource*>(info->src);
    const uint64_t want = std::min(source->left, source->chunk);
    if (want > 0 && source->tiff) {
        const thandle_t handle = TIFFClientdata(source->tiff);
        if (TIFFGetSeekProc(source->tiff)(handle, toff_t(source->next), SEEK_SET) == toff_t(source->next)) {
            const tmsize_t got = TIFFGetReadProc(source->tiff)(handle, source->buffer, tmsize_t(want));
            if (got > 0) {
                source->next += uint64_t(got);
                source->left -= uint64_t(got);
                source->manager.next_input_byte = source->buffer;
                source->manager.bytes_in_buffer = size_t(got);
                return TRUE;
            }
        }
    }
    if (vek_io::read_failure() != 0) ERREXIT(info, JERR_FILE_READ);
    static const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};
    WARNMS(info, JWRN_JPEG_EOF);
    source->left = 0;
    source->manager.next_input_byte = kEndOfImage;
    source->manager.bytes_in_buffer = sizeof kEndOfImage;
    return TRUE;
}

// Skipped bytes beyond the chunk are never read.
void skip_input_data(j_decompress_ptr info, long count) {
    if (count <= 0) return;
    StripSource* source = reinterpret_cast<StripSource*>(info->src);
    if (uint64_t(count) <= source->manager.bytes_in_buffer) {
        source->manager.next_input_byte += count;
        source->manager.bytes_in_buffer -= size_t(count);
        return;
    }
    const uint64_t beyond = std::min(uint64_t(count) - source->manager.bytes_in_buffer, source->left);
    source->manager.bytes_in_buffer = 0;
    source->next += beyond;
    source->left -= beyond;
}

// A note of libtiff's kind on a strip's header: damage where it touches the pixel data, else harmless. Its words
// name the strip, as the user is shown them; no module of libtiff's speaks.
__attribute__((format(printf, 2, 3))) void note_strip(bool in_pixel_data, const char* format, ...) {
    Vek_ReadNote note = vek_read_note_make(VEK_NOTE_LIBTIFF, 0, in_pixel_data ? 1 : 0, nullptr);
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(note.text, sizeof note.text, format, arguments);
    va_end(arguments);
    vek_read_notes_add(&note);
}

} // namespace

StripDecoder::StripDecoder(TIFF* tiff, const StripLayout& layout) : tiff_(tiff), layout_(layout) {
    rows_per_strip_ = layout.rows_per_strip == 0 || layout.rows_per_strip > layout.height ? layout.height
                                                                                          : layout.rows_per_strip;
    strips_per_plane_ = rows_per_strip_ == 0 ? 0 : (layout.height - 1) / rows_per_strip_ + 1;
    source_.manager.init_source = init_source;
    source_.manager.fill_input_buffer = fill_input_buffer;
    source_.manager.skip_input_data = skip_input_data;
    source_.manager.resync_to_restart = jpeg_resync_to_restart;
    source_.manager.term_source = term_source;
    source_.manager.next_input_byte = nullptr;
    source_.manager.bytes_in_buffer = 0;
    // The sampling libtiff settles on: YCbCrSubsampling for YCbCr samples, which libtiff corrects from the first
    // strip's header when the tag is missing; 1x1 for every other kind and for separate planes.
    if (layout.ycbcr && layout.contiguous)
        TIFFGetFieldDefaulted(tiff, TIFFTAG_YCBCRSUBSAMPLING, &sampling_[0], &sampling_[1]);
}

uint32_t StripDecoder::strip_rows(uint32_t strip) const {
    const uint32_t first = strip % strips_per_plane_ * rows_per_strip_;
    return std::min(rows_per_strip_, layout_.height - first);
}

void StripDecoder::read_from(uint32_t strip, uint64_t chunk) {
    source_.tiff = tiff_;
    source_.next = TIFFGetStrileOffset(tiff_, strip);
    source_.left = TIFFGetStrileByteCount(tiff_, strip);
    source_.chunk = chunk;
    source_.buffer = buffer_.data();
    source_.manager.next_input_byte = nullptr;
    source_.manager.bytes_in_buffer = 0;
}

// A decompressor whose errors jump back and are noted, reading from the strips' source.
bool StripDecoder::create(vek_jpeg::Decompressor* d) {
    vek_jpeg::use_noting_errors(d);
    if (setjmp(d->errors.recovery)) return false;
    jpeg_create_decompress(&d->info);
    d->created = true;
    d->info.src = &source_.manager;
    return true;
}

// The tables of an abbreviated stream, kept by the decompressor for every strip after until a strip defines its
// own; files without them carry them in their strips. Read once by each decompressor, noted by the first.
bool StripDecoder::load_tables(vek_jpeg::Decompressor* d, bool noted_before) {
    uint32_t count = 0;
    void* tables = nullptr;
    if (!TIFFGetField(tiff_, TIFFTAG_JPEGTABLES, &count, &tables) || count == 0 || !tables) return true;
    source_.tiff = nullptr;
    source_.left = 0;
    source_.manager.next_input_byte = static_cast<const JOCTET*>(tables);
    source_.manager.bytes_in_buffer = count;
    if (setjmp(d->errors.recovery)) {
        vek_jpeg::note_warnings(d, true);
        return false;
    }
    vek_jpeg::note_warnings(d, !noted_before);
    const bool tables_only = jpeg_read_header(&d->info, FALSE) == JPEG_HEADER_TABLES_ONLY;
    vek_jpeg::note_warnings(d, true);
    return tables_only;
}

// libtiff copies the JPEG tables as it reads the directory, and where that copy cannot have its memory it says
// nothing and keeps their count without their bytes: the strips would then decode without tables, as damage.
bool StripDecoder::tables_lost() const {
    uint32_t count = 0;
    void* tables = nullptr;
    return TIFFGetField(tiff_, TIFFTAG_JPEGTABLES, &count, &tables) && count > 0 && !tables;
}

// Reads the strip's header, noting what libjpeg says unless the check has read it before.
bool StripDecoder::read_header(vek_jpeg::Decompressor* d, uint32_t strip, bool noted_before) {
    read_from(strip, noted_before ? kDataChunk : kHeaderChunk);
    if (setjmp(d->errors.recovery)) {
        vek_jpeg::note_warnings(d, true);
        return false;
    }
    jpeg_abort(reinterpret_cast<j_common_ptr>(&d->info));
    vek_jpeg::note_warnings(d, !noted_before);
    jpeg_read_header(&d->info, TRUE);
    vek_jpeg::note_warnings(d, true);
    return true;
}

// Whether the strip whose header `d` has read codes several scans, in `multiple`; libjpeg errs through the jump
// where the decompressor holds no header.
bool StripDecoder::read_scan_count(vek_jpeg::Decompressor* d, bool* multiple) {
    if (setjmp(d->errors.recovery)) return false;
    *multiple = jpeg_has_multiple_scans(&d->info);
    return true;
}

// libjpeg refuses a precision other than its own once it has read the strip's frame header, before the header is
// whole: the frame is then judged by the check's own rule, which tells a strip that contradicts its file from a
// kind this reader does not take.
bool StripDecoder::refused_for_precision(const vek_jpeg::Decompressor& d) {
    return d.errors.standard.msg_code == JERR_BAD_PRECISION;
}

// YCbCr samples are converted to RGB, any others delivered as coded, as libtiff delivers them.
bool StripDecoder::start_decoding() {
    if (setjmp(d_.errors.recovery)) return false;
    d_.info.jpeg_color_space = layout_.ycbcr ? JCS_YCbCr : JCS_UNKNOWN;
    d_.info.out_color_space = layout_.ycbcr ? JCS_RGB : JCS_UNKNOWN;
    jpeg_start_decompress(&d_.info);
    return true;
}

// Why the strip's header does not describe the strip, or null: libtiff's codec checks, in its order, before a
// strip decodes. Its size: no wider than the frame (a narrower strip gives the first columns of its rows, as libtiff
// gives them) and the strip's rows; the last strip of a plane may code more rows at the frame's width, as some
// writers leave it, and libtiff reads the rows it needs. Then the samples of its plane, at 8 bits. Then the
// sampling: component 0 sampled as the file is, every other component 1x1.
const char* StripDecoder::misfit(const jpeg_decompress_struct& info, uint32_t strip) const {
    const uint32_t rows = strip_rows(strip);
    if (info.image_width > layout_.width || info.image_height < rows ||
        (info.image_height > rows && !taller_last_strip(info, strip)))
        return "JPEG strip of another size than its rows";
    if (info.num_components != (layout_.contiguous ? layout_.samples : 1))
        return "JPEG strip of other samples than the file's";
    if (info.data_precision != 8 || layout_.bits != 8) return "JPEG strip of other bits than the file's";
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        if (component.h_samp_factor != (c == 0 ? sampling_[0] : 1) ||
            component.v_samp_factor != (c == 0 ? sampling_[1] : 1))
            return "JPEG strip of other sampling factors than the file's";
    }
    return nullptr;
}

bool StripDecoder::taller_last_strip(const jpeg_decompress_struct& info, uint32_t strip) const {
    return strip % strips_per_plane_ == strips_per_plane_ - 1 && info.image_width == layout_.width &&
           info.image_height > strip_rows(strip);
}

bool StripDecoder::header_fits(const jpeg_decompress_struct& info, uint32_t strip, const char* operation) {
    const char* why = misfit(info, strip);
    if (why && operation) {
        // Strips coded at the precision the file declares, other than 8 bits, are a kind libjpeg here does not
        // decode; any other disagreement is damage.
        const int samples = layout_.contiguous ? layout_.samples : 1;
        if (info.data_precision != 8 && info.data_precision == int(layout_.bits) && info.num_components == samples)
            vek_read_verdict_unsupported("TIFF files of %d-bit JPEG strips are not supported (8-bit are)",
                                         info.data_precision);
        vek_read_verdict_set(VEK_VERDICT_DAMAGED, nullptr);
        vek_io::raise_refusal(operation, VEK_ERR_FILE_DATA, kModule, __LINE__, why);
    }
    return !why;
}

// A strip narrower than the frame leaves columns without pixels: damage, noted as libtiff notes it.
void StripDecoder::note_narrow(const jpeg_decompress_struct& info, uint32_t strip) {
    note_strip(true, "JPEG strip %u is %u pixels wide in a frame of %u: the rest of its rows is zero", unsigned(strip),
               unsigned(info.image_width), unsigned(layout_.width));
}

// A last strip coding more rows than remain gives the rows that do, whole: noted as libtiff warns of it, outside
// the pixel data, so that the note leaves the pixels whole.
void StripDecoder::note_taller(const jpeg_decompress_struct& info, uint32_t strip) {
    note_strip(false, "JPEG strip %u codes %u rows where %u remain: the rest is not read", unsigned(strip),
               unsigned(info.image_height), unsigned(strip_rows(strip)));
}

bool StripDecoder::check(const char* operation) {
    if (layout_.width == 0 || layout_.height == 0) return true;
    const uint32_t planes = layout_.contiguous ? 1 : layout_.samples;
    if (uint64_t(TIFFNumberOfStrips(tiff_)) < uint64_t(strips_per_plane_) * planes) {
        vek_read_verdict_set(VEK_VERDICT_DAMAGED, nullptr);
        vek_io::raise_refusal(operation, VEK_ERR_FILE_DATA, kModule, __LINE__, "fewer strips than rows");
        return false;
    }
    if (!buffer_.allocate(kDataChunk, false, operation, kModule, __LINE__)) return false;
    vek_jpeg::Decompressor headers;
    if (!create(&headers)) {
        vek_io::refuse_from_notes(operation, VEK_ERR_FILE_DATA, kModule, __LINE__, "JPEG decompressor failed");
        return false;
    }
    if (tables_lost()) {
        vek_tiff::note_allocation_failed(nullptr, "no memory for libtiff's copy of the JPEG tables");
        vek_io::refuse_from_notes(operation, VEK_ERR_NO_MEMORY, kModule, __LINE__, "JPEG tables cannot be had");
        return false;
    }
    if (!load_tables(&headers, false)) {
        vek_io::refuse_from_notes(operation, VEK_ERR_FILE_DATA, kModule, __LINE__, "damaged JPEG tables");
        return false;
    }
    const jpeg_decompress_struct& info = headers.info;
    for (uint32_t strip = 0; strip < strips_per_plane_ * planes; ++strip) {
        bool multiple_scans = false;
        if (!read_header(&headers, strip, false) || !read_scan_count(&headers, &multiple_scans)) {
            if (refused_for_precision(headers) && !header_fits(info, strip, operation)) return false;
            vek_io::refuse_from_notes(operation, VEK_ERR_FILE_DATA, kModule, __LINE__,
                                      "JPEG strip header cannot be read");
            return false;
        }
        if (!header_fits(info, strip, operation)) return false;
        if (info.image_width < layout_.width) note_narrow(info, strip);
        if (taller_last_strip(info, strip)) note_taller(info, strip);
        // Before the frame is formed, every strip is bounded as a JPEG file is, over the frame's width: a few
        // hundred bytes could otherwise claim gigabytes of rows that libjpeg would spend seconds padding. A strip
        // of one scan decodes only the rows read from it; one of several scans is taken whole before its first row.
        const uint32_t decoded_rows =
            multiple_scans ? info.image_height : std::min(info.image_height, strip_rows(strip));
        const int64_t bytes = int64_t(std::min<uint64_t>(TIFFGetStrileByteCount(tiff_, strip), INT64_MAX));
        if (!vek_jpeg::coded_data_can_hold(info, layout_.width, decoded_rows, bytes)) {
            vek_read_verdict_set(VEK_VERDICT_TRUNCATED, nullptr);
            vek_io::raise_refusal(operation, VEK_ERR_TRUNCATED_FILE, kModule, __LINE__, "strip shorter than its rows");
            return false;
        }
    }
    checked_ = true;
    return true;
}

bool StripDecoder::decode_row(void* into) {
    if (setjmp(d_.errors.recovery)) return false;
    if (d_.info.output_scanline >= d_.info.output_height) return false;
    JSAMPROW row = static_cast<JSAMPROW>(into);
    if (jpeg_read_scanlines(&d_.info, &row, 1) != 1) return false;
    // A strip decoded whole is read to its end, where stray bytes show a scan that decoded to another length.
    if (d_.info.output_scanline == d_.info.output_height) jpeg_finish_decompress(&d_.info);
    return true;
}

bool StripDecoder::read_scanline(void* into, uint32_t row, uint16_t plane) {
    if (!checked_ || row >= layout_.height) return false;
    const uint32_t strip = uint32_t(plane) * strips_per_plane_ + row / rows_per_strip_;
    if (int64_t(strip) != current_) {
        if (current_ < 0 && (!create(&d_) || !load_tables(&d_, true))) return false;
        current_ = strip;
        // Checked again: the file may have changed since, and the scanline holds only the frame's width.
        if (!read_header(&d_, strip, true) || !header_fits(d_.info, strip, nullptr) || !start_decoding()) return false;
        const int samples = layout_.contiguous ? layout_.samples : 1;
        if (d_.info.output_width > layout_.width || d_.info.output_components != samples) return false;
    }
    if (!decode_row(into)) return false;
    const uint64_t decoded = uint64_t(d_.info.output_width) * uint64_t(d_.info.output_components);
    const uint64_t whole = uint64_t(layout_.width) * uint64_t(d_.info.output_components);
    std::memset(static_cast<unsigned char*>(into) + decoded, 0, size_t(whole - decoded));
    return true;
}

} // namespace vek_tiff_jpeg
