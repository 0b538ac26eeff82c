// JPEG files through libjpeg: grey and RGB images of 8-bit samples read; grey and RGB of any element type
// written, rows of other types converted to 8 bits first.
#include "vekmath/image/io/jpeg_io.h"

// jpeglib.h wants the stdio types declared before it.
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <cstring>

#include "vekmath/common/vek_alloc.h"
#include "vekmath/common/vek_err.h"
#include "vekmath/image/image_access.h"
#include "vekmath/image/image_extract.h"
#include "vekmath/image/io/image_file_detail.h"
#include "vekmath/image/io/image_kinds.h"
#include "vekmath/image/io/jpeg_decompressor.h"
#include "vekmath/image/io/read_notes.h"
#include "vekmath/image/io/read_verdict.h"
#include "vekmath/image/io/written_file.h"
#include "vekmath/image/io/written_stream.h"
#include "vekmath/image/pixel_rules.h"

namespace {

const char* const kModule = "jpeg_io";
const char* const kReadName = "vek_read_jpeg_image_stream";
const char* const kWriteName = "vek_write_jpeg_image_stream";

// A read that libjpeg ended, refused for what its notes mean: no memory (VEK_ERR_NO_MEMORY), damage, or a kind it
// does not take. The reader asks for grey or RGB, and only four-channel files have no conversion to either.
void refuse_as_noted(int line) {
    const Vek_ReadNotes& notes = *vek_read_notes_get();
    if (notes.damaging > 0 && notes.first_damage.code == JERR_CONVERSION_NOTIMPL)
        vek_read_verdict_set(VEK_VERDICT_UNSUPPORTED, "CMYK and YCCK JPEG files are not supported");
    vek_io::refuse_from_notes(kReadName, VEK_ERR_FAILURE, kModule, line);
}

using vek_jpeg::Decompressor;

// libjpeg's coded bytes into the caller's stream, the write judged by its own calls alone: libjpeg's stdio
// destination also fails at the end on a stream whose error flag a caller's earlier read set, and clearing the flag
// would take from the caller what its stream says. A failed call keeps its reason and stops the compression.
struct StreamDestination {
    jpeg_destination_mgr manager;
    FILE* file = nullptr;
    JOCTET buffer[4096];
};

StreamDestination* destination_of(j_compress_ptr info) { return reinterpret_cast<StreamDestination*>(info->dest); }

void start_buffer(j_compress_ptr info) {
    StreamDestination* d = destination_of(info);
    d->manager.next_output_byte = d->buffer;
    d->manager.free_in_buffer = sizeof d->buffer;
}

// The whole buffer goes out, whatever next_output_byte says, as the manager's contract has it.
boolean empty_buffer(j_compress_ptr info) {
    StreamDestination* d = destination_of(info);
    if (!vek_io::put_bytes(d->file, d->buffer, sizeof d->buffer)) ERREXIT(info, JERR_FILE_WRITE);
    start_buffer(info);
    return TRUE;
}

// What the last buffer holds; the stream is flushed where every stream write ends (vek_io::write_stream).
void end_buffer(j_compress_ptr info) {
    StreamDestination* d = destination_of(info);
    const size_t held = sizeof d->buffer - d->manager.free_in_buffer;
    if (held > 0 && !vek_io::put_bytes(d->file, d->buffer, held)) ERREXIT(info, JERR_FILE_WRITE);
}

struct Compressor {
    jpeg_compress_struct info;
    vek_jpeg::JumpingErrors errors;
    StreamDestination destination;
    bool created = false;
    Vek_Image* row_image = nullptr; // a row converted to 8 bits
    ~Compressor() {
        if (created) jpeg_destroy_compress(&info);
        vek_image_free(row_image);
    }
};

// Whether rows of a grey or RGB image of this element type convert to 8 bits (one-bit rows as 0 or 255): the
// rules of window extraction's grey route (its element table) and RGB route (between scaled types).
bool converts_to_8_bits(uint32_t format, uint32_t type) {
    if (type == VEK_TYPE_UC) return true;
    return format == VEK_FORMAT_GL ? vek_detail::element_rule_in_table(VEK_TYPE_UC, Vek_Type(type))
                                   : vek_detail::is_scaled(type);
}

// libjpeg's source of coded bytes: the caller's stream read as libjpeg's stdio source reads it, 4,096 bytes at a
// time, or bytes held whole (HeldBytes). Either way an empty file is an error, and data that end early get a warning
// and an end of image, as often as more is asked for. A read that fails is no end: it is noted (read_failure.h) and
// stops libjpeg, where its stdio source would take it for the end and pad the picture.
struct CodedSource {
    jpeg_source_mgr manager;
    FILE* file = nullptr; // null where the bytes are held
    bool start_of_file = true;
    bool ended = false; // libjpeg asked for bytes past the data's end
    JOCTET buffer[4096];

    // Reads `file` from where it stands.
    void use(j_decompress_ptr info, FILE* from) { begin(info, from, nullptr, 0); }
    // The `size` bytes at `data`, which must outlive the decompression.
    void use_held(j_decompress_ptr info, const JOCTET* data, size_t size) { begin(info, nullptr, data, size); }

private:
    void begin(j_decompress_ptr info, FILE* from, const JOCTET* data, size_t size) {
        file = from;
        start_of_file = size == 0;
        manager.init_source = [](j_decompress_ptr) {};
        manager.fill_input_buffer = fill;
        manager.skip_input_data = skip;
        manager.resync_to_restart = jpeg_resync_to_restart;
        manager.term_source = [](j_decompress_ptr) {};
        manager.next_input_byte = data;
        manager.bytes_in_buffer = size;
        info->src = &manager;
    }

    static boolean fill(j_decompress_ptr info) {
        CodedSource* s = reinterpret_cast<CodedSource*>(info->src);
        size_t got = 0;
        if (s->file) {
            got = std::fread(s->buffer, 1, sizeof s->buffer, s->file);
            if (got < sizeof s->buffer && !vek_io::stream_ended(s->file)) ERREXIT(info, JERR_FILE_READ);
        }
        if (got == 0) {
            s->ended = true;
            if (s->start_of_file) ERREXIT(info, JERR_INPUT_EMPTY);
            WARNMS(info, JWRN_JPEG_EOF);
            s->buffer[0] = 0xFF;
            s->buffer[1] = JPEG_EOI;
            got = 2;
        }
        s->manager.next_input_byte = s->buffer;
        s->manager.bytes_in_buffer = got;
        s->start_of_file = false;
        return TRUE;
    }

    static void skip(j_decompress_ptr info, long count) {
        if (count <= 0) return;
        while (size_t(count) > info->src->bytes_in_buffer) {
            count -= long(info->src->bytes_in_buffer);
            fill(info);
        }
        info->src->next_input_byte += count;
        info->src->bytes_in_buffer -= size_t(count);
    }
};

// The coded bytes of a stream that cannot tell its length (a pipe), read to its end before anything is decoded, so
// that the frame is judged against the bytes the file has as a read by path judges it.
class HeldBytes {
public:
    HeldBytes() = default;
    HeldBytes(const HeldBytes&) = delete;
    HeldBytes& operator=(const HeldBytes&) = delete;
    ~HeldBytes() { vek_release(data_); }

    // Reads the stream to its end; false without memory (the verdict and VEK_ERR_NO_MEMORY registered) or where a
    // read failed (VEK_ERR_READ registered, and no verdict).
    bool read_all(FILE* file) {
        for (;;) {
            if (size_ == capacity_) {
                const size_t grown = capacity_ == 0 ? 65536 : capacity_ <= SIZE_MAX / 2 ? capacity_ * 2 : 0;
                void* block = grown ? vek_realloc(data_, grown) : nullptr;
                if (!block) {
                    vek_read_verdict_set(VEK_VERDICT_NO_MEMORY, nullptr);
                    vek_err_raise(kReadName, VEK_ERR_NO_MEMORY, kModule, __LINE__, "",
                                  grown > INT32_MAX || !grown ? INT32_MAX : int(grown));
                    return false;
                }
                data_ = static_cast<JOCTET*>(block);
                capacity_ = grown;
            }
            const size_t asked = capacity_ - size_;
            const size_t got = std::fread(data_ + size_, 1, asked, file);
            size_ += got;
            if (got == asked) continue;
            if (vek_io::stream_ended(file)) return true;
            vek_io::raise_read_failure(kReadName, kModule, __LINE__);
            return false;
        }
    }
    int64_t size() const { return int64_t(size_); }
    const JOCTET* data() const { return data_; }

private:
    JOCTET* data_ = nullptr;
    size_t size_ = 0, capacity_ = 0;
};

// The kinds the writer takes: grey and RGB images of every element type whose rows convert to 8 bits.
struct WriterKinds {
    vek_io::ImageKinds kinds[2];
    WriterKinds() {
        const uint32_t formats[] = {VEK_FORMAT_GL, VEK_FORMAT_RGB};
        for (int k = 0; k < 2; ++k) {
            kinds[k] = {vek_io::set_of({formats[k]}), 0};
            for (uint32_t type = 0; type < 32; ++type)
                if (converts_to_8_bits(formats[k], type)) kinds[k].types |= vek_io::set_of({type});
        }
    }
};

// Reads every scanline in order into its place; rows of the other field go to the scratch row.
bool read_scanlines(Decompressor* d, Vek_Image* image, const vek_io::RowWords& words, uint32_t height,
                    unsigned char* scratch) {
    if (setjmp(d->errors.recovery)) return false;
    jpeg_start_decompress(&d->info);
    while (d->info.output_scanline < height) {
        const uint32_t s = d->info.output_scanline;
        const int64_t row = vek_io::placed_row(words, height, s);
        JSAMPROW target = row < 0 ? scratch : image->rows[row];
        jpeg_read_scanlines(&d->info, &target, 1);
    }
    jpeg_finish_decompress(&d->info);
    return true;
}

// Sets up and runs the compression; false after a libjpeg error or a failed conversion (`converted`).
bool compress(Compressor* c, FILE* file, Vek_Image* image, bool flip, const Vek_ImageWriteControl* control,
              bool* converted) {
    *converted = true;
    if (setjmp(c->errors.recovery)) return false;
    c->destination.file = file;
    c->destination.manager.init_destination = start_buffer;
    c->destination.manager.empty_output_buffer = empty_buffer;
    c->destination.manager.term_destination = end_buffer;
    c->info.dest = &c->destination.manager;
    const bool grey = image->format == VEK_FORMAT_GL;
    c->info.input_components = grey ? 1 : 3;
    c->info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    c->info.image_width = image->width;
    c->info.image_height = image->height;
    jpeg_set_defaults(&c->info);
    if (control) jpeg_set_quality(&c->info, control->header.jpeg.quality, TRUE);
    jpeg_start_compress(&c->info, TRUE);
    for (uint32_t s = 0; s < image->height; ++s) {
        const uint32_t r = flip ? image->height - 1 - s : s;
        JSAMPROW row = image->rows[r];
        if (image->type != VEK_TYPE_UC) {
            Vek_Image* converted_row =
                vek_image_extract_q(image, int32_t(r), 0, 1, image->width, image->format, VEK_TYPE_UC, 1, c->row_image);
            if (!converted_row) {
                *converted = false;
                return false;
            }
            c->row_image = converted_row;
            row = converted_row->rows[0];
        }
        jpeg_write_scanlines(&c->info, &row, 1);
    }
    jpeg_finish_compress(&c->info);
    return true;
}

} // namespace

void vek_jpeg_header_defaults(Vek_JPEGHeader* header, uint32_t, uint32_t) { header->quality = 75; }

int vek_jpeg_magic_test(const unsigned char* bytes, uint32_t length) {
    return length >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

Vek_Image* vek_read_jpeg_image_stream(FILE* file, Vek_Image* image, const Vek_ImageReadControl* control,
                                      Vek_ImageHeaderInfo* info) {
    Decompressor d;
    vek_io::ReadTarget target;
    vek_io::ScratchBytes scratch;
    HeldBytes held;
    CodedSource source;
    volatile bool header_read = false;
    vek_read_verdict_begin();
    vek_jpeg::use_noting_errors(&d);
    if (setjmp(d.errors.recovery)) {
        // Bytes asked for past the end before the header was whole: a file shorter than its header, whatever libjpeg
        // made of the end of image put in their place.
        if (!header_read && source.ended) vek_read_verdict_set(VEK_VERDICT_TRUNCATED, vek_io::kEndsInHeader);
        refuse_as_noted(__LINE__);
        return nullptr;
    }
    jpeg_create_decompress(&d.info);
    d.created = true;
    // The bytes the frame is judged against: those the file holds from here, told before libjpeg's buffered reads
    // move the stream on; a stream that cannot tell them is read whole first, unless the header is all that is asked.
    int64_t file_bytes = vek_io::bytes_left(file);
    if (file_bytes < 0 && !vek_io::header_only(control)) {
        if (!held.read_all(file)) return nullptr;
        file_bytes = held.size();
        source.use_held(&d.info, held.data(), size_t(held.size()));
    } else {
        source.use(&d.info, file);
    }
    jpeg_read_header(&d.info, TRUE);
    header_read = true;
    vek_io::FrameSizeProbe::note(d.info.image_width, d.info.image_height);
    const bool grey = d.info.jpeg_color_space == JCS_GRAYSCALE;
    d.info.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_calc_output_dimensions(&d.info);
    if (d.info.output_components != 1 && d.info.output_components != 3) {
        vek_read_verdict_unsupported("JPEG files of %d output components are not supported (grey and RGB are)",
                                     d.info.output_components);
        vek_err_raise(kReadName, VEK_ERR_INCOMPATIBLE, kModule, __LINE__);
        return nullptr;
    }
    const uint32_t width = d.info.output_width, height = d.info.output_height;
    const uint32_t format = grey ? VEK_FORMAT_GL : VEK_FORMAT_RGB;
    const vek_io::RowWords words = vek_io::read_words(control);
    if (words.single && height % 2 != 0) {
        vek_err_raise(kReadName, VEK_ERR_INCOMPATIBLE, kModule, __LINE__);
        return nullptr;
    }
    const uint32_t delivered = vek_io::delivered_height(words, height);
    vek_io::report(info, VEK_JPEG_FORMAT, width, delivered, format, VEK_TYPE_UC);
    if (vek_io::header_only(control)) return VEK_HEADER_ONLY_RESULT;
    // Before anything is formed: a cut file of a few hundred bytes may claim 65,500 x 65,500, gigabytes of frame
    // that libjpeg would spend seconds padding.
    if (!vek_jpeg::coded_data_can_hold(d.info, d.info.image_width, d.info.image_height, file_bytes)) {
        vek_read_verdict_set(VEK_VERDICT_TRUNCATED, nullptr);
        vek_err_raise(kReadName, VEK_ERR_TRUNCATED_FILE, kModule, __LINE__, "frame larger than the file can hold");
        return nullptr;
    }
    if (!target.shape(image, format, VEK_TYPE_UC, delivered, width, words)) {
        vek_err_pass(kReadName, kModule, __LINE__);
        return nullptr;
    }
    if (!scratch.allocate(uint64_t(width) * d.info.output_components, false, kReadName, kModule, __LINE__))
        return nullptr;
    if (!read_scanlines(&d, target.image(), words, height, scratch.data())) {
        refuse_as_noted(__LINE__);
        return nullptr;
    }
    return target.keep();
}

Vek_Image* vek_read_jpeg_image(const char* path, Vek_Image* image, const Vek_ImageReadControl* control,
                               Vek_ImageHeaderInfo* info) {
    return vek_io::read_path(path, vek_read_jpeg_image_stream, image, control, info, "vek_read_jpeg_image", kModule);
}

namespace {

int write_jpeg_stream(FILE* file, Vek_Image* image, int, const Vek_ImageWriteControl* control) {
    const vek_io::RowWords words = vek_io::write_words(control);
    if (file && words.single) vek_err_raise(kWriteName, VEK_ERR_INCOMPATIBLE, kModule, __LINE__);
    if (!image || (image->format != VEK_FORMAT_GL && image->format != VEK_FORMAT_RGB)) {
        if (file)
            vek_io::refuse_kind(kWriteName, VEK_ERR_ILLEGAL_IMAGE_FORMAT, kModule, __LINE__, "JPEG",
                                WriterKinds().kinds, image);
        return 0;
    }
    // The query also answers for the element type and the sides, which the row conversion and libjpeg refuse
    // only once the file is made.
    if (!file)
        return converts_to_8_bits(image->format, image->type) && image->width <= JPEG_MAX_DIMENSION &&
               image->height <= JPEG_MAX_DIMENSION;
    if (vek_io::refuse_without_pixels(image, kWriteName, kModule, __LINE__)) return 0;
    // libjpeg refuses a frame of either side 0, with the code its errors have here.
    if (image->width == 0 || image->height == 0) {
        vek_io::refuse_empty(kWriteName, VEK_ERR_EXTERNAL_LIBRARY, kModule, __LINE__, "JPEG", image);
        return 0;
    }
    Compressor c;
    c.info.err = vek_jpeg::use_jumping_errors(&c.errors);
    if (setjmp(c.errors.recovery)) {
        vek_err_raise(kWriteName, VEK_ERR_EXTERNAL_LIBRARY, kModule, __LINE__);
        return 0;
    }
    jpeg_create_compress(&c.info);
    c.created = true;
    bool converted = true;
    if (!compress(&c, file, image, words.flip, control, &converted)) {
        if (converted) {
            // A libjpeg error (sides above 65500): the write fails, the process goes on.
            vek_err_raise(kWriteName, VEK_ERR_EXTERNAL_LIBRARY, kModule, __LINE__);
        } else if (!converts_to_8_bits(image->format, image->type)) {
            // The row conversion refused the element type: its record stands below these words.
            char words[512];
            vek_io::kind_refusal_words(words, sizeof words, "JPEG", WriterKinds().kinds, image);
            vek_err_pass(kWriteName, kModule, __LINE__, words);
        } else {
            vek_err_pass(kWriteName, kModule, __LINE__);
        }
        return 0;
    }
    return 1;
}

} // namespace

int vek_write_jpeg_image_stream(FILE* file, Vek_Image* image, int new_file, const Vek_ImageWriteControl* control) {
    return vek_io::write_stream(file, write_jpeg_stream, image, new_file, control, kWriteName, kModule);
}

namespace {

// A field goes into the frame of its size the file holds; without one there is nothing to write it into.
constexpr vek_io::FieldMerge kFieldMerge =
    vek_io::stream_field_merge<vek_read_jpeg_image_stream, vek_write_jpeg_image_stream>(vek_io::WithoutFrame::refused);

} // namespace

int vek_write_jpeg_image(const char* path, Vek_Image* image, const Vek_ImageWriteControl* control) {
    return vek_io::write_merging(vek_io::WrittenFile::at_path(path), image, control, kFieldMerge,
                                 "vek_write_jpeg_image", kModule);
}

int vek_write_jpeg_image_fd(int fd, const char* name, Vek_Image* image, const Vek_ImageWriteControl* control) {
    return vek_io::write_merging(vek_io::WrittenFile::of_descriptor(fd, name), image, control, kFieldMerge,
                                 "vek_write_jpeg_image_fd", kModule);
}
