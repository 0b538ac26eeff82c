// PNG files written through libpng: grey, grey-alpha, RGB and RGBA of 8 or 16 bits and one-bit grey, as a whole
// frame or a field merged into the frame the file holds.
#include "vekmath/image/io/png_io.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "vekmath/common/vek_alloc.h"
#include "vekmath/common/vek_err.h"
#include "vekmath/image/image_access.h"
#include "vekmath/image/io/image_file_detail.h"
#include "vekmath/image/io/image_kinds.h"
#include "vekmath/image/io/png_detail.h"
#include "vekmath/image/io/write_room.h"
#include "vekmath/image/io/written_file.h"
#include "vekmath/image/io/written_stream.h"

namespace {

using vek_png::kModule;
const char* const kWriteName = "vek_write_png_image_stream";

// The largest sides libpng writes: its user limits (a million pixels unless built otherwise).
#ifdef PNG_USER_WIDTH_MAX
constexpr uint64_t kWidestWritten = PNG_USER_WIDTH_MAX, kTallestWritten = PNG_USER_HEIGHT_MAX;
#else
constexpr uint64_t kWidestWritten = PNG_UINT_31_MAX, kTallestWritten = PNG_UINT_31_MAX;
#endif

// Grey, grey-alpha, RGB and RGBA of 8 or 16 bits, and one-bit grey.
constexpr vek_io::ImageKinds kTaken[] = {
    {vek_io::set_of({VEK_FORMAT_GL, VEK_FORMAT_GLA, VEK_FORMAT_RGB, VEK_FORMAT_RGBA}),
     vek_io::set_of({VEK_TYPE_UC, VEK_TYPE_US})},
    {vek_io::set_of({VEK_FORMAT_GL}), vek_io::set_of({VEK_TYPE_B})},
};

// The colour type and bit depth of a kind of image the writer takes; any other gets the code of its refusal.
bool encode_header_info(const Vek_Image* image, int* colour_type, int* bit_depth, int* code) {
    *code = vek_io::kind_refusal(kTaken, image);
    if (*code != 0) return false;
    *colour_type = image->format == VEK_FORMAT_GL    ? PNG_COLOR_TYPE_GRAY
                   : image->format == VEK_FORMAT_GLA ? PNG_COLOR_TYPE_GRAY_ALPHA
                   : image->format == VEK_FORMAT_RGB ? PNG_COLOR_TYPE_RGB
                                                     : PNG_COLOR_TYPE_RGB_ALPHA;
    *bit_depth = image->type == VEK_TYPE_UC ? 8 : image->type == VEK_TYPE_US ? 16 : 1;
    return true;
}

struct WriteState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    bool out_of_memory = false; // an allocation of libpng's (zlib's among them) failed
    ~WriteState() {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    }
};

// libpng's allocations, zlib's through it, with a failure noted where it happens: the write then says it ran out of
// memory, from the allocator's own answer.
png_voidp allocate_noted(png_structp png, png_alloc_size_t bytes) {
    void* block = vek_alloc(bytes);
    if (!block) static_cast<WriteState*>(png_get_mem_ptr(png))->out_of_memory = true;
    return block;
}

void free_noted(png_structp, png_voidp block) { vek_release(block); }

// Why libpng gave up, in words: memory it could not have, the file's own failure (the disk is full, the file size
// limit), or libpng's refusal, which keeps its code. Always 0.
int not_written(const WriteState& state, int line) {
    if (state.out_of_memory) {
        vek_err_raise(kWriteName, VEK_ERR_NO_MEMORY, kModule, line,
                      "the memory libpng needs to write the image could not be had");
    } else if (vek_write_verdict_get()->system_error != 0) {
        vek_err_raise(kWriteName, VEK_ERR_WRITE, kModule, line, vek_io::write_failure_words().c_str());
    } else {
        vek_err_raise(kWriteName, VEK_ERR_EXTERNAL_LIBRARY, kModule, line);
    }
    return 0;
}

// A write's warnings are dropped: its verdict and the register say what failed.
void on_warning(png_structp, png_const_charp) {}

// libpng's writes go to the stream, whose failing call keeps its reason before libpng's error path runs.
void write_data(png_structp png, png_bytep bytes, size_t length) {
    if (!vek_io::put_bytes(static_cast<FILE*>(png_get_io_ptr(png)), bytes, length)) png_error(png, "Write Error");
}

bool set_header(WriteState& state, FILE* file, const Vek_Image* image, int colour_type, int bit_depth,
                uint32_t frame_height, const Vek_ImageWriteControl* control) {
    if (setjmp(png_jmpbuf(state.png))) return false;
    // No flush function: libpng flushes only when asked to (png_set_flush, png_write_flush), which this writer never
    // does; the stream's bytes are flushed where every stream write ends (vek_io::write_stream).
    png_set_write_fn(state.png, file, write_data, nullptr);
    png_set_IHDR(state.png, state.info, image->width, frame_height, bit_depth, colour_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (control) png_set_gAMA(state.png, state.info, control->header.png.gamma);
    // Compression is chosen before the header goes out, where libpng takes it into account.
    png_set_compression_mem_level(state.png, 9);
    const int32_t level = control ? control->header.png.compression_level : 0;
    if (level > 0) {
        png_set_compression_level(state.png, level > 8 ? 9 : level);
    } else {
        png_set_compression_strategy(state.png, 2); // Huffman coding only
        // Fast coding asked for: one row filter instead of libpng trying all five on every row.
        png_set_filter(state.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    }
    return true;
}

bool write_rows(const WriteState& state, const Vek_Image* image, const vek_io::RowWords& words, int bit_depth,
                uint32_t frame_height, const vek_io::ScratchBytes& zero_row) {
    if (setjmp(png_jmpbuf(state.png))) return false;
    png_write_info(state.png, state.info);
    if (bit_depth == 16) png_set_swap(state.png);
    if (bit_depth == 1) png_set_packswap(state.png);
    const uint64_t row_bytes = vek_image_min_stride(image->format, image->type, image->width, 0);
    if (!words.single && !words.flip && bit_depth != 1 && image->stride == row_bytes) {
        png_write_image(state.png, image->rows);
    } else {
        for (uint32_t i = 0; i < frame_height; ++i) {
            const int64_t row = vek_io::placed_row(words, frame_height, i);
            png_write_row(state.png, row < 0 ? zero_row.data() : image->rows[row]);
        }
    }
    png_write_end(state.png, nullptr);
    return true;
}

} // namespace

void vek_png_header_defaults(Vek_PNGHeader* header, uint32_t, uint32_t) {
    header->gamma = 1.0f;
    header->compression_level = 0;
}

namespace {

int write_png_stream(FILE* file, Vek_Image* image, int, const Vek_ImageWriteControl* control) {
    int colour_type = 0, bit_depth = 0, code = 0;
    if (!image) {
        if (file) vek_err_register(kWriteName, VEK_ERR_ILLEGAL_ARGUMENT, kModule, __LINE__, "no image given", 0);
        return 0;
    }
    if (!encode_header_info(image, &colour_type, &bit_depth, &code)) {
        if (file) {
            char words[512];
            vek_io::kind_refusal_words(words, sizeof words, "PNG", kTaken, image);
            vek_err_register(kWriteName, code, kModule, __LINE__, words, 0);
        }
        return 0;
    }
    const vek_io::RowWords words = vek_io::write_words(control);
    const uint64_t frame_height = vek_io::frame_height_of(words, image->height);
    // The query also answers for the sides, which a write finds too large only once the file is made.
    if (!file) return frame_height <= kTallestWritten && image->width <= kWidestWritten;
    if (vek_io::refuse_without_pixels(image, kWriteName, kModule, __LINE__)) return 0;
    if (frame_height > PNG_UINT_31_MAX || image->width > PNG_UINT_31_MAX) {
        vek_err_raise(kWriteName, VEK_ERR_INCOMPATIBLE, kModule, __LINE__, "image too large for a PNG file");
        return 0;
    }
    // libpng refuses a header of either side 0, with the code its errors have always had here.
    if (image->width == 0 || frame_height == 0) {
        vek_io::refuse_empty(kWriteName, VEK_ERR_EXTERNAL_LIBRARY, kModule, __LINE__, "PNG", image);
        return 0;
    }
    WriteState state;
    state.png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, vek_png::jump_on_error, on_warning, &state,
                                          allocate_noted, free_noted);
    if (state.png) state.info = png_create_info_struct(state.png);
    if (!state.png || !state.info) return not_written(state, __LINE__);
    vek_io::ScratchBytes zero_row;
    if (words.single &&
        !zero_row.allocate(vek_image_min_stride(image->format, image->type, image->width, 0), true, kWriteName,
                           kModule, __LINE__))
        return 0;
    if (!set_header(state, file, image, colour_type, bit_depth, uint32_t(frame_height), control))
        return not_written(state, __LINE__);
    if (!write_rows(state, image, words, bit_depth, uint32_t(frame_height), zero_row))
        return not_written(state, __LINE__);
    return 1;
}

// A field goes into the frame of its size the file holds; without one it makes a new frame, the other field zero.
constexpr vek_io::FieldMerge kFieldMerge =
    vek_io::stream_field_merge<vek_read_png_image_stream, vek_write_png_image_stream>(
        vek_io::WithoutFrame::field_alone);

} // namespace

int vek_write_png_image_stream(FILE* file, Vek_Image* image, int new_file, const Vek_ImageWriteControl* control) {
    return vek_io::write_stream(file, write_png_stream, image, new_file, control, kWriteName, kModule);
}

int vek_write_png_image(const char* path, Vek_Image* image, const Vek_ImageWriteControl* control) {
    return vek_io::write_merging(vek_io::WrittenFile::at_path(path), image, control, kFieldMerge,
                                 "vek_write_png_image", kModule);
}

int vek_write_png_image_fd(int fd, const char* name, Vek_Image* image, const Vek_ImageWriteControl* control) {
    return vek_io::write_merging(vek_io::WrittenFile::of_descriptor(fd, name), image, control, kFieldMerge,
                                 "vek_write_png_image_fd", kModule);
}
