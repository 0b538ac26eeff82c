// PNG files read through libpng: grey, grey-alpha, RGB and RGBA of 8 or 16 bits, one-bit grey, and 8-bit palettes
// as RGB (RGBA with transparency).
#include "vekmath/image/io/png_io.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <optional>

#include "vekmath/common/vek_alloc.h"
#include "vekmath/common/vek_err.h"
#include "vekmath/image/image_access.h"
#include "vekmath/image/io/image_file_detail.h"
#include "vekmath/image/io/png_detail.h"
#include "vekmath/image/io/png_stream_check.h"
#include "vekmath/image/io/read_notes.h"
#include "vekmath/image/io/read_verdict.h"
#include "vekmath/image/io/reader_seeks.h"

namespace {

using vek_png::kModule;
const char* const kReadName = "vek_read_png_image_stream";

// What libpng will deliver once the transforms are set: the transparency of grey, RGB and palette files
// becomes an alpha channel, so the delivered format is the rows' own, never narrower than them.
bool decode_header_info(int colour_type, int bit_depth, bool has_transparency, uint32_t* format, uint32_t* type) {
    switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY: *format = has_transparency ? VEK_FORMAT_GLA : VEK_FORMAT_GL; break;
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_PALETTE: *format = has_transparency ? VEK_FORMAT_RGBA : VEK_FORMAT_RGB; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: *format = VEK_FORMAT_GLA; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: *format = VEK_FORMAT_RGBA; break;
    default: {
        char why[96];
        std::snprintf(why, sizeof why, "PNG files of colour type %d are not supported", colour_type);
        vek_read_verdict_set(VEK_VERDICT_UNSUPPORTED, why);
        vek_err_raise("decode_header_info", VEK_ERR_ILLEGAL_TYPE, kModule, __LINE__, why);
        return false;
    }
    }
    const bool palette = colour_type == PNG_COLOR_TYPE_PALETTE;
    if (bit_depth == 16 && !palette) {
        *type = VEK_TYPE_US;
    } else if (bit_depth == 8) {
        *type = VEK_TYPE_UC;
    } else if (bit_depth == 1 && colour_type == PNG_COLOR_TYPE_GRAY) {
        // With transparency the bits widen to grey-alpha bytes.
        *type = has_transparency ? VEK_TYPE_UC : VEK_TYPE_B;
    } else {
        // The refusal in words a user can be shown as they stand.
        const char* kind = colour_type == PNG_COLOR_TYPE_GRAY         ? "grey"
                           : palette                                  ? "palette"
                           : colour_type == PNG_COLOR_TYPE_GRAY_ALPHA ? "grey-alpha"
                           : colour_type == PNG_COLOR_TYPE_RGB        ? "colour"
                                                                      : "colour-alpha";
        char why[192];
        std::snprintf(why, sizeof why,
                      "%d-bit %s PNG files are not supported (grey of 1, 8 and 16 bits, palettes of 8 bits and "
                      "colour of 8 and 16 bits are)",
                      bit_depth, kind);
        vek_read_verdict_set(VEK_VERDICT_UNSUPPORTED, why);
        vek_err_raise("decode_header_info", VEK_ERR_ILLEGAL_TYPE, kModule, __LINE__, why);
        return false;
    }
    return true;
}

// libpng structures of one read, and where the read stands; released on every way out.
struct ReadState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    FILE* file = nullptr;
    bool ended = false; // the file ended where libpng wanted more: a libpng error after it is the cut
    uint64_t consumed = 0; // the bytes read from the stream, the signature's included
    bool in_pixel_data = false; // the rows are being decoded: notes meanwhile are about pixels
    bool rows_done = false;     // every row is read: libpng's notes on IDAT chunks from now on are still on pixels
    int64_t first_idat = -1;    // the file offset of the first IDAT chunk, where the file can be read again
    uint64_t data_reads_since_row = 0;       // reads of IDAT data since the last stored row was inflated
    std::optional<vek_png::StreamCheck> check; // the data as libpng reads it, where the file cannot be read again
    // libpng's first note on the stream while it read it for the rows: its verdict, which zlib's replaces.
    std::optional<Vek_ReadNote> stream_note;
    bool allocation_failed = false;  // libpng (or zlib through it) could not have memory it asked for
    bool allocation_unnoted = false; // and has not spoken since: its next warning is about that

    ~ReadState() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

using vek_png::kIdat;

// A note is on the pixel data while the rows are decoded (the last row's read goes on to the stream's end), or when
// it is on an IDAT chunk after them; read_notes.cpp says what that means.
bool on_image_data(png_structp png, const ReadState& state) {
    return state.in_pixel_data || (state.rows_done && png_get_io_chunk_type(png) == kIdat);
}

bool reading_image_data(png_structp png) {
    return png_get_io_chunk_type(png) == kIdat && (png_get_io_state(png) & PNG_IO_MASK_LOC) == PNG_IO_CHUNK_DATA;
}

// A read's warnings go into the read notes, judged there by what they are about; its errors end the call. What
// libpng says of the stream while it reads it for the rows waits for the stream's verdict (image_data_whole).
void note_read_warning(png_structp png, png_const_charp message) {
    auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
    Vek_ReadNote note = vek_read_note_make(VEK_NOTE_LIBPNG, 0, state && on_image_data(png, *state) ? 1 : 0, nullptr);
    std::snprintf(note.text, sizeof note.text, "%s", message ? message : "");
    if (state && state->allocation_unnoted) {
        note.code = VEK_NOTE_ALLOCATION_FAILED;
        state->allocation_unnoted = false;
    }
    if (state && state->in_pixel_data) {
        if (!state->stream_note) state->stream_note = note;
        return;
    }
    vek_read_notes_add(&note);
}

// libpng's allocator, zlib's included (png_create_read_struct_2): how the reader learns that memory ran short,
// from the allocation itself and not from libpng's words. libpng takes null as no memory and errs, or warns and goes
// on without; the allocator itself never errs, as libpng asks of it. The read struct is allocated through it too,
// with the state already its memory pointer.
png_voidp allocate(png_structp png, png_alloc_size_t size) {
    png_voidp block = vek_alloc(size);
    if (!block) {
        auto* state = static_cast<ReadState*>(png_get_mem_ptr(png));
        state->allocation_failed = state->allocation_unnoted = true;
    }
    return block;
}

void release(png_structp, png_voidp block) { vek_release(block); }

// libpng's reads, through which the reader learns whether the file ran out and what image data libpng read; where
// the file cannot be read again, the stream check is told of every chunk and given the image data.
void read_bytes(png_structp png, png_bytep into, size_t count) {
    auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
    const size_t got = std::fread(into, 1, count, state->file);
    state->consumed += got; // a short read's bytes too: the stream's length is judged from them
    if (got == count) {
        if (count > 0 && reading_image_data(png)) {
            ++state->data_reads_since_row;
            if (state->check) state->check->add(into, count);
        } else if (state->check && count == 8 && (png_get_io_state(png) & PNG_IO_MASK_LOC) == PNG_IO_CHUNK_HDR) {
            state->check->chunk(png_get_uint_32(into + 4));
        }
        return;
    }
    state->ended = vek_io::stream_ended(state->file); // a failed read is noted, and is no verdict
    png_error(png, "Read Error");
}

// libpng hands each stored row to the user transform once it is inflated and unfiltered, before it reads on.
void note_row_inflated(png_structp png, png_row_infop, png_bytep) {
    static_cast<ReadState*>(png_get_io_ptr(png))->data_reads_since_row = 0;
}

// A libpng failure under `name`: truncated where the file ran out (`reason` the words, may be null), no memory
// where an allocation of libpng's failed on the way (VEK_ERR_NO_MEMORY), damaged otherwise (libpng reads and
// allocates row by row); a read that failed is that read's error.
void refuse_as_read(const ReadState& state, const char* name, int line, const char* reason = nullptr) {
    if (state.ended) {
        vek_read_verdict_set(VEK_VERDICT_TRUNCATED, reason);
    } else if (state.allocation_failed) {
        vek_read_verdict_set(VEK_VERDICT_NO_MEMORY, nullptr);
        return vek_io::raise_refusal(name, VEK_ERR_NO_MEMORY, kModule, line, "libpng could not have its memory");
    } else {
        vek_read_verdict_set(VEK_VERDICT_DAMAGED, nullptr);
    }
    vek_io::raise_refusal(name, VEK_ERR_FAILURE, kModule, line);
}

bool read_header(FILE* file, ReadState* state) {
    static const char* const kName = "read_header";
    png_byte signature[8];
    if (!vek_io::read_exact(file, signature, 8)) {
        vek_io::refuse_ended(kName, VEK_ERR_FILE_DATA, kModule, __LINE__, "", vek_io::kEndsInHeader);
        return false;
    }
    state->consumed = 8;
    if (png_sig_cmp(signature, 0, 8) != 0) {
        vek_read_verdict_set(VEK_VERDICT_DAMAGED, nullptr);
        vek_err_raise(kName, VEK_ERR_FILE_DATA, kModule, __LINE__);
        return false;
    }
    state->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, state, vek_png::jump_on_error, note_read_warning,
                                          state, allocate, release);
    if (state->png) state->info = png_create_info_struct(state->png);
    // libpng makes them or has no memory for them (or is not the libpng the reader was built with).
    if (!state->png || !state->info) {
        if (!state->allocation_failed) {
            vek_err_raise(kName, VEK_ERR_EXTERNAL_LIBRARY, kModule, __LINE__);
            return false;
        }
        vek_read_verdict_set(VEK_VERDICT_NO_MEMORY, nullptr);
        vek_err_raise(kName, VEK_ERR_NO_MEMORY, kModule, __LINE__, "libpng could not have its memory");
        return false;
    }
    if (setjmp(png_jmpbuf(state->png))) {
        // Everything before the image data is the file's header here.
        refuse_as_read(*state, kName, __LINE__, vek_io::kEndsInHeader);
        return false;
    }
    // Chunk lengths come from the file: the ancillary chunks this reader has no use for are passed over
    // unread, so that a hostile length never becomes an allocation of gigabytes.
    static const png_byte kUnused[] =
        "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf\0tIME\0bKGD\0hIST\0pHYs\0sBIT\0sCAL\0oFFs\0pCAL\0sRGB\0cHRM";
    png_set_keep_unknown_chunks(state->png, PNG_HANDLE_CHUNK_NEVER, kUnused, int(sizeof kUnused / 5));
    png_set_chunk_malloc_max(state->png, 8u << 20);
    state->file = file;
    png_set_read_fn(state->png, state, read_bytes);
    png_set_sig_bytes(state->png, 8);
    png_read_info(state->png, state->info);
    // libpng stops after the first IDAT chunk's length and type. A stream that cannot tell where it stands is
    // checked as it is read, as a pipe is.
    const long after_header = vek_io::tell_stream(file);
    if (after_header >= 8) state->first_idat = after_header - 8;
    return true;
}

// Asks libpng for rows in the image's layout; the file's gamma goes to the header information.
bool set_transforms(const ReadState& state, int colour_type, int bit_depth, bool transparency, uint32_t type,
                    bool interlaced, Vek_ImageHeaderInfo* info) {
    if (setjmp(png_jmpbuf(state.png))) return false;
    if (colour_type == PNG_COLOR_TYPE_PALETTE || transparency) png_set_expand(state.png);
    double file_gamma = 0;
    if (info && png_get_gAMA(state.png, state.info, &file_gamma)) info->header.png.gamma = float(file_gamma);
    if (bit_depth == 16) png_set_swap(state.png);
    if (type == VEK_TYPE_B) png_set_packswap(state.png);
    if (interlaced) png_set_interlace_handling(state.png);
    png_set_read_user_transform_fn(state.png, note_row_inflated);
    png_read_update_info(state.png, state.info);
    return true;
}

// What libpng leaves of a row: the bytes past its rows of one-bit pixels (whole bytes, not whole words) and the
// bits past the width in the last of them, which the file's padding fills.
void finish_rows(Vek_Image* image, const vek_io::RowWords& words, uint32_t height, size_t png_row_bytes) {
    if (png_row_bytes == image->stride && image->type != VEK_TYPE_B) return;
    const uint32_t width = image->width;
    for (uint32_t i = 0; i < height; ++i) {
        const int64_t row = vek_io::placed_row(words, height, i);
        if (row < 0) continue;
        std::memset(image->rows[row] + png_row_bytes, 0, image->stride - png_row_bytes);
        if (image->type == VEK_TYPE_B && width % 32)
            reinterpret_cast<uint32_t*>(image->rows[row])[width / 32] &= (uint32_t(1) << (width % 32)) - 1;
    }
}

// Where libpng puts each stored row: its image row, or a scratch row for a row of the other field. Interlaced
// files are read whole (png_read_image), each pass filling in the rows of the passes before, so every stored
// row needs a place of its own: the other field's rows get scratch rows of their own. A flipped frame is read
// through the row table in reverse: no copy of the frame.
struct RowPlaces {
    vek_io::ScratchBytes table;   // a png_bytep a stored row
    vek_io::ScratchBytes scratch; // the other field's rows: one shared, or one each when interlaced

    bool make(const Vek_Image* image, const vek_io::RowWords& words, uint32_t height, uint64_t row_bytes,
              bool interlaced) {
        if (!table.allocate(uint64_t(height) * sizeof(png_bytep), false, kReadName, kModule, __LINE__)) return false;
        const uint64_t dropped = words.single ? height / 2 : 0; // a field's frame has an even height
        const uint64_t scratch_rows = interlaced ? dropped : std::min<uint64_t>(dropped, 1);
        if (scratch_rows && !scratch.allocate(scratch_rows * row_bytes, false, kReadName, kModule, __LINE__))
            return false;
        png_bytep* rows = table.as<png_bytep>();
        uint64_t next = 0;
        for (uint32_t i = 0; i < height; ++i) {
            const int64_t row = vek_io::placed_row(words, height, i);
            rows[i] = row >= 0 ? image->rows[row] : scratch.data() + (interlaced ? next++ : 0) * row_bytes;
        }
        return true;
    }
};

// Reads every stored row through libpng into its place, then the chunks after them.
bool read_rows(ReadState& state, Vek_Image* image, const vek_io::RowWords& words, uint32_t height,
               bool interlaced, png_bytep* places) {
    if (setjmp(png_jmpbuf(state.png))) return false;
    const size_t row_bytes = png_get_rowbytes(state.png, state.info);
    state.in_pixel_data = true;
    if (!places) {
        png_read_image(state.png, image->rows);
    } else if (interlaced) {
        png_read_image(state.png, places);
    } else {
        for (uint32_t i = 0; i < height; ++i) png_read_row(state.png, places[i], nullptr);
    }
    state.in_pixel_data = false;
    state.rows_done = true;
    png_read_end(state.png, nullptr);
    finish_rows(image, words, height, row_bytes);
    return true;
}

// The bits of a stored pixel, before any transform.
uint32_t stored_pixel_bits(int colour_type, int bit_depth) {
    const uint32_t channels = colour_type == PNG_COLOR_TYPE_RGB         ? 3
                              : colour_type == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                              : colour_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                         : 1;
    return channels * uint32_t(bit_depth);
}

// The bits of pixel data a file's header claims: a lower bound of the bytes its compressed data must decode to
// (filter bytes and interlace padding come on top).
uint64_t claimed_bits(uint32_t width, uint32_t height, int colour_type, int bit_depth) {
    const uint64_t pixels = vek_io::saturated_product(width, height);
    return vek_io::saturated_product(pixels, stored_pixel_bits(colour_type, bit_depth));
}

// After the rows: whether the pixels are the file's. Where libpng judged the stream to its end without a word, they
// are. Where it spoke of the stream, or read image data after inflating the last row (it reads one piece further,
// then ends the stream unsaid, and passes over IDAT chunks after other chunks), zlib judges the IDAT chunks' data,
// read again from the file or, where the file cannot be read again, as libpng read it; its verdict replaces
// libpng's. False after registering the refusal.
bool image_data_whole(ReadState& state, uint64_t stored) {
    if (vek_read_notes_get()->damaging == 0 && (state.data_reads_since_row > 0 || state.stream_note)) {
        std::optional<vek_png::StreamCheck> again;
        vek_png::StreamCheck* check = state.check ? &*state.check : &again.emplace(stored);
        if (!check->ready()) {
            vek_read_verdict_set(VEK_VERDICT_NO_MEMORY, nullptr);
            vek_err_raise(kReadName, VEK_ERR_NO_MEMORY, kModule, __LINE__, "no memory to check the image data");
            return false;
        }
        if (state.check || vek_png::add_idat_chunks(state.file, state.first_idat, check)) {
            check->note_verdict();
        } else if (vek_io::raise_read_failure(kReadName, kModule, __LINE__)) {
            return false;
        } else {
            Vek_ReadNote note = vek_read_note_make(VEK_NOTE_LIBPNG, 0, 1, nullptr);
            std::snprintf(note.text, sizeof note.text, "IDAT: image data that cannot be read again");
            vek_read_notes_add(&note);
        }
    }
    const Vek_ReadNotes& notes = *vek_read_notes_get();
    if (notes.damaging == 0) return true;
    vek_io::refuse_from_notes(kReadName, VEK_ERR_FILE_DATA, kModule, __LINE__, notes.first_damage.text);
    return false;
}

// Deflate gives at most 1,032 bytes a byte (258 bytes for a length and a distance code of one bit each).
constexpr uint64_t kDeflateBytesPerByte = 1032;

// A frame its file's bytes could not decode to: truncated, as a file cut short.
Vek_Image* refuse_frame_beyond_file() {
    vek_read_verdict_set(VEK_VERDICT_TRUNCATED, nullptr);
    vek_err_raise(kReadName, VEK_ERR_TRUNCATED_FILE, kModule, __LINE__, "frame larger than the file can hold");
    return nullptr;
}

// Where the stream could not tell its length (a pipe) and its rows failed: whether the whole stream holds fewer
// than `least` bytes, read on for the rest only as far as that bound, so that the frame is judged as a read by path
// judges it before forming it. A read that fails meanwhile is noted, and is that read's error.
bool stream_shorter_than_frame(const ReadState& state, uint64_t least) {
    if (state.consumed >= least || vek_io::read_failure() != 0) return false;
    return !vek_io::skip_forward(state.file, least - state.consumed) && vek_io::read_failure() == 0;
}

} // namespace

int vek_png_magic_test(const unsigned char* bytes, uint32_t length) {
    static const unsigned char kMagic[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    return length >= 8 && std::memcmp(bytes, kMagic, 8) == 0;
}

Vek_Image* vek_read_png_image_stream(FILE* file, Vek_Image* image, const Vek_ImageReadControl* control,
                                     Vek_ImageHeaderInfo* info) {
    vek_read_verdict_begin();
    ReadState state;
    const int64_t file_bytes = vek_io::bytes_left(file); // before libpng's reads move the stream on
    if (!read_header(file, &state)) {
        vek_err_pass(kReadName, kModule, __LINE__);
        return nullptr;
    }
    png_uint_32 width = 0, height = 0;
    int bit_depth = 0, colour_type = 0, interlace = 0;
    png_get_IHDR(state.png, state.info, &width, &height, &bit_depth, &colour_type, &interlace, nullptr, nullptr);
    vek_io::FrameSizeProbe::note(width, height);
    const bool transparency = png_get_valid(state.png, state.info, PNG_INFO_tRNS) != 0;
    uint32_t format = 0, type = 0;
    if (!decode_header_info(colour_type, bit_depth, transparency, &format, &type)) {
        vek_err_pass(kReadName, kModule, __LINE__);
        return nullptr;
    }
    const bool interlaced = interlace != PNG_INTERLACE_NONE;
    if (!set_transforms(state, colour_type, bit_depth, transparency, type, interlaced, info)) {
        refuse_as_read(state, kReadName, __LINE__);
        return nullptr;
    }

    const vek_io::RowWords words = vek_io::read_words(control);
    if (words.single && height % 2 != 0) {
        vek_err_raise(kReadName, VEK_ERR_INCOMPATIBLE, kModule, __LINE__);
        return nullptr;
    }
    const uint32_t delivered = vek_io::delivered_height(words, height);
    vek_io::report(info, VEK_PNG_FORMAT, width, delivered, format, type);
    if (vek_io::header_only(control)) return VEK_HEADER_ONLY_RESULT;
    // libpng's rows must fit the image's rows, whatever the file claims.
    const uint64_t png_row_bytes = png_get_rowbytes(state.png, state.info);
    const uint64_t image_row_bytes = vek_image_min_stride(format, type, width, 0);
    if (png_row_bytes > image_row_bytes) {
        vek_read_verdict_set(VEK_VERDICT_DAMAGED, nullptr);
        vek_err_raise(kReadName, VEK_ERR_FILE_DATA, kModule, __LINE__, "rows of an unexpected size");
        return nullptr;
    }

    // The compressed data lies within the file: a frame it could not decode to is refused before it is formed
    // (a hundred bytes may claim 20,000 x 20,000). A stream that cannot tell its length is judged so where its
    // rows fail.
    const uint64_t least_bytes = claimed_bits(width, height, colour_type, bit_depth) / 8 / kDeflateBytesPerByte;
    if (file_bytes >= 0 && least_bytes > uint64_t(file_bytes)) return refuse_frame_beyond_file();

    vek_io::ReadTarget target;
    if (!target.shape(image, format, type, delivered, width, words)) {
        vek_err_pass(kReadName, kModule, __LINE__);
        return nullptr;
    }
    if (width && height) {
        RowPlaces places;
        const bool in_place = !words.single && !words.flip;
        if (!in_place && !places.make(target.image(), words, height, png_row_bytes, interlaced)) return nullptr;
        const uint64_t stored =
            vek_png::stored_bytes(width, height, stored_pixel_bits(colour_type, bit_depth), interlaced);
        if (state.first_idat < 0) state.check.emplace(stored);
        if (!read_rows(state, target.image(), words, height, interlaced,
                       in_place ? nullptr : places.table.as<png_bytep>())) {
            if (file_bytes < 0 && stream_shorter_than_frame(state, least_bytes)) return refuse_frame_beyond_file();
            // What libpng said of the stream before it failed stands in the record.
            if (state.stream_note) vek_read_notes_add(&*state.stream_note);
            refuse_as_read(state, kReadName, __LINE__);
            return nullptr;
        }
        if (!image_data_whole(state, stored)) return nullptr;
    }
    return target.keep();
}

Vek_Image* vek_read_png_image(const char* path, Vek_Image* image, const Vek_ImageReadControl* control,
                              Vek_ImageHeaderInfo* info) {
    Vek_Image* result =
        vek_io::read_path(path, vek_read_png_image_stream, image, control, info, "vek_read_png_image", kModule);
    if (!result && vek_err_get_error_count() > 0) vek_err_pass("vek_read_png_image", kModule, __LINE__, path);
    return result;
}
